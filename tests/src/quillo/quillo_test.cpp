// QUILLO.EXE on a station before login: the refusals, the dialog, the hand-over to the
// command interpreter, and what a cancel or a bad input leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "tests/src/quillo/login_station.h"

namespace {

using namespace pc::literals;
using quillo_test::LoginStation;
using quillo_test::StationSetup;

// Named in COMSPEC it takes the interpreter's place and shows the exact tail QUILLO passes; named
// as LoginProgram it runs below the real interpreter.
constexpr char kRecorder[] = "C:\\TAILREC.EXE";
// The leading line break is the blank row 1, so that an expected text starting with this matches
// Rows(1, n).
constexpr char kBanner[] = "\n*** Quillo V1.21 ***\n";

// An empty user leaves the DefaultUserName line out altogether. Nothing is checked, so a test can
// ask for an invalid symbol or program.
std::string Config(const std::string& program, const std::string& symbol, const std::string& user = "") {
  std::string text = "LoginProgram: " + program + "\r\nLoginSymbol: " + symbol + "\r\n";
  if (!user.empty()) text += "DefaultUserName: " + user + "\r\n";
  return text;
}

// Key names start with a capital letter ("Down", "Ctrl+Enter"); anything else is typed as text.
void Keys(LoginStation& st, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    // A single capital letter still counts as text. A longer text with a capital in front, such as
    // "BERND", would be taken for a key name; such names go through TypeText directly.
    if (k.size() > 1 && k[0] >= 'A' && k[0] <= 'Z') {
      st.h.Type(k);
    } else {
      st.h.TypeText(k);
    }
  }
}

// Runs the station to its end; the exit status of QUILLO (through COMMAND /C).
int Finish(LoginStation& st) {
  // At most 100 ticks, about 5.5 simulated seconds, so that a program still waiting for a key
  // fails the check below instead of hanging the test.
  for (int i = 0; i < 100 && !st.Ended(); ++i) st.h.RunFor(pc::TickTime(1));
  EXPECT_EQ(st.h.Outcome().end, pc::RunEnd::kExited) << st.h.Outcome().message;
  return st.h.Outcome().exitCode;
}

// The tail the recorder printed (over as many rows as it took), or "none" when it never ran.
std::string RecordedTail(const LoginStation& st) {
  std::string page;
  // The rows are joined untrimmed and without line breaks, so a tail that wraps at column 80 comes
  // out in one piece.
  for (int row = 1; row <= 25; ++row) page += st.h.RowCp437(row);
  const size_t at = page.find("Befehlszeile: [");
  if (at == std::string::npos) return "none";
  // "Befehlszeile: [" has 15 characters. The tail is cut at the first ']', so an expected tail
  // must not contain one.
  const size_t from = at + 15;
  return page.substr(from, page.find(']', from) - from);
}

// The information window is the first thing the dialog shows, so this also tells that the start-up
// checks were passed.
bool InformationShown(const LoginStation& st) {
  return st.h.RowText(12).find("Quillo V1.21") != std::string::npos;
}

// A refusal ends with status 0 like a normal end, so only the message on the screen tells the
// cases apart.
TEST(Quillo, RefusesABadConfigurationBeforeTheNetworkAndEndsWithZero) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool ipx = true;
    bool shell = true;
    const char* message;  // empty: the dialog opens
  };
  // The cases with two faults fix the order of the checks: a missing file is reported before the
  // network, and LoginProgram before LoginSymbol. A symbol may have 1 to 10 characters, hence the
  // pair of 10 and 11. A semicolon anywhere drops its line, so the symbol in front of "; der
  // Trenner" does not count.
  const Case cases[] = {
      {"no file", std::nullopt, true, true, "CFG-Datei kann nicht geöffnet werden!"},
      {"no file, no IPX either", std::nullopt, false, false, "CFG-Datei kann nicht geöffnet werden!"},
      {"no program, a bad symbol too", "LoginSymbol: //////////////\r\n", true, true,
       "Fehler in CFG-Datei (LoginProgram)!"},
      {"empty program", "LoginProgram:\r\nLoginSymbol: /\r\n", true, true, "Fehler in CFG-Datei (LoginProgram)!"},
      {"symbol of 11", Config("LOGIN", "12345678901"), true, true, "Fehler in CFG-Datei (LoginSymbol)!"},
      {"symbol empty", Config("LOGIN", ""), true, true, "Fehler in CFG-Datei (LoginSymbol)!"},
      {"symbol only on a comment line", "LoginProgram: LOGIN\r\nLoginSymbol: / ; der Trenner\r\n", true, true,
       "Fehler in CFG-Datei (LoginSymbol)!"},
      {"IPX off", quillo_test::kDemoConfig, false, true, "IPX-Treiber nicht geladen!"},
      {"shell off", quillo_test::kDemoConfig, true, false, "Netware Shell nicht geladen!"},
      {"symbol of 10", Config("LOGIN", "1234567890"), true, true, ""},
      {"keys with blanks, lower case", "login program : LOGIN\r\nloginsymbol: /\r\n", true, true, ""},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.config = c.config;
    setup.ipx = c.ipx;
    setup.shell = c.shell;
    LoginStation st(setup);
    st.Start();
    // An accepted configuration waits at the information window; the station is simply dropped
    // there, without Finish.
    if (*c.message == '\0') {
      EXPECT_TRUE(InformationShown(st)) << c.name;
      continue;
    }
    // Row 1 is blank, row 2 the banner, row 3 blank, row 4 the message, row 5 the closing line and
    // row 6 blank again.
    EXPECT_EQ(st.Rows(1, 6), std::string(kBanner) + "\n" + pc::Utf8ToCp437(c.message) + "\nProgramm beendet.\n\n")
        << c.name;
    EXPECT_EQ(Finish(st), 0) << c.name;
  }
}


// The recorder stands in for the interpreter and prints the tail it was given.
TEST(Quillo, HandsServerSymbolAndUpperCasedUserToTheInterpreter) {
  const std::string server44 = "ABTEILUNG_RECHNUNGSWESEN_UND_CONTROLLING_044";
  struct Case {
    const char* name;
    std::vector<std::string> servers;
    std::string config;
    std::vector<std::string> keys;  // after the information window
    std::string tail;
  };
  // In the first case Down moves from FS1 to FS2, Enter takes it, and "müller" becomes M\x9ALLER,
  // \x9A being Ü in CP437. The escape ends there because L is no hex digit; a letter from A to F
  // after it would be read as part of the number. The defaults of 30 and 31 characters mark the
  // limit: the longer one is not offered, so the typed x is the whole name.
  const Case cases[] = {
      {"second server, umlaut", {"FS1", "FS2"}, quillo_test::kDemoConfig, {"Down", "Enter", "müller"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS2/M\x9ALLER"},
      {"the default confirmed", {"FS1", "FS2"}, Config("F:\\LOGIN\\LOGIN", "/", "claudia"), {"Enter"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS1/CLAUDIA"},
      {"upper case stays", {"FS1", "FS2"}, Config("F:\\LOGIN\\LOGIN", "/", "BERND"), {"Enter"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS1/BERND"},
      {"program with blanks and options", {"FS1"}, Config("F:\\LOGIN\\LOGIN /S  SKRIPT.TXT", "-@-"),
       {"Enter", "anna"}, "/E:1024 /C F:\\LOGIN\\LOGIN /S  SKRIPT.TXT FS1-@-ANNA"},
      {"a default of 30 offered", {"FS1"}, Config("LOGIN", "/", std::string(30, 'd')), {"Enter"},
       "/E:1024 /C LOGIN FS1/" + std::string(30, 'D')},
      {"a default of 31 left out", {"FS1"}, Config("LOGIN", "/", std::string(31, 'd')), {"Enter", "x"},
       "/E:1024 /C LOGIN FS1/X"},
      {"a 44-character name whole", {"FS1", server44}, quillo_test::kDemoConfig, {"Down", "Enter", "gast"},
       "/E:1024 /C F:\\LOGIN\\LOGIN " + server44 + "/GAST"},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.servers = c.servers;
    setup.config = c.config;
    // Start names C:\COMMAND.COM itself, so the outer interpreter is still the real one and only
    // QUILLO's look at COMSPEC finds the recorder.
    setup.comspec = kRecorder;
    LoginStation st(setup);
    st.Start();
    // Closes the information window; the keys of the case begin in the server list.
    st.h.Type("Space");
    Keys(st, c.keys);
    st.h.Type("Ctrl+Enter");
    EXPECT_EQ(Finish(st), 0) << c.name;
    EXPECT_EQ(RecordedTail(st), c.tail) << c.name;
  }
}

// Here the recorder sees only what the real interpreter leaves of the line: " FS2/MÜLLER" with its
// leading blank, without /E:1024 /C and the program name.
TEST(Quillo, TheLoginProgramRunsUnderTheRealInterpreterBelowTheThreeLines) {
  StationSetup setup;
  setup.config = Config(kRecorder, "/");
  LoginStation st(setup);
  st.Start();
  Keys(st, {"Space", "Down", "Enter", "müller", "Ctrl+Enter"});
  EXPECT_EQ(Finish(st), 0) << "the login program's status 5 goes nowhere";
  // The recorder's output in row 6 directly follows the three lines in rows 3 to 5, so neither
  // program has cleared the screen in between.
  EXPECT_EQ(st.Rows(1, 8), std::string(kBanner) +
                               "ServerName: FS2\nUserName  : M\x9ALLER\n" + std::string("Login wird ausgeführt!\n"_cp437) +
                               "Befehlszeile: [ FS2/M\x9ALLER]\n\n\n");
}

TEST(Quillo, CancelLeavesTheScreenAsBeforeAndStartsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool rightClick = false;
  };
  // The last case types two blanks and still counts as an empty name: Ctrl+Enter then cancels
  // instead of handing over.
  const Case cases[] = {
      {"Esc in the list", {"Escape"}},
      {"a right click in the list", {}, true},
      {"Esc in the user box", {"Enter", "a", "Escape"}},
      {"an empty name", {"Enter", " ", " ", "Ctrl+Enter"}},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.comspec = kRecorder;
    // On in all cases, not just for the right click, because they share one golden screen.
    setup.mouse = true;
    LoginStation st(setup);
    st.Start();
    st.h.Type("Space");
    Keys(st, c.keys);
    if (c.rightClick) st.h.Click(20, 8, harness::MouseButton::kRight);
    EXPECT_EQ(Finish(st), 0) << c.name;
    EXPECT_EQ(RecordedTail(st), "none") << c.name;
    // One golden file for the four ways out: each has to leave the same screen.
    EXPECT_TRUE(st.h.ExpectGolden("quillo_cancelled")) << c.name;
  }
}

TEST(Quillo, OnlyCtrlEnterHandsOverAndTheFieldTakesThirtyCharacters) {
  StationSetup setup;
  setup.comspec = kRecorder;
  LoginStation st(setup);
  st.Start();
  Keys(st, {"Space", "Enter"});
  // The whole dump is kept, so that anything F1 draws would show as a difference.
  const std::string box = st.h.Dump();
  st.h.Type("F1");
  EXPECT_EQ(st.h.Dump(), box) << "F1 opens nothing";
  // One more than the field takes; the expected tail at the end has 30.
  st.h.TypeText(std::string(31, 'x'));
  // Enter, which chose the server in the list, must neither end the dialog nor start anything in
  // the field.
  st.h.Type("Enter");
  EXPECT_FALSE(st.Ended());
  EXPECT_EQ(RecordedTail(st), "none");
  st.h.Type("Ctrl+Enter");
  EXPECT_EQ(Finish(st), 0);
  EXPECT_EQ(RecordedTail(st), "/E:1024 /C F:\\LOGIN\\LOGIN FS1/" + std::string(30, 'X'));
}

TEST(Quillo, ANameThatCouldReachTheCommandLineIsRefusedAndAskedAgain) {
  // The names carry a redirection, a blank, a pipe and an equals sign, which the interpreter would
  // not treat as plain parts of a name.
  for (const char* name : {"BERT>C:\\X.TXT", "AN NA", "anna|del", "a=b"}) {
    StationSetup setup;
    setup.comspec = kRecorder;
    LoginStation st(setup);
    st.Start();
    Keys(st, {"Space", "Enter"});
    // Typed directly, since Keys would take "AN NA" and the name with '>' for key names.
    st.h.TypeText(name);
    st.h.Type("Ctrl+Enter");
    EXPECT_TRUE(st.ScreenHas("Fehler: unzulässiges Zeichen im Usernamen!"_cp437)) << name;
    // The first Escape closes the message and returns to the field; the second one below cancels
    // the dialog.
    st.h.Type("Escape");
    EXPECT_FALSE(st.ScreenHas("unzulässiges"_cp437)) << name;
    EXPECT_NE(st.h.RowText(12).find("Username: "), std::string::npos) << name << ": the field again";
    st.h.Type("Escape");
    EXPECT_EQ(Finish(st), 0) << name;
    EXPECT_EQ(RecordedTail(st), "none") << name;
    // The file a redirection in the first name would have created.
    EXPECT_FALSE(std::filesystem::exists(st.Root() / "c" / "X.TXT")) << name;
  }
}

// "/E:1024 /C " has 11 characters, the program 80, " FS1" 4 and the user 30, together 125. The
// symbol "/" makes it 126, the most that fits in a PSP's 128-byte tail area beside the length byte
// and the carriage return; "//" makes it 127 and is refused.
TEST(Quillo, ATailBeyondWhatDosTakesIsReportedAndNothingStarts) {
  const std::string program = "F:\\LOGIN\\" + std::string(71, 'L');  // 80 characters
  const std::string user(30, 'U');
  struct Case {
    const char* symbol;
    bool started;
  };
  for (const Case& c : {Case{"/", true}, Case{"//", false}}) {
    StationSetup setup;
    setup.config = Config(program, c.symbol, user);
    setup.comspec = kRecorder;
    LoginStation st(setup);
    st.Start();
    Keys(st, {"Space", "Enter", "Ctrl+Enter"});
    EXPECT_EQ(Finish(st), 0) << c.symbol;
    const std::string tail = "/E:1024 /C " + program + " FS1" + c.symbol + user;
    if (c.started) {
      EXPECT_EQ(tail.size(), 126u);
      EXPECT_EQ(RecordedTail(st), tail);
    } else {
      EXPECT_EQ(RecordedTail(st), "none");
      // No ServerName or UserName row appears, so the length is checked before those lines are
      // written.
      EXPECT_EQ(st.Rows(1, 6), std::string(kBanner) + "\nKommandozeile zu lang!\nProgramm beendet.\n\n");
    }
  }
}

TEST(Quillo, AMissingInterpreterOrServerIsSaidAndTheEndIsStillZero) {
  {
    StationSetup setup;
    // An empty value leaves COMSPEC out of the environment.
    setup.comspec = "";
    LoginStation st(setup);
    st.Start();
    Keys(st, {"Space", "Enter", "anna", "Ctrl+Enter"});
    EXPECT_EQ(Finish(st), 0);
    // Unlike a tail that is too long, the missing interpreter is noticed only after the three
    // lines, so they stay above the message.
    EXPECT_EQ(st.Rows(1, 8), std::string(kBanner) + "ServerName: FS1\nUserName  : ANNA\n" +
                                 std::string("Login wird ausgeführt!\n"_cp437) +
                                 "Kommandointerpreter nicht gefunden!\nProgramm beendet.\n\n");
  }
  {
    StationSetup setup;
    setup.comspec = kRecorder;
    LoginStation st(setup);
    constexpr netshell::CallKey kScanObject{0xE3, 0x37};
    // Set before Start, so that QUILLO's first scan already meets it. The error then appears where
    // the list would have opened.
    st.s->NetShell()->SetFault(kScanObject, 0xFC);  // the scan fails at once
    st.Start();
    st.h.Type("Space");
    EXPECT_TRUE(st.ScreenHas("Fehler: Kein Novell-Server gefunden!")) << st.Rows(1, 25);
    st.h.Type("Escape");
    EXPECT_EQ(Finish(st), 0);
    EXPECT_EQ(RecordedTail(st), "none");
  }
}

TEST(Quillo, ALongServerListOffersWhatTheHeapHolds) {
  StationSetup setup;
  // Added to FS1 and FS2 from the defaults, which makes 302. Three digits give the names the same
  // length, so that the last one can be cut out by column below.
  for (int i = 1; i <= 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%03d", i);
    setup.servers.push_back(name);
  }
  setup.comspec = kRecorder;
  LoginStation st(setup);
  st.Start();
  st.h.Type("Space");
  EXPECT_NE(st.h.RowText(8).find("FS1"), std::string::npos) << st.Rows(1, 25);
  // More than enough to reach the end: the list runs from row 8 to row 15, and 302 entries are 38
  // such pages.
  for (int i = 0; i < 80; ++i) st.h.Type("PgDn");
  const std::string last = st.h.RowCp437(15).substr(16, 4);
  EXPECT_EQ(last[0], 'S') << st.Rows(1, 25);
  const int number = std::stoi(last.substr(1));
  // Bounds instead of an exact number, as the count depends on the heap. With the full list the
  // last row would show S300.
  EXPECT_GT(number, 24) << "a few dozen at least";
  EXPECT_LT(number, 298) << "not all 302 fit";
  st.h.Type("Escape");
  EXPECT_EQ(Finish(st), 0);
}

// A stand-in interpreter that looks at the world it was started in.
struct ChildView {
  std::map<uint8_t, pc::FarPtr> vectors;
  bool pointerHidden = false;
  bool ran = false;
};

class ChildProbe final : public dos::Program {
 public:
  explicit ChildProbe(ChildView& view) : view_(view) {}
  int Main(dos::ProgramContext& c) override {
    // Among these are divide error (00), Ctrl+Break (1B), Ctrl+C (23) and critical error (24),
    // which a program's runtime commonly takes over and has to give back before it starts a child.
    for (uint8_t v : {0x00, 0x02, 0x1B, 0x1C, 0x23, 0x24, 0x34, 0x3A, 0x3F, 0x75}) view_.vectors[v] = c.cpu.GetVector(v);
    // Hiding a shown pointer puts its cell back; hiding a hidden one changes nothing.
    const std::vector<uint8_t> before(c.mem.Span(pc::Linear(pc::kColourSegment, 0), 4000),
                                      c.mem.Span(pc::Linear(pc::kColourSegment, 0), 4000) + 4000);
    pc::Regs r;
    r.ax = 0x0002;
    c.cpu.Int(0x33, r);
    view_.pointerHidden = std::equal(before.begin(), before.end(), c.mem.Span(pc::Linear(pc::kColourSegment, 0), 4000));
    // Mouse drivers count hide calls, so this show balances the hide above and leaves the state as
    // the probe found it.
    r.ax = 0x0001;
    c.cpu.Int(0x33, r);
    view_.ran = true;
    return 0;
  }

 private:
  ChildView& view_;
};

TEST(Quillo, TheChildRunsWithTheVectorsFromBeforeAndThePointerHidden) {
  // Runs the same probe directly under COMMAND.COM or as QUILLO's interpreter. The direct run
  // supplies the vectors to compare with, so the test needs no fixed addresses.
  const auto run = [](bool throughQuillo) {
    // Declared before the station and so destroyed after it: the probe's reference stays valid as
    // long as the station exists.
    ChildView view;
    StationSetup setup;
    setup.mouse = true;
    // QUILLO finds the probe through COMSPEC; the direct run names it as the command.
    setup.comspec = "C:\\PROBE.EXE";
    dos::ProgramImage image;
    image.maxExtraParagraphs = 0;
    setup.programs.push_back({"PROBE.EXE", image, [&view] { return std::make_shared<ChildProbe>(view); }});
    LoginStation st(setup);
    if (throughQuillo) {
      st.Start();
      Keys(st, {"Space", "Enter", "anna", "Ctrl+Enter"});
    } else {
      st.Start("C:\\PROBE.EXE");
    }
    EXPECT_EQ(Finish(st), 0);
    EXPECT_TRUE(view.ran);
    return view;
  };
  const ChildView direct = run(false);
  const ChildView child = run(true);
  EXPECT_EQ(child.vectors, direct.vectors);
  EXPECT_TRUE(child.pointerHidden);
}

// Every file below a folder with its contents.
std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
  // Keyed by full path, so an added, removed or changed file makes two snapshots differ. An empty
  // folder leaves no entry.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out[e.path().string()] = text.str();
  }
  return out;
}

TEST(Quillo, MemInTheChildShowsTheFixedBlockAndNoFileChanges) {
  StationSetup setup;
  // MEM runs as the login program below the real interpreter while QUILLO is still in memory and
  // therefore listed.
  setup.config = Config("MEM", "/");
  LoginStation st(setup);
  const auto before = Files(st.Root() / "c");
  const auto beforeSys = Files(st.Root() / "sys");
  st.Start();
  Keys(st, {"Space", "Enter", "anna", "Ctrl+Enter"});
  EXPECT_EQ(Finish(st), 0);
  constexpr uint32_t kPspBytes = 256;
  // The size is worked out from the image, so it follows changes to the program's segments. 25648
  // is 1603 paragraphs of 16 bytes, which keeps the sum a whole number of paragraphs.
  const uint32_t block = kPspBytes + quillo::Entry().image.Paragraphs() * 16 + 25648;
  char size[16];
  std::snprintf(size, sizeof size, "%u", block);
  std::string quilloRow;
  for (int row = 1; row <= 25; ++row) {
    if (st.h.RowText(row).find("QUILLO") != std::string::npos) quilloRow = st.h.RowText(row);
  }
  EXPECT_NE(quilloRow.find(size), std::string::npos) << size << "\n" << st.Rows(1, 25);
  EXPECT_EQ(Files(st.Root() / "c"), before);
  EXPECT_EQ(Files(st.Root() / "sys"), beforeSys);
}

TEST(Quillo, TheDialogAsItLooks) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("SERVER_" + std::to_string(i));
  struct Case {
    const char* golden;
    std::vector<std::string> servers;
    std::string config;
    std::vector<std::string> keys;
  };
  // The keys stop inside the dialog, so the pictures show open windows. Twelve servers are more
  // than the list's eight rows hold, which makes the second case scroll.
  const Case cases[] = {
      {"quillo_servers", {"FS1", "FS2"}, quillo_test::kDemoConfig, {"Space"}},
      {"quillo_servers_scrolling", twelve, quillo_test::kDemoConfig, {"Space", "PgDn", "PgDn"}},
      {"quillo_user_box", {"FS1", "FS2"}, Config("F:\\LOGIN\\LOGIN", "/", "claudia"), {"Space", "Enter"}},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.servers = c.servers;
    setup.config = c.config;
    LoginStation st(setup);
    st.Start();
    Keys(st, c.keys);
    st.h.RunFor(std::chrono::seconds(2));  // the clock has drawn
    EXPECT_TRUE(st.h.ExpectGolden(c.golden)) << c.golden;
  }
}

}  // namespace
