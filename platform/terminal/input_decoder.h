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
//
// What the terminal sends unasked is swallowed whole and never typed: control strings (OSC,
// DCS, APC, PM, SOS) up to their end, sequences with over-long or impossible parameters,
// old-style mouse reports, and whatever part of a sequence is still there at the timeout.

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

// Mouse reports name cells from 1 up to this; larger numbers are taken as this (the mouse
// driver clamps to its screen).
constexpr int kMaxMouseCell = 255;
// A control sequence whose parameters run longer than this is no key: it is dropped up to
// its end without being kept.
constexpr size_t kMaxSequenceLength = 32;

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
  // Bytes kept for the rest of a sequence; never more than a sequence may hold.
  size_t PendingBytes() const { return pending_.size(); }

 private:
  enum class Parse { kDone, kNeedMore };
  // What is being dropped across reads.
  enum class Swallow { kNone, kString, kSequence, kOldMouse };
  void TakeSwallowed();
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
  Swallow swallow_ = Swallow::kNone;
  int oldMouseBytes_ = 0;  // still to come of an old-style mouse report
};

}  // namespace terminal
