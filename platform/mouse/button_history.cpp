/*
 * Compares each button mask with the last one and files the differences twice, in per-button
 * tallies and in a bounded queue; reading one leaves the other untouched.
 */
#include "platform/mouse/button_history.h"

#include "platform/mouse/mouse_driver.h"

namespace mouse {

void ButtonHistory::Record(uint16_t buttons, int x, int y) {
  buttons &= button::kAll;
  // Held 1 and now 3 gives 2: only the right button's press is tallied.
  const uint16_t changed = buttons ^ held_;
  if (changed == 0) return;
  for (int n = 0; n < kButtons; ++n) {
    const uint16_t bit = static_cast<uint16_t>(1u << n);
    if ((changed & bit) == 0) continue;
    ButtonTally& t = (buttons & bit) != 0 ? presses_[n] : releases_[n];
    t = {static_cast<uint16_t>(t.count + 1), x, y};
  }
  held_ = buttons;
  if (unseen_.size() == kCapacity) unseen_.pop_front();
  unseen_.push_back({buttons, x, y});
}

std::optional<ButtonSample> ButtonHistory::TakeNext() {
  if (unseen_.empty()) return std::nullopt;
  const ButtonSample next = unseen_.front();
  unseen_.pop_front();
  return next;
}

ButtonTally ButtonHistory::Take(Tallies& tallies, int button) {
  if (button < 0 || button >= kButtons) return {};
  const ButtonTally t = tallies[static_cast<size_t>(button)];
  // The position stays, so a later call with no new press still reports the last place.
  tallies[static_cast<size_t>(button)].count = 0;
  return t;
}

void ButtonHistory::Clear() {
  unseen_.clear();
  presses_ = {};
  releases_ = {};
}

}  // namespace mouse
