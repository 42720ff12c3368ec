// The menu shell's critical-error handler: German boxes and failed calls for every critical
// error, the key filter, Ctrl+C and Ctrl+Break, the vectors and BREAK given back at every end,
// the single floppy's guard, and the two mends (no DOS from inside the box, no heap needed).

#include "src/support/critical_error_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "tests/src/support/shell_fixture.h"

namespace {

using namespace pc::literals;
using shell_test::Shell;
using shell_test::Station;
using shell_test::StationOptions;
namespace critical = dos::critical;

// Linear address of the colour text page. Its 80 * 25 cells take two bytes each, character and
// attribute, hence the 4000 bytes below.
constexpr uint32_t kPage = pc::Linear(pc::kColourSegment, 0);
constexpr size_t kPageBytes = 4000;
// DOS's flag byte that is 1 while a critical error is being handled. A test reads it to see that
// the waiting box has not disturbed that state.
constexpr uint32_t kCriticalFlag = pc::Linear(dos::kDosSegment, dos::dosdata::kCriticalError);

std::vector<uint8_t> Page(pc::Memory& mem) {
  const uint8_t* p = mem.Span(kPage, kPageBytes);
  return {p, p + kPageBytes};
}

// A path call through the program's own INT 21h, as the program makes it.
pc::Regs PathCall(Shell& s, uint16_t ax, std::string_view path) {
  const pc::FarPtr area = s.rt.PathArea();
  const std::string name(path);
  s.rt.Mem().WriteBlock(area.ToLinear(), name.c_str(), name.size() + 1);
  pc::Regs r;
  r.ax = ax;
  r.ds = area.Segment();
  r.dx = area.Offset();
  s.rt.Int21(r);
  return r;
}

// Calls INT 21h for an open handle, with the runtime's transfer area as the buffer at DS:DX. Data
// to be written must be put there first. The default count of 1 is enough where only success or
// failure matters.
pc::Regs HandleCall(Shell& s, uint16_t ax, uint16_t handle, uint16_t count = 1) {
  pc::Regs r;
  r.ax = ax;
  r.bx = handle;
  r.cx = count;
  r.ds = s.rt.TransferArea().Segment();
  r.dx = s.rt.TransferArea().Offset();
  s.rt.Int21(r);
  return r;
}

// MENUDEMO.EXE with `tail`: the box's text while it waits (empty when none came), then,
// after Esc, the screen's text.
struct DemoRun {
  std::string box;
  int exitCode = -1;
};

// Runs the demo from its start to its exit status. The box is recognised by the frame corner on
// row 11, read from row 12 and closed with Esc; a program that ends without a box leaves the text
// empty and gets no key. The loop gives up after 20 ticks.
DemoRun RunDemo(Station& station, const std::string& tail) {
  station.Register(menu_demo::Entry());
  station.StartCommand("C:\\APPS\\MENUDEMO.EXE", tail);
  DemoRun run;
  // The start's own Ctrl+C check is an idle point too: run on to the box or the end.
  for (int i = 0; i < 20 && station.h.Outcome().end == pc::RunEnd::kRunning && 
                  station.h.RowCp437(11).find('\xDA') == std::string::npos;
       ++i) {
    station.h.RunFor(pc::TickTime(1));
  }
  if (station.h.Outcome().end == pc::RunEnd::kRunning) {
    // The text starts two cells into the box; the frame ends it.
    const std::string row = station.h.RowCp437(12);
    const size_t left = row.find('\xB3');
    const size_t right = left == std::string::npos ? left : row.find('\xB3', left + 1);
    // Skips the bar and the cell after it, and drops the cell before the right bar. With bars at
    // the 0-based columns 15 and 63 this takes 63 - 15 - 3 = 45 characters from column 17.
    if (right != std::string::npos) run.box = row.substr(left + 2, right - left - 3);
    // Cuts trailing blanks. For an empty or blank text find_last_not_of gives npos, and npos + 1
    // is 0, so the whole string is erased.
    run.box.erase(run.box.find_last_not_of(' ') + 1);
    station.h.Type("Escape");
  }
  run.exitCode = station.Finish();
  return run;
}

// Each row arms one fault, runs the demo with a command tail and compares the box, the line about
// the call and the exit status. In a failed call AX is the critical error code plus 13h: code 7
// gives 001Ah. The free-space call is the exception, since function 36h reports failure as FFFFh.
TEST(CriticalErrorHandler, EveryArmedFaultShowsItsMessageAndTheCallFailsWithItsNumber) {
  struct Case {
    const char* name;
    std::function<void(dos::FileSystem&)> arm;
    std::string tail;
    std::string_view box;   // the text in the box; empty: no box
    std::string line;       // what the call gave
  };
  // Builds an arming function for drive A:. Code and flag are captured by value because the
  // returned function runs after this call has ended. With notDisk set the same data error is
  // shown as a damaged FAT, while AX stays 0017h.
  const auto armed = [](uint8_t code, bool notDisk = false) {
    return [=](dos::FileSystem& f) { f.RaiseAtNextAccess('A', code, notDisk); };
  };
  const Case cases[] = {
      {"write-protected", [](dos::FileSystem& f) { f.SetWriteProtected('A', true); }, "SCHREIBEN A:\\X",
       "Diskette im Laufwerk A: ist schreibgeschützt!"_cp437, "3Ch Anlegen A:\\X: Carry 1, AX 0013h"},
      {"write-protected, read", [](dos::FileSystem& f) { f.SetWriteProtected('A', true); },
       "LESEN A:\\F.TXT", "", "3Fh Lesen A:\\F.TXT: Carry 0, AX 0004h"},
      {"not ready", [](dos::FileSystem& f) { f.SetDriveNotReady('A', true); }, "OEFFNEN A:\\F.TXT",
       "Laufwerk A: ist nicht bereit!", "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 0015h"},
      {"free space below 39h", [](dos::FileSystem& f) { f.SetDriveNotReady('A', true); }, "FREI A",
       "Laufwerk A: ist nicht bereit!", "36h Freier Platz A:: Carry 1, AX FFFFh"},
      {"out of paper", [](dos::FileSystem& f) { f.SetPrinterState(1, dos::PrinterState::kOutOfPaper); },
       "DRUCKEN 1", "kein Papier im Drucker!", "40h Schreiben LPT1: Carry 1, AX 001Ch"},
      {"printer offline", [](dos::FileSystem& f) { f.SetPrinterState(1, dos::PrinterState::kOffline); },
       "DRUCKEN 1", "Zugriffsfehler am Gerät!"_cp437, "40h Schreiben LPT1: Carry 1, AX 0015h"},
      {"unknown unit", armed(critical::kUnknownUnit), "OEFFNEN A:\\F.TXT",
       "kritischer Fehler auf Laufwerk A:!", "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 0014h"},
      {"data error", armed(critical::kDataError), "OEFFNEN A:\\F.TXT", "Datenfehler im Laufwerk A:!",
       "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 0017h"},
      {"seek error", armed(critical::kSeekError), "OEFFNEN A:\\F.TXT", "Zugriffsfehler im Laufwerk A:!",
       "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 0019h"},
      {"media type", armed(7), "OEFFNEN A:\\F.TXT", "unbekannter Medientyp in Laufwerk A:!",
       "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 001Ah"},
      {"sector", armed(critical::kSectorNotFound), "OEFFNEN A:\\F.TXT",
       "Laufwerk A: Sektor nicht gefunden!", "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 001Bh"},
      {"write fault", armed(critical::kWriteFault), "OEFFNEN A:\\F.TXT", "Schreibfehler auf Laufwerk A:!",
       "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 001Dh"},
      {"read fault", [](dos::FileSystem& f) { f.FailReadAfter("A:\\F.TXT", 0); }, "LESEN A:\\F.TXT",
       "Lesefehler auf Laufwerk A:!", "3Fh Lesen A:\\F.TXT: Carry 1, AX 001Eh"},
      {"general failure", armed(critical::kGeneralFailure), "OEFFNEN A:\\F.TXT",
       "Hardware-Fehler auf Laufwerk A:!", "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 001Fh"},
      {"damaged FAT", armed(critical::kDataError, true), "OEFFNEN A:\\F.TXT",
       "fehlerhafte FAT auf Laufwerk A: entdeckt!", "3Dh Oeffnen A:\\F.TXT: Carry 1, AX 0017h"},
  };
  for (const Case& c : cases) {
    Station station;
    // The four bytes are what the write-protected read case reports as AX 0004h. The temporary
    // stream closes at the end of this statement, before the demo starts.
    std::ofstream(station.FloppyFolder() / "F.TXT") << "text";
    c.arm(station.Files());
    const DemoRun run = RunDemo(station, c.tail);
    EXPECT_EQ(run.box, c.box) << c.name;
    EXPECT_TRUE(station.ScreenHas(c.line)) << c.name << "\n" << station.Rows(1, 25);
    EXPECT_EQ(run.exitCode, 0) << c.name;
  }
}

TEST(CriticalErrorHandler, TheBoxWaitsForEscOrARightClickAndGivesTheScreenBackByteForByte) {
  for (const bool click : {false, true}) {
    Station station({.floppies = 0, .mouse = true, .networkUser = {}});
    station.Files().SetWriteProtected('A', true);
    std::vector<uint8_t> before;
    pc::Regs result;
    bool cursorShownAfter = false;
    uint8_t errorAttr = 0;
    // StartShell comes back while the program waits in the box, so the checks below see the box on
    // the screen. What the lambda sets after PathCall, result and cursorShownAfter, is valid only
    // once Finish has let the program end.
    station.StartShell([&](Shell& s) {
      errorAttr = static_cast<uint8_t>(s.colours[screen::ErrorMessageBackground] * 16 +
                                       s.colours[screen::ErrorMessageText]);
      s.crt.SetTextAttr(0x1E);
      s.crt.FillScreen(0xB0);
      s.crt.ShowCursor();
      // The mouse pointer shows by altering a cell of the page, so it is hidden for both
      // snapshots. It is visible during the call, so the box has to cope with it.
      s.crt.HideMouse();
      before = Page(s.rt.Mem());
      s.crt.ShowMouse();
      result = PathCall(s, 0x3C00, "A:\\X");
      s.crt.HideMouse();
      cursorShownAfter = !s.crt.CursorHidden();
      return Page(s.rt.Mem()) == before ? 0 : 1;
    });
    const uint8_t boxAttr = station.h.Attribute(30, 12);
    EXPECT_EQ(station.h.Char(16, 11), 0xDA) << "frame corner at (16,11)";
    EXPECT_EQ(station.h.Char(64, 13), 0xD9) << "frame corner at (64,13)";
    EXPECT_EQ(station.h.RowCp437(12).substr(17, 45), "Diskette im Laufwerk A: ist schreibgeschützt!"_cp437);
    EXPECT_FALSE(station.h.Cursor().visible) << "the cursor is hidden while the box waits";
    station.h.Type("Enter");
    station.h.Type("Space");
    EXPECT_EQ(station.h.Char(16, 11), 0xDA) << "Enter and Space are ignored";
    if (click) {
      station.h.Click(5, 5, harness::MouseButton::kRight);
    } else {
      station.h.Type("Escape");
    }
    EXPECT_EQ(station.Finish(), 0) << "the page is back byte for byte (click " << click << ")";
    EXPECT_EQ(boxAttr, errorAttr) << "the error message colours";
    EXPECT_TRUE(result.Carry());
    EXPECT_EQ(result.ax, 0x0013);
    EXPECT_TRUE(cursorShownAfter);
  }
}

// An extended key reads as two bytes, 0 and a code. With Ctrl and Shift both held, Ctrl decides:
// Ctrl+Shift+Insert gives 0 4 like Ctrl+Insert. The keypad's 0 and point count as Insert and
// Delete, and Shift+A shows an ordinary key passing unchanged.
TEST(CriticalErrorHandler, KeyFilterGivesTheSixCombinationsTheirCodes) {
  struct Case {
    const char* chord;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Alt+Space", {0, 2}},       {"Ctrl+Insert", {0, 4}},       {"Shift+Insert", {0, 5}},
      {"RightShift+Insert", {0, 5}}, {"Ctrl+Shift+Insert", {0, 4}}, {"Ctrl+Delete", {0, 6}},
      {"Shift+Delete", {0, 7}},    {"Alt+Backspace", {0, 8}},     {"Shift+A", {'A'}},
      {"Ctrl+KP0", {0, 4}},        {"Shift+KP.", {0, 7}},
  };
  for (const Case& c : cases) {
    Station station;
    std::vector<uint8_t> bytes;
    station.StartShell([&](Shell& s) {
      for (;;) {
        const uint8_t b = s.crt.ReadKey();
        if (b == screen::key::kEsc) return 0;
        bytes.push_back(b);
      }
    });
    station.h.Type(c.chord);
    station.h.Type("Escape");
    EXPECT_EQ(station.Finish(), 0);
    EXPECT_EQ(bytes, c.bytes) << c.chord;
  }
}

TEST(CriticalErrorHandler, KeyFilterDropsACombinationWhenTheBufferIsFullAndIsGoneAfterTheEnd) {
  Station station;
  pc::Memory& mem = station.h.Mem();
  const auto word = [&](uint16_t offset) { return mem.Read16(pc::bda::At(offset)); };
  station.StartShell([&](Shell& s) {
    // Fifteen words: the buffer is full.
    pc::Memory& m = s.rt.Mem();
    for (uint16_t at = pc::bda::kBufferFirst; at < pc::bda::kBufferLimit - 2; at += 2) m.Write16(pc::bda::At(at), 0x1E61);
    m.Write16(pc::bda::At(pc::bda::kBufferHead), pc::bda::kBufferFirst);
    // Head on the first word and tail on the last: one more key would move the tail round onto the
    // head, and equal pointers mean an empty buffer. That is why one of the 16 words stays free.
    m.Write16(pc::bda::At(pc::bda::kBufferTail), pc::bda::kBufferLimit - 2);
    while (m.Read8(pc::bda::At(pc::bda::kInterApplication)) == 0) s.rt.Cpu().Hlt();
    while (s.crt.KeyPressed()) s.crt.ReadKey();
    return 0;
  });
  station.h.Type("Alt+Space");
  EXPECT_EQ(word(pc::bda::kBufferTail), pc::bda::kBufferLimit - 2) << "nothing added";
  for (uint16_t at = pc::bda::kBufferFirst; at < pc::bda::kBufferLimit - 2; at += 2) {
    EXPECT_EQ(word(at), 0x1E61) << "the stored words stay, at " << at;
  }
  // This byte is the signal the halted program waits for. It then reads the buffer empty and ends.
  mem.Write8(pc::bda::At(pc::bda::kInterApplication), 1);
  EXPECT_EQ(station.Finish(), 0);

  // After the end the BIOS's own word comes through again.
  Station after;
  std::vector<uint8_t> bytes;
  // This program starts through Start, without the shell. Alt+Space then reads as a single blank
  // instead of 0 2.
  after.Start([&](crt_test::Modules& m) {
    m.crt.InitCRT(3, 16, false);
    bytes.push_back(m.crt.ReadKey());
    return 0;
  });
  after.h.Type("Alt+Space");
  after.Finish();
  EXPECT_EQ(bytes, std::vector<uint8_t>{' '});
}

TEST(CriticalErrorHandler, CtrlCAndCtrlBreakEndNothingAndEchoNothing) {
  Station station;
  // Typed before the program starts, so the key is already waiting when the handler takes over.
  station.h.Queue("Ctrl+C");
  bool keyAfterStart = true;
  std::vector<uint8_t> bytes;
  station.StartShell([&](Shell& s) {
    keyAfterStart = s.crt.KeyPressed();
    for (;;) {
      const uint8_t b = s.crt.ReadKey();
      // A DOS call after each key: with BREAK on, DOS would look for Ctrl+C here.
      pc::Regs time;
      time.SetAH(0x2C);
      s.rt.Int21(time);
      if (b == screen::key::kEsc) return 0;
      bytes.push_back(b);
    }
  });
  EXPECT_FALSE(keyAfterStart) << "the Ctrl+C typed before the start is gone";
  station.h.Type("Ctrl+C");
  station.h.Type("Ctrl+Break");
  EXPECT_EQ(station.h.Outcome().end, pc::RunEnd::kRunning);
  // The BIOS sets bit 7 of this byte at Ctrl+Break; it must be clear here.
  EXPECT_EQ(station.h.Mem().Read8(pc::bda::At(pc::bda::kBreakFlag)) & 0x80, 0);
  station.h.Type("Escape");
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_FALSE(station.ScreenHas("^C")) << station.Rows(1, 25);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 0})) << "Ctrl+C reads as 3, Ctrl+Break as 0 0";
}

// The first three rows end normally after a key; the last two end by a heap error (251) and a
// division by zero (200). Every row compares the vectors and BREAK with their state before the
// start.
TEST(CriticalErrorHandler, VectorsAndBreakComeBackAtEveryEndAndInt21IsHookedOnlyWithOneFloppy) {
  struct Case {
    std::string tail;
    int floppies;
    bool breakOn;
    int exitCode;
    const char* report;
  } cases[] = {
      {"TASTEN", 0, true, 0, nullptr},
      {"TASTEN", 1, false, 0, nullptr},
      {"TASTEN", 2, true, 0, nullptr},
      {"HEAPFEHLER", 1, true, 251, "QZ_CRT Heap Error!"},
      {"LAUFZEITFEHLER", 1, true, 200, "System Error! Division by zero"},
  };
  // The order matters: before[0] and before[2] below are INT 09h and INT 21h.
  const uint8_t hooked[] = {0x09, 0x1B, 0x21, 0x23, 0x24};
  for (const Case& c : cases) {
    Station station({.floppies = c.floppies, .mouse = false, .networkUser = {}});
    station.GetSession().Dos().SetBreakChecking(c.breakOn);
    std::vector<pc::FarPtr> before;
    for (uint8_t v : hooked) before.push_back(station.h.Vector(v));
    station.Register(menu_demo::Entry());
    station.StartCommand("C:\\APPS\\MENUDEMO.EXE", c.tail);
    if (c.tail == "TASTEN") {
      EXPECT_FALSE(station.GetSession().Dos().BreakChecking()) << c.floppies;
      // Both sides are truth values: the vector has to differ with one floppy and has to be
      // untouched with none or two.
      EXPECT_EQ(station.h.Vector(0x21) != before[2], c.floppies == 1) << "floppies " << c.floppies;
      EXPECT_NE(station.h.Vector(0x09), before[0]);
      station.h.Type("Escape");
    }
    EXPECT_EQ(station.Finish(), c.exitCode) << c.tail;
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(station.h.Vector(hooked[i]), before[i]) << c.tail << " vector " << int(hooked[i]);
    }
    EXPECT_EQ(station.GetSession().Dos().BreakChecking(), c.breakOn) << c.tail;
    if (c.report != nullptr) {
      EXPECT_TRUE(station.ScreenHas(c.report)) << station.Rows(1, 25);
    }
  }
}

// With a single floppy, A: and B: are the same drive, and DOS asks for a disk change when the
// letter in use changes. The handler asks first, in its own box, and Esc fails the call with AX 5,
// or FFFFh for the free space.
TEST(CriticalErrorHandler, SingleFloppyAsksBeforeDosWouldPromptAndFailsTheCall) {
  struct Case {
    const char* name;
    std::function<pc::Regs(Shell&)> call;
    uint16_t ax;
  } cases[] = {
      {"B:\\X", [](Shell& s) { return PathCall(s, 0x3D00, "B:\\X"); }, 5},
      {"b:x", [](Shell& s) { return PathCall(s, 0x3D00, "b:x"); }, 5},
      {"free space on B:",
       [](Shell& s) {
         pc::Regs r;
         r.SetAH(0x36);
         r.SetDL(2);
         s.rt.Int21(r);
         return r;
       },
       0xFFFF},
      {"a handle not yet written, after a switch",
       [](Shell& s) {
         const pc::Regs opened = PathCall(s, 0x3D00, "A:\\F.TXT");
         // The handle belongs to A:, while the byte now says that B: was used last. Reading
         // through the handle is therefore a switch back to A:.
         s.rt.Mem().Write8(pc::bda::kSingleFloppyDrive, 1);
         return HandleCall(s, 0x3F00, opened.ax);
       },
       5},
  };
  for (const Case& c : cases) {
    Station station({.floppies = 1, .mouse = false, .networkUser = {}});
    std::ofstream(station.FloppyFolder() / "F.TXT") << "text";
    pc::Regs result;
    station.StartShell([&](Shell& s) {
      s.rt.Mem().Write8(pc::bda::kSingleFloppyDrive, 0);
      result = c.call(s);
      return 0;
    });
    EXPECT_TRUE(station.ScreenHas(c.name[0] == 'a' ? "kritischer Fehler auf Laufwerk A:!"
                                                   : "kritischer Fehler auf Laufwerk B:!"))
        << c.name << "\n" << station.Rows(1, 25);
    station.h.Type("Escape");
    EXPECT_EQ(station.Finish(), 0);
    EXPECT_TRUE(result.Carry()) << c.name;
    EXPECT_EQ(result.ax, c.ax) << c.name;
    // A refused switch leaves the byte as the program set it: 0 in the B: cases, 1 in the handle
    // case.
    EXPECT_EQ(station.h.Mem().Read8(pc::bda::kSingleFloppyDrive), c.name[0] == 'a' ? 1 : 0) << c.name;
    EXPECT_FALSE(station.ScreenHas("Legen Sie")) << "DOS prompted: " << c.name;
  }
}

TEST(CriticalErrorHandler, SingleFloppyHookThatAgreesSwitchesTheDriveAndDevicesNeverAsk) {
  Station station({.floppies = 1, .mouse = false, .networkUser = {}});
  std::ofstream(station.FloppyFolder() / "F.TXT") << "text";
  std::vector<std::pair<uint16_t, uint16_t>> asked;
  pc::Regs opened, written;
  station.StartShell([&](Shell& s) {
    s.rt.Mem().Write8(pc::bda::kSingleFloppyDrive, 0);
    // The hook answers instead of the box, and 0 lets the call go on. It is asked once, with code
    // 15 and drive 1, which is B: counted from 0; the write to standard output adds no second
    // entry.
    s.handler.SetCriticalErrorHook([&](uint16_t code, uint16_t drive) {
      asked.emplace_back(code, drive);
      return uint16_t{0};
    });
    opened = PathCall(s, 0x3D00, "B:\\F.TXT");
    s.rt.Mem().WriteBlock(s.rt.TransferArea().ToLinear(), "ok", 2);
    written = HandleCall(s, 0x4000, 1, 2);  // standard output, a device
    return 0;
  });
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_FALSE(opened.Carry());
  EXPECT_FALSE(written.Carry());
  EXPECT_EQ(asked, (std::vector<std::pair<uint16_t, uint16_t>>{{15, 1}}));
  EXPECT_EQ(station.h.Mem().Read8(pc::bda::kSingleFloppyDrive), 1);
  EXPECT_FALSE(station.ScreenHas("Legen Sie"));
}

TEST(CriticalErrorHandler, TheBoxCallsNoDosRunsNoIdleHookOrHotkeyAndPutsThemBack) {
  Station station;
  station.Files().SetWriteProtected('A', true);
  int idleCalls = 0;
  int idleCallsWhileBoxed = -1;
  int hotkeyCalls = 0;
  pc::Regs result;
  station.StartShell([&](Shell& s) {
    // The hook makes a DOS call on purpose. Inside a critical error such a call would end DOS's
    // critical state, which the flag check further down would show.
    s.crt.SetIdleHook([&] {
      ++idleCalls;
      pc::Regs time;
      time.SetAH(0x2C);
      s.rt.Int21(time);
    });
    s.crt.SetHotkey(screen::key::kF1, [&] { ++hotkeyCalls; });
    result = PathCall(s, 0x3C00, "A:\\X");
    // Taken right after the call returns, so it covers the idle calls up to the closing of the
    // box. The KeyPressed that follows must add exactly one.
    idleCallsWhileBoxed = idleCalls;
    s.crt.KeyPressed();
    return idleCalls == idleCallsWhileBoxed + 1 ? 0 : 1;
  });
  // The box is already waiting here. The comparison with idleCallsWhileBoxed after Finish shows
  // that the three seconds added no idle call.
  const int idleBefore = idleCalls;
  station.h.RunFor(std::chrono::seconds(3));
  EXPECT_EQ(station.h.Mem().Read8(kCriticalFlag), 1) << "no forbidden DOS call ended the critical state";
  station.h.Type("F1");
  EXPECT_TRUE(station.ScreenHas("schreibgeschützt")) << "F1 opens nothing over the box";
  station.h.Type("Escape");
  EXPECT_EQ(station.Finish(), 0) << "the idle hook runs again afterwards";
  EXPECT_EQ(idleBefore, idleCallsWhileBoxed);
  EXPECT_EQ(hotkeyCalls, 0);
  EXPECT_EQ(result.ax, 0x0013);
}

TEST(CriticalErrorHandler, WithTheHeapExhaustedTheMessageShowsOnTheBottomRowAndTheCallFails) {
  Station station;
  station.Files().SetWriteProtected('A', true);
  pc::Regs result;
  std::vector<uint8_t> before;
  uint8_t errorAttr = 0;
  station.StartShell([&](Shell& s) {
    errorAttr = static_cast<uint8_t>(s.colours[screen::ErrorMessageBackground] * 16 +
                                     s.colours[screen::ErrorMessageText]);
    s.crt.SetTextAttr(0x1E);
    s.crt.FillScreen(0xB0);
    // Takes big blocks until none is left and then the remainder in pieces of 8 bytes. Nothing is
    // freed, so the handler finds no heap for saving the screen under a box.
    while (!s.rt.GetMem(1024).IsNull()) {
    }
    while (!s.rt.GetMem(8).IsNull()) {
    }
    before = Page(s.rt.Mem());
    result = PathCall(s, 0x3C00, "A:\\X");
    return Page(s.rt.Mem()) == before ? 0 : 1;
  });
  EXPECT_EQ(station.h.RowCp437(25).substr(1, 45), "Diskette im Laufwerk A: ist schreibgeschützt!"_cp437);
  EXPECT_EQ(station.h.Attribute(2, 25), errorAttr);
  station.h.Type("Enter");
  EXPECT_TRUE(station.ScreenHas("schreibgeschützt")) << "Enter does not close it";
  station.h.Type("Escape");
  EXPECT_EQ(station.Finish(), 0) << "the bottom row is put back";
  EXPECT_TRUE(result.Carry());
  EXPECT_EQ(result.ax, 0x0013);
}

// 0xFF stands for no drive, and with code 14 the text then names the device; drive 2 is C:,
// counted from 0. The general text for code 200 still gets a letter: 'A' is 41h, and 41h + FFh =
// 140h, whose low byte 40h is '@'.
TEST(CriticalErrorHandler, ACharacterDeviceNamesNoDriveAndUnknownCodesGetTheGeneralText) {
  EXPECT_EQ(support::CriticalErrorHandler::CriticalErrorMessage(14, 0xFF), "Zugriffsfehler am Gerät!"_cp437);
  EXPECT_EQ(support::CriticalErrorHandler::CriticalErrorMessage(14, 2), "Zugriffsfehler im Laufwerk C:!");
  EXPECT_EQ(support::CriticalErrorHandler::CriticalErrorMessage(200, 0xFF), "kritischer Fehler auf Laufwerk @:!");
}

}  // namespace
