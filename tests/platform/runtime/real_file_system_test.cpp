// The file types over DOS's own file system (host folder as drive C:), where the fake
// disk of the other tests stands in for it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_system.h"
#include "platform/harness/harness.h"
#include "platform/runtime/record_file.h"
#include "platform/runtime/report.h"
#include "platform/runtime/text_file.h"
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

namespace stdfs = std::filesystem;
using runtime::Runtime;

// Keeps whatever is written so that tests can compare it; a read gives an empty line at once and
// no input is ever reported, so neither waits for a key.
class CapturedConsole : public dos::ConsoleDevice {
 public:
  std::string ReadCooked(uint16_t) override { return {}; }
  void Write(std::string_view bytes) override { written += bytes; }
  bool InputReady() override { return false; }
  std::string written;
};

class RealFileSystem : public ::testing::Test {
 protected:
  RealFileSystem() {
    // The process id separates test processes running side by side and the counter separates
    // fixtures within one process, so no two of them share a folder.
    static std::atomic<int> counter{0};
    folder_ = stdfs::temp_directory_path() /
              ("runtime-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    stdfs::create_directories(folder_);
    Put("TEST.EXE", dos::ProgramRegistry::FileContents(FakeDisk::kProgramName));
    bios::InstallBios(machine_);
    dos_ = &dos::Dos::Install(machine_);
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = folder_;
    files_ = &dos::FileSystem::Install(*dos_, {c}, 'C', 30);
    dos_->AttachConsole(&console_);
  }
  ~RealFileSystem() override {
    // With the error_code overload, a folder that can't be removed doesn't make the destructor
    // throw.
    std::error_code ec;
    stdfs::remove_all(folder_, ec);
  }

  // Binary mode keeps CR, LF and 1Ah exactly as given.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // A missing file and an empty one both come back as an empty string.
  std::string Get(const std::string& name) const {
    std::error_code ec;
    const auto size = stdfs::file_size(folder_ / name, ec);
    if (ec) return {};
    std::string text(size, '\0');
    std::ifstream(folder_ / name, std::ios::binary).read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }

  uint16_t Run(Body body) {
    dos_->Programs().Register(dos::ProgramEntry{
        FakeDisk::kProgramName, runtime::RuntimeImage({{"CODE", 4}}),
        [body = std::move(body)] { return std::make_shared<TestProgram>(body, std::map<std::string, RoutineBody, std::less<>>{}); }});
    dos_->RunProgram(FakeDisk::kProgramPath);
    return dos_->LastExit();
  }

  // machine_ is built from clock_, and members are initialized in declaration order, so the clock
  // has to stay first.
  pc::VirtualClock clock_;
  pc::Machine machine_{harness::DefaultMachineOptions(), clock_, nullptr};
  dos::Dos* dos_ = nullptr;
  dos::FileSystem* files_ = nullptr;
  CapturedConsole console_;
  stdfs::path folder_;
};

TEST_F(RealFileSystem, TextRoundTripAndCtrlZ) {
  // The reader takes 1Ah as the end of the text: "rest" is not delivered, while "two" still counts
  // as a line though no CR LF follows it.
  Put("IN.TXT", "one\r\ntwo\x1Arest");
  std::vector<std::string> lines;
  const uint16_t exit = Run([&](Runtime& rt) {
    runtime::TextFile out(rt);
    out.Assign("C:\\OUT.TXT");
    out.Rewrite();
    out.WriteLine("alpha");
    out.Close();
    // The name survives Close, so Append reopens the same file and "beta" lands behind "alpha"
    // instead of replacing it.
    out.Append();
    out.WriteLine("beta");
    out.Close();
    runtime::TextFile in(rt);
    in.Assign("IN.TXT");
    in.Reset();
    while (!in.Eof()) lines.push_back(in.ReadLine());
    return 0;
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(Get("OUT.TXT"), "alpha\r\nbeta\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST_F(RealFileSystem, ErrorsOfTheFileSystemBecomeRunTimeErrors) {
  // Six bytes hold one whole 4-byte record and half of another: the first Read takes AAAA, the
  // second finds just BB and ends the program.
  Put("SHORT.DAT", "AAAABB");
  EXPECT_EQ(Run([](Runtime& rt) {
              runtime::RecordFile<uint32_t> f(rt);
              f.Assign("SHORT.DAT");
              f.Reset();
              uint32_t v = 0;
              f.Read(v);
              f.Read(v);
              return 0;
            }),
            runtime::rte::kDiskRead);
  EXPECT_EQ(console_.written, runtime::FormatRunErrorReport(runtime::rte::kDiskRead, pc::FarPtr()));

  uint16_t missing = 0;
  Run([&](Runtime& rt) {
    // With checking off the failed Reset doesn't end the program, and its error number waits for
    // IoResult.
    rt.SetIoChecking(false);
    runtime::TextFile f(rt);
    f.Assign("NONE.TXT");
    f.Reset();
    missing = rt.IoResult();
    return 0;
  });
  EXPECT_EQ(missing, dos::error::kFileNotFound);

  // A write-protected drive is a critical error, not an ordinary DOS error, so its code is added
  // to kCriticalBase.
  files_->SetWriteProtected('C', true);
  EXPECT_EQ(Run([](Runtime& rt) {
              runtime::TextFile f(rt);
              f.Assign("NEW.TXT");
              f.Rewrite();
              return 0;
            }),
            runtime::rte::kCriticalBase + dos::critical::kWriteProtect);
}

}  // namespace
}  // namespace runtime_test
