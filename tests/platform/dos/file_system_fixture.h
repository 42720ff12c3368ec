/*
 * Lets a test act as a DOS program and then look at the result from the host side. Session
 * installs BIOS, DOS and the file system in that order and makes a first process. Its helpers
 * place paths and data in one scratch segment, load the registers, raise INT 21h and return the
 * registers, where carry marks failure and AX holds the error code. The tests declare a TempFolder
 * before the Session that serves it, so the folder is removed last.
 */
#pragma once
// A machine with BIOS, DOS and the file system over temporary folders, a current process
// with a handle table, and INT 21h called on the test thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_system.h"
#include "platform/dos/psp.h"

namespace fs_test {

namespace stdfs = std::filesystem;

// A folder of its own below the host's temporary folder, gone with the object.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter separates objects in one
    // program: the third folder of process 812 is dosfs-812-2.
    path = stdfs::temp_directory_path() /
           ("dosfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    stdfs::create_directories(path);
  }
  ~TempFolder() {
    // With an error code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the test program.
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  stdfs::path path;
};

inline void WriteHostFile(const stdfs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
inline std::string ReadHostFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out;
  char chunk[4096];
  // The last, partial chunk fails the read but still counts in gcount: 5000 bytes arrive as 4096
  // and then 904.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    out.append(chunk, static_cast<size_t>(in.gcount()));
  return out;
}

class RecordingConsole : public dos::ConsoleDevice {
 public:
  std::string ReadCooked(uint16_t) override { return {}; }
  void Write(std::string_view bytes) override { written += bytes; }
  bool InputReady() override { return false; }
  std::string written;
};

// One session: a machine whose file system serves the given drives.
class Session {
 public:
  static constexpr uint16_t kScratch = 0x8000;
  // The first path lies at offset 0, so with its closing zero it may take 256 bytes before the
  // second path overwrites it.
  static constexpr uint16_t kSecondPath = 0x0100;
  static constexpr uint16_t kBuffer = 0x1000;

  explicit Session(std::vector<dos::DriveConfig> drives, pc::MachineOptions options = {},
                   dos::FileSystemOptions fsOptions = {}, int filesLimit = 30)
      : machine(options, clock, nullptr) {
    bios::InstallBios(machine);
    dos = &dos::Dos::Install(machine);
    files =
        &dos::FileSystem::Install(*dos, std::move(drives), 'C', filesLimit, std::move(fsOptions));
    dos->AttachConsole(&console);
    machine.GetCpu().Sti();
    // Needs dos and files set, since NewProcess calls both.
    psp = NewProcess(0);
    // INT 24h is DOS's critical error call. Each call is recorded and takes the next queued
    // answer, or Fail once the queue is empty.
    machine.GetCpu().SetVector(0x24, machine.InstallRomRoutine("test INT 24h", [this](pc::Regs& r) {
      criticalCalls.push_back(r);
      const dos::CriticalAnswer answer =
          answers.empty() ? dos::CriticalAnswer::kFail : answers.front();
      if (!answers.empty()) answers.pop_front();
      r.SetAL(static_cast<uint8_t>(answer));
    }));
  }

  // A process as the loader makes one: a block, a PSP with its handle table, the files.
  uint16_t NewProcess(uint16_t parent) {
    const dos::BlockResult block = dos->Blocks().Allocate(0x20, 0);
    EXPECT_EQ(block.error, 0);
    dos->Blocks().SetOwner(block.segment, block.segment);
    dos::Psp& p = machine.Mem().View<dos::Psp>(pc::Linear(block.segment, 0));
    p.handles.fill(dos::kClosedHandle);
    p.handleCount.Set(dos::kDefaultHandleCount);
    p.handleTable.Set(pc::FarPtr(block.segment, 0x18));
    // Parent 0 makes the process its own parent, as DOS's first command shell is.
    p.parent.Set(parent == 0 ? block.segment : parent);
    files->ProcessCreated(parent, block.segment);
    // INT 21h now works for the new process. The psp member keeps the first one, so a test can
    // switch back to it.
    dos->SetCurrentPsp(block.segment);
    dos->SetDta(pc::FarPtr(block.segment, 0x80));
    return block.segment;
  }

  pc::Regs Call(pc::Regs r) {
    machine.GetCpu().Int(0x21, r);
    return r;
  }
  pc::Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    // ES:DI points at the second path for rename (56h), which takes its new name there.
    r.ds = r.es = kScratch;
    r.di = kSecondPath;
    return Call(r);
  }
  // A function that takes DS:DX = path.
  pc::Regs PathCall(uint16_t ax, const std::string& path, uint16_t cx = 0,
                    const std::string& second = {}) {
    Put(0, path);
    Put(kSecondPath, second);
    return Call(ax, 0, cx, 0);
  }
  void Put(uint16_t offset, const std::string& text) {
    // The extra byte is the closing zero, so an empty text still overwrites an old path with an
    // empty one.
    machine.Mem().WriteBlock(pc::Linear(kScratch, offset), text.c_str(), text.size() + 1);
  }

  pc::Regs Open(const std::string& path, uint8_t mode) {
    return PathCall(static_cast<uint16_t>(0x3D00 | mode), path);
  }
  pc::Regs Create(const std::string& path, uint16_t attributes = 0) {
    return PathCall(0x3C00, path, attributes);
  }
  pc::Regs Close(uint16_t handle) { return Call(0x3E00, handle); }
  pc::Regs Write(uint16_t handle, const std::string& data) {
    machine.Mem().WriteBlock(pc::Linear(kScratch, kBuffer), data.data(), data.size());
    return Call(0x4000, handle, static_cast<uint16_t>(data.size()), kBuffer);
  }
  std::string Read(uint16_t handle, uint16_t count, pc::Regs* out = nullptr) {
    const pc::Regs r = Call(0x3F00, handle, count, kBuffer);
    if (out != nullptr) *out = r;
    // Failure and end of file both give an empty string; the registers in out tell them apart.
    if (r.Carry()) return {};
    return machine.Mem().ReadString(pc::Linear(kScratch, kBuffer), r.ax);
  }
  // Creates a file with contents through DOS and closes it.
  void MakeFile(const std::string& path, const std::string& data, uint16_t attributes = 0) {
    const pc::Regs c = Create(path, attributes);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_FALSE(c.Carry()) << path << " error " << c.ax;
    if (!data.empty()) {
      ASSERT_EQ(Write(c.ax, data).ax, data.size());
    }
    ASSERT_FALSE(Close(c.ax).Carry());
  }
  uint16_t Attributes(const std::string& path) {
    const pc::Regs r = PathCall(0x4300, path);
    EXPECT_FALSE(r.Carry()) << path;
    return r.cx;
  }

  pc::VirtualClock clock;
  pc::Machine machine;
  dos::Dos* dos = nullptr;
  dos::FileSystem* files = nullptr;
  RecordingConsole console;
  uint16_t psp = 0;
  std::vector<pc::Regs> criticalCalls;
  std::deque<dos::CriticalAnswer> answers;
};

inline dos::DriveConfig Fixed(char letter, const stdfs::path& folder) {
  dos::DriveConfig c;
  c.letter = letter;
  c.hostFolder = folder;
  return c;
}

}  // namespace fs_test
