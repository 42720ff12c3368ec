/*
 * Checks the record of mouse button changes that a program collects later. Record feeds two
 * results: a bounded queue of changes, emptied by TakeNext, and press counts per button, fetched
 * with TakePresses.
 */
#include "platform/mouse/button_history.h"

#include <gtest/gtest.h>

#include "platform/mouse/mouse_driver.h"

namespace {

using mouse::ButtonHistory;

TEST(ButtonHistory, OnlyChangesAreKeptInOrder) {
  ButtonHistory h;
  // No button is held at the start, so this is no change; only the calls at x = 2 and x = 4 are
  // kept.
  h.Record(0, 1, 1);
  h.Record(1, 2, 2);
  h.Record(1, 3, 3);
  h.Record(0, 4, 4);
  auto first = h.TakeNext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->buttons, 1);
  EXPECT_EQ(first->x, 2);
  auto second = h.TakeNext();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->buttons, 0);
  EXPECT_EQ(second->x, 4);
  EXPECT_FALSE(h.TakeNext());
}

TEST(ButtonHistory, WhenTheProgramFallsBehindTheOldestChangesGo) {
  ButtonHistory h;
  const int changes = static_cast<int>(ButtonHistory::kCapacity) + 3;
  // The state alternates, so each call is a change; three too many push out x = 1 to 3.
  for (int i = 1; i <= changes; ++i) h.Record(static_cast<uint16_t>(i % 2), i, 0);
  for (int i = 4; i <= changes; ++i) {
    const auto next = h.TakeNext();
    ASSERT_TRUE(next) << i;
    EXPECT_EQ(next->x, i);
    EXPECT_EQ(next->buttons, i % 2);
  }
  EXPECT_FALSE(h.TakeNext());
  // Odd calls are the presses, hence the rounding up.
  EXPECT_EQ(h.TakePresses(0).count, (changes + 1) / 2) << "the tallies lose nothing";
}

TEST(ButtonHistory, ClearForgetsChangesAndTalliesButNotTheHeldButtons) {
  ButtonHistory h;
  h.Record(mouse::button::kRight | 0x80, 5, 6);
  EXPECT_EQ(h.Held(), mouse::button::kRight) << "bits beyond the buttons are dropped";
  h.Clear();
  EXPECT_FALSE(h.TakeNext());
  EXPECT_EQ(h.TakePresses(1).count, 0);
  EXPECT_EQ(h.Held(), mouse::button::kRight);
  h.Record(mouse::button::kRight, 7, 7);
  EXPECT_FALSE(h.TakeNext()) << "still held is no change";
}

}  // namespace
