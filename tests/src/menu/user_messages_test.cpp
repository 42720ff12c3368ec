// Mail as a user meets it: MENUDEMO MAIL on a workstation logged in as ANNA, with CLAUDIA at a
// second workstation on the same network and BERND at a standing connection that refuses
// messages.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "tests/platform/netshell/station_fixture.h"
#include "tests/src/netware/fake_shell.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

constexpr const char* kSent = "Message konnte erfolgreich versendet werden!";
constexpr const char* kNotSent = "Netware Error: Message konnte nicht versendet werden!";
constexpr const char* kGone = "Netware Error: Connection ID wurde nicht gefunden!";
constexpr const char* kNobody = "Es wurde kein Username gefunden!";
constexpr const char* kEmpty = "na na na, ...ungültige Eingabe!";
constexpr const char* kCancelHelp = "Abbruch mit ESCAPE";
constexpr const char* kGoOnHelp = "Weiter mit ESCAPE";

// Screen rows count from 1 but the vector from 0, so row 25 is at index 24.
std::vector<std::string> Rows(const harness::Harness& h) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(h.RowText(r));
  return rows;
}

// Each row is searched by itself, so a text that wraps onto a second row is not found.
bool Shows(const harness::Harness& h, const std::string& text) {
  for (const std::string& r : Rows(h)) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

// The box texts that Mail can end with.
std::vector<std::string> OutcomesShown(const harness::Harness& h) {
  // The result follows the order of this list, not the screen. Comparing it with a single text
  // therefore also proves that none of the other four boxes is showing.
  std::vector<std::string> shown;
  for (const char* text : {kSent, kNotSent, kGone, kNobody, kEmpty}) {
    if (Shows(h, text)) shown.push_back(text);
  }
  return shown;
}

// The limit of 100 ticks turns a program that still waits for a key into a kRunning outcome that
// the test can check, instead of an endless loop.
void RunOn(harness::Harness& h) {
  for (int i = 0; i < 100 && h.Outcome().end == pc::RunEnd::kRunning; ++i) h.RunFor(pc::TickTime(1));
}

class Mail : public netshell::test::Stations {
 public:  // the case table's steps reach the stations
  // ANNA at station 1 (connection 1), CLAUDIA at station 2 (connection 2); BERND stands at 5.
  void SetUp() override {
    // The boot order matters: connection numbers are expected in the order of booting, and
    // ClaudiaHasMessage and the row checks depend on ANNA having 1 and CLAUDIA 2.
    anna_ = Boot(0x01, "ANNA");
    claudia_ = Boot(0x02, "CLAUDIA");
    ASSERT_EQ(anna_.s->NetShell()->Connection(), 1);
    ASSERT_EQ(claudia_.s->NetShell()->Connection(), 2);
    session::Session::WriteProgramFile(root_ / "c", menu_demo::kFileName);
    // The program file on disk and the registered entry go together, and each station needs its
    // own registration. The loop copies the Station, but its session pointer still leads to the
    // real one.
    for (Station st : {anna_, claudia_}) st.s->Dos().Programs().Register(menu_demo::Entry());
  }

  // MENUDEMO with `tail` at ANNA's station, to its first wait for a key.
  void StartAtAnna(const std::string& tail) {
    // The tail is captured by value because the command may still be using it after this method
    // has returned.
    anna_.h->Start([this, tail](pc::Machine&) { return anna_.s->RunCommand("C:\\MENUDEMO.EXE " + tail); });
    // The box for an empty list also ends the wait, as the list title never comes up then. Running
    // out of the 20 ticks reports nothing here; the checks that follow in the test have to notice
    // it.
    for (int i = 0; i < 20 && !Shows(*anna_.h, "User Liste") && !Shows(*anna_.h, kNobody) &&
                    anna_.h->Outcome().end == pc::RunEnd::kRunning;
         ++i) {
      anna_.h->RunFor(pc::TickTime(1));
    }
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) anna_.h->Type(k);
  }
  // Asks the server about connection 2 only, so a message to a second station of CLAUDIA does not
  // count.
  bool ClaudiaHasMessage() { return claudia_.s->NetShell()->Server()->HasMessage(2); }

  Station anna_{}, claudia_{};
};

TEST_F(Mail, TheListShowsEveryNamedConnectionPaddedTo30OverTheWorkArea) {
  StartAtAnna("MAIL");
  const harness::Harness& h = *anna_.h;
  // Three items: a box of four rows from row 7, one column narrower than asked; each item
  // padded to 30 between the frame's columns 22 and 57.
  EXPECT_NE(h.RowText(7).find("User Liste"), std::string::npos);
  // Offset 21 is column 22, and 36 cells reach column 57: a frame character, two blanks, the 30 of
  // the item, two blanks and the other frame character. The CP437 row has one byte per cell, so
  // offsets and columns stay in step.
  EXPECT_EQ(h.RowCp437(8).substr(21, 36), "\xB3  ANNA                            \xB3");
  EXPECT_EQ(h.RowCp437(9).substr(21, 36), "\xB3  CLAUDIA                         \xB3");
  EXPECT_EQ(h.RowCp437(10).substr(21, 36), "\xB3  BERND                           \xB3");
  EXPECT_EQ(h.RowCp437(11).substr(21, 36), "\xC0" + std::string(34, '\xC4') + "\xD9");
  EXPECT_NE(h.RowText(25).find("Funktionen: Cursortasten, Bild hoch, Bild runter, Return"), std::string::npos);
  EXPECT_EQ(h.RowCp437(12).substr(0, 3), "\xB0\xB0\xB0") << "the light-shade work area";
  Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_EQ(anna_.h->Outcome().end, pc::RunEnd::kExited);
}

TEST_F(Mail, HalloToClaudiaArrivesOnTheBottomRowOfHerStation) {
  StartAtAnna("MAIL");
  // The list opens on ANNA, so one Down selects CLAUDIA, the second item.
  Keys({"Down", "Enter"});
  EXPECT_TRUE(Shows(*anna_.h, "Message: ")) << "the form";
  EXPECT_NE(anna_.h->RowText(25).find("bernahme->CTRL RETURN, Abbruch->ESCAPE"), std::string::npos);
  anna_.h->TypeText("Hallo");
  Keys({"Ctrl+Enter"});
  EXPECT_EQ(OutcomesShown(*anna_.h), std::vector<std::string>{kSent});
  EXPECT_NE(anna_.h->RowText(25).find(kCancelHelp), std::string::npos);
  Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_TRUE(Shows(*anna_.h, "Mail beendet: \"Hallo\""));

  // CLAUDIA's station starts a program only now, so the message sent earlier has to wait for her
  // until then. The program keeps waiting for keys, and RunOn returns with it still running.
  claudia_.h->Start([this](pc::Machine&) { return claudia_.s->RunCommand("C:\\MENUDEMO.EXE TASTEN"); });
  RunOn(*claudia_.h);
  EXPECT_EQ(claudia_.h->RowText(25).substr(0, 5), "Hallo");
  // Ctrl+Enter must take the message off the bottom row, while Esc afterwards ends the program.
  claudia_.h->Type("Ctrl+Enter");
  EXPECT_NE(claudia_.h->RowText(25).substr(0, 5), "Hallo");
  claudia_.h->Type("Esc");
}

// One way a use of Mail can end without a delivery. An empty outcomes list means that no box may
// appear, and a null help leaves the bottom row unchecked.
struct Outcome {
  const char* name;
  // A plain function pointer, null when nothing has to be prepared. It runs outside the fixture
  // class, which is why the stations are public.
  void (*before)(Mail&);  // after the list is shown, before the keys
  std::vector<std::string> keys;
  std::vector<std::string> outcomes;
  const char* help;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

// ANNA's list is already on the screen when this runs, so it still offers CLAUDIA, and the lookup
// after Enter is what finds her gone.
void LogOutClaudia(Mail& t) {
  t.claudia_.h->Start([&t](pc::Machine&) { return t.claudia_.s->RunCommand("F:\\PUBLIC\\LOGOUT.EXE"); });
  RunOn(*t.claudia_.h);
  // A failing ASSERT leaves only this helper; the test that called it goes on with its keys.
  ASSERT_EQ(t.claudia_.s->NetShell()->Server()->Connection(2).objectName, "");
}

// The fault is set at ANNA's station after the list is shown and concerns the message call alone.
// The connection is still found, so the case expects kNotSent and not kGone.
void FailTheMessageCall(Mail& t) { t.anna_.s->NetShell()->SetFault({0xE1, 0x00}, 0xFF); }

class MailOutcome : public Mail, public ::testing::WithParamInterface<Outcome> {};

TEST_P(MailOutcome, HasItsBoxAndNothingReachesClaudia) {
  const Outcome& c = GetParam();
  StartAtAnna("MAIL");
  if (c.before) c.before(*this);
  Keys(c.keys);
  EXPECT_EQ(OutcomesShown(*anna_.h), c.outcomes);
  if (c.help) {
    EXPECT_NE(anna_.h->RowText(25).find(c.help), std::string::npos) << anna_.h->RowText(25);
  }
  // A box waits for Esc before the program can end. In the cases without a box the keys already
  // contain the Esc that leaves the list or the form.
  if (!c.outcomes.empty()) Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_EQ(anna_.h->Outcome().end, pc::RunEnd::kExited);
  EXPECT_FALSE(ClaudiaHasMessage());
}

// One Down picks CLAUDIA, two pick BERND, who refuses messages. The last argument makes the case
// name part of the test name, so names must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Mail, MailOutcome,
    ::testing::Values(
        Outcome{"EmptyMessage", nullptr, {"Down", "Enter", "Ctrl+Enter"}, {kEmpty}, kCancelHelp},
        Outcome{"RefusingStation", nullptr, {"Down", "Down", "Enter", "h", "i", "Ctrl+Enter"}, {kNotSent},
                kCancelHelp},
        Outcome{"UserGoneAfterTheList", LogOutClaudia, {"Down", "Enter"}, {kGone}, kCancelHelp},
        // A call the shell fails as a whole writes no reply: never the success box.
        Outcome{"MessageCallFailed", FailTheMessageCall, {"Down", "Enter", "h", "i", "Ctrl+Enter"}, {kNotSent},
                kCancelHelp},
        Outcome{"EscInTheList", nullptr, {"Esc"}, {}, nullptr},
        Outcome{"EscInTheForm", nullptr, {"Down", "Enter", "h", "i", "Esc"}, {}, nullptr}),
    [](const ::testing::TestParamInfo<Outcome>& p) { return std::string(p.param.name); });

TEST_F(Mail, AUserAtTwoStationsIsListedTwiceAndReachedAtTheFirst) {
  // Booted after SetUp, this station gets connection 3. The list is then ANNA, CLAUDIA, CLAUDIA,
  // BERND in rows 8 to 11, which puts the new one in row 10.
  Station second = Boot(0x03, "CLAUDIA");
  ASSERT_EQ(second.s->NetShell()->Connection(), 3);
  StartAtAnna("MAIL");
  EXPECT_NE(anna_.h->RowText(10).find("CLAUDIA"), std::string::npos) << "connection 3, the third item";
  // Two Downs choose the item of connection 3, yet the message is expected at connection 2: an
  // item carries only the name, and the first connection with that name gets the message.
  Keys({"Down", "Down", "Enter"});
  anna_.h->TypeText("Hallo");
  Keys({"Ctrl+Enter"});
  EXPECT_EQ(OutcomesShown(*anna_.h), std::vector<std::string>{kSent});
  Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_TRUE(ClaudiaHasMessage());
  EXPECT_FALSE(claudia_.s->NetShell()->Server()->HasMessage(3));
}

TEST_F(Mail, NoNamedConnectionGivesItsBox) {
  // The fault has to be set before the start, because the list is built before the first key. With
  // each connection query failing, no name is left to show.
  anna_.s->NetShell()->SetFault({0xE3, 0x16}, 0xFF);
  StartAtAnna("MAIL");
  EXPECT_EQ(OutcomesShown(*anna_.h), std::vector<std::string>{kNobody});
  EXPECT_NE(anna_.h->RowText(25).find(kGoOnHelp), std::string::npos);
  EXPECT_FALSE(Shows(*anna_.h, "User Liste"));
  Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_EQ(anna_.h->Outcome().end, pc::RunEnd::kExited);
}

TEST_F(Mail, TheSecondUseInOneRunShowsThePreviousText) {
  // Two MAIL words in one command tail make Mail run twice in the same program run, which is what
  // lets the text survive.
  StartAtAnna("MAIL MAIL");
  Keys({"Down", "Enter"});
  anna_.h->TypeText("Hallo");
  Keys({"Ctrl+Enter", "Esc"});
  // The Esc above closed the success box; this waits for the list of the second use before typing
  // into it.
  for (int i = 0; i < 20 && !Shows(*anna_.h, "User Liste"); ++i) anna_.h->RunFor(pc::TickTime(1));
  Keys({"Down", "Enter"});
  EXPECT_TRUE(Shows(*anna_.h, "Message: Hallo"));
  // Leaving the second form by Esc must not lose the text: the closing line still names Hallo.
  Keys({"Esc"});
  RunOn(*anna_.h);
  EXPECT_TRUE(Shows(*anna_.h, "Mail beendet: \"Hallo\""));
}

// A scripted server that claims 1000 connections, each with a user.
TEST(MailOnAScriptedServer, TheListEndsAtConnection255) {
  netware_test::FakeShell shell;
  shell.server = [](const std::vector<uint8_t>& r) {
    netware_test::FakeShell::Answer a;
    if (r[2] == 0x11) {
      a.reply.assign(128, 0);
      a.reply[50] = 1000 >> 8;
      a.reply[51] = 1000 & 0xFF;
    } else if (r[2] == 0x16) {
      // Byte 5 stays 0 here, where the user list test sets it to 1, and the names are expected in
      // the list all the same.
      a.reply.assign(62, 0);
      const std::string name = "U" + std::to_string(r[3]);
      std::copy(name.begin(), name.end(), a.reply.begin() + 6);
    }
    return a;
  };
  crt_test::Rig rig;
  shell.Install(rig.h.GetMachine());
  rig.Register(menu_demo::Entry());
  rig.StartCommand("C:\\APPS\\MENUDEMO.EXE", "MAIL");
  for (int i = 0; i < 20 && rig.h.RowText(7).find("User Liste") == std::string::npos; ++i) {
    rig.h.RunFor(pc::TickTime(1));
  }
  // 255 items in ten visible rows make 26 pages, so 60 presses are more than enough to reach the
  // end. The Down that follows must stay on the last item and not wrap to the first.
  for (int i = 0; i < 60; ++i) rig.h.Type("PgDn");
  rig.h.Type("Down");
  // Ten visible rows (8 to 17), the last item at the bottom.
  EXPECT_NE(rig.h.RowText(17).find(" U255 "), std::string::npos) << rig.h.RowText(17);
  EXPECT_NE(rig.h.RowText(16).find(" U254 "), std::string::npos) << rig.h.RowText(16);
  int asked = 0;
  // The comparison adds 1 for each connection query and 0 for any other request.
  for (const std::vector<uint8_t>& r : shell.log) asked += r[2] == 0x16;
  EXPECT_EQ(asked, 255);
  rig.h.Type("Esc");
}

}  // namespace
