#pragma once
// Key names and typed text as the scan-code bytes (set 1) a PC keyboard sends.
//
// A chord is modifiers joined with '+' and one key, names in any case: "Enter", "Alt+E",
// "Ctrl+Alt+P", "RightShift+Up", "Ctrl+Break". Modifiers: Shift (= LeftShift), RightShift,
// Ctrl (= LeftCtrl), RightCtrl, Alt (= LeftAlt), RightAlt; a modifier alone is a key too
// ("Alt"). Keys: the letters and digits, - = [ ] ; ' ` \ , . /, Esc, Backspace, Tab, Enter,
// Space, CapsLock, NumLock, ScrollLock, F1-F12, KP0-KP9, KP. KP+ KP- KP* KP/ KPEnter, and the
// grey keys Ins Del Home End PgUp PgDn Up Down Left Right and Break (sent with Ctrl).
// A chord names a key, not a character: "Shift+A" or text give a capital, and a bare capital
// letter is refused so that "A" cannot silently type "a".
//
// The modifiers go down before the key and come up only once the program has taken it
// (pc::KeyInput::releaseWhenTaken), in the reverse order.
//
// Text is typed as a person on a US keyboard would: Shift where the layout needs it, and every
// other CP437 character as Alt held with its code on the keypad (ä = 132: Alt, KP1 KP3 KP2,
// Alt up). '\n' is Enter and '\t' is Tab.

#include <string_view>
#include <vector>

#include "platform/pc/console.h"

namespace harness {

// One chord → its key event. Throws HarnessError naming an unknown key or modifier.
std::vector<pc::KeyInput> ParseKeys(std::string_view chord);

// UTF-8 text → one key event per character. Throws HarnessError for a character no
// keyboard can type here (one outside CP437, a control other than '\n' and '\t').
std::vector<pc::KeyInput> TextKeys(std::string_view utf8);

}  // namespace harness
