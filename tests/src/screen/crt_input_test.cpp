// Keys, hooks, the hotkey, the mouse-made keys and the double-click machine, sound, and the
// show program CRTDEMO.EXE.

#include <gtest/gtest.h>

#include <vector>

#include "apps/crt_demo/crt_demo.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;

// Drives key reading, mouse-made keys, sound and the demo program through scripted input, and
// checks what reaches the program or the screen. A body handed to the rig runs inside the emulated
// machine and records into variables of the test, while the test injects keys, mouse moves and
// elapsed ticks from outside. Start returns at the first idle point, so input can then be fed step
// by step; Run carries a body that needs no typed key through to its exit. The mouse cases need a
// machine with the mouse switched on, as set here, while the PollMouse cases replace the timer by
// calling the tick routine themselves.
pc::MachineOptions WithMouse() {
  pc::MachineOptions machine = harness::DefaultMachineOptions();
  machine.mouse = true;
  return machine;
}

// Reads keys into `keys` until 'q'.
crt_test::Body ReadUntilQ(std::vector<int>& keys, bool useMouse) {
  // The vector is captured by reference, so it must outlive the run; the test can look at it
  // between keystrokes while the body waits in ReadKey.
  return [&keys, useMouse](Modules& m) {
    m.crt.InitCRT(3, 16, useMouse);
    for (;;) {
      const uint8_t k = m.crt.ReadKey();
      keys.push_back(k);
      if (k == 'q') return 0;
    }
  };
}

// The codes follow key positions, not the alphabet: Z is 44 but Y is 21, and 0 comes after 9 (129
// after 128). Both letter cases give the same code, and 0 means that there is none. The last case
// is a character above 127, which is negative where char is signed.
TEST(AltKeyCode, FollowsTheTableForLettersAndDigitsOnly) {
  const struct {
    char ch;
    uint8_t code;
  } cases[] = {{'Q', 16}, {'q', 16}, {'Z', 44}, {'z', 44}, {'Y', 21}, {'y', 21}, {'M', 50},
               {'1', 120}, {'0', 129}, {'9', 128}, {'.', 0},  {'@', 0},  {' ', 0},  {'\x84', 0}};
  for (const auto& c : cases) EXPECT_EQ(screen::Crt::AltKeyCode(c.ch), c.code) << c.ch;
}

// An extended key takes two ReadKey calls, the others one: F1, Up and Alt+Z make six, Esc and q
// two, hence eight runs of the hook. The hook is set before ReadUntilQ calls InitCRT, so the count
// also shows that InitCRT keeps it.
TEST(ReadKey, ExtendedKeysComeAsZeroThenTheScanCodeAndTheKeyHookRunsEachTime) {
  Rig rig;
  std::vector<int> keys;
  int keyHookRuns = 0;
  rig.Start([&](Modules& m) {
    m.crt.SetKeyHook([&] { ++keyHookRuns; });
    return ReadUntilQ(keys, false)(m);
  });
  rig.h.Type("F1");
  rig.h.Type("Up");
  rig.h.Type("Alt+Z");
  rig.h.Type("Esc");
  rig.h.Type("q");
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(keys, (std::vector<int>{0, 59, 0, 72, 0, 44, 27, 'q'}));
  EXPECT_EQ(keyHookRuns, 8);
}

// The first F1 gives the outer loop its 0; the next outer ReadKey meets the scan code, starts the
// procedure and stays inside it. The second F1 is therefore read by the inner calls as 0 and 59
// without starting the procedure again. When it ends, the outer call returns 0 in place of 59.
TEST(ReadKey, F1InsideTheHotkeysOwnProcedureIsAnOrdinaryKey) {
  Rig rig;
  std::vector<int> outer, inner;
  rig.Start([&](Modules& m) {
    m.crt.SetHotkey(screen::key::kF1, [&] {
      inner.push_back(m.crt.ReadKey());
      inner.push_back(m.crt.ReadKey());
    });
    return ReadUntilQ(outer, false)(m);
  });
  rig.h.Type("F1");
  EXPECT_EQ(outer, std::vector<int>{0});
  rig.h.Type("F1");
  rig.h.Type("q");
  EXPECT_EQ(inner, (std::vector<int>{0, 59}));
  EXPECT_EQ(outer, (std::vector<int>{0, 0, 'q'}));
}

TEST(KeyPressed, RunsTheIdleHookAtEveryCallAndWriteRunsTheWriteHook) {
  Rig rig;
  int idle = 0, writes = 0;
  bool pressed = true;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    m.crt.SetIdleHook([&] { ++idle; });
    m.crt.SetWriteHook([&] { ++writes; });
    // Both calls are made only because the first gives false, which is why two idle runs are
    // expected. The variable starts as true, so a false afterwards must come from here.
    pressed = m.crt.KeyPressed() || m.crt.KeyPressed();
    m.crt.Write("ab");
    m.crt.WriteLine("c");
    m.crt.ClearIdleHook();
    // This call comes after the hook was cleared and must not add to the count.
    m.crt.KeyPressed();
    return 0;
  }),
            0);
  EXPECT_FALSE(pressed);
  EXPECT_EQ(idle, 2);
  // The write hook counts calls, not characters: "ab" is one run, and WriteLine is one run
  // although it also ends the line.
  EXPECT_EQ(writes, 2);
}

TEST(MouseKeys, ARightClickGivesOneEscOnlyAfterTheRelease) {
  // The Esc must come the same way with double-click detection on and off.
  for (bool doubleClick : {true, false}) {
    Rig rig(crt_test::Options(WithMouse()));
    std::vector<int> keys;
    rig.Start([&](Modules& m) {
      m.crt.InitCRT(3, 16, true);
      if (!doubleClick) m.crt.DisableDoubleClick();
      for (;;) {
        keys.push_back(m.crt.ReadKey());
        if (keys.back() == 'q') return 0;
      }
    });
    rig.h.MoveMouse(10, 5);
    rig.h.MouseDown(harness::MouseButton::kRight);
    rig.h.RunFor(pc::TickTime(6));
    EXPECT_TRUE(keys.empty()) << "still held";
    rig.h.MouseUp(harness::MouseButton::kRight);
    // Further ticks after the release would bring out a second Esc, if there were one, before q
    // ends the body.
    rig.h.RunFor(pc::TickTime(6));
    rig.h.Type("q");
    EXPECT_EQ(keys, (std::vector<int>{27, 'q'})) << doubleClick;
  }
}

// The two clicks together must give a single Enter; the twelve ticks before q leave time for the
// pair to be judged and for any surplus key to show up.
TEST(MouseKeys, ALeftDoubleClickGivesEnter) {
  Rig rig(crt_test::Options(WithMouse()));
  std::vector<int> keys;
  rig.Start(ReadUntilQ(keys, true));
  rig.h.DoubleClick(10, 5, 2);
  rig.h.RunFor(pc::TickTime(12));
  rig.h.Type("q");
  EXPECT_EQ(keys, (std::vector<int>{13, 'q'}));
}

// Ticks run by hand: interrupts off, the driver's state set, then PollMouse as the tick.
TEST(PollMouse, ADoubleClickCountsOnlyWhenTheSecondReleaseComesAtFiveToTenTicks) {
  // The counter at the second release is one more than that release's place in the string: in
  // "L..L." it is the fifth tick, so the counter is 6. "LL." holds the button over two ticks and
  // so has just one release.
  const struct {
    const char* ticks;  // per tick: L left down, . up
    bool enter;
  } cases[] = {
      {"L.L.", true},          // counter 5 at the second release
      {"L..L.", true},         // 6
      {"L......L.", true},     // 10
      {"L.......L.", false},   // 11
      {"LL.", false},          // one click
      {"L........L.L.L.", true},  // the slow pair times out, the next pair counts
  };
  for (const auto& c : cases) {
    Rig rig(crt_test::Options(WithMouse()));
    bool pending = false;
    uint8_t key = 0;
    rig.Run([&](Modules& m) {
      m.crt.InitCRT(3, 16, true);
      // With interrupts off the timer cannot poll in between, so each turn of the loop is exactly
      // one tick.
      m.rt.Cpu().Cli();
      for (const char* t = c.ticks; *t != 0; ++t) {
        // The driver's state must be set before PollMouse, which samples it; bit 0 is the left
        // button.
        rig.h.GetMachine().AcceptInput(pc::MouseInput{10, 5, static_cast<uint16_t>(*t == 'L' ? 1 : 0)});
        m.crt.PollMouse();
      }
      // The state is read directly and before Sti, since ReadKey would take the key away and a
      // real tick could change it.
      pending = m.crt.Mouse().keyPending != 0;
      key = m.crt.Mouse().pendingKey;
      EXPECT_EQ(m.crt.Mouse().column.Get(), 10);
      EXPECT_EQ(m.crt.Mouse().row.Get(), 5);
      m.rt.Cpu().Sti();
      return 0;
    });
    EXPECT_EQ(pending, c.enter) << c.ticks;
    if (c.enter) {
      EXPECT_EQ(key, 13) << c.ticks;
    }
  }
}

// Column and row are judged separately, so a cell left of the window still has a valid row: (10,
// 6) gives -1 and 1. Inside, the first cell is 1: column 30 in a window starting at 11 gives 30 -
// 11 + 1 = 20.
TEST(PollMouse, WindowRelativeCellsAreMinusOneOutsideTheWindow) {
  Rig rig(crt_test::Options(WithMouse()));
  rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, true);
    m.crt.SetWindow(11, 6, 30, 10);
    m.rt.Cpu().Cli();
    const struct {
      int column, row, wc, wr;
    } cases[] = {{11, 6, 1, 1}, {30, 10, 20, 5}, {10, 6, -1, 1}, {31, 11, -1, -1}, {15, 5, 5, -1}};
    for (const auto& c : cases) {
      rig.h.GetMachine().AcceptInput(pc::MouseInput{c.column, c.row, 0});
      m.crt.PollMouse();
      EXPECT_EQ(static_cast<int16_t>(m.crt.Mouse().windowColumn.Get()), c.wc) << c.column;
      EXPECT_EQ(static_cast<int16_t>(m.crt.Mouse().windowRow.Get()), c.wr) << c.row;
    }
    m.rt.Cpu().Sti();
    return 0;
  });
}

TEST(Sound, BeepIs500HzFor100Milliseconds) {
  Rig rig;
  pc::Nanos before{0}, after{0};
  rig.Run([&](Modules& m) {
    // Both times come from the machine's own clock, so their difference shows that Beep returns
    // only after the tone has lasted its full time, whatever the host's speed.
    before = rig.h.GetMachine().GetClock().Now();
    m.crt.Beep();
    after = rig.h.GetMachine().GetClock().Now();
    return 0;
  });
  // Must stop the test here, because back() on an empty list is undefined.
  ASSERT_FALSE(rig.h.Tones().empty());
  EXPECT_NEAR(rig.h.Tones().back().frequency, 500, 1);
  EXPECT_EQ(rig.h.Tones().back().duration, std::chrono::milliseconds(100));
  EXPECT_GE(after - before, std::chrono::milliseconds(100));
}

TEST(CrtDemo, DrawsItsWindowsAndLogsTheKeys) {
  Rig rig(crt_test::Options(WithMouse()));
  // Registering also writes the program file into APPS, so it has to come before the launcher
  // tries to execute it.
  rig.Register(crt_demo::Entry());
  rig.StartCommand("C:\\APPS\\CRTDEMO.EXE");
  rig.h.Type("a");
  rig.h.Type("F1");
  rig.h.MoveMouse(20, 15);
  rig.h.RunFor(pc::TickTime(2));
  EXPECT_TRUE(rig.h.ExpectGolden("crt_demo"));
  rig.h.Type("Esc");
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  // The launcher passes on the child's exit code, or 99 when EXEC fails, so 0 also shows that the
  // demo was really started.
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
}

TEST(CrtDemo, OpensStackedWindowsAndClosesThemBackToItsScreen) {
  Rig rig(crt_test::Options(WithMouse()));
  rig.Register(crt_demo::Entry());
  rig.StartCommand("C:\\APPS\\CRTDEMO.EXE");
  rig.h.RunFor(pc::TickTime(2));  // the status line settles
  const std::string before = rig.h.Dump();
  rig.h.Type("f");
  rig.h.Type("f");
  EXPECT_TRUE(rig.h.ExpectGolden("crt_demo_windows"));
  rig.h.Type("x");
  rig.h.Type("x");
  rig.h.RunFor(pc::TickTime(2));
  EXPECT_TRUE(rig.h.Dump() == before) << "the screen of before the windows, byte for byte";
  // Only the difference is checked, so tones sounded earlier do not matter.
  const size_t tones = rig.h.Tones().size();
  rig.h.Type("x");
  EXPECT_EQ(rig.h.Tones().size(), tones + 1) << "nothing to close beeps";
  rig.h.Type("Esc");
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
}

TEST(CrtDemo, OpensWindowsWhileTheyFitThenSaysNoAndEndsOnACleanScreen) {
  Rig rig(crt_test::Options(WithMouse()));
  rig.Register(crt_demo::Entry());
  rig.StartCommand("C:\\APPS\\CRTDEMO.EXE");
  for (int i = 0; i < 7; ++i) rig.h.Type("f");
  int title = 0;
  for (int row = 1; row <= 25; ++row) {
    if (rig.h.RowText(row).find("Fenster 7") != std::string::npos) title = row;
  }
  // A title row of 0 would make the later look at title + 3 read an unrelated row.
  ASSERT_GT(title, 0) << rig.h.Dump();
  const std::string before = rig.h.RowText(title + 3);
  rig.h.Type("f");  // an eighth box would reach row 26
  EXPECT_EQ(rig.h.RowText(title + 3), before) << "nothing is written into the top window";
  bool refused = false;
  for (int row = 1; row <= 25; ++row) refused |= rig.h.RowText(row).find("Kein Platz") != std::string::npos;
  EXPECT_TRUE(refused) << rig.h.Dump();
  rig.h.Type("Esc");  // the error box waits for Esc
  // One x for each of the seven open windows, so that h is typed on the demo's own screen.
  for (int i = 0; i < 7; ++i) rig.h.Type("x");
  rig.h.Type("h");
  bool heap = false;
  for (int row = 1; row <= 25; ++row) heap |= rig.h.RowText(row).find("HeapEnd") != std::string::npos;
  EXPECT_TRUE(heap) << rig.h.Dump();
  rig.h.Type("Esc");
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rig.h.RowCp437(row), std::string(80, ' ')) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      // An assertion stops at the first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(rig.h.Attribute(column, row), 0x07) << column << "," << row;
    }
  }
  EXPECT_EQ(rig.h.Cursor().column, 1);
  EXPECT_EQ(rig.h.Cursor().row, 1);
}

}  // namespace
