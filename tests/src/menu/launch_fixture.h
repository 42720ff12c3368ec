/*
 * Each test gets its own folder tree under the host's temp directory, and its subfolders c, f and
 * g become the drives of a simulated station. The constructor lays out the files, so a test can
 * still change them before the station starts. Run boots the station if Boot was not called,
 * starts a command and waits for the menu; Keys then types, and Finish runs to the end and hands
 * back the exit code. Time moves in single timer ticks with a limit, so a hanging program fails
 * the test instead of blocking it.
 */
#pragma once
// A demo station for the launch: FS1's SYS volume as F: with MENUDEMO, the example menu file
// as ZELLMAR.MEN and the demo's ZM.BAT in F:\MENU\ and TEXT.EXE in F:\APPS\TEXT\, an empty G:,
// COMMAND.COM on C:, ZELLMARUSER 12, ANNA logged in at node 00 00 1B 2C 3D 4E. DM.EXE in
// F:\MENU\ (the entry Dateien) records each run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/demo_programs/demo_programs.h"
#include "apps/menu_demo/menu_demo.h"
#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/session/station_config.h"
#include "tests/src/menu/menu_station.h"

namespace launch_test {

namespace fs = std::filesystem;

using menu_station::Dos;
using menu_station::ReadBytes;
using menu_station::WriteBytes;

struct DmRun {
  std::string tail;
  bool batchThere;
};

class LaunchStation : public ::testing::Test {
 protected:
  LaunchStation() {
    // The process id keeps test processes running side by side apart. A parameterised test has a
    // slash in its name, so root_ is then a nested folder.
    root_ = fs::temp_directory_path() / ("launch_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "g");
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(Menu(), menu_demo::kFileName);
    session::Session::WriteProgramFile(Menu(), "DM.EXE");
    session::Session::WriteProgramFile(F() / "APPS" / "TEXT", demo_programs::kTextFileName);
    // copy_file creates no folders, so this has to follow the WriteProgramFile calls that set up
    // Menu().
    fs::copy_file(SUITE_SOURCE_DIR "/tests/fixtures/MUSTER.MEN", Menu() / "ZELLMAR.MEN");
    fs::copy_file(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/ZM.BAT", Menu() / "ZM.BAT");
  }
  ~LaunchStation() override {
    // Members are destroyed after this body, so without the reset the station would outlive the
    // folders and network.db it works on.
    h_.reset();
    fs::remove_all(root_);
  }

  fs::path F() const { return root_ / "f"; }
  fs::path Menu() const { return root_ / "f" / "MENU"; }
  fs::path G() const { return root_ / "g"; }

  void Boot() {
    h_ = std::make_unique<harness::Harness>(harness::HarnessOptions{
        .goldenDirectory = SUITE_SOURCE_DIR "/tests/golden"});
    session::SessionConfig config;
    using session_test::Drive;
    config.drives = {Drive('C', root_ / "c"), Drive('F', F(), dos::DriveConfig::kNetwork),
                     Drive('G', G(), dos::DriveConfig::kNetwork)};
    // F: is not on the PATH, which is why the tests start MENUDEMO with its full path.
    config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "ZELLMARUSER=12"};
    config.stateFolder = root_ / "state";
    config.network = session_test::OnFs1(root_ / "network.db", SUITE_SOURCE_DIR "/demo/network.toml", "ANNA");
    s_ = &session::Session::Boot(h_->GetMachine(), config);
    // A failed ASSERT leaves Boot alone, not the calling test.
    ASSERT_EQ(s_->NetworkError(), "");
    dos::ProgramRegistry& programs = s_->Dos().Programs();
    command::RegisterCommandInterpreter(programs);
    programs.Register(menu_demo::Entry());
    programs.Register(demo_programs::TextEntry());
    dos::ProgramImage dm;
    dm.segments = {{"CODE", 0x10}};
    programs.Register(dos::ProgramEntry{"DM.EXE", dm, [this] {
                                          return std::make_shared<dos_test::LambdaProgram>(
                                              [this](dos::ProgramContext& c) {
                                                // The check happens while DM runs, so the record
                                                // tells whether the batch file was still in place at
                                                // that moment.
                                                dmRuns_.push_back({c.tail, fs::exists(Menu() / "EXEC12.BAT")});
                                                return 0;
                                              },
                                              dos_test::LambdaProgram::Routines{});
                                        }});
  }

  // Runs `command` under COMMAND.COM /C until MENUDEMO shows its top row (or all ends).
  void Run(const std::string& command) {
    // A test that needs the station before the program starts calls Boot itself, and that station
    // is kept.
    if (!h_) Boot();
    h_->Start([this, command](pc::Machine&) { return s_->RunCommand("C:\\COMMAND.COM /C " + command); });
    WaitForMenu();
  }
  void WaitForMenu() {
    // The wait also stops when the program ends or after 200 ticks, so callers check MenuShown
    // themselves.
    for (int i = 0; i < 200 && !MenuShown() && h_->Outcome().end == pc::RunEnd::kRunning; ++i) {
      h_->RunFor(pc::TickTime(1));
    }
  }
  // RowWith gives 0 for text that is on no row; screen rows count from 1.
  bool MenuShown() const { return h_->RowText(1).rfind("MENUDEMO START", 0) == 0 && RowWith("Programme") != 0; }
  void Keys(const std::vector<std::string>& keys) { menu_station::TypeKeys(*h_, keys); }
  int Finish() {
    for (int i = 0; i < 200 && h_->Outcome().end == pc::RunEnd::kRunning; ++i) h_->RunFor(pc::TickTime(1));
    EXPECT_EQ(h_->Outcome().end, pc::RunEnd::kExited) << h_->Outcome().message;
    return h_->Outcome().exitCode;
  }
  int RowWith(std::string_view text) const { return menu_station::RowWith(*h_, text); }
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    return menu_station::FilesIn(folder);
  }

  fs::path root_;
  std::unique_ptr<harness::Harness> h_;
  session::Session* s_ = nullptr;
  std::vector<DmRun> dmRuns_;
};

}  // namespace launch_test
