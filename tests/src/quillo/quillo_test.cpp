// QUILLO.EXE on a station before login: the refusals, the dialog, the hand-over to the
// command interpreter, and what a cancel or a bad input leaves.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "tests/src/quillo/login_station.h"

namespace {

using namespace pc::literals;
using quillo_test::LoginStation;
using quillo_test::StationSetup;

constexpr char kRecorder[] = "C:\\TAILREC.EXE";
constexpr char kBanner[] = "\n*** Quillo V1.21 ***\n";

std::string Config(const std::string& program, const std::string& symbol, const std::string& user = "") {
  std::string text = "LoginProgram: " + program + "\r\nLoginSymbol: " + symbol + "\r\n";
  if (!user.empty()) text += "DefaultUserName: " + user + "\r\n";
  return text;
}

// Key names start with a capital letter ("Down", "Ctrl+Enter"); anything else is typed as text.
void Keys(LoginStation& st, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (k.size() > 1 && k[0] >= 'A' && k[0] <= 'Z') {
      st.h.Type(k);
    } else {
      st.h.TypeText(k);
    }
  }
}

// Runs the station to its end; the exit status of QUILLO (through COMMAND /C).
int Finish(LoginStation& st) {
  for (int i = 0; i < 100 && !st.Ended(); ++i) st.h.RunFor(pc::TickTime(1));
  EXPECT_EQ(st.h.Outcome().end, pc::RunEnd::kExited) << st.h.Outcome().message;
  return st.h.Outcome().exitCode;
}

// The tail the recorder printed (over as many rows as it took), or "none" when it never ran.
std::string RecordedTail(const LoginStation& st) {
  std::string page;
  for (int row = 1; row <= 25; ++row) page += st.h.RowCp437(row);
  const size_t at = page.find("Befehlszeile: [");
  if (at == std::string::npos) return "none";
  const size_t from = at + 15;
  return page.substr(from, page.find(']', from) - from);
}

bool InformationShown(const LoginStation& st) {
  return st.h.RowText(12).find("Quillo V1.21") != std::string::npos;
}

TEST(Quillo, RefusesABadConfigurationBeforeTheNetworkAndEndsWithZero) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool ipx = true;
    bool shell = true;
    const char* message;  // empty: the dialog opens
  };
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
    if (*c.message == '\0') {
      EXPECT_TRUE(InformationShown(st)) << c.name;
      continue;
    }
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
  const Case cases[] = {
      {"second server, umlaut", {"FS1", "FS2"}, quillo_test::kDemoConfig, {"Down", "Enter", "müller"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS2/M\x9ALLER"},
      {"the default confirmed", {"FS1", "FS2"}, Config("F:\\LOGIN\\LOGIN", "/", "claudia"), {"Enter"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS1/CLAUDIA"},
      {"upper case stays", {"FS1", "FS2"}, Config("F:\\LOGIN\\LOGIN", "/", "BERND"), {"Enter"},
       "/E:1024 /C F:\\LOGIN\\LOGIN FS1/BERND"},
      {"program with blanks and options", {"FS1"}, Config("F:\\LOGIN\\LOGIN /S  SKRIPT.TXT", "-@-"),
       {"Enter", "anna"}, "/E:1024 /C F:\\LOGIN\\LOGIN /S  SKRIPT.TXT FS1-@-ANNA"},
      {"a 44-character name whole", {"FS1", server44}, quillo_test::kDemoConfig, {"Down", "Enter", "gast"},
       "/E:1024 /C F:\\LOGIN\\LOGIN " + server44 + "/GAST"},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.servers = c.servers;
    setup.config = c.config;
    setup.comspec = kRecorder;
    LoginStation st(setup);
    st.Start();
    st.h.Type("Space");
    Keys(st, c.keys);
    st.h.Type("Ctrl+Enter");
    EXPECT_EQ(Finish(st), 0) << c.name;
    EXPECT_EQ(RecordedTail(st), c.tail) << c.name;
  }
}

TEST(Quillo, TheLoginProgramRunsUnderTheRealInterpreterBelowTheThreeLines) {
  StationSetup setup;
  setup.config = Config(kRecorder, "/");
  LoginStation st(setup);
  st.Start();
  Keys(st, {"Space", "Down", "Enter", "müller", "Ctrl+Enter"});
  EXPECT_EQ(Finish(st), 0) << "the login program's status 5 goes nowhere";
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
  const Case cases[] = {
      {"Esc in the list", {"Escape"}},
      {"a right click in the list", {}, true},
      {"Esc in the user box", {"Enter", "a", "Escape"}},
      {"an empty name", {"Enter", " ", " ", "Ctrl+Enter"}},
  };
  for (const Case& c : cases) {
    StationSetup setup;
    setup.comspec = kRecorder;
    setup.mouse = true;
    LoginStation st(setup);
    st.Start();
    st.h.Type("Space");
    Keys(st, c.keys);
    if (c.rightClick) st.h.Click(20, 8, harness::MouseButton::kRight);
    EXPECT_EQ(Finish(st), 0) << c.name;
    EXPECT_EQ(RecordedTail(st), "none") << c.name;
    EXPECT_TRUE(st.h.ExpectGolden("quillo_cancelled")) << c.name;
  }
}

TEST(Quillo, OnlyCtrlEnterHandsOverAndTheFieldTakesThirtyCharacters) {
  StationSetup setup;
  setup.comspec = kRecorder;
  LoginStation st(setup);
  st.Start();
  Keys(st, {"Space", "Enter"});
  const std::string box = st.h.Dump();
  st.h.Type("F1");
  EXPECT_EQ(st.h.Dump(), box) << "F1 opens nothing";
  st.h.TypeText(std::string(31, 'x'));
  st.h.Type("Enter");
  EXPECT_FALSE(st.Ended());
  EXPECT_EQ(RecordedTail(st), "none");
  st.h.Type("Ctrl+Enter");
  EXPECT_EQ(Finish(st), 0);
  EXPECT_EQ(RecordedTail(st), "/E:1024 /C F:\\LOGIN\\LOGIN FS1/" + std::string(30, 'X'));
}

}  // namespace
