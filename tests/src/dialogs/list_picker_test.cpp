// The list picker: box sizes and arrows, the scrolling and the wrapping selection, the
// shortening of long items, the mouse, the refusals, and its picture.

#include "src/dialogs/list_picker.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using dialog_test::Cells;
using dialog_test::Dialogs;
using dialog_test::Keys;
using dialog_test::Modules;
using dialog_test::Rig;

// The number is padded on the right to three places, so names up to 999 are all 11 characters
// long: item 7 is "Eintrag 7" and two blanks. The tests compare cells and results against this
// padded form.
std::string ItemName(int i) {
  char text[24];
  std::snprintf(text, sizeof text, "Eintrag %-3d", i);
  return text;
}

// The defaults give a scrolling list, as 30 items do not fit in 10 rows. The box runs from column
// 20 to 20 + 36 = 56 and from row 3 to row 14, ten item rows between two frame rows.
struct Pick {
  int items = 30;
  int x = 20, y = 3, width = 36, height = 10;
  std::string longItem;  // replaces every item when set
};

// Builds the program body for Start. The settings are copied into it, but result and after belong
// to the caller and must outlive the program. PickFromList returns once the user has picked or
// cancelled, so after is filled from the list as the picker left it.
dialog_test::Body RunPick(Pick p, std::string& result, std::vector<std::string>* after = nullptr) {
  return [p, &result, after](Modules&, Dialogs& d) {
    for (int i = 1; i <= p.items; ++i) d.list.AddListItem(p.longItem.empty() ? ItemName(i) : p.longItem);
    d.list.PickFromList(result, p.x, p.y, p.width, p.height, " Liste ", true);
    if (after != nullptr) {
      // ItemText counts from 1, so item i lands at index i - 1 of the vector.
      for (int i = 1; i <= p.items; ++i) after->push_back(d.list.ItemText(i));
    }
  };
}

// The items shown in the box's rows, by their numbers.
std::vector<int> ShownItems(Rig& rig, int firstRow, int lastRow) {
  std::vector<int> shown;
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::string text = rig.h.RowCp437(row);
    const size_t at = text.find("Eintrag ");
    // The 8 skips "Eintrag ", and atoi stops at the padding or the frame behind the digits. A row
    // without an item adds nothing, so the result can be shorter than the range of rows.
    if (at != std::string::npos) shown.push_back(std::atoi(text.c_str() + at + 8));
  }
  return shown;
}

TEST(ListPicker, TheBoxIsAsHighAsTheListOrScrollsWithArrowMarks) {
  // The item rows are the smaller of items and height, and h is one more than that. The bottom is
  // 3 + h and the right edge is 20 + 36, less one column when h is below 5. Three items give h = 4
  // and the corner 55, 7; eleven items in ten rows give h = 11 and the corner 56, 14.
  const struct {
    int items, height;
    int right, bottom;  // the box's corner
    bool arrows;
    int first, last;  // items shown
  } cases[] = {
      {3, 10, 55, 7, false, 1, 3},     // h = 4: one column narrower
      {4, 10, 56, 8, true, 1, 4},      // h = 5: arrows on inner rows 2 and 3
      {10, 10, 56, 14, true, 1, 10},
      {11, 10, 56, 14, true, 1, 10},   // scrolling: the same box, ten rows
      {30, 3, 55, 7, false, 1, 3},     // scrolling with h = 4
  };
  for (const auto& c : cases) {
    Rig rig;
    std::string result;
    Pick p;
    p.items = c.items;
    p.height = c.height;
    dialog_test::Start(rig, false, RunPick(p, result));
    // 0xDA and 0xD9 are the upper left and lower right corners of the CP437 single frame, so these
    // two cells fix the size of the box.
    EXPECT_EQ(rig.h.Char(20, 3), 0xDA) << c.items;
    EXPECT_EQ(rig.h.Char(c.right, c.bottom), 0xD9) << c.items;
    const int arrowColumn = c.right - 1;
    // Characters 24 and 25 are the up and down arrows of CP437. They stand just inside the right
    // frame, on the second inner row and the last but one. In a box of three rows both are row 5,
    // which must then show neither.
    EXPECT_EQ(rig.h.Char(arrowColumn, 5) == 24, c.arrows) << c.items;
    EXPECT_EQ(rig.h.Char(arrowColumn, c.bottom - 2) == 25, c.arrows) << c.items;
    std::vector<int> expected;
    for (int i = c.first; i <= c.last; ++i) expected.push_back(i);
    EXPECT_EQ(ShownItems(rig, 4, c.bottom - 1), expected) << c.items;
    EXPECT_EQ(Cells(rig, 4, 21, 34), "  " + ItemName(1) + " ") << "blank, item, blank from inner column 2";
    // Column 23 is the first letter of the item: the frame is at 20 and two blanks follow. Row 4
    // holds the selected item, row 5 an ordinary one.
    EXPECT_EQ(rig.h.Attribute(23, 4), 0x70) << "the highlight";
    EXPECT_EQ(rig.h.Attribute(23, 5), 0x4E);
    rig.h.Type("Enter");
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(result, ItemName(1));
  }
}

// In a scrolling list PgUp and PgDn move by five and stop at the ends, and the view shifts just
// far enough to keep the selection visible. Four PgDn go from 1 to 21, which becomes the lowest of
// ten rows, so the top is 21 - 9 = 12. A PgUp then selects 16, still in view, and the top stays
// 12.
TEST(ListPicker, KeysMoveTheHighlightScrollingOrWrapping) {
  const struct {
    int items;
    std::vector<std::string> keys;
    int picked;  // 0 for an empty result
    int top;     // the first item shown afterwards
  } cases[] = {
      {4, {"Down", "Down", "Down", "Down"}, 1, 1},  // not scrolling: wraps
      {4, {"Up"}, 4, 1},
      {4, {"PgDn"}, 1, 1},                          // PgUp and PgDn do nothing
      {4, {"Down", "PgUp"}, 2, 1},
      {30, {"PgDn"}, 6, 1},
      {30, {"PgDn", "PgDn", "PgDn", "PgDn"}, 21, 12},
      {30, {"PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "Down"}, 30, 21},  // stays on the last
      {30, {"Up", "PgUp"}, 1, 1},
      {30, {"PgDn", "PgDn", "PgDn", "PgDn", "PgUp"}, 16, 12},
      {30, {"PgDn", "PgDn", "PgDn", "PgUp", "PgUp", "PgUp"}, 1, 1},
      {30, {"Down", "x", "Tab", "Home"}, 2, 1},
      {30, {"Down", "Esc"}, 0, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    // A text that is no item, so that the empty result after Esc shows the picker cleared it.
    std::string result = "alt";
    std::vector<std::string> after;
    Pick p;
    p.items = c.items;
    dialog_test::Start(rig, false, RunPick(p, result, &after));
    Keys(rig, c.keys);
    // Esc has already ended the program by this point, so the top row is looked at and Enter typed
    // just for the cases where the box is still open.
    if (rig.h.Outcome().end == pc::RunEnd::kRunning) {
      EXPECT_EQ(ShownItems(rig, 4, 4).front(), c.top) << c.items << " " << c.keys.back();
      rig.h.Type("Enter");
    }
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(result, c.picked == 0 ? "" : ItemName(c.picked)) << c.items << " " << c.keys.back();
    EXPECT_EQ(after.at(static_cast<size_t>(c.items) - 1), ItemName(c.items)) << "the list stays";
  }
}

TEST(ListPicker, ItemsLongerThanTheirRowAreShortenedInTheListAndReturnedSo) {
  const std::string sixty(60, 'x');
  // The different last letter tells a complete item from one that lost its end.
  const std::string fortyFive = std::string(44, 'y') + "z";
  const struct {
    int items, width, height;
    std::string item;
    size_t length;
  } cases[] = {
      {1, 36, 10, sixty, 30},      // not scrolling, h < 5: width - 6 after the narrower box
      {12, 36, 10, sixty, 30},     // scrolling
      {6, 53, 10, fortyFive, 45},  // not scrolling: the whole item comes back, not 40
      {6, 53, 3, fortyFive, 45},   // scrolling
  };
  for (const auto& c : cases) {
    Rig rig;
    std::string result;
    std::vector<std::string> after;
    Pick p;
    p.items = c.items;
    p.width = c.width;
    p.height = c.height;
    p.longItem = c.item;
    p.x = 10;
    dialog_test::Start(rig, false, RunPick(p, result, &after));
    // The box starts at column 10, so the item starts at 13. The range takes in one cell more than
    // the item, and that cell must be blank: for length 30 it covers columns 13 to 43.
    EXPECT_EQ(Cells(rig, 4, 13, 12 + static_cast<int>(c.length) + 1), c.item.substr(0, c.length) + " ");
    rig.h.Type("Enter");
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(result, c.item.substr(0, c.length)) << c.items << " " << c.width;
    // The shortening is written back to the list, so ItemText gives the cut text after the box has
    // closed.
    EXPECT_EQ(after.front(), c.item.substr(0, c.length));
  }
}

TEST(ListPicker, RefusedListsDrawNothingAndGiveAnEmptyResult) {
  const struct {
    int items, x, width, height;
  } cases[] = {{0, 20, 36, 10}, {5, 20, 7, 10}, {5, 20, 36, 0}, {5, 50, 36, 10}};
  for (const auto& c : cases) {
    Rig rig;
    std::string result = "alt";
    std::vector<uint8_t> before, after;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      for (int i = 1; i <= c.items; ++i) d.list.AddListItem(ItemName(i));
      // The two copies of the page enclose just the call, so the items added before it cannot blur
      // the comparison. No key is typed in this test: a box that did open would wait, and the
      // check for kExited would fail.
      before = dialog_test::PageBytes(m.rt.Mem());
      d.list.PickFromList(result, c.x, 3, c.width, c.height, " Liste ", true);
      after = dialog_test::PageBytes(m.rt.Mem());
    });
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.items << " " << c.width << " " << c.height;
    EXPECT_EQ(result, "");
    EXPECT_EQ(after, before);
  }
}

TEST(ListPicker, AClickPicksItsRowAndAHeldArrowStepsEveryHundredMilliseconds) {
  Rig rig(crt_test::Options(dialog_test::WithMouse()));
  std::string result;
  bool doubleClickOn = false;
  dialog_test::Start(rig, true, [&](Modules& m, Dialogs& d) {
    // The body is built and called on the spot, so the next line runs after the picker has closed
    // and sees the double click setting it leaves behind.
    RunPick(Pick{}, result)(m, d);
    doubleClickOn = m.crt.Mouse().doubleClickEnabled != 0;
  });
  // Column 55 is one left of the frame at 56, and the arrows are on rows 5 and 12. A scrolling
  // list stops at its first item, so the click must not wrap to item 30.
  rig.h.Click(55, 5);  // the up arrow at item 1: nothing visible happens
  rig.h.RunFor(pc::TickTime(4));
  EXPECT_EQ(ShownItems(rig, 4, 13), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(rig.h.Attribute(23, 4), 0x70) << "item 1 stays highlighted";
  rig.h.MoveMouse(55, 12);  // the down arrow
  rig.h.MouseDown();
  // At one step per 100 ms the selection goes from item 1 to about 11, which scrolls the view by
  // one row. Nine steps would leave item 10 at the bottom, eleven would bring item 12 there, hence
  // the bounds below.
  rig.h.RunFor(std::chrono::milliseconds(1000));
  rig.h.MouseUp();
  rig.h.RunFor(pc::TickTime(3));
  const std::vector<int> shown = ShownItems(rig, 4, 13);
  ASSERT_FALSE(shown.empty());
  EXPECT_GE(shown.back(), 10);
  EXPECT_LE(shown.back(), 12) << "about ten steps in a second";
  rig.h.Click(30, 6);  // the third row
  rig.h.RunFor(pc::TickTime(8));
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  // The amount scrolled may differ by a step, so the expected item is worked out from the rows
  // seen before the click: row 6 is two below the first.
  EXPECT_EQ(result, ItemName(shown.front() + 2));
  EXPECT_TRUE(doubleClickOn) << "the double click is on again";
}

TEST(ListPicker, ABoxOpensOnlyOnceTheButtonsAreUp) {
  Rig rig(crt_test::Options(dialog_test::WithMouse()));
  std::string result;
  dialog_test::Start(rig, true, [&](Modules& m, Dialogs& d) {
    // The key read holds the picker back until the test has pressed the button, so PickFromList
    // begins with the button already down.
    m.crt.ReadKey();
    RunPick(Pick{}, result)(m, d);
  });
  // This place is outside the box, which ends at column 56 and row 14, so the release cannot count
  // as a click on an item.
  rig.h.MoveMouse(70, 22);
  rig.h.MouseDown();
  rig.h.RunFor(pc::TickTime(2));
  rig.h.Type("a");
  rig.h.RunFor(pc::TickTime(4));
  EXPECT_NE(rig.h.Char(20, 3), 0xDA) << "still held: no box yet";
  rig.h.MouseUp();
  rig.h.RunFor(pc::TickTime(4));
  EXPECT_EQ(rig.h.Char(20, 3), 0xDA);
  rig.h.Type("Enter");
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(result, ItemName(1));
}

TEST(ListPicker, TheArrowsOfAListThatDoesNotScrollWrapAndARightClickCancels) {
  for (const bool right : {false, true}) {
    Rig rig(crt_test::Options(dialog_test::WithMouse()));
    std::string result = "alt";
    Pick p;
    p.items = 6;
    dialog_test::Start(rig, true, RunPick(p, result));
    if (right) {
      // Row 5 holds item 2, so an empty result shows that the right button cancels instead of
      // picking the row under the pointer.
      rig.h.Click(30, 5, harness::MouseButton::kRight);
    } else {
      rig.h.Click(55, 5);  // up from item 1 goes to the last
      // The picker needs these ticks to handle the click before Enter arrives; otherwise Enter
      // could take item 1.
      rig.h.RunFor(pc::TickTime(4));
      rig.h.Type("Enter");
    }
    rig.h.RunFor(pc::TickTime(4));
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(result, right ? "" : ItemName(6));
  }
}

TEST(ListPicker, AScrollingListWithTitleArrowsAndShadow) {
  Rig rig;
  std::string result;
  dialog_test::Start(rig, false, RunPick(Pick{}, result));
  // The selection goes 1, 6, 11, 12, so the picture has items 3 to 12 with the highlight on the
  // bottom row.
  Keys(rig, {"PgDn", "PgDn", "Down"});
  EXPECT_TRUE(rig.h.ExpectGolden("list_picker_scrolling"));
  rig.h.Type("Esc");
}

}  // namespace
