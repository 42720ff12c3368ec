// The printer assignment as a user meets it: MENUDEMO DRUCKER (the menu shell's variant) and
// MENUDEMO TOOL (the capture tool's) at ANNA's station on the demo network.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/capture/capture_settings.h"
#include "src/support/string_helpers.h"
#include "tests/src/capture/printer_station.h"

namespace {

using capture_test::kLaser1;
using capture_test::kMatrix2;
using capture_test::PrinterStation;

const std::string kShell = "F:\\MENU\\MENUDEMO.EXE DRUCKER";
const std::string kTool = "F:\\MENU\\MENUDEMO.EXE TOOL";
std::string Demo(const std::string& tail) { return "F:\\MENU\\MENUDEMO.EXE " + tail; }

// Stops at the end of the bytes, so a file that is too short gives a shorter string and a readable
// mismatch.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string out;
  char h[4];
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(h, sizeof h, "%02X ", bytes[i]);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The queue number is stored high byte first: 05 00 00 10 reads as 05000010h.
uint32_t QueueOf(const netshell::CaptureRecord& r) {
  return uint32_t{r[57]} << 24 | uint32_t{r[58]} << 16 | uint32_t{r[59]} << 8 | r[60];
}
bool Capturing(const netshell::CaptureRecord& r) { return r[netshell::capture::kCapturing] == 0xFF; }

// Port n's line of the shell's box, trimmed.
std::string PortLine(const harness::Harness& h, int port) {
  // Counts from a box whose top frame is on row 18, so LPT1 is on row 19; a box standing elsewhere
  // needs its own row. Offset 3 is the first column inside the frame. The line must hold some
  // text, as substr throws when nothing but blanks is found.
  std::string row = h.RowCp437(18 + port).substr(3, 29);
  return row.substr(row.find_first_not_of(' '), row.find_last_not_of(' ') - row.find_first_not_of(' ') + 1);
}

// The form's field values as they stand on the screen.
std::string FormRow(const harness::Harness& h, int windowRow) { return h.RowText(13 + windowRow); }

// The settings file as a user's picks left it: box (3, 18), LPT2 on LASER_1, defaults.
std::vector<uint8_t> SettingsFile() {
  // Value-initialised so that unused name bytes are zero, as the byte-for-byte comparison needs.
  // The image is 128 bytes: 2 for the box and 42 for each of three ports, which puts LPT2's entry
  // at 44.
  capture::CaptureSettings s{};
  s.boxColumn = 3;
  s.boxRow = 18;
  for (capture::CaptureEntry& e : s.entries) capture::ResetCaptureEntry(e);
  s.entries[1].queueName.Assign("LASER_1");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
  return {bytes, bytes + sizeof s};
}

// Replaces what the file held, and the temporary stream closes it at the end of the statement, so
// the program started next sees it whole.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Enter on the port line, the queue at `down` steps below the local port, Enter.
std::vector<std::string> Pick(int portDown, int queueDown) {
  // The port steps count from where the bar stands, which after a pick is the port last picked.
  // The queue steps count from the local port at the top of the list: Pick(1, 1) on a new box puts
  // LPT2 on the first queue, Pick(0, 0) makes the current port local.
  std::vector<std::string> keys(static_cast<size_t>(portDown), "Down");
  keys.push_back("Enter");
  for (int i = 0; i < queueDown; ++i) keys.push_back("Down");
  keys.push_back("Enter");
  return keys;
}

// PortSummary and the prepare functions reach the station's members from outside, so those have to
// stay public.
class Printer : public PrinterStation {};

TEST_F(Printer, LaserOneWithBannerAnnaAndThreeCopiesReachesTheShellAndTheToolReadsItBack) {
  Run({kShell, kTool});
  EXPECT_TRUE(h_->ExpectGolden("capture_port_box_shell"));
  Keys({"Enter"});
  WaitFor("lokaler Druckerport");
  EXPECT_TRUE(h_->ExpectGolden("capture_queue_list"));
  Keys({"Down", "Enter"});
  WaitFor("Bannername");
  EXPECT_TRUE(h_->ExpectGolden("capture_form_defaults"));
  // Ctrl+Y empties a field before the typing, or the text would join the default. The copies field
  // is five Enters from the first one: one here and four after the name.
  Keys({"j", "Enter", "Ctrl+Y"});
  h_->TypeText("ANNA");
  Keys({"Enter", "Enter", "Enter", "Enter", "Ctrl+Y"});
  h_->TypeText("3");
  Keys({"Ctrl+Enter"});

  const netshell::CaptureRecord& r = Shell().Capture(0);
  // 80h for the banner plus 08h for no form feed.
  EXPECT_EQ(r[1], 0x88) << "banner, no form feed";
  EXPECT_EQ(r[4], 3);
  EXPECT_EQ(Hex({r.begin(), r.end()}, 7, 13), "41 4E 4E 41 00 00 00 00 00 00 00 00 00");
  // The flush timeout in ticks, low byte first: 021Ch is 540, which is 30 seconds at 18 ticks
  // each.
  EXPECT_EQ(Hex({r.begin(), r.end()}, 22, 2), "1C 02");
  EXPECT_EQ(Hex({r.begin(), r.end()}, 57, 4), "05 00 00 10");
  EXPECT_TRUE(Capturing(r));
  EXPECT_EQ(PortLine(*h_, 1), "LPT1 LASER_1");

  Keys({"Esc"});  // the shell's box; the tool's opens
  // Waits for the first program's end before looking for a box, since the shell's own box could
  // still be on the screen and match.
  WaitFor("Drucker beendet");
  WaitFor(kBoxShown);
  EXPECT_TRUE(h_->ExpectGolden("capture_port_box_tool"));
  EXPECT_NE(h_->RowText(4).find("LPT1                     "), std::string::npos)
      << "the tool starts from nothing: " << h_->RowText(4);
  Keys(Pick(0, 1));
  WaitFor("Bannername");
  // Nothing was typed in the tool. Banner, copies and timeout come from the capture record that
  // the shell variant left, read when the port is picked.
  EXPECT_NE(FormRow(*h_, 2).find("[ JA ]"), std::string::npos) << FormRow(*h_, 2);
  EXPECT_NE(FormRow(*h_, 2).find("ANNA"), std::string::npos) << FormRow(*h_, 2);
  EXPECT_NE(FormRow(*h_, 4).find("Kopien      3"), std::string::npos) << FormRow(*h_, 4);
  EXPECT_NE(FormRow(*h_, 5).find(" 30"), std::string::npos) << FormRow(*h_, 5);
  Keys({"Esc", "Esc"});
  RunToEnd();
  EXPECT_EQ(QueueOf(Shell().Capture(0)), kLaser1) << "the form's Esc re-applied what was read";
}

TEST_F(Printer, TheSettingsFileHoldsThePicksByteForByte) {
  Run({kShell});
  Keys(Pick(1, 1));
  Keys({"Ctrl+Enter"});
  const std::vector<uint8_t> expected = SettingsFile();
  EXPECT_EQ(FileBytes("ANNA.QUE"), expected);
  // The box's column 3 and row 18, then LPT1's queue name, empty and zero to its end.
  EXPECT_EQ(Hex(FileBytes("ANNA.QUE"), 0, 16), "03 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // The end of LPT1's entry and the start of LPT2's: timeout 30 at byte 41, one copy, tab size 8,
  // then at byte 44 the length 7 and the first letters of LASER_1.
  EXPECT_EQ(Hex(FileBytes("ANNA.QUE"), 0x20, 16), "00 00 00 00 00 00 00 00 00 1E 01 08 07 4C 41 53");

  // LPT1 onto MATRIX_2, a file two hours old, then LPT1 onto LASER_1.
  Keys({"Up"});
  // The bar was still on LPT2 from the first pick, hence the step up; from here on it stays on
  // LPT1.
  Keys(Pick(0, 2));
  Keys({"Ctrl+Enter"});
  EXPECT_EQ(Hex(FileBytes("ANNA.QUE"), 2, 10), "08 4D 41 54 52 49 58 5F 32 00");
  const auto twoHoursAgo = std::filesystem::last_write_time(Menu() / "ANNA.QUE") - std::chrono::hours(2);
  std::filesystem::last_write_time(Menu() / "ANNA.QUE", twoHoursAgo);
  Keys(Pick(0, 1));
  Keys({"Ctrl+Enter"});
  // LASER_1 is one letter shorter than MATRIX_2, so the eighth place must be cleared and not just
  // left behind the new length.
  EXPECT_EQ(Hex(FileBytes("ANNA.QUE"), 2, 10), "07 4C 41 53 45 52 5F 31 00 00") << "no trace of the 2";
  // The contents changed but the file's time did not. Two hours are far enough back that a fresh
  // time could not pass for it.
  EXPECT_EQ(std::filesystem::last_write_time(Menu() / "ANNA.QUE"), twoHoursAgo);
  Keys({"Esc"});
  RunToEnd();
}

TEST_F(Printer, UseNodeAddressNamesTheFileAfterTheStation) {
  SetMenuKeys("J", "J");
  Run({kShell});
  Keys(Pick(0, 1));
  Keys({"Ctrl+Enter", "Esc"});
  RunToEnd();
  // The full 2 + 3 * 42 bytes, under the station's address in place of the user's name.
  EXPECT_EQ(FileBytes("1B2C3D4E.QUE").size(), 128u);
  EXPECT_FALSE(std::filesystem::exists(Menu() / "ANNA.QUE"));
}

TEST_F(Printer, AtStartTheFileIsAppliedElseTheShellsCapturesAreAdopted) {
  struct Case {
    const char* name;
    void (*prepare)(Printer&);
    const char* lpt1;  // port lines as the box shows them
    const char* lpt2;
  };
  // Each case starts with LPT1 captured to MATRIX_2. A usable file wins over that and leaves LPT1
  // local; a missing, short or read-only one is passed over and the capture shows in the box.
  const Case cases[] = {
      {"no file", [](Printer&) {}, "MATRIX_2", ""},
      {"a file", [](Printer& t) { WriteBytes(t.Menu() / "ANNA.QUE", SettingsFile()); }, "", "LASER_1"},
      {"a 100-byte file",
       [](Printer& t) {
         std::vector<uint8_t> bytes = SettingsFile();
         bytes.resize(100);
         WriteBytes(t.Menu() / "ANNA.QUE", bytes);
       },
       "MATRIX_2", ""},
      {"a read-only file",
       [](Printer& t) {
         WriteBytes(t.Menu() / "ANNA.QUE", SettingsFile());
         // Inserted between the capture and the dialog, so DOS itself sets the attribute before
         // the dialog looks at the file.
         t.commands_.insert(t.commands_.begin() + 1, "C:\\COMMAND.COM /C ATTRIB +R F:\\MENU\\ANNA.QUE");
       },
       "MATRIX_2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Menu() / "ANNA.QUE");
    commands_ = {Demo("CAPTURE 1 MATRIX_2"), kShell};
    // Runs after commands_ is set, because the read-only case inserts its own command there.
    c.prepare(*this);
    Run(commands_);
    // With no queue the expected text ends in a blank, which PortLine has cut off, so both sides
    // are trimmed.
    EXPECT_EQ(PortLine(*h_, 1), support::Trimmed(std::string("LPT1 ") + c.lpt1));
    EXPECT_EQ(PortLine(*h_, 2), support::Trimmed(std::string("LPT2 ") + c.lpt2));
    if (std::string(c.name) == "a 100-byte file") {
      // The local port opens no form, so this pick alone saves, and the short file grows to its
      // full size.
      Keys(Pick(2, 0));  // LPT3: the local port
      EXPECT_EQ(FileBytes("ANNA.QUE").size(), 128u);
    }
    Keys({"Esc"});
    RunToEnd();
    h_.reset();
  }
}

TEST_F(Printer, AServerWithoutPrintQueuesHasNoPrinterAssignment) {
  // Each queue's table up to the blank line after it, whatever keys it has.
  for (const char* queue : {"[[server.queue]]\nname = \"LASER_1\"\n",
                            "[[server.queue]]\nname = \"MATRIX_2\"\n"}) {
    const size_t at = network_.find(queue);
    ASSERT_NE(at, std::string::npos);
    const size_t end = network_.find("\n\n", at);
    ASSERT_NE(end, std::string::npos);
    // The 2 takes in both newlines of the blank line, so the next table begins where this one did.
    network_.erase(at, end + 2 - at);
  }
  // This file puts LPT2 on LASER_1, so a capture on LPT2 afterwards would mean it had been
  // applied.
  WriteBytes(Menu() / "ANNA.QUE", SettingsFile());
  Run({kShell});
  RunToEnd();
  EXPECT_TRUE(Shows("Keine Druckerzuweisung: UsePrinterQueue aus"));
  EXPECT_FALSE(Capturing(Shell().Capture(1))) << "the file was not applied";

  // The tool still opens; its list holds the local port alone.
  h_.reset();
  Run({kTool});
  Keys({"Enter"});
  WaitFor("lokaler Druckerport");
  EXPECT_NE(h_->RowText(11).find("lokaler Druckerport"), std::string::npos) << h_->RowText(11);
  // C0h is the lower left corner in code page 437. Directly under the first entry it proves that
  // no second one follows.
  EXPECT_EQ(h_->RowCp437(12).substr(39, 1), "\xC0") << "the list's bottom frame right below it";
  Keys({"Esc", "Esc"});
  RunToEnd();
}

}  // namespace

namespace {

TEST_F(Printer, CopyToACapturedPortMakesOneJobAndTheLocalPortWritesItsFileAgain) {
  const std::string copy = "C:\\COMMAND.COM /C COPY F:\\MENU\\LIESMICH.TXT LPT1";
  // The key-waiting program between the two dialogs holds the batch, so the job can be looked at
  // before and after its timeout.
  Run({kShell, copy, Demo("TASTEN"), kShell, copy});
  Keys(Pick(0, 1));
  Keys({"j", "Enter", "Ctrl+Y"});
  h_->TypeText("ANNA");
  Keys({"Enter", "Enter", "Enter", "Enter", "Ctrl+Y"});
  h_->TypeText("3");
  Keys({"Ctrl+Enter", "Esc"});
  WaitFor("Tasten bis Esc");
  EXPECT_TRUE(Shell().Server()->Jobs(kLaser1).empty()) << "the job is still open";
  // One second more than the form's default of 30.
  h_->RunFor(std::chrono::seconds(31));  // the flush timeout of silence
  const std::vector<fileserver::PrintJob> jobs = Shell().Server()->Jobs(kLaser1);
  // One job with a copy count of 3, not three jobs.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].banner, "ANNA");
  EXPECT_EQ(jobs[0].copies, 3);
  std::ifstream text(Menu() / "LIESMICH.TXT", std::ios::binary);
  std::stringstream read;
  read << text.rdbuf();
  const std::string printed = read.str();
  // Compares only as many bytes as the text file has, so whatever follows the text in the job does
  // not matter.
  EXPECT_EQ(Shell().Server()->ReadJob(kLaser1, 1).value->data.substr(0, printed.size()), printed);
  EXPECT_TRUE(std::filesystem::exists(root_ / "state" / "JOBS" / "FS1-LASER_1-0001.TXT"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "state" / "LPT1.TXT"));

  Keys({"Esc"});
  WaitFor(kBoxShown);
  // With LPT1 local again, the second COPY must add no job and must write the port's own file.
  Keys(Pick(0, 0));  // the local port
  Keys({"Esc"});
  RunToEnd();
  EXPECT_EQ(Shell().Server()->Jobs(kLaser1).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(root_ / "state" / "LPT1.TXT"));
}

TEST_F(Printer, AFailingShellCallStopsWithItsBoxAndTheLaterPortsKeepTheirCaptures) {
  struct Case {
    netshell::CallKey fault;
    const char* box;
  };
  // One row for each shell call made for a port: set the queue, read the flags, write the flags,
  // start the capture.
  const Case cases[] = {
      {{0xB8, 0x06}, "Fehler: Queue Umleitung nicht möglich!"},
      {{0xB8, 0x02}, "Fehler: DruckJobStatus kann nicht gelesen werden!"},
      {{0xB8, 0x03}, "Fehler: DruckJobStatus kann nicht geschrieben werden!"},
      {{0xDF, 0x04}, "Fehler: Umleitung kann nicht aktiviert werden!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    std::filesystem::remove(Menu() / "ANNA.QUE");
    Run({Demo("CAPTURE 2 MATRIX_2 CAPTURE 3 MATRIX_2 TIMEOUT 3 60"), kShell});
    // A copy, not a reference, so it still holds the state before the pick when compared at the
    // end.
    const netshell::CaptureRecord lpt3 = Shell().Capture(2);
    // Set once the box is open, so the calls made at the start still work and the fault meets
    // LPT1, the first port applied.
    Shell().SetFault(c.fault, 0xFF);
    Keys(Pick(0, 1));
    Keys({"Ctrl+Enter"});
    EXPECT_TRUE(Shows(c.box));
    EXPECT_NE(h_->RowText(25).find("Weiter mit ESCAPE"), std::string::npos);
    Shell().ClearFaults();
    // The first Esc closes the error box, the second the port box.
    Keys({"Esc", "Esc"});
    RunToEnd();
    EXPECT_EQ(QueueOf(Shell().Capture(1)), kMatrix2);
    EXPECT_TRUE(Capturing(Shell().Capture(1)));
    EXPECT_EQ(Shell().Capture(2), lpt3);
    h_.reset();
  }
}

TEST_F(Printer, AQueueNameOfTwentyOneIsShownCutAndReportedAndTheLaterPortsAreStillApplied) {
  const size_t at = network_.find("[[server.queue]]");
  // 21 characters, one more than the settings' name field holds. The cut name ends in XYZ and
  // matches no queue, hence the error when it is applied.
  network_.insert(at, "[[server.queue]]\nname = \"LANGER_QUEUENAME_XYZW\"\nid = 0x05000030\n\n");
  Run({Demo("CAPTURE 2 MATRIX_2"), kShell});
  Keys({"Enter"});
  WaitFor("lokaler Druckerport");
  EXPECT_TRUE(Shows("LANGER_QUEUENAME_XYZ "));
  // Drops the calls made at the start, which may have started LPT2 already; only those after this
  // pick count.
  Shell().ClearCalls();
  // The new queue is the third below the local port, although its table stands first in the text.
  Keys({"Down", "Down", "Down", "Enter", "Ctrl+Enter"});
  EXPECT_TRUE(Shows("Fehler: Queue nicht gefunden!"));
  Keys({"Esc"});
  bool lpt2Started = false;
  for (const netshell::CallRecord& call : Shell().Calls()) {
    // Ports are counted from 0 in DH, so 1 is LPT2.
    lpt2Started = lpt2Started || (call.key == netshell::CallKey{0xDF, 0x04} && call.entry.DH() == 1);
  }
  EXPECT_TRUE(lpt2Started);
  EXPECT_EQ(PortLine(*h_, 1), "LPT1 LANGER_QUEUENAME_XYZ");
  Keys({"Esc"});
  RunToEnd();
}

}  // namespace

namespace {

// The line MENUDEMO prints for port n when its dialog ends.
std::string PortSummary(const Printer& t, int port) {
  const std::string head = "LPT" + std::to_string(port) + ": ";
  for (int r = 1; r <= 25; ++r) {
    const std::string row = t.h_->RowText(r);
    // Matches only at the start of a row. When no row fits, the empty string returned makes the
    // caller's comparison fail.
    if (row.rfind(head, 0) == 0) return support::Trimmed(row);
  }
  return {};
}

TEST_F(Printer, TheLocalPortResetsTheShellsEntryButOnlyEmptiesTheToolsQueueName) {
  // LPT2 on LASER_1 with three copies, in the shell and then in the tool.
  const std::vector<std::string> threeCopies = {"Enter", "Enter", "Enter", "Enter", "Enter", "Ctrl+Y"};
  for (const std::string& program : {kShell, kTool}) {
    SCOPED_TRACE(program);
    Run({program});
    Keys(Pick(1, 1));
    Keys(threeCopies);
    h_->TypeText("3");
    Keys({"Ctrl+Enter"});
    ASSERT_TRUE(Capturing(Shell().Capture(1)));
    // The bar still stands on LPT2, so no step down is needed.
    Keys(Pick(0, 0));
    Keys({"Esc"});
    RunToEnd();
    EXPECT_FALSE(Capturing(Shell().Capture(1)));
    EXPECT_EQ(QueueOf(Shell().Capture(1)), 0u);
    // The shell variant puts the entry back to its defaults, banner Trevic and one copy. The tool
    // keeps the three copies it had, and its banner name is empty because a record with the banner
    // off reads back without one.
    EXPECT_EQ(PortSummary(*this, 2), program == kShell
                                         ? "LPT2:  | Banner N Trevic | Kopien 1 | Timeout 30 | Tab N 8 | FF N | Form 0"
                                         : "LPT2:  | Banner N  | Kopien 3 | Timeout 30 | Tab N 8 | FF N | Form 0");
    h_.reset();
  }
  // Byte 40 of LPT2's entry is its copy count. The tool ran last with three copies, so it did not
  // write them here.
  EXPECT_EQ(FileBytes("ANNA.QUE")[44 + 40], 1) << "the shell's file holds the reset entry";
}

TEST_F(Printer, EscOnTheFormStillAppliesEveryPortAndRewritesTheFile) {
  Run({Demo("CAPTURE 2 MATRIX_2"), kShell});
  // Leaves only the calls that follow the Esc in the log, so the exact list below can be compared.
  Shell().ClearCalls();
  Keys(Pick(0, 1));
  Keys({"Esc"});
  EXPECT_EQ(FileBytes("ANNA.QUE").size(), 128u);
  EXPECT_EQ(FileBytes("ANNA.QUE")[2], 0) << "LPT1 stays local";
  std::vector<std::pair<uint8_t, uint8_t>> controls;  // DFh subfunction and port
  for (const netshell::CallRecord& call : Shell().Calls()) {
    // DFh with 5 ends a capture and with 4 starts one. Each port is ended first, and only one with
    // a queue is started again.
    if (call.key.function == 0xDF) controls.emplace_back(call.key.subfunction, call.entry.DH());
  }
  // LPT1 and LPT3 ended, LPT2 ended and started again.
  EXPECT_EQ(controls, (std::vector<std::pair<uint8_t, uint8_t>>{{5, 0}, {5, 1}, {4, 1}, {5, 2}}));
  Keys({"Esc"});
  RunToEnd();
  EXPECT_TRUE(Capturing(Shell().Capture(1)));
}

TEST_F(Printer, ASettingsFileOfAnyContentIsBroughtIntoItsFields) {
  std::vector<uint8_t> bytes = SettingsFile();
  bytes[1] = 22;           // box row
  bytes[44] = 200;         // LPT2's queue name length
  bytes[44 + 21] = 99;     // LPT2's banner length
  bytes[44 + 36] = 7;      // print banner: not 1
  // Thirteen X behind the seven letters of LASER_1 fill the 20 places, so the name cut from length
  // 200 to 20 shows exactly where the cut falls.
  for (size_t i = 44 + 8; i < 44 + 21; ++i) bytes[i] = 'X';
  WriteBytes(Menu() / "ANNA.QUE", bytes);
  Run({kShell});
  WaitFor("Fehler: Queue nicht gefunden!");
  EXPECT_TRUE(Shows("Fehler: Queue nicht gefunden!")) << "LASER_1XXXXXXXXXXXXX is no queue";
  // The error comes while the file is applied at the start, before the port box; it must be closed
  // first.
  Keys({"Esc"});
  WaitFor(kBoxShown);
  EXPECT_EQ(h_->RowCp437(20).substr(2, 1), "\xDA") << "the box's top frame at row 20, not 22";
  // Two rows below the corrected top at 20. PortLine cannot be used, as it counts from 18.
  EXPECT_EQ(support::Trimmed(h_->RowCp437(22).substr(3, 29)), "LPT2 LASER_1XXXXXXXXXXXXX");
  Keys({"Esc"});
  RunToEnd();
  // The 44 characters end right after Trevic. The banner flag of 7 counts as off, hence the N.
  EXPECT_EQ(PortSummary(*this, 2).substr(0, 44), "LPT2: LASER_1XXXXXXXXXXXXX | Banner N Trevic");
}

TEST_F(Printer, AShellTimeoutBeyond255SecondsReadsBackAs255) {
  Run({Demo("CAPTURE 2 MATRIX_2 TIMEOUT 2 300"), kShell});
  Keys({"Esc"});
  RunToEnd();
  // The seconds are kept in one byte, where 300 would wrap to 44; they are held at the largest
  // value instead.
  EXPECT_NE(PortSummary(*this, 2).find("Timeout 255"), std::string::npos) << PortSummary(*this, 2);
}

TEST_F(Printer, TheToolAppliesNothingWhenItCannotReadThePortsBack) {
  Run({Demo("CAPTURE 2 MATRIX_2 CAPTURE 3 MATRIX_2"), kTool});
  // Set after the tool's box is up, so it is the reading back on Enter that fails.
  Shell().SetFault({0xB8, 0x02}, 0xFF);
  Keys({"Enter"});
  EXPECT_TRUE(Shows("Fehler: DruckJobStatus kann nicht gelesen werden!"));
  Keys({"Esc"});
  EXPECT_FALSE(Shows("lokaler Druckerport")) << "no queue list for this pick";
  Shell().ClearFaults();
  Keys({"Esc"});
  RunToEnd();
  // Both captures were made before the tool ran. They must survive a pick that ended in the error
  // and the Esc after it.
  EXPECT_TRUE(Capturing(Shell().Capture(1)));
  EXPECT_TRUE(Capturing(Shell().Capture(2)));
}

}  // namespace

namespace {

TEST_F(Printer, AMovedBoxIsStoredWhereItStandsAndComesBackThere) {
  Run({kShell, kShell});
  // From the default (3, 18) one row up and two columns right gives (5, 17), stored as 05 11.
  Keys({"RightShift+Up", "RightShift+Right", "RightShift+Right"});
  EXPECT_EQ(h_->RowCp437(17).substr(4, 1), "\xDA") << "the top left corner at (5, 17)";
  // Moving the box does not have to save it: this pick writes the file, with the position the box
  // has by then.
  Keys(Pick(0, 0));
  EXPECT_EQ(Hex(FileBytes("ANNA.QUE"), 0, 2), "05 11");
  Keys({"Esc"});
  WaitFor("Drucker beendet");
  WaitFor(kBoxShown);
  EXPECT_EQ(h_->RowCp437(17).substr(4, 1), "\xDA") << "read back from the file";
  Keys({"Esc"});
  RunToEnd();
}

}  // namespace
