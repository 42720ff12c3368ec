#pragma once
// Terminal input bytes to PC key and mouse events. Keys arrive in several dialects (xterm,
// rxvt, the Linux console, tmux); each becomes the scan codes a PC keyboard would send,
// with the modifiers held until the program has taken the key.
//
// Substitutes for what a terminal cannot send or keeps for itself:
//   Ctrl+J (line feed)      Ctrl+Enter, where the terminal cannot tell it apart
//   Ctrl+\                  Ctrl+Break
//   Ctrl+]                  the host key: leave the session
// A lone Esc is told from the start of a sequence by a short timeout.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"

namespace terminal {

constexpr uint8_t kHostKeyByte = 0x1D;  // Ctrl+]

class InputDecoder {
 public:
  explicit InputDecoder(std::chrono::milliseconds escapeTimeout = std::chrono::milliseconds(20))
      : escapeTimeout_(escapeTimeout) {}

  // Bytes read at host time `now`. A sequence may be split over several reads.
  std::vector<pc::InputEvent> Feed(std::string_view bytes, std::chrono::steady_clock::time_point now);
  // Called when no bytes came: a pending lone Esc becomes a key once the timeout passed.
  std::vector<pc::InputEvent> Idle(std::chrono::steady_clock::time_point now);
  // When Idle must be called at the latest (a pending Esc), if anything is pending.
  std::optional<std::chrono::steady_clock::time_point> Deadline() const;

 private:
  enum class Parse { kDone, kNeedMore, kInvalid };
  Parse TakeOne(std::vector<pc::InputEvent>& out, bool final);
  Parse TakeEscape(std::vector<pc::InputEvent>& out, bool final);
  Parse TakeCsi(std::vector<pc::InputEvent>& out, size_t start, bool alt);
  Parse TakeSs3(std::vector<pc::InputEvent>& out, bool alt);
  Parse TakeUtf8(std::vector<pc::InputEvent>& out, bool alt);
  void Mouse(std::vector<pc::InputEvent>& out, int button, int column, int row, bool release);

  std::chrono::milliseconds escapeTimeout_;
  std::string pending_;
  std::chrono::steady_clock::time_point pendingSince_{};
  uint16_t mouseButtons_ = 0;
};

}  // namespace terminal
