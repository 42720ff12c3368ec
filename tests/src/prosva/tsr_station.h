/*
 * Boots a simulated DOS machine on a throwaway folder tree, types commands at its prompt and reads
 * back the screen, the memory block chain and the interrupt vectors. The constructor only lays out
 * files; Boot has to follow, because the reading and typing methods work through h, which is null
 * until then. A test fills `programs` before Boot, which writes and registers them. Boot may be
 * called again: the machine is new, while the files under root stay until the destructor.
 */
#pragma once
// ANNA's station on a copy of the demo's drives (the menu file, PROSVA and PROSVATS on F:),
// with the permanent command interpreter at the prompt, so that a resident copy stays
// between commands. Test programs given in `programs` are put on C:.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/workstation/programs.h"
#include "platform/dos/dos_types.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "src/prosva/swap_kernel.h"
#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/session/station_config.h"

namespace prosva_test {

namespace fs = std::filesystem;

// The information window's middle row.
inline const std::string kInfoRow = "║       Prosva V1.12       ║";
inline const std::string kInstalled = "Programm resident geladen, HotKey: <CTRL> <ALT> <P>";
inline const std::string kRemoved = "Programm vom Speicher entfernt!";
inline const std::string kRefused = "Programm kann nicht vom Speicher entfernt werden!";
inline const std::string kImpossible = "Residente Installation nicht möglich!";

struct TestProgram {
  dos_test::LambdaProgram::Body body;
  // Stubs at CODE:0000, 0008, ... in this order.
  std::vector<std::pair<std::string, std::function<pc::RoutineFn(dos::ProgramContext&)>>> routines;
};

// What Boot passes on to the machine and the session; the defaults give a station without a mouse
// or a diskette drive.
struct StationOptions {
  uint32_t emsKiB = 1024;
  uint32_t xmsKiB = 4096;
  bool mouse = false;
  // NAME=value strings, appended after the four settings Boot makes itself.
  std::vector<std::string> environment;
  // With a major version of 0, Boot leaves the machine's own default version in place.
  pc::DosVersion dos{};
  bool floppy = false;  // drive A:, a diskette
};

class TsrStation {
 public:
  TsrStation() {
    static int serial = 0;
    // The process id keeps parallel test runs apart, the counter several stations in one process.
    root = fs::temp_directory_path() / ("prosvatsr_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    // A killed run with the same process id may have left this folder, and fs::copy without an
    // overwrite option fails on files that already exist.
    fs::remove_all(root);
    fs::create_directories(root / "c");
    fs::copy(SUITE_SOURCE_DIR "/demo/fs1", root / "fs1", fs::copy_options::recursive);
    fs::copy_file(SUITE_SOURCE_DIR "/demo/network.toml", root / "net.toml");
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root / "c", "CRTDEMO.EXE");
  }
  virtual ~TsrStation() {
    // The machine goes first, so that it no longer uses files below root when they are deleted.
    h.reset();
    fs::remove_all(root);
  }

  void Boot(const StationOptions& o = {}) {
    // On a second Boot the old machine has to be gone before the next one opens the same state
    // folder and net.db.
    h.reset();
    harness::HarnessOptions options;
    options.machine.emsKiB = o.emsKiB;
    options.machine.xmsKiB = o.xmsKiB;
    options.machine.mouse = o.mouse;
    if (o.dos.major != 0) options.machine.dos = o.dos;
    if (o.floppy) options.machine.floppyDrives = 1;
    h = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    config.machine = options.machine;
    using session_test::Drive;
    config.drives = {Drive('C', root / "c"), Drive('D', root / "d"),
                     Drive('F', root / "fs1" / "sys", dos::DriveConfig::kNetwork),
                     Drive('G', root / "fs1" / "data", dos::DriveConfig::kNetwork)};
    fs::create_directories(root / "d");
    if (o.floppy) {
      fs::create_directories(root / "a");
      config.drives.push_back(Drive('A', root / "a", dos::DriveConfig::kFloppy));
    }
    config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\;F:\\PUBLIC", "PROMPT=$P$G", "ZELLMARUSER=12"};
    for (const std::string& e : o.environment) config.environment.push_back(e);
    config.stateFolder = root / "state";
    config.network = session_test::OnFs1(root / "net.db", root / "net.toml", "ANNA");
    s = &session::Session::Boot(h->GetMachine(), config);
    // An empty text means the network came up. Otherwise the test stops here instead of typing at
    // a station whose F: and G: may be missing.
    if (!s->NetworkError().empty()) throw std::runtime_error(s->NetworkError());
    workstation::RegisterPrograms(s->Dos().Programs());
    for (const auto& [name, program] : programs) {
      session::Session::WriteProgramFile(root / "c", name);
      dos::ProgramImage image;
      image.segments = {{"CODE", 0x10}};
      image.maxExtraParagraphs = 0x100;
      dos_test::LambdaProgram::Routines routines;
      // Stubs lie 8 bytes apart in the order of the vector, so the third one is at 0010h. The
      // factories are filed by stub name, so names have to differ within a program.
      uint16_t offset = 0;
      for (const auto& [stub, make] : program.routines) {
        image.stubs.push_back(dos::StubSlot{0, offset, stub, pc::StubKind::kInterrupt});
        routines[stub] = make;
        offset = static_cast<uint16_t>(offset + 8);
      }
      // The factory holds copies of the body and the routines, so later changes to `programs` do
      // not reach a booted station. Each call makes a fresh LambdaProgram.
      s->Dos().Programs().Register(dos::ProgramEntry{name, image, [b = program.body, routines] {
        return std::make_shared<dos_test::LambdaProgram>(b, routines);
      }});
    }
    // /P keeps the interpreter in memory for good. Running until idle brings it to its prompt, so
    // a test can type at once.
    h->Start([this](pc::Machine&) { return s->RunCommand("C:\\COMMAND.COM /P"); });
    h->RunUntilIdle();
  }

  // Blank rows above or between text are kept and only those at the bottom are cut, so element i
  // is screen row i + 1.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
      std::string text = h->RowText(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (h->RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Clears the screen, runs the command line at the prompt and gives the rows it wrote
  // (between its own line and the next prompt).
  std::vector<std::string> Command(const std::string& line) {
    // Starting from an empty screen keeps the output of earlier commands out of the result.
    h->TypeText("cls\n");
    h->TypeText(line + "\n");
    std::vector<std::string> rows = Rows();
    // Drops the row with the prompt and the typed line. A line too long for one row would leave
    // its rest in the result.
    if (!rows.empty()) rows.erase(rows.begin());
    // The prompt is known by its closing '>', which PROMPT=$P$G gives it. A program still waiting
    // on the screen has no prompt below it, so its last row stays unless it ends in '>' too.
    if (!rows.empty() && !rows.back().empty() && rows.back().back() == '>') rows.pop_back();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  // The whole text page, characters and attributes.
  std::string Page() const {
    // 25 rows of 80 cells, two bytes each, make 4000 bytes.
    std::string page(4000, '\0');
    h->GetMachine().Mem().ReadBlock(pc::Linear(0xB800, 0), page.data(), page.size());
    return page;
  }
  // A snapshot for comparing the screen before and after a popup; the defaulted == covers all four
  // values.
  struct Display {
    std::string page;
    uint16_t cursor, shape;
    uint8_t modeSelect;
    bool operator==(const Display&) const = default;
  };
  Display Look() const {
    const pc::Memory& m = h->GetMachine().Mem();
    // The BIOS data area holds the cursor position of page 0 at 40:50, the cursor shape at 40:60
    // and the last mode select value at 40:65.
    return Display{Page(), m.Read16(0x40, 0x50), m.Read16(0x40, 0x60), m.Read8(0x40, 0x65)};
  }
  // Size in paragraphs of the block that holds the named program's PSP, or -1. Only name.size()
  // characters are compared, so "PROSVA" also matches PROSVATS; a name has at most 8.
  int BlockOf(const std::string& name) const {
    const pc::Memory& mem = h->GetMachine().Mem();
    uint16_t mcb = dos::kFirstMcbSegment;
    // The bound ends the walk when a damaged chain never reaches a last block.
    for (int guard = 0; guard < 100; ++guard) {
      const auto& m = mem.View<dos::Mcb>(pc::Linear(mcb, 0));
      const std::string owner(reinterpret_cast<const char*>(m.name.data()), name.size());
      // A PSP block is owned by its own segment, mcb + 1. This passes over a program's other
      // blocks, such as its environment.
      if (m.owner.Get() == mcb + 1 && owner == name) return m.size.Get();
      if (m.type == dos::kMcbLast) return -1;
      // The header takes one paragraph: a block at 1000h with size 20h is followed by one at
      // 1021h.
      mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    }
    return -1;
  }
  // The resident copy's control record (its PSP follows the MCB that names it).
  const prosva::TsrControl& Control() const {
    // The same walk as in BlockOf, but without a result for "not found": call it only while the
    // copy is resident.
    const pc::Memory& mem = h->GetMachine().Mem();
    uint16_t mcb = dos::kFirstMcbSegment;
    for (int guard = 0; guard < 100; ++guard) {
      const auto& m = mem.View<dos::Mcb>(pc::Linear(mcb, 0));
      if (m.owner.Get() == mcb + 1 && std::string(reinterpret_cast<const char*>(m.name.data()), 8) == "PROSVATS") break;
      mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    }
    // With the MCB at 1000h the PSP is at 1001h and, 16 paragraphs (256 bytes) on, the image at
    // 1011h; the kernel segment follows the entry part.
    const auto kernel = static_cast<uint16_t>(mcb + 1 + 16 + prosva::layout::kEntryParagraphs);
    return mem.View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl));
  }
  std::vector<uint8_t> Vectors() const {
    // 256 vectors of 4 bytes, from address 0.
    std::vector<uint8_t> v(1024);
    h->GetMachine().Mem().ReadBlock(0, v.data(), v.size());
    return v;
  }
  // The hotkey, and the information window within one tick.
  ::testing::AssertionResult PopsUp() {
    h->Queue("Ctrl+Alt+P");
    // A timer tick takes about 54.9 ms, so 55 ms contain one.
    h->RunFor(std::chrono::milliseconds(55));
    if (Shows(kInfoRow)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no information window within one tick\n" << h->Dump();
  }

  // Keyed by file name; read by Boot only.
  std::map<std::string, TestProgram> programs;
  fs::path root;
  std::unique_ptr<harness::Harness> h;
  session::Session* s = nullptr;
};

}  // namespace prosva_test
