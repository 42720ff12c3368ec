/*
 * Every test works in its own scratch directory tree, which holds both drives, the network files
 * and the state folder. The constructor fills the tree and loads the network text. Before `Run`, a
 * test may still change the menu file with `SetMenuKeys` or edit `network_`, because `Run` writes
 * the network file, builds the harness, boots the session and starts the command lines. The key,
 * wait and screen helpers then drive that same harness, so they need `Run` first. Waiting is
 * counted in machine ticks, and a wait that runs out in `WaitFor` raises no failure by itself.
 */
#pragma once
// The demo network's FS1 at ANNA's station (node 00 00 1B 2C 3D 4E), with MENUDEMO.EXE and a
// menu file in F:\MENU\ and the command interpreter on C:. One program run per test: `Run`
// takes the command lines it goes through in turn.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "tests/platform/session/station_config.h"

namespace capture_test {

inline constexpr uint32_t kLaser1 = 0x05000010;
inline constexpr uint32_t kMatrix2 = 0x05000020;

class PrinterStation : public ::testing::Test {
 public:  // the case tables' steps reach the station
  PrinterStation() {
    // The process id keeps test programs running in parallel apart, and the test name separates
    // the tests within one process.
    root_ = std::filesystem::temp_directory_path() /
            ("printer_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an aborted run under the same name would make `copy_file` below fail, since
    // it does not overwrite.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "c");
    std::filesystem::create_directories(Menu());
    utilities::WriteUtilityFiles(root_ / "sys");
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(Menu(), menu_demo::kFileName);
    std::filesystem::copy_file(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/LIESMICH.TXT", Menu() / "LIESMICH.TXT");
    SetMenuKeys("N", "J");
    std::ifstream in(SUITE_SOURCE_DIR "/demo/network.toml");
    std::stringstream text;
    text << in.rdbuf();
    network_ = text.str();
  }
  ~PrinterStation() override {
    // The harness goes first, so that the machine is gone before its drives are deleted.
    h_.reset();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path Menu() const { return root_ / "sys" / "MENU"; }

  // The example menu file with its two yes/no keys replaced.
  void SetMenuKeys(const std::string& useNodeAddress, const std::string& usePrinterQueue) {
    std::ifstream in(SUITE_SOURCE_DIR "/tests/fixtures/MUSTER.MEN", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string menu = text.str();
    const auto replace = [&menu](const std::string& key, const std::string& value) {
      const size_t at = menu.find(key + ": ");
      ASSERT_NE(at, std::string::npos);
      // One character is overwritten in place, so only the first character of `value` counts and
      // the file keeps its length. "UseNodeAddress" has 14 characters, so its value stands at `at`
      // + 16. A missing key fails the test but leaves only this lambda.
      menu[at + key.size() + 2] = value[0];
    };
    replace("UseNodeAddress", useNodeAddress);
    replace("UsePrinterQueue", usePrinterQueue);
    std::ofstream(Menu() / "ZELLMAR.MEN", std::ios::binary) << menu;
  }

  // Boots the station (the network as `network_` says) and starts the command lines, to the
  // first wait for a key.
  void Run(const std::vector<std::string>& commands) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // `Boot` is given its path.
    std::ofstream(root_ / "net.toml") << network_;
    harness::HarnessOptions options;
    options.goldenDirectory = SUITE_SOURCE_DIR "/tests/golden";
    h_ = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    config.drives = {session_test::Drive('C', root_ / "c"), session_test::Drive('F', root_ / "sys")};
    config.environment = {"COMSPEC=C:\\COMMAND.COM"};
    config.stateFolder = root_ / "state";
    config.network = session_test::OnFs1(root_ / "net.db", root_ / "net.toml", "ANNA");
    s_ = &session::Session::Boot(h_->GetMachine(), config);
    ASSERT_EQ(s_->NetworkError(), "");
    utilities::RegisterUtilities(s_->Dos().Programs());
    command::RegisterCommandInterpreter(s_->Dos().Programs());
    s_->Dos().Programs().Register(menu_demo::Entry());
    // `commands` is captured by copy because the program can still be running after `Run` has
    // returned. The exit code is that of the last command line.
    h_->Start([this, commands](pc::Machine&) {
      int code = 0;
      for (const std::string& line : commands) code = s_->RunCommand(line);
      return code;
    });
    WaitFor(kBoxShown);
  }
  static constexpr const char* kBoxShown = "LPT1 Queue Zuweisung";
  // Runs on until the screen shows `text` (or the program ends).
  void WaitFor(const std::string& text) {
    h_->RunUntilIdle();
    // At most 50 ticks pass, so a test that depends on the text has to check for it afterwards.
    for (int i = 0; i < 50 && !Shows(text) && h_->Outcome().end == pc::RunEnd::kRunning; ++i) {
      h_->RunFor(pc::TickTime(1));
    }
  }
  std::string Screen() const {
    std::string out = "\n";
    for (int r = 1; r <= 25; ++r) out += h_->RowText(r) + "\n";
    return out;
  }

  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) h_->Type(k);
  }
  void RunToEnd() {
    for (int i = 0; i < 200 && h_->Outcome().end == pc::RunEnd::kRunning; ++i) h_->RunFor(pc::TickTime(1));
    ASSERT_EQ(h_->Outcome().end, pc::RunEnd::kExited) << h_->Outcome().message;
  }
  bool Shows(const std::string& text) const {
    // Rows are searched one at a time, so a text that wraps onto the next row is not found.
    for (int r = 1; r <= 25; ++r) {
      if (h_->RowText(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  netshell::Shell& Shell() { return *s_->NetShell(); }
  std::vector<uint8_t> FileBytes(const std::string& name) const {
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream in(Menu() / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return {text.begin(), text.end()};
  }

  std::filesystem::path root_;
  std::string network_;
  std::vector<std::string> commands_;
  std::unique_ptr<harness::Harness> h_;
  session::Session* s_ = nullptr;
};

}  // namespace capture_test
