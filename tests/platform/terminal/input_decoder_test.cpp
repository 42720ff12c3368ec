/*
 * Feeds raw terminal bytes to the input decoder and compares the resulting key and mouse events
 * with a short text form. Describe turns events into that text, and Decode runs one byte string
 * through a fresh decoder including the timeout, which is enough for the table tests. The tests
 * about split input call Feed and Idle themselves, because there the state kept between calls
 * matters. Time is passed in as an argument, so no test has to sleep.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Events as text: each key as its bytes, "|" and the held modifier breaks; mouse as
// "mouse col,row=buttons"; "host" for the host key.
std::string Describe(const std::vector<pc::InputEvent>& events) {
  std::string out;
  for (const pc::InputEvent& e : events) {
    if (!out.empty()) out += " / ";
    if (const auto* k = std::get_if<pc::KeyInput>(&e)) {
      // Two hex digits and the terminating NUL need three of the four chars.
      char hex[4];
      for (size_t i = 0; i < k->bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", k->bytes[i]);
        out += (i ? " " : "") + std::string(hex);
      }
      // These are breaks of held modifiers, kept apart from the key's own bytes: "A" gives "2A 1E
      // 9E | AA", with the Shift break after the bar.
      if (!k->releaseWhenTaken.empty()) {
        out += " |";
        for (uint8_t b : k->releaseWhenTaken) {
          std::snprintf(hex, sizeof hex, "%02X", b);
          out += " " + std::string(hex);
        }
      }
    } else if (const auto* m = std::get_if<pc::MouseInput>(&e)) {
      out += "mouse " + std::to_string(m->column) + "," + std::to_string(m->row) + "=" +
             std::to_string(m->buttons);
    } else {
      out += "host";
    }
  }
  return out;
}

// Idle runs 100 ms after Feed, so bytes that are still ambiguous get settled too. A lone ESC
// yields nothing from Feed, as more may follow, and becomes "01 81" only through Idle.
std::string Decode(const std::string& bytes) {
  terminal::InputDecoder d;
  const auto t = Clock::now();
  auto events = d.Feed(bytes, t);
  const auto late = d.Idle(t + 100ms);
  events.insert(events.end(), late.begin(), late.end());
  return Describe(events);
}

struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

TEST(InputDecoder, TerminalSequencesBecomePcScanCodes) {
  // A break code is the make code plus 80h (1E, 9E), and an E0 prefix is repeated before it.
  // Modifiers are released in reverse order, as in "1D 38 19 99 | B8 9D". The umlaut is typed as
  // Alt with keypad 1, 3, 2, its code page 437 number, and the Alt break belongs to the key's
  // bytes because it completes the character. A modifier parameter is 1 plus Shift 1, Alt 2, Ctrl
  // 4, so 5 means Ctrl. Literals such as "\x1b" "e" are split because the hex escape would
  // otherwise swallow the e.
  const Case cases[] = {
      {"letter", "a", "1E 9E"},
      {"capital", "A", "2A 1E 9E | AA"},
      {"umlaut as Alt+keypad", "ä", "38 4F CF 51 D1 50 D0 B8"},
      {"enter", "\r", "1C 9C"},
      {"ctrl+j is ctrl+enter", "\n", "1D 1C 9C | 9D"},
      {"tab", "\t", "0F 8F"},
      {"backspace del", "\x7f", "0E 8E"},
      {"ctrl+y", "\x19", "1D 15 95 | 9D"},
      {"ctrl+backslash is ctrl+break", "\x1c", "1D E0 46 E0 C6 | 9D"},
      {"host key", "\x1d", "host"},
      {"lone esc after the timeout", "\x1b", "01 81"},
      {"alt+e", "\x1b" "e", "38 12 92 | B8"},
      {"alt+E", "\x1b" "E", "38 2A 12 92 | AA B8"},
      {"up csi", "\x1b[A", "E0 48 E0 C8"},
      {"up ss3", "\x1bOA", "E0 48 E0 C8"},
      {"shift+up holds right shift", "\x1b[1;2A", "36 E0 48 E0 C8 | B6"},
      {"ctrl+left", "\x1b[1;5D", "1D E0 4B E0 CB | 9D"},
      {"home csi 1~ (tmux)", "\x1b[1~", "E0 47 E0 C7"},
      {"home csi 7~ (rxvt)", "\x1b[7~", "E0 47 E0 C7"},
      {"end csi F", "\x1b[F", "E0 4F E0 CF"},
      {"end ss3 F", "\x1bOF", "E0 4F E0 CF"},
      {"ins", "\x1b[2~", "E0 52 E0 D2"},
      {"shift+del", "\x1b[3;2~", "2A E0 53 E0 D3 | AA"},
      {"ctrl+ins rxvt", "\x1b[2^", "1D E0 52 E0 D2 | 9D"},
      {"pgdn", "\x1b[6~", "E0 51 E0 D1"},
      {"f1 ss3", "\x1bOP", "3B BB"},
      {"f1 linux console", "\x1b[[A", "3B BB"},
      {"f1 vt220", "\x1b[11~", "3B BB"},
      {"f5", "\x1b[15~", "3F BF"},
      {"f10", "\x1b[21~", "44 C4"},
      {"f12", "\x1b[24~", "58 D8"},
      {"shift+f3", "\x1b[1;2R", "2A 3D BD | AA"},
      {"shift+tab", "\x1b[Z", "2A 0F 8F | AA"},
      {"alt+up", "\x1b\x1b[A", "38 E0 48 E0 C8 | B8"},
      {"ctrl+enter kitty", "\x1b[13;5u", "1D 1C 9C | 9D"},
      {"ctrl+enter modifyOtherKeys", "\x1b[27;5;13~", "1D 1C 9C | 9D"},
      {"ctrl+alt+p", "\x1b\x10", "1D 38 19 99 | B8 9D"},
      {"two keys in one read", "ab", "1E 9E / 30 B0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

TEST(InputDecoder, ASequenceSplitOverTwoReadsIsOneKey) {
  terminal::InputDecoder d;
  const auto t = Clock::now();
  EXPECT_EQ(Describe(d.Feed("\x1b[1;", t)), "");
  // While a sequence is unfinished the decoder names a time by which it wants to be asked again;
  // once the key is complete there is none.
  EXPECT_TRUE(d.Deadline().has_value());
  EXPECT_EQ(Describe(d.Feed("2A", t + 1ms)), "36 E0 48 E0 C8 | B6");
  EXPECT_FALSE(d.Deadline().has_value());
  EXPECT_EQ(Describe(d.Feed("\x1b", t + 2ms)), "");
  EXPECT_EQ(Describe(d.Idle(t + 5ms)), "") << "still within the Esc timeout";
  EXPECT_EQ(Describe(d.Feed("x", t + 6ms)), "38 2D AD | B8") << "ESC then x is Alt+X";
}

TEST(InputDecoder, SgrMouseReportsBecomeButtonStates) {
  // In an SGR report the final M is a press and m a release. Button number 2 is the right button
  // and becomes mask 2; 32 is added for motion, so 35 is motion with no button and 32 a drag with
  // the left one. 64 and 65 are the wheel and give no event.
  const Case cases[] = {
      {"press and release in one read", "\x1b[<0;10;5M\x1b[<0;10;5m",
       "mouse 10,5=1 / mouse 10,5=0"},
      {"right button", "\x1b[<2;1;1M", "mouse 1,1=2"},
      {"motion alone is no button", "\x1b[<35;20;7M", "mouse 20,7=0"},
      {"drag keeps the button", "\x1b[<0;3;3M\x1b[<32;4;3M", "mouse 3,3=1 / mouse 4,3=1"},
      {"wheel is no click", "\x1b[<64;3;3M\x1b[<65;3;3M", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

TEST(InputDecoder, WhatTheTerminalSendsUnaskedTypesNothing) {
  // The whole run of digits and its final A must be swallowed; otherwise digits would be typed or
  // the A taken for cursor up.
  const std::string longNumber = "\x1b[" + std::string(5000, '9') + "A";
  // Most cases append an "a" to show that the decoder is back in step right after the swallowed
  // bytes. A control code or a new ESC abandons the sequence and still counts itself, and
  // out-of-range mouse cells are clamped: 99999999999 becomes 255 and 0 becomes 1.
  const Case cases[] = {
      {"osc ended by bel", "\x1b]0;title\x07" "a", "1E 9E"},
      {"osc ended by st", "\x1b]11;rgb:0000/0000/0000\x1b\\" "a", "1E 9E"},
      {"dcs", "\x1bP1$r0m\x1b\\" "a", "1E 9E"},
      {"apc", "\x1b_Gi=1;OK\x1b\\" "a", "1E 9E"},
      {"an esc inside a string ends it", "\x1b]0;x\x1b[A", "E0 48 E0 C8"},
      {"unfinished osc at the timeout", "\x1b]0;never ended", ""},
      {"device attributes reply", "\x1b[?62;22c" "a", "1E 9E"},
      {"mode report", "\x1b[?2026;2$y" "a", "1E 9E"},
      {"cursor position report", "\x1b[12;40R" "a", "1E 9E"},
      {"impossible modifier", "\x1b[1;99A" "a", "1E 9E"},
      {"old-style mouse report", "\x1b[M !!" "a", "1E 9E"},
      {"decimal mouse report", "\x1b[32;10;5M" "a", "1E 9E"},
      {"unfinished sgr mouse at the timeout", "\x1b[<0;10", ""},
      {"over-long parameters", longNumber + "a", "1E 9E"},
      {"control inside a sequence", "\x1b[1;\r", "1C 9C"},
      {"alt+] alone is a key", "\x1b]", "38 1B 9B | B8"},
      {"alt+[ alone is a key", "\x1b[", "38 1A 9A | B8"},
      {"huge mouse cell", "\x1b[<0;99999999999;0M", "mouse 255,1=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

TEST(InputDecoder, AStringSplitOverManyReadsKeepsNothing) {
  terminal::InputDecoder d;
  const auto t = Clock::now();
  EXPECT_EQ(Describe(d.Feed("\x1b]", t)), "");
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(Describe(d.Feed("0123456789", t + 1ms)), "");
  // The 10000 bytes of the string were dropped as they came, so an endless string cannot grow the
  // buffer.
  EXPECT_EQ(d.PendingBytes(), 0u);
  EXPECT_EQ(Describe(d.Feed("\x1b", t + 2ms)), "");
  // The backslash completes the terminator begun by the ESC of the previous read, so x is a plain
  // key and not Alt+X.
  EXPECT_EQ(Describe(d.Feed("\\x", t + 3ms)), "2D AD");
  EXPECT_FALSE(d.Deadline().has_value());
}

}  // namespace
