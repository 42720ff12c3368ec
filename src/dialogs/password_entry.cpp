/*
 * Asks once for a password in a small framed box and reports whether it matched. AskPassword opens
 * the box, then reads keys one at a time, turns each to upper case and keeps the accepted ones in
 * a Typed, with a star on the screen for each. Enter compares, Esc leaves, and both reach the one
 * CloseWindow at the end.
 */
#include "src/dialogs/password_entry.h"

#include <array>
#include <cstring>
#include <string>

#include "src/support/string_helpers.h"

namespace dialogs {

using screen::ColourSlot;

namespace {
constexpr std::string_view kPrompt = "Passwort: ";
constexpr std::string_view kHelp = "Passworteingabe (erlaubte Zeichen: A..Z, 0..9)";
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCtrlEnter = 10;
constexpr uint8_t kUpperAe = 142;  // CP437 Ä, Ö, Ü
constexpr uint8_t kUpperOe = 153;
constexpr uint8_t kUpperUe = 154;

bool Accepted(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == kUpperAe || c == kUpperOe || c == kUpperUe;
}

// The typed characters, wiped however the call ends.
class Typed {
 public:
  ~Typed() { explicit_bzero(chars_.data(), chars_.size()); }
  size_t Length() const { return length_; }
  // Append needs length_ below kMaxLength and DropLast needs it above 0; AskPassword tests both
  // before it calls.
  void Append(char c) { chars_[length_++] = c; }
  void DropLast() { chars_[--length_] = 0; }
  bool Equals(std::string_view s) const { return std::string_view(chars_.data(), length_) == s; }

 private:
  std::array<char, PasswordEntry::kMaxLength> chars_{};
  size_t length_ = 0;
};

// UpperCase of one typed character, without leaving a copy of it behind.
uint8_t Upper(uint8_t c) {
  std::string one(1, static_cast<char>(c));
  support::UpperCase(one);
  const auto upper = static_cast<uint8_t>(one[0]);
  explicit_bzero(one.data(), one.size());
  return upper;
}
}  // namespace

PasswordEntry::PasswordEntry(screen::Crt& crt, screen::WindowStack& windows, const screen::ColourTable& colours,
                             MenuBar& bar)
    : crt_(crt), windows_(windows), colours_(colours), bar_(bar) {}

bool PasswordEntry::AskPassword(int x, int y, std::string_view expected) {
  // The prompt fills columns 2 to 11 and ten stars columns 12 to 21, so after the last star the
  // cursor stands at 22, the last column inside the frame, and nothing wraps.
  const int id = windows_.OpenWindow(x, y, x + kBoxWidth, y + 2, colours_[ColourSlot::MessageText],
                                     colours_[ColourSlot::MessageBackground], colours_[ColourSlot::MessageFrame], 0, 0,
                                     {}, true, true);
  // Without its box the prompt and the stars would land in the caller's window.
  if (id < 0) return false;
  bar_.ShowHelpLine(kHelp);
  crt_.GotoXY(2, 1);
  crt_.Write(kPrompt);
  Typed typed;
  bool accepted = false;
  for (;;) {
    while (!crt_.KeyPressed()) {
    }
    const uint8_t raw = crt_.ReadKey();
    if (raw == 0) {
      crt_.ReadKey();  // an extended key: both bytes are ignored
      continue;
    }
    const uint8_t k = Upper(raw);
    if (k == screen::key::kEnter || k == kCtrlEnter) {
      accepted = typed.Equals(expected);
      if (!accepted) crt_.Beep();
      break;
    }
    if (k == kBackspace) {
      if (typed.Length() > 0) {
        // The cursor stands just after the last star: step back, blank it, and step back again,
        // since writing the blank moved the cursor on. Screen and typed shrink together.
        crt_.GotoXY(crt_.WhereX() - 1, crt_.WhereY());
        crt_.Write(" ");
        crt_.GotoXY(crt_.WhereX() - 1, crt_.WhereY());
        typed.DropLast();
      }
    } else if (Accepted(k)) {
      // An eleventh character only beeps; text and stars stay as they are.
      if (typed.Length() == kMaxLength) {
        crt_.Beep();
      } else {
        typed.Append(static_cast<char>(k));
        crt_.Write("*");
      }
    } else if (k == screen::key::kEsc) {
      break;
    }
  }
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
  return accepted;
}

}  // namespace dialogs
