/*
 * Builds a throwaway workstation on which tests run the menu program under COMMAND.COM, press keys
 * and look at the screen. The constructor only lays out the files in a temporary folder; Boot
 * creates the machine, the session and the registered programs, and the first Run calls it if the
 * test has not. WaitUntil and Finish then advance the machine tick by tick up to a limit. What
 * DM.EXE and SNAP.EXE see during a run collects in the station and can be read afterwards.
 */
#pragma once
// A station for the whole shell: FS1's SYS volume as F: with ZELLMAR.EXE, the installation's
// ZM.BAT and a small menu file of the test's own in F:\MENU\, LOGOUT in F:\PUBLIC\,
// COMMAND.COM on C:, ZELLMARUSER 12, ANNA logged in at node 00 00 1B 2C 3D 4E. DM.EXE records
// each run (its command tail, whether the batch and position files were there); SNAP.EXE
// records the text page, the cursor and the vector table.

#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/pc/cp437.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "src/menu/zellmar.h"
#include "tests/src/menu/menu_station.h"
#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/session/station_config.h"

namespace zellmar_test {

namespace fs = std::filesystem;

using menu_station::Dos;
using menu_station::WriteBytes;

// Two user menus and a parameter entry; DM stands for every program.
inline const std::string kMenu = Dos(
    "; Testmenü\n"
    "GROUP1: EVERYONE\n"
    "MENU1: @Programme\n"
    "MENUHELP1: Programme starten\n"
    "GROUP2: EVERYONE\n"
    "MENU2: @Werkzeuge\n"
    "MENUSTART1\n"
    "#@Dateien\n"
    "DM EINS\n"
    "#@Text\n"
    "$Dateiname eingeben\n"
    "DM $\n"
    "#@Abmelden\n"
    "LOGOUT\n"
    "DM ABGEMELDET\n"
    "MENUEND\n"
    "MENUSTART2\n"
    "#@Uhr\n"
    "DM ZWEI\n"
    "MENUEND\n");

// The two middle titles come from kMenu, without their @. A test with other titles in its menu
// file cannot use BarShown or the Run that waits for it.
inline constexpr std::string_view kBar = " Info  Programme  Werkzeuge  Ende ";

// The values are taken when the station is constructed, and most of them take effect only in Boot.
// The defaults give a logged-in ANNA with IPX, shell and erase right, but no mouse.
struct StationOptions {
  std::vector<std::string> environment{"ZELLMARUSER=12"};
  std::string menu = kMenu;
  bool ipx = true;
  bool shell = true;
  std::string user = "ANNA";
  bool mouse = false;
  bool fErase = true;
};

// One start of DM.EXE. The two flags hold what was on disk at that moment, not after the menu has
// come back.
struct DmRun {
  std::string tail;
  bool batchThere;
  bool positionThere;
};

// The page is 80 x 25 cells of two bytes, 4000 in all, and the vectors are 256 entries of four
// bytes. In the cursor word the low byte is the column and the high byte the row, both from 0:
// 0x0305 is row 3, column 5.
struct Snap {
  std::vector<uint8_t> page;
  std::array<uint8_t, 1024> vectors{};
  uint16_t cursor = 0;
};

class ZellmarStation {
 public:
  // No machine exists yet after this, so a test can still add, change or delete files before Boot.
  explicit ZellmarStation(StationOptions o = {}) : o_(std::move(o)) {
    // The process id keeps test processes running side by side apart, and the serial number does
    // so for several stations in one process.
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("zellmar_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    // Clears what an earlier process with the same id may have left behind; copy_file below would
    // throw if ZM.BAT were already there.
    fs::remove_all(root_);
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(Menu(), menu::kZellmarFileName);
    session::Session::WriteProgramFile(Menu(), "DM.EXE");
    session::Session::WriteProgramFile(root_ / "c", "SNAP.EXE");
    session::Session::WriteProgramFile(F() / "PUBLIC", "LOGOUT.EXE");
    fs::copy_file(fs::path(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/ZM.BAT"), Menu() / "ZM.BAT");
    WriteBytes(Menu() / "ZELLMAR.MEN", o_.menu);
  }
  ~ZellmarStation() {
    // The machine goes first, so that nothing in it still works on the folder while it is being
    // deleted.
    h_.reset();
    fs::remove_all(root_);
  }
  // A copy would delete the folder under the first station, and the programs registered in Boot
  // hold a pointer to this very object.
  ZellmarStation(const ZellmarStation&) = delete;
  ZellmarStation& operator=(const ZellmarStation&) = delete;

  fs::path C() const { return root_ / "c"; }
  fs::path F() const { return root_ / "f"; }
  fs::path Menu() const { return root_ / "f" / "MENU"; }
  // H and S are valid only after Boot; before it they would dereference a null pointer.
  harness::Harness& H() { return *h_; }
  session::Session& S() { return *s_; }
  const std::vector<DmRun>& DmRuns() const { return dmRuns_; }
  const std::vector<Snap>& Snaps() const { return snaps_; }

  void Boot() {
    pc::MachineOptions machine = harness::DefaultMachineOptions();
    machine.mouse = o_.mouse;
    h_ = std::make_unique<harness::Harness>(
        harness::HarnessOptions{.machine = machine, .goldenDirectory = SUITE_SOURCE_DIR "/tests/golden"});
    session::SessionConfig config;
    dos::DriveConfig f = session_test::Drive('F', F(), dos::DriveConfig::kNetwork);
    // Without the erase right on F: a test can see how the menu copes when it may not delete
    // there.
    f.rights.erase = o_.fErase;
    config.drives = {session_test::Drive('C', C()), f};
    config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\;F:\\PUBLIC"};
    // The test's own variables come after COMSPEC and PATH, which are always present.
    config.environment.insert(config.environment.end(), o_.environment.begin(), o_.environment.end());
    config.stateFolder = root_ / "state";
    session::NetworkConfig net =
        session_test::OnFs1(root_ / "network.db", SUITE_SOURCE_DIR "/demo/network.toml", o_.user);
    net.ipx = o_.ipx;
    net.shell = o_.shell;
    config.network = net;
    s_ = &session::Session::Boot(h_->GetMachine(), config);
    dos::ProgramRegistry& programs = s_->Dos().Programs();
    command::RegisterCommandInterpreter(programs);
    utilities::RegisterUtilities(programs);
    programs.Register(menu::ZellmarEntry());
    dos::ProgramImage small;
    small.segments = {{"CODE", 0x10}};
    // Wraps a function as a program factory. Each start gets a fresh LambdaProgram, so anything
    // that must outlast a run goes into the station through the captured this.
    const auto lambda = [](std::function<int(dos::ProgramContext&)> body) {
      return [body] { return std::make_shared<dos_test::LambdaProgram>(body, dos_test::LambdaProgram::Routines{}); };
    };
    programs.Register(dos::ProgramEntry{"DM.EXE", small, lambda([this](dos::ProgramContext& run) {
                                          // The file names are fixed to the 12 of the default
                                          // ZELLMARUSER. With another number in the environment
                                          // both flags look for the wrong files.
                                          dmRuns_.push_back({run.tail, fs::exists(Menu() / "EXEC12.BAT"),
                                                             fs::exists(Menu() / "EXEC12.SAV")});
                                          return 0;
                                        })});
    programs.Register(dos::ProgramEntry{"SNAP.EXE", small, lambda([this](dos::ProgramContext& run) {
                                          Snap snap;
                                          snap.page.resize(4000);
                                          // Reads the text page straight from video memory at
                                          // segment B800, characters and attributes alike, as the
                                          // started program finds it.
                                          run.mem.ReadBlock(pc::Linear(0xB800, 0), snap.page.data(), snap.page.size());
                                          // The interrupt vector table starts at address 0, so a
                                          // test can compare two snaps to see whether a vector has
                                          // changed.
                                          run.mem.ReadBlock(0, snap.vectors.data(), snap.vectors.size());
                                          snap.cursor = run.mem.Read16(pc::Linear(0x40, 0x50));
                                          snaps_.push_back(std::move(snap));
                                          return 0;
                                        })});
  }

  // Runs `command` under COMMAND.COM /C until `shown` holds or everything ends.
  template <typename Shown>
  void Run(const std::string& command, Shown shown) {
    // Boots once only: a later Run goes on with the same machine, drives and records.
    if (!h_) Boot();
    // The command is captured by value because the program can outlive this call, which returns as
    // soon as the awaited screen is there.
    h_->Start([this, command](pc::Machine&) { return s_->RunCommand("C:\\COMMAND.COM /C " + command); });
    WaitUntil(shown);
  }
  void Run(const std::string& command) {
    Run(command, [this] { return BarShown(); });
  }
  template <typename Shown>
  void WaitUntil(Shown shown) {
    // The condition is tested before each tick, so nothing runs if it already holds. After 200
    // ticks the wait ends silently, and the test has to check the screen itself.
    for (int i = 0; i < 200 && !shown() && h_->Outcome().end == pc::RunEnd::kRunning; ++i) {
      h_->RunFor(pc::TickTime(1));
    }
  }
  void Keys(const std::vector<std::string>& keys) { menu_station::TypeKeys(*h_, keys); }
  // The exit code, or -1 when the run did not end by an exit.
  int Finish() {
    // Up to 400 ticks. A program still waiting for a key after that gives -1, just like one that
    // ended in some other way than an exit.
    for (int i = 0; i < 400 && h_->Outcome().end == pc::RunEnd::kRunning; ++i) h_->RunFor(pc::TickTime(1));
    return h_->Outcome().end == pc::RunEnd::kExited ? h_->Outcome().exitCode : -1;
  }

  // rfind with position 0 compares only the start of the row, so whatever stands to the right of
  // the bar does not matter.
  bool BarShown() const { return h_->RowText(1).rfind(std::string(kBar), 0) == 0; }
  // The information window's frame at (3, 3) with the product line inside.
  bool InfoShown() const { return h_->Char(3, 3) == 0xC9 && h_->RowText(4).find("Zellmar V3.15") != std::string::npos; }
  // The pull-down of Programme (its entries), of Werkzeuge, the end menu, the exit box.
  bool ProgrammeShown() const { return RowWith("Dateien") != 0 && RowWith("Abmelden") != 0; }
  // The blanks on both sides keep a longer word that contains Uhr from matching.
  bool WerkzeugeShown() const { return RowWith(" Uhr ") != 0; }
  bool EndMenuShown() const { return RowWith("Mail") != 0; }
  bool ConfirmShown() const { return RowWith("Zellmar V3.15 beenden?") != 0; }
  int RowWith(std::string_view text) const { return menu_station::RowWith(*h_, text); }
  int CountOnScreen(std::string_view text) const {
    int n = 0;
    for (int row = 1; row <= 25; ++row) {
      const std::string line = h_->RowText(row);
      // The search goes on one character after each hit, so overlapping hits count too: "aa" is
      // found twice in "aaa".
      for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
    }
    return n;
  }
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    return menu_station::FilesIn(folder);
  }

  // What the station was set up with in F:\MENU\.
  const std::vector<std::string> installed{"DM.EXE", "ZELLMAR.EXE", "ZELLMAR.MEN", "ZM.BAT"};

 private:
  StationOptions o_;
  fs::path root_;
  std::unique_ptr<harness::Harness> h_;
  // Not owned here: it points at the session that Boot set up on the machine in h_, and is null
  // until then.
  session::Session* s_ = nullptr;
  std::vector<DmRun> dmRuns_;
  std::vector<Snap> snaps_;
};

}  // namespace zellmar_test
