// The real workstation binary in a real terminal: tmux on a private socket, 80×25, keys
// sent as a person types them, the pane read back. Polls with a timeout; never sleeps a
// fixed time.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/fileserver/network.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The demo boots into the menu; with this it stays at the prompt.
const std::string kAtThePrompt = " --set environment.ZMSTART=NEIN";

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class Tmux {
 public:
  explicit Tmux(const fs::path& folder)
      : socket_("wst-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)),
        folder_(folder) {}
  ~Tmux() { Shell(Prefix() + " kill-server"); }

  void Start(const std::string& shellCommand) {
    Shell(Prefix() + " -f /dev/null new-session -d -x 80 -y 25 -e LC_ALL=C.UTF-8 -c " + Quote(folder_) +
        " " + Quote(shellCommand));
  }
  void Keys(const std::string& keys) { Shell(Prefix() + " send-keys " + keys); }
  void Text(const std::string& text) { Shell(Prefix() + " send-keys -l " + Quote(text)); }
  // A line typed and sent with Enter.
  void Line(const std::string& text) {
    Text(text);
    Keys("Enter");
  }
  // Bytes as the terminal would send them ("1b 5d 30 07").
  void Bytes(const std::string& hex) { Shell(Prefix() + " send-keys -H " + hex); }
  // Pastes `text` at once, as a terminal pastes the clipboard.
  void Paste(const std::string& text) {
    const fs::path file = folder_ / "paste.txt";
    std::ofstream(file, std::ios::binary) << text;
    Shell(Prefix() + " load-buffer " + Quote(file) + "; " + Prefix() + " paste-buffer");
  }
  std::string Pane() { return Shell(Prefix() + " capture-pane -p"); }
  // The pane's first process (the workstation, when started with exec).
  pid_t Pid() { return static_cast<pid_t>(std::atoi(Shell(Prefix() + " list-panes -F '#{pane_pid}'").c_str())); }
  // Waits until the pane shows `text`; false after the timeout.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Ctrl+] and, once the session asks, J: the workstation ends.
  ::testing::AssertionResult LeaveSession() {
    Keys("C-]");
    if (!WaitFor("Sitzung beenden? (J/N)")) return ::testing::AssertionFailure() << Pane();
    Keys("j");
    return ::testing::AssertionSuccess();
  }

 private:
  static std::string Quote(const fs::path& p) { return Quote(p.string()); }
  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string Prefix() const { return "tmux -u -L " + socket_; }

  static inline int counter_ = 0;
  std::string socket_;
  fs::path folder_;
};

class WorkstationInTmux : public ::testing::Test {
 protected:
  WorkstationInTmux() {
    root = fs::temp_directory_path() / ("workstation_e2e_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c");
    fs::create_directories(root / "sys" / "PUBLIC");
    std::ofstream(root / "c" / "COMMAND.COM") << "REGISTERED PROGRAM COMMAND.COM\r\n";
    std::ofstream(root / "c" / "AUTOEXEC.BAT") << "@ECHO OFF\r\nECHO Bereit.\r\n";
    std::ofstream(root / "c" / "CRTDEMO.EXE") << "REGISTERED PROGRAM CRTDEMO.EXE\r\n";
    std::ofstream(root / "c" / "SWAPTEST.EXE") << "REGISTERED PROGRAM SWAPTEST.EXE\r\n";
    std::ofstream(root / "workstation.toml")
        << "[machine]\nmouse = true\n[drives]\nC = \"c\"\n"
           "F = { path = \"sys\", kind = \"network\" }\n[environment]\nCOMSPEC = \"C:\\\\COMMAND.COM\"\n"
           "PROMPT = \"$P$G\"\n";
  }
  // A workstation that tmux's end has just hung up may still be writing its database
  // for a moment: retry rather than throw out of a destructor.
  ~WorkstationInTmux() override {
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::remove_all(root, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string Workstation(const std::string& arguments) const {
    return std::string(WORKSTATION_BINARY) + " --config " + (root / "workstation.toml").string() +
           " " + arguments;
  }

  fs::path root;
};

TEST_F(WorkstationInTmux, APlainInterpreterRunsCommandsAndGivesTheTerminalBack) {
  Tmux tmux(root);
  // The shell records the terminal's settings before and after the session.
  tmux.Start("stty -g > before; " + Workstation("--set 'boot.command=C:\\COMMAND.COM'") +
             "; echo \"ENDED $?\"; stty -g > after; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  tmux.Line("VER");
  ASSERT_TRUE(tmux.WaitFor("Version 5.00")) << tmux.Pane();
  tmux.Line("DIR F:\\");
  ASSERT_TRUE(tmux.WaitFor("Bytes frei")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Verzeichnis von F:\\"), std::string::npos) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("PUBLIC           <DIR>"), std::string::npos) << tmux.Pane();
  tmux.Line("EXIT");
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
  const auto read = [&](const char* name) {
    std::string text;
    if (FILE* f = std::fopen((root / name).c_str(), "r")) {
      char buffer[512];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  };
  for (int i = 0; i < 100 && read("after").empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read("before"), read("after")) << "the terminal's settings are back";
  EXPECT_EQ(tmux.Pane().find("C:\\>"), std::string::npos) << "the alternate screen is gone";
}

TEST_F(WorkstationInTmux, ASignalThatEndsTheSessionGivesTheTerminalBackFirst) {
  Tmux tmux(root);
  // The workstation takes over the pid of a shell that wrote it down (exec keeps it in the
  // foreground, where a terminal program runs).
  tmux.Start("stty -g > before; sh -c 'echo $$ > pid; exec " + Workstation("") +
             "'; echo \"ENDED $?\"; stty -g > after; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  std::string pid;
  std::ifstream(root / "pid") >> pid;
  ASSERT_FALSE(pid.empty());
  Shell("kill -TERM " + pid);
  ASSERT_TRUE(tmux.WaitFor("ENDED 143")) << "killed by SIGTERM, re-raised\n" << tmux.Pane();
  const auto read = [&](const char* name) {
    std::string text;
    for (int i = 0; i < 100 && text.empty(); ++i) {
      std::ifstream in(root / name);
      std::getline(in, text);
      if (text.empty()) std::this_thread::sleep_for(20ms);
    }
    return text;
  };
  EXPECT_EQ(read("before"), read("after"));
}

TEST_F(WorkstationInTmux, ThePermanentInterpreterRunsAutoexecAndTheHostKeyLeaves) {
  Tmux tmux(root);
  tmux.Start(Workstation("") + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("Bereit.")) << tmux.Pane();
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  tmux.Line("EXIT");
  tmux.Line("ECHO noch da");
  ASSERT_TRUE(tmux.WaitFor("noch da")) << "EXIT does not end a permanent interpreter\n"
                                       << tmux.Pane();
  tmux.Keys("C-]");
  ASSERT_TRUE(tmux.WaitFor("Sitzung beenden? (J/N)")) << tmux.Pane();
  tmux.Keys("n");
  tmux.Line("ECHO weiter");
  ASSERT_TRUE(tmux.WaitFor("weiter")) << "N keeps the session\n" << tmux.Pane();
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

// The swap kernel as a user meets it: SWAPTEST goes resident at the prompt, Ctrl+Alt+T
// shows its box over a half typed line, Esc gives the screen back exactly, the line goes
// on; a second SWAPTEST removes it and MEM lists what it listed before.
TEST_F(WorkstationInTmux, SwaptestPopsUpOverThePromptAndLeavesNothingBehind) {
  Tmux tmux(root);
  tmux.Start(Workstation("") + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  const auto memory = [&tmux] {
    tmux.Line("CLS");
    tmux.Line("MEM");
    EXPECT_TRUE(tmux.WaitFor("Bytes größter freier Block")) << tmux.Pane();
    return tmux.Pane();
  };
  const std::string before = memory();
  tmux.Line("SWAPTEST");
  ASSERT_TRUE(tmux.WaitFor("SWAPTEST resident geladen, HotKey: <CTRL> <ALT> <T>")) << tmux.Pane();
  tmux.Text("ECHO we");
  ASSERT_TRUE(tmux.WaitFor("C:\\>ECHO we")) << tmux.Pane();
  const std::string typed = tmux.Pane();
  tmux.Keys("C-M-t");
  ASSERT_TRUE(tmux.WaitFor("SWAPTEST: Muster in Ordnung - weiter mit Esc")) << tmux.Pane();
  tmux.Keys("Escape");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (tmux.Pane() != typed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(tmux.Pane(), typed) << "the screen exactly as before";
  tmux.Line("iter");
  EXPECT_TRUE(tmux.WaitFor("\nweiter")) << tmux.Pane();
  tmux.Line("SWAPTEST");
  ASSERT_TRUE(tmux.WaitFor("SWAPTEST vom Speicher entfernt.")) << tmux.Pane();
  EXPECT_EQ(memory(), before) << "MEM as before it loaded";
  ASSERT_TRUE(tmux.LeaveSession());
  EXPECT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

TEST_F(WorkstationInTmux, TheScreenUnitDrawsWindowsAndReadsKeysAndTheMouse) {
  Tmux tmux(root);
  tmux.Start(Workstation("--set 'boot.command=C:\\CRTDEMO.EXE'") + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("QZ_CRT Vorführung")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("░░░"), std::string::npos) << "the light-shade background";
  tmux.Text("a");
  ASSERT_TRUE(tmux.WaitFor("Taste  97")) << tmux.Pane();
  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitFor("Taste  59")) << tmux.Pane();
  // A mouse move as an SGR report: column 50, row 10.
  tmux.Keys("-H 1b 5b 3c 33 35 3b 35 30 3b 31 30 4d");
  ASSERT_TRUE(tmux.WaitFor("Maus 50,10")) << tmux.Pane();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

TEST_F(WorkstationInTmux, DialogsAnswerKeysAndTheMouseAndPrintWhatTheyReturned) {
  Tmux tmux(root);
  tmux.Start(Workstation("") + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  tmux.Line("CRTDEMO JANEIN");
  ASSERT_TRUE(tmux.WaitFor("Wirklich beenden?")) << tmux.Pane();
  tmux.Keys("Up");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Ergebnis: 1, pos: 1, x: 30, y: 9")) << tmux.Pane();
  tmux.Line("CRTDEMO MENU");
  ASSERT_TRUE(tmux.WaitFor("Textverarbeitung")) << tmux.Pane();
  // Drag the top frame row from column 20, row 2 to column 30, row 6 (SGR reports), a few
  // ticks apart as a hand moves: the box samples the pointer at the timer tick.
  tmux.Keys("-H 1b 5b 3c 30 3b 32 30 3b 32 4d");
  std::this_thread::sleep_for(200ms);
  tmux.Keys("-H 1b 5b 3c 33 32 3b 33 30 3b 36 4d");
  std::this_thread::sleep_for(200ms);
  tmux.Keys("-H 1b 5b 3c 30 3b 33 30 3b 36 6d");
  // The moved box's top frame row: its corner in column 22 of row 6.
  const auto movedBox = [&] {
    std::string pane = tmux.Pane();
    size_t at = 0;
    for (int row = 1; row < 6 && at != std::string::npos; ++row) at = pane.find('\n', at) + 1;
    const std::string row6 = pane.substr(at, pane.find('\n', at) - at);
    // Columns 1 to 21 hold what stood there before (one byte each: ASCII or blanks).
    return row6.size() > 21 && row6.compare(21, 3, "\u2554") == 0;
  };
  for (int i = 0; i < 250 && !movedBox(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(movedBox()) << tmux.Pane();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Ergebnis: 0, pos: 2, x: 22, y: 6, moved: 1")) << tmux.Pane();
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

// The menu shell's critical-error handler as a user meets it: a German box over the screen
// instead of DOS's question, and never DOS's prompt to change diskettes.
TEST_F(WorkstationInTmux, CriticalErrorsShowGermanBoxesAndTheCallsFail) {
  fs::create_directories(root / "a");
  std::ofstream(root / "c" / "MENUDEMO.EXE") << "REGISTERED PROGRAM MENUDEMO.EXE\r\n";
  std::ofstream(root / "floppy.toml")
      << "[machine]\nfloppies = 1\n[drives]\nA = { path = \"a\", kind = \"floppy\", write_protected = true }\n"
         "C = \"c\"\n[environment]\nCOMSPEC = \"C:\\\\COMMAND.COM\"\nPROMPT = \"$P$G\"\n";
  Tmux tmux(root);
  tmux.Start(std::string(WORKSTATION_BINARY) + " --config " + (root / "floppy.toml").string() +
             "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  tmux.Line("MENUDEMO SCHREIBEN A:\\X OEFFNEN B:\\X");
  ASSERT_TRUE(tmux.WaitFor("\u2502 Diskette im Laufwerk A: ist schreibgesch\u00fctzt! \u2502")) << tmux.Pane();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("3Ch Anlegen A:\\X: Carry 1, AX 0013h")) << tmux.Pane();
  ASSERT_TRUE(tmux.WaitFor("kritischer Fehler auf Laufwerk B:!")) << tmux.Pane();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("3Dh Oeffnen B:\\X: Carry 1, AX 0005h")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("Legen Sie"), std::string::npos) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("Abbrechen"), std::string::npos) << tmux.Pane();
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

// QUILLO on the login station: a key past the product window, the first server, the name,
// Ctrl+J; then LOGIN's password decides, and STAVIN shows what came of it.
TEST_F(WorkstationInTmux, QuilloLogsInThroughTheServerListAndTheNameBox) {
  struct Case {
    const char* password;
    const char* loginSays;  // what stands when LOGIN has ended
    const char* stavinSays;
  };
  int serial = 0;
  for (const Case& k : {Case{"anna", "Pa\u00dfwort:\n\nC:\\>", "UserName  :            ANNA"},
                        Case{"falsch", "Benutzername oder Pa\u00dfwort falsch.",
                             "Fehler: User ist nicht eingeloggt!"}}) {
    Tmux tmux(root);
    tmux.Start(std::string(WORKSTATION_BINARY) + " --config " +
               (fs::path(SUITE_SOURCE_DIR) / "demo" / "login.toml").string() + " --set state=" +
               (root / ("demo-state-" + std::to_string(++serial))).string() + "; sleep 30");
    ASSERT_TRUE(tmux.WaitFor("C:\\>", 20s)) << tmux.Pane();
    tmux.Line("QUILLO");
    ASSERT_TRUE(tmux.WaitFor("Quillo V1.21")) << tmux.Pane();
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitFor("\u2524 Bitte Novell-Server ausw\u00e4hlen \u251c")) << tmux.Pane();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Username:")) << tmux.Pane();
    tmux.Text("anna");
    tmux.Keys("C-j");
    ASSERT_TRUE(tmux.WaitFor("Login wird ausgef\u00fchrt!\nPa\u00dfwort:")) << tmux.Pane();
    EXPECT_NE(tmux.Pane().find("ServerName: FS1\nUserName  : ANNA\n"), std::string::npos) << tmux.Pane();
    tmux.Line(k.password);
    ASSERT_TRUE(tmux.WaitFor(k.loginSays, 20s)) << tmux.Pane();
    tmux.Line("STAVIN");
    ASSERT_TRUE(tmux.WaitFor(k.stavinSays, 20s)) << k.password << "\n" << tmux.Pane();
  }
}

// The demo station has both memory drivers: MEM at the prompt shows what they have free, and a
// station started without expanded memory shows the extended memory alone.
TEST_F(WorkstationInTmux, MemAtTheDemoPromptShowsTheFreeExpandedAndExtendedMemory) {
  const std::string demo = std::string(WORKSTATION_BINARY) + " --config " +
                           (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           " --set state=" + (root / "demo-state").string() + kAtThePrompt;
  struct Case {
    std::string set;
    bool ems;
  };
  for (const Case& k : {Case{"", true}, Case{" --set machine.ems_kb=0", false}}) {
    Tmux tmux(root);
    tmux.Start(demo + k.set + "; sleep 30");
    ASSERT_TRUE(tmux.WaitFor("C:\\>", 20s)) << tmux.Pane();
    tmux.Line("MEM");
    ASSERT_TRUE(tmux.WaitFor("   4194304 Bytes XMS größter freier Block")) << k.set << "\n" << tmux.Pane();
    EXPECT_EQ(tmux.Pane().find("   1048576 Bytes EMS frei") != std::string::npos, k.ems)
        << k.set << "\n" << tmux.Pane();
  }
}

// The demo's screen saver as a user meets it: the pointer into the top right cell blanks the
// screen at once with the hint, and a key brings the bar back and reaches it.
TEST_F(WorkstationInTmux, ThePointerInTheTopRightCellStartsTheSaverAndAKeyEndsIt) {
  Tmux tmux(root);
  tmux.Start(std::string(WORKSTATION_BINARY) + " --config " +
             (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() + " --set state=" +
             (root / "demo-state").string() + kAtThePrompt + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>", 20s)) << tmux.Pane();
  tmux.Line("F:\\MENU\\MENUDEMO SCHONER");
  ASSERT_TRUE(tmux.WaitFor(" Programme ")) << tmux.Pane();
  // A move without a button to column 80, row 1 (SGR report).
  tmux.Keys("-H 1b 5b 3c 33 35 3b 38 30 3b 31 4d");
  ASSERT_TRUE(tmux.WaitFor("...weiter mit beliebiger Taste!")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("Programme"), std::string::npos) << tmux.Pane();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Menueleiste: 1, IdleLimit 5400")) << tmux.Pane();
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

// The demo's menu cycle as a user meets it: the boot starts the menu with its information
// window, the parameter entry of the first user menu, the demo program showing what was typed in
// its directory, a key back to the menu on that entry, Esc, Esc and JA to the prompt, where ZM
// starts it again from any folder.
TEST_F(WorkstationInTmux, TheDemoMenuCycleRunsAnEntryAndComesBackWhereItWas) {
  const std::string demo = std::string(WORKSTATION_BINARY) + " --config " +
                           (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           " --set state=" + (root / "demo-state").string();
  Tmux tmux(root);
  tmux.Start("stty -g > before; " + demo + "; echo \"ENDED $?\"; stty -g > after; sleep 30");
  // AUTOEXEC.BAT starts the menu.
  ASSERT_TRUE(tmux.WaitFor(" Information ", 20s)) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find(" Info "), std::string::npos) << "the bar";
  EXPECT_NE(tmux.Pane().find("Benutzer:   ANNA"), std::string::npos) << tmux.Pane();
  tmux.Keys("Right");
  ASSERT_TRUE(tmux.WaitFor("Werkzeuge")) << tmux.Pane();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Parametereingabe")) << tmux.Pane();
  tmux.Text("BRIEF.TXT");
  tmux.Keys("C-j");
  ASSERT_TRUE(tmux.WaitFor("Weiter mit einer Taste")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Parameter:   BRIEF.TXT"), std::string::npos) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Verzeichnis: F:\\APPS\\TEXT"), std::string::npos) << tmux.Pane();
  tmux.Keys("Space");
  // Back on the bar, with the same pull-down open at once and no information window.
  ASSERT_TRUE(tmux.WaitFor("Werkzeuge")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find(" Information "), std::string::npos) << tmux.Pane();
  tmux.Keys("Escape");
  // Two Escs in a row would read as Alt+Esc.
  std::this_thread::sleep_for(300ms);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Zellmar V3.15 beenden?")) << tmux.Pane();
  tmux.Keys("Down");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("F:\\MENU>")) << tmux.Pane();
  tmux.Line("CD \\PUBLIC");
  ASSERT_TRUE(tmux.WaitFor("F:\\PUBLIC>")) << tmux.Pane();
  tmux.Line("ZM");
  ASSERT_TRUE(tmux.WaitFor(" Information ")) << "F:\\MENU is on the PATH\n" << tmux.Pane();
  tmux.Keys("Escape");
  std::this_thread::sleep_for(300ms);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Zellmar V3.15 beenden?")) << tmux.Pane();
  tmux.Keys("Down");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("ZM\n\nF:\\MENU>")) << "the screen as before, then the prompt\n" << tmux.Pane();
  // Ended before the folder goes, so that it does not vanish under the session.
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
  const auto read = [this](const char* name) {
    std::ifstream in(root / name);
    std::string line;
    std::getline(in, line);
    return line;
  };
  for (int i = 0; i < 100 && read("after").empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read("before"), read("after")) << "the terminal is restored";
}

// What a one-command run wrote stays on the pane, as on a PC's screen; a full-screen program and
// a refused configuration leave the terminal exactly as it was.
TEST_F(WorkstationInTmux, OneCommandRunsLeaveTheirOutputAndTheTerminalAsItWas) {
  const fs::path bin = fs::path(WORKSTATION_BINARY).parent_path();
  const std::string demo = "--config " + (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           " --set state=" + (root / "demo-state").string();
  Tmux tmux(root);
  tmux.Start("stty -a > before1; " + (bin / "stavin").string() + " " + demo +
             "; echo \"rc=$?\"; stty -a > after1; " + Workstation("-c VER") +
             "; echo \"ver=$?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("ver=0", 20s)) << tmux.Pane();
  const std::string pane = tmux.Pane();
  for (const char* line : {"*** Stavin V", "UserName  :            ANNA", "UserID    :", "Stavin    :",
                           "rc=0", "DOS Version 5.00\nver=0"}) {
    EXPECT_NE(pane.find(line), std::string::npos) << line << "\n" << pane;
  }
  EXPECT_LT(pane.find("Stavin    :"), pane.find("rc=0")) << "the program's lines before the shell's";

  Tmux full(root);
  full.Start("stty -a > before2; " + Workstation("-c CRTDEMO") + "; echo \"crt=$?\"; stty -a > after2; " +
             Workstation("--set machine.mouse=ja -c VER") + "; echo \"bad=$?\"; stty -a > after3; sleep 30");
  ASSERT_TRUE(full.WaitFor("QZ_CRT Vorführung")) << full.Pane();
  full.Keys("Escape");
  ASSERT_TRUE(full.WaitFor("bad=2")) << full.Pane();
  const std::string after = full.Pane();
  EXPECT_NE(after.find("--set machine.mouse=ja: machine.mouse muss true oder false sein"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("QZ_CRT"), std::string::npos) << "nothing of the full-screen program stays\n" << after;
  EXPECT_EQ(after.find("Tastenprotokoll"), std::string::npos) << after;
  const auto read = [&](const char* name) {
    std::string text;
    for (int i = 0; i < 100 && text.empty(); ++i) {
      if (FILE* f = std::fopen((root / name).c_str(), "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
      }
      if (text.empty()) std::this_thread::sleep_for(20ms);
    }
    return text;
  };
  EXPECT_EQ(read("before1"), read("after1"));
  EXPECT_EQ(read("before2"), read("after2"));
  EXPECT_EQ(read("before2"), read("after3"));
  EXPECT_FALSE(fs::exists(root / "state")) << "the refused configuration wrote nothing";
}

// Garbage a terminal may send unasked, then a pasted line, then a paste far longer than any
// input line: the prompt takes what fits and answers again at once, as a PC drops keys typed
// ahead of it.
TEST_F(WorkstationInTmux, UnaskedSequencesTypeNothingAndAHugePasteLeavesThePromptAnswering) {
  Tmux tmux(root);
  tmux.Start(Workstation("--set 'boot.command=C:\\COMMAND.COM'") + "; echo \"ENDED $?\"; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  // OSC, DCS, APC, an old-style mouse report, a device attributes reply and a cursor
  // position report. (An unfinished one is dropped at the Esc timeout; typing sooner would
  // continue it, so that case is left to the decoder's tests.)
  tmux.Bytes("1b 5d 30 3b 54 69 74 65 6c 07 1b 50 31 24 72 30 6d 1b 5c 1b 5f 47 1b 5c "
             "1b 5b 4d 20 21 21 1b 5b 3f 36 32 3b 32 32 63 1b 5b 31 32 3b 34 30 52");
  tmux.Line("ECHO sauber");
  ASSERT_TRUE(tmux.WaitFor("\nsauber")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("C:\\>ECHO sauber\n"), std::string::npos) << tmux.Pane();

  // A line pasted at once arrives whole, however fast it comes.
  tmux.Paste("ECHO " + std::string(70, 'y') + "\n");
  ASSERT_TRUE(tmux.WaitFor("\n" + std::string(70, 'y') + "\n")) << tmux.Pane();

  tmux.Paste(std::string(10000, 'x'));
  ASSERT_TRUE(tmux.WaitFor("xxxxxxxx")) << tmux.Pane();
  for (int i = 0; i < 50 && tmux.Pane().find("Befehl oder Dateiname") == std::string::npos; ++i) {
    tmux.Keys("Enter");
    std::this_thread::sleep_for(100ms);
  }
  tmux.Line("ECHO zurueck");
  EXPECT_TRUE(tmux.WaitFor("\nzurueck")) << "the prompt answers again\n" << tmux.Pane();
}

// A SIGSTOP cannot be caught: the terminal stays raw while the session is stopped, and a
// SIGCONT (also one without a stop) must not take the raw mode for the one to restore.
TEST_F(WorkstationInTmux, StopAndContinueStillGiveTheTerminalBackAsItWas) {
  Tmux tmux(root);
  tmux.Start("stty -a > before; sh -c 'echo $$ > pid; exec " +
             Workstation("--set boot.command=C:\\\\COMMAND.COM") +
             "'; echo \"ENDED $?\"; stty -a > after; sleep 30");
  ASSERT_TRUE(tmux.WaitFor("C:\\>")) << tmux.Pane();
  std::string pid;
  std::ifstream(root / "pid") >> pid;
  ASSERT_FALSE(pid.empty());
  Shell("kill -STOP " + pid + "; sleep 0.2; kill -CONT " + pid + "; sleep 0.2; kill -CONT " + pid);
  tmux.Line("VER");
  ASSERT_TRUE(tmux.WaitFor("Version 5.00")) << tmux.Pane();
  tmux.Line("EXIT");
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
  const auto read = [&](const char* name) {
    std::string text;
    for (int i = 0; i < 100 && text.empty(); ++i) {
      text = Shell("cat " + (root / name).string());
      if (text.find("speed") == std::string::npos) {
        text.clear();
        std::this_thread::sleep_for(20ms);
      }
    }
    return text;
  };
  const std::string before = read("before");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(before, read("after"));
}

}  // namespace

// PROSVA as the prosva command and at the demo's prompt: the port box over the light shade,
// LPT2 onto LASER_1, and a second run that reads it back from the station.
TEST_F(WorkstationInTmux, ProsvaAssignsAQueueAndTheNextRunShowsIt) {
  const fs::path bin = fs::path(WORKSTATION_BINARY).parent_path();
  const std::string demo = "--config " + (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string();
  const auto assignLpt2 = [](Tmux& tmux) {
    ASSERT_TRUE(tmux.WaitFor("Prosva V1.12", 20s)) << tmux.Pane();
    EXPECT_NE(tmux.Pane().find("\u2591\u2591\u2591\u2591"), std::string::npos) << "the light shade\n" << tmux.Pane();
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitFor("LPT1 Queue Zuweisung")) << tmux.Pane();
    tmux.Keys("M-2");
    ASSERT_TRUE(tmux.WaitFor("lokaler Druckerport")) << tmux.Pane();
    tmux.Keys("Down");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Queue LASER_1 an LPT2:")) << tmux.Pane();
    tmux.Keys("C-j");
    ASSERT_TRUE(tmux.WaitFor("LPT2 LASER_1")) << tmux.Pane();
    tmux.Keys("Escape");
  };

  Tmux command(root);
  command.Start("stty -a > before; " + (bin / "prosva").string() + " " + demo + " --set state=" +
                (root / "state-1").string() + "; echo \"rc=$?\"; stty -a > after; sleep 30");
  assignLpt2(command);
  ASSERT_TRUE(command.WaitFor("rc=0")) << command.Pane();
  EXPECT_EQ(command.Pane().find("\u2591"), std::string::npos) << "nothing of the dialog stays\n" << command.Pane();
  EXPECT_EQ(Shell("cat " + (root / "before").string()), Shell("cat " + (root / "after").string()))
      << "the terminal settings as before";

  Tmux session(root);
  session.Start(std::string(WORKSTATION_BINARY) + " " + demo + " --set state=" + (root / "state-2").string() +
                kAtThePrompt + "; sleep 30");
  ASSERT_TRUE(session.WaitFor("C:\\>", 20s)) << session.Pane();
  session.Line("PROSVA");
  assignLpt2(session);
  ASSERT_TRUE(session.WaitFor("*** Prosva V1.12 ***\n\nC:\\>")) << session.Pane();
  session.Line("PROSVA");
  ASSERT_TRUE(session.WaitFor("Prosva V1.12       \u2551")) << session.Pane();
  session.Keys("Space");
  ASSERT_TRUE(session.WaitFor("LPT2 LASER_1")) << "the second run reads the capture back\n" << session.Pane();
  session.Keys("Escape");
  ASSERT_TRUE(session.WaitFor("C:\\>PROSVA\n\n*** Prosva V1.12 ***\n\nC:\\>PROSVA\n\n*** Prosva V1.12 ***\n\nC:\\>"))
      << "the prompt below the banner lines\n" << session.Pane();
  ASSERT_TRUE(session.LeaveSession());
}

// The demo loads PROSVATS before the menu cycle: Ctrl+Alt+P pops the printer assignment up
// over the menu, over CRTDEMO and at the prompt, and each gets its screen back.
TEST_F(WorkstationInTmux, TheDemoLoadsProsvatsAndTheHotkeyPopsItUpOverWhatRuns) {
  const std::string demo = std::string(WORKSTATION_BINARY) + " --config " +
                           (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           " --set state=" + (root / "demo-state").string();
  const std::string info = "\u2551       Prosva V1.12       \u2551";
  // Below the top row, where the menu's clock runs on.
  const auto below = [](const std::string& pane) { return pane.substr(pane.find('\n')); };
  const auto popUpAndBack = [&](Tmux& tmux) {
    const std::string before = tmux.Pane();
    tmux.Keys("C-M-p");
    ASSERT_TRUE(tmux.WaitFor(info)) << tmux.Pane();
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitFor("LPT1 Queue Zuweisung")) << tmux.Pane();
    tmux.Keys("Escape");
    for (int i = 0; i < 100 && below(tmux.Pane()) != below(before); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(below(tmux.Pane()), below(before)) << "the screen as before";
  };
  Tmux tmux(root);
  tmux.Start(demo + "; echo ENDED $?; sleep 30");
  ASSERT_TRUE(tmux.WaitFor(" Information ", 20s)) << tmux.Pane();
  popUpAndBack(tmux);
  // Esc closes the menu's information window, the next one asks.
  for (int i = 0; i < 3 && tmux.Pane().find("Zellmar V3.15 beenden?") == std::string::npos; ++i) {
    tmux.Keys("Escape");
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(tmux.WaitFor("Zellmar V3.15 beenden?")) << tmux.Pane();
  tmux.Keys("Down");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("F:\\MENU>")) << tmux.Pane();
  // Text right after an Esc would read as Alt plus its first letter.
  std::this_thread::sleep_for(300ms);
  tmux.Line("CRTDEMO");
  ASSERT_TRUE(tmux.WaitFor("Esc")) << tmux.Pane();
  std::this_thread::sleep_for(300ms);
  popUpAndBack(tmux);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("F:\\MENU>")) << tmux.Pane();
  std::this_thread::sleep_for(300ms);
  tmux.Line("CLS");
  std::this_thread::sleep_for(200ms);
  popUpAndBack(tmux);
  tmux.Line("PROSVATS");
  ASSERT_TRUE(tmux.WaitFor("Programm vom Speicher entfernt!")) << tmux.Pane();
  ASSERT_TRUE(tmux.LeaveSession());
  ASSERT_TRUE(tmux.WaitFor("ENDED 0")) << tmux.Pane();
}

// A message netadmin sends on the host appears on the bottom row of a running station, and
// Ctrl+Enter takes it away again.
TEST_F(WorkstationInTmux, AMessageFromNetadminAppearsOnTheBottomRow) {
  const fs::path bin = fs::path(WORKSTATION_BINARY).parent_path();
  const std::string demo = "--config " + (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           " --set state=" + (root / "state").string();
  Tmux session(root);
  session.Start(std::string(WORKSTATION_BINARY) + " " + demo + kAtThePrompt + "; sleep 30");
  ASSERT_TRUE(session.WaitFor("C:\\>", 20s)) << session.Pane();
  const std::string sent =
      Shell((bin / "netadmin").string() + " " + demo + " nachricht alle 'Server fährt um 18 Uhr herunter'");
  EXPECT_NE(sent.find("zugestellt"), std::string::npos) << sent;
  ASSERT_TRUE(session.WaitFor("Server fährt um 18 Uhr herunter")) << session.Pane();
  const std::string pane = session.Pane();
  const size_t row = pane.find("Server fährt");
  EXPECT_EQ(std::count(pane.begin() + static_cast<std::ptrdiff_t>(row), pane.end(), '\n'), 1)
      << "on the bottom row\n" << pane;
  session.Keys("C-j");
  for (int i = 0; i < 200 && session.Pane().find("Server fährt") != std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(session.Pane().find("Server fährt"), std::string::npos) << session.Pane();
  session.Line("VER");
  EXPECT_TRUE(session.WaitFor("DOS Version 5.00")) << "the prompt still answers\n" << session.Pane();
  ASSERT_TRUE(session.LeaveSession());
}

namespace {

// Two demo stations in separate processes on one PostgreSQL network: a message from one to
// the other shows on its bottom row, a station killed with SIGKILL is swept after its lease,
// and the server stopped and started under a waiting station leaves its next NetWare call
// working.
TEST_F(WorkstationInTmux, TwoStationsShareOnePostgresNetwork) {
  std::string why;
  auto* postgres = fileserver::test::PostgresServer::Shared(&why);
  if (postgres == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
  const std::string uri = postgres->NewSchema();
  ASSERT_FALSE(uri.empty());
  const std::string demo = "exec " + std::string(WORKSTATION_BINARY) + " --config " +
                           (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string() +
                           kAtThePrompt + " --set network.database=" + uri +
                           " --set network.lease_seconds=2";
  Tmux anna(root), claudia(root);
  anna.Start(demo + " --set state=" + (root / "anna").string());
  ASSERT_TRUE(anna.WaitFor("C:\\>", 20s)) << anna.Pane();
  claudia.Start(demo + " --set state=" + (root / "claudia").string() +
                " --set network.login=CLAUDIA --set 'network.node=00 00 1B 2C 3D 4F'");
  ASSERT_TRUE(claudia.WaitFor("C:\\>", 20s)) << claudia.Pane();

  // The stations' connections, seen from a third process.
  auto opened = fileserver::Network::Open(uri, std::get<fileserver::NetworkDefinition>(
                                                   fileserver::LoadNetworkDefinition(
                                                       fs::path(SUITE_SOURCE_DIR) / "demo" / "network.toml")));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<fileserver::Network>>(opened))
      << std::get<std::string>(opened);
  fileserver::FileServer* fs1 = std::get<std::unique_ptr<fileserver::Network>>(opened)->Server("FS1");
  fileserver::ConnectionNumber annaNumber = 0, claudiaNumber = 0;
  for (const fileserver::ConnectionNumber n : fs1->ConnectionsInUse()) {
    const auto c = fs1->Connection(n);
    if (c.objectName == "ANNA" && c.station.node[5] == 0x4E) annaNumber = n;
    if (c.objectName == "CLAUDIA") claudiaNumber = n;
  }
  ASSERT_NE(annaNumber, 0);
  ASSERT_NE(claudiaNumber, 0);
  EXPECT_EQ(fs1->SendBroadcast(claudiaNumber, {annaNumber}, "Kaffee ist fertig"),
            std::vector<fileserver::BroadcastResult>{fileserver::BroadcastResult::kDelivered});
  ASSERT_TRUE(anna.WaitFor("Kaffee ist fertig")) << anna.Pane();
  anna.Keys("C-j");

  kill(claudia.Pid(), SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs1->Connection(claudiaNumber).state != fileserver::ConnectionState::kFree &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(fs1->Connection(claudiaNumber).state, fileserver::ConnectionState::kFree)
      << "the killed station is swept after its lease";

  // While the server is away the station's calls fail: STAVIN ends with its error and the
  // prompt answers; the first call after the server's return works.
  ASSERT_TRUE(postgres->Stop());
  anna.Line("STAVIN");
  ASSERT_TRUE(anna.WaitFor("Fehler: Netware Shell nicht geladen!\nProgramm beendet.\n\nC:\\>", 20s))
      << anna.Pane();
  std::this_thread::sleep_for(1s);  // idle looks while it is away
  ASSERT_TRUE(postgres->Start());
  anna.Line("STAVIN");
  ASSERT_TRUE(anna.WaitFor("UserName  :            ANNA", 20s)) << anna.Pane();
  EXPECT_EQ(fs1->Connection(annaNumber).objectName, "ANNA") << "still logged in after the restart";
}

}  // namespace
