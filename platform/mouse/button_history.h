#pragma once
// The button changes a program has not sampled yet, and the press and release tallies of
// functions 5 and 6. Programs read the buttons about once a tick; a click shorter than that
// must still show as pressed at one read and released at the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace mouse {

// The buttons held after a change, and where the pointer was then.
struct ButtonSample {
  uint16_t buttons = 0;
  int x = 0;
  int y = 0;
};

// Presses (or releases) of one button since the program last asked, and where the last one was.
struct ButtonTally {
  uint16_t count = 0;
  int x = 0;
  int y = 0;
};

class ButtonHistory {
 public:
  static constexpr size_t kCapacity = 16;
  static constexpr int kButtons = 3;

  // The buttons now held with the pointer at x, y; only changes are kept. When the program
  // falls behind by more than kCapacity changes the oldest are dropped.
  void Record(uint16_t buttons, int x, int y);
  // The oldest change the program has not seen, if any.
  std::optional<ButtonSample> TakeNext();
  // Out-of-range buttons have nothing to tell.
  ButtonTally TakePresses(int button) { return Take(presses_, button); }
  ButtonTally TakeReleases(int button) { return Take(releases_, button); }
  uint16_t Held() const { return held_; }
  // Forgets unseen changes and tallies; the buttons held stay held.
  void Clear();

 private:
  using Tallies = std::array<ButtonTally, kButtons>;
  static ButtonTally Take(Tallies& tallies, int button);

  uint16_t held_ = 0;
  std::deque<ButtonSample> unseen_;
  Tallies presses_{};
  Tallies releases_{};
};

}  // namespace mouse
