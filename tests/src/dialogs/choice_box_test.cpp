// The choice box: keys over disabled items, Alt picks, the Left/Right exits, the mouse,
// moving by keys and by dragging, the refusals, and its picture.

#include "src/dialogs/choice_box.h"

#include <gtest/gtest.h>

#include "platform/pc/cp437.h"
#include "src/screen/frame.h"
#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using namespace pc::literals;
using dialog_test::Cells;
using dialog_test::Dialogs;
using dialog_test::Keys;
using dialog_test::Modules;
using dialog_test::Rig;

// The -9 values match no expected result, so a field the box never wrote shows up in the checks.
struct RunResult {
  int result = -9;
  uint8_t x = 0, y = 0, pos = 0, exitKey = 0;
  bool moved = false;
  int windowId = -9;
};

// The defaults put the box at column 20, row 5, with the first item highlighted and moving
// switched off.
struct RunArgs {
  uint8_t x = 20, y = 5, w = 20, pos = 1;
  bool allowMove = false, leftRightExits = false;
  std::string footer;
};

// Runs the box built by `fill` and leaves it open; the results land in `out`.
dialog_test::Body RunBox(std::function<void(dialogs::ChoiceBox&)> fill, RunArgs a, RunResult& out) {
  // `fill` and `a` are copied into the body, but `out` is a reference and has to live as long as
  // the program runs. Position and highlight go in through `out` as well, so after the run it
  // holds where the box ended up.
  return [fill, a, &out](Modules&, Dialogs& d) {
    fill(d.box);
    out.x = a.x;
    out.y = a.y;
    out.pos = a.pos;
    out.result = d.box.ChoiceRun(out.x, out.y, a.allowMove, out.moved, a.w, out.pos, a.leftRightExits, out.exitKey,
                                 out.windowId, a.footer);
  };
}

// Eins, Zwei (disabled), Drei, Zuletzt: Alt+Z passes the disabled Zwei over.
void FourItems(dialogs::ChoiceBox& box) {
  box.ChoiceAdd("@Eins", "Hilfe eins", true);
  box.ChoiceAdd("@Zwei", "Hilfe zwei", false);
  box.ChoiceAdd("@Drei", "", true);
  box.ChoiceAdd("@Zuletzt", "Hilfe vier", true);
}

// Results count items from 1, and 0 stands for Esc or a Left/Right exit. The capitals H, P and K
// act as arrows because their character codes 72, 80 and 75 are also the scan codes of Up, Down
// and Left. That is why "K" and Left both give exit key 75.
TEST(ChoiceBox, KeysSkipDisabledItemsAndOnlyEnabledItemsArePicked) {
  const struct {
    uint8_t pos;
    bool leftRightExits;
    std::vector<std::string> keys;
    int result;
    // `endPos` is the last highlight, which is reported even when nothing was picked: Esc on item
    // 3 gives result 0 and position 3.
    uint8_t endPos, exitKey;
  } cases[] = {
      {1, false, {"Down", "Enter"}, 3, 3, 0},
      {3, false, {"Up", "Enter"}, 1, 1, 0},
      {4, false, {"Down", "Enter"}, 1, 1, 0},
      {2, false, {"Enter"}, 3, 3, 0},  // a start on a disabled item goes forward
      {9, false, {"Enter"}, 1, 1, 0},  // out of range counts as 1
      {1, false, {"P", "Enter"}, 3, 3, 0},
      {3, false, {"H", "Enter"}, 1, 1, 0},
      {1, false, {"Alt+Z"}, 4, 4, 0},
      {1, false, {"Alt+D"}, 3, 3, 0},
      {3, false, {"Esc"}, 0, 3, 0},
      {1, true, {"Down", "Left"}, 0, 3, 75},
      {1, true, {"Right"}, 0, 1, 77},
      {1, true, {"K"}, 0, 1, 75},
      {1, false, {"Left", "Right", "Home", "x", "Alt+Q", "Enter"}, 1, 1, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    RunResult r;
    RunArgs a;
    a.pos = c.pos;
    a.leftRightExits = c.leftRightExits;
    dialog_test::Start(rig, false, RunBox(FourItems, a, r));
    Keys(rig, c.keys);
    // The last key of each case has to end the box; until the program exits, `r` does not hold the
    // final values.
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.keys.front();
    EXPECT_EQ(r.result, c.result) << int{c.pos} << " " << c.keys.front();
    EXPECT_EQ(r.pos, c.endPos) << int{c.pos} << " " << c.keys.front();
    EXPECT_EQ(r.exitKey, c.exitKey) << int{c.pos} << " " << c.keys.front();
    EXPECT_EQ(r.windowId, 1) << "the box stays open for the caller";
    EXPECT_FALSE(r.moved);
  }
}

TEST(ChoiceBox, TheHighlightedItemsHelpTextTakesTheHelpLine) {
  Rig rig;
  RunResult r;
  dialog_test::Start(rig, false, RunBox(FourItems, {}, r));
  // `find` counts from 0, and the ten characters are centred on 80 columns: (80 - 10) / 2 = 35.
  EXPECT_EQ(rig.h.RowText(25).find("Hilfe eins"), 35u);
  EXPECT_EQ(rig.h.Attribute(1, 25), 0x70);
  // The box's top frame is on row 5, so item 1 is on row 6 and item 2 on row 7. Hotkey and label
  // share background 2 and differ only in the foreground, 4 against 0.
  EXPECT_EQ(rig.h.Attribute(29, 6), 0x24) << "the highlighted item's hotkey";
  EXPECT_EQ(rig.h.Attribute(30, 6), 0x20) << "the highlighted item";
  EXPECT_EQ(rig.h.Attribute(29, 7), 0x78) << "the disabled one, its marker gone";
  EXPECT_EQ(Cells(rig, 7, 29, 32), "Zwei");
  // Down passes the disabled Zwei and stops on Drei, whose help text is empty.
  rig.h.Type("Down");
  EXPECT_EQ(rig.h.RowText(25).find("Hilfe eins"), 35u) << "an item without help leaves the line";
  rig.h.Type("Down");
  EXPECT_EQ(rig.h.RowText(25).find("Hilfe vier"), 35u);
  rig.h.Type("Enter");
}

// At x = 79 a box of width 20 would run past column 80. The two constants tell a box without items
// from one whose items are all disabled.
TEST(ChoiceBox, RefusedRunsOpenNothing) {
  const struct {
    std::function<void(dialogs::ChoiceBox&)> fill;
    uint8_t x;
    int result;
  } cases[] = {
      {[](dialogs::ChoiceBox&) {}, 20, dialogs::ChoiceBox::kEmpty},
      {[](dialogs::ChoiceBox& b) {
         b.ChoiceAdd("Aus", "", false);
         b.ChoiceAddSeparator();
         b.ChoiceAdd("Auch aus", "", false);
       },
       20, dialogs::ChoiceBox::kNoneEnabled},
      {FourItems, 79, 0},  // a corner the screen cannot hold: nothing drawn, like a cancel
  };
  for (const auto& c : cases) {
    Rig rig;
    RunResult r;
    RunArgs a;
    a.x = c.x;
    std::vector<uint8_t> before, after;
    int top = -1;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      // Both copies of the screen are taken inside the body, right around the run, so that drawing
      // at program start or end cannot affect the comparison.
      before = dialog_test::PageBytes(m.rt.Mem());
      RunBox(c.fill, a, r)(m, d);
      after = dialog_test::PageBytes(m.rt.Mem());
      top = d.windows.TopWindowId();
    });
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << int{c.x};
    EXPECT_EQ(r.result, c.result);
    // The 0 replaces the starting -9, so a refused run does write the window id.
    EXPECT_EQ(r.windowId, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(after, before);
  }
}

TEST(ChoiceBox, AZeroScanCodePicksNoItemWhoseHotkeyIsNoLetter) {
  for (const char* key : {"F1", "Ctrl+Break"}) {
    Rig rig;
    RunResult r;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      // The handler opens a window over the box and closes it again at once, so the box has to
      // carry on after another window has been on top of it.
      m.crt.SetHotkey(screen::key::kF1, [&] {
        d.windows.CloseWindow(d.windows.OpenWindow(10, 5, 40, 10, 15, 1, 15, 15, 1, "", true, true));
      });
      RunBox([](dialogs::ChoiceBox& b) {
        b.ChoiceAdd("@Übersicht"_cp437, "", true);
        b.ChoiceAdd("@Ändern"_cp437, "", true);
      }, {}, r)(m, d);
    });
    rig.h.Type(key);
    EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning) << key << " picked something";
    // Esc shows that the box is still taking keys, and the result 0 that neither umlaut item was
    // picked.
    rig.h.Type("Esc");
    EXPECT_EQ(r.result, 0) << key;
  }
}

// Kopf (disabled heading), a separator, Eins, Zwei (disabled), Drei: in a box at (20, 5)
// of width 20, rows 6 to 10; "Eins" stands in columns 29 to 32.
void WithHeading(dialogs::ChoiceBox& box) {
  box.ChoiceAdd("Kopf", "", false);
  box.ChoiceAddSeparator();
  box.ChoiceAdd("@Eins", "", true);
  box.ChoiceAdd("@Zwei", "", false);
  box.ChoiceAdd("@Drei", "", true);
}

TEST(ChoiceBox, ALeftClickPicksOnlyAnEnabledItemsLabelCellsAndRowOneCancels) {
  Rig rig(crt_test::Options(dialog_test::WithMouse()));
  RunResult r;
  dialog_test::Start(rig, true, RunBox(WithHeading, {}, r));
  // In order: the cells just left and right of "Eins", the disabled Zwei, the separator, the
  // disabled heading, and a cell outside the box.
  const struct {
    int column, row;
  } nothing[] = {{28, 8}, {33, 8}, {29, 9}, {30, 7}, {29, 6}, {10, 8}};
  for (const auto& c : nothing) {
    rig.h.Click(c.column, c.row);
    // The program needs machine time to notice a click; without it the check would pass before the
    // click was handled.
    rig.h.RunFor(pc::TickTime(2));
    EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning) << c.column << "," << c.row;
  }
  rig.h.Click(31, 10);
  rig.h.RunFor(pc::TickTime(4));
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  // The separator has no number: Kopf is 1, Eins 2, Zwei 3 and Drei 4.
  EXPECT_EQ(r.result, 4);

  // The first program has ended with its pick, so the cancelling click needs a machine of its own.
  Rig second(crt_test::Options(dialog_test::WithMouse()));
  RunResult cancelled;
  dialog_test::Start(second, true, RunBox(WithHeading, {}, cancelled));
  second.h.Click(5, 1);
  second.h.RunFor(pc::TickTime(2));
  ASSERT_EQ(second.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(cancelled.result, 0);
}

// Each move case presses more often than there is room, so the end position is the limit itself.
// From column 50, 20 presses would reach 70, but the box stops at 59; from row 5, 30 presses would
// reach 35, but it stops at 19. A footer makes the box two rows taller, so its top stops two rows
// higher, at 17.
TEST(ChoiceBox, RightShiftAndTheArrowsMoveTheBoxWithinItsLimits) {
  const struct {
    uint8_t x, y;
    std::string footer;
    std::string key;
    int times;
    uint8_t endX, endY;
    // `moved` is true once a move key was taken, even if the box could not leave its place. With
    // left Shift it stays false, and two Ups take the highlight from 1 round to 4 and then to 3.
    bool moved;
    int result;
  } cases[] = {
      {20, 2, "", "RightShift+Up", 1, 20, 2, true, 1},  // reopened in place
      {20, 5, "", "RightShift+Down", 30, 20, 19, true, 1},  // four items: the bottom on row 24
      {20, 5, "Fuß", "RightShift+Down", 30, 20, 17, true, 1},
      {3, 5, "", "RightShift+Left", 5, 1, 5, true, 1},
      {50, 5, "", "RightShift+Right", 20, 59, 5, true, 1},
      {20, 5, "", "Shift+Up", 2, 20, 5, false, 3},  // left Shift: the arrows only move the highlight
  };
  for (const auto& c : cases) {
    Rig rig;
    RunResult r;
    RunArgs a;
    a.x = c.x;
    a.y = c.y;
    a.allowMove = true;
    a.footer = c.footer;
    dialog_test::Start(rig, false, RunBox(FourItems, a, r));
    for (int i = 0; i < c.times; ++i) rig.h.Type(c.key);
    // The box stands where it was moved to: its top-left corner, and its bottom above the
    // help line.
    EXPECT_EQ(rig.h.Char(c.endX, c.endY), 0xDA) << c.key;
    rig.h.Type("Enter");
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(r.x, c.endX) << c.key;
    EXPECT_EQ(r.y, c.endY) << c.key;
    EXPECT_EQ(r.moved, c.moved) << c.key;
    EXPECT_EQ(r.result, c.result) << c.key;
  }
}

TEST(ChoiceBox, NothingMovesOnAFortyColumnScreen) {
  Rig rig;
  RunResult r;
  RunArgs a;
  a.x = 5;
  a.w = 10;
  a.allowMove = true;
  // The body calls `InitCRT` itself because the fixture's `Start` sets up the wide screen. Column
  // 5 and width 10 keep the box well inside 40 columns.
  rig.Start([&](Modules& m) {
    m.crt.InitCRT(3, 1, false);
    Dialogs d(m);
    RunBox(FourItems, a, r)(m, d);
    return 0;
  });
  Keys(rig, {"RightShift+Down", "RightShift+Right", "Enter"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 5);
  EXPECT_FALSE(r.moved);
}

TEST(ChoiceBox, DraggingTheTopFrameRowMovesTheBoxWithThePointer) {
  Rig rig(crt_test::Options(dialog_test::WithMouse()));
  RunResult r;
  RunArgs a;
  a.allowMove = true;
  dialog_test::Start(rig, true, RunBox(FourItems, a, r));
  // The pointer takes hold five cells right of the corner at (20, 5). Going to (35, 8) is ten
  // columns and three rows, which brings the corner to (30, 8).
  rig.h.MoveMouse(25, 5);
  rig.h.MouseDown();
  // The press must be seen at the old place before the pointer moves, or there is no drag to
  // follow.
  rig.h.RunFor(pc::TickTime(2));
  rig.h.MoveMouse(35, 8);
  rig.h.RunFor(pc::TickTime(3));
  rig.h.MouseUp();
  rig.h.RunFor(pc::TickTime(3));
  EXPECT_EQ(rig.h.Char(30, 8), 0xDA) << "the corner followed the pointer";
  // 0xB0 is the pattern `Start` fills the screen with, so the cells under the box were put back.
  EXPECT_EQ(rig.h.Char(20, 5), 0xB0) << "the old place is free again";
  rig.h.Type("Enter");
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(r.x, 30);
  EXPECT_EQ(r.y, 8);
  EXPECT_TRUE(r.moved);
}

TEST(ChoiceBox, APullDownInTheDoubleFrameSet) {
  Rig rig;
  RunResult r;
  RunArgs a;
  a.x = 10;
  a.y = 2;
  a.w = 24;
  // Programme is item 1 and the separator is not counted, so 2 is Textverarbeitung, the first
  // enabled item.
  a.pos = 2;
  a.footer = "Auswahl mit Enter";
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    // The frame set belongs to the window stack and has to be chosen before the box opens its
    // window.
    d.windows.SetFrameChars(screen::kDoubleFrame);
    RunBox([](dialogs::ChoiceBox& b) {
      b.ChoiceAdd("Programme", "", false);
      b.ChoiceAddSeparator();
      b.ChoiceAdd("@Textverarbeitung", "Das Schreibprogramm", true);
      b.ChoiceAdd("@Datenbank", "", false);
      b.ChoiceAdd("@Übersicht"_cp437, "", true);
    }, a, r)(m, d);
  });
  EXPECT_TRUE(rig.h.ExpectGolden("choice_box_pulldown"));
  rig.h.Type("Esc");
}

}  // namespace
