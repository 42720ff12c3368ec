#pragma once
// The hotkey convention of bar labels and box items: "@" in front of a character makes it
// the hotkey and is never shown; without a marker (or with the marker last) the first
// non-blank character is the hotkey. Alt plus the hotkey picks the label. Positions are
// 1-based, 0 for none.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/screen/crt.h"

namespace dialogs {

constexpr char kHotkeyMarker = '@';

// The character after the first marker; 0 without a marker or with the marker last.
int HotkeyPosition(std::string_view label);
// Deletes the first marker; position is where the hotkey now stands (0 and false without a
// marker).
bool StripHotkey(std::string& label, int& position);
// 0 for a label of blanks only.
int FirstNonBlank(std::string_view label);
int LabelWidth(std::string_view label);
// AltKeyCode of the hotkey; 0 for a hotkey that is no letter or digit, and for a label of
// blanks only, which has no hotkey.
uint8_t HotkeyCode(std::string_view label);
// Writes the label at the cursor, the hotkey upper-cased in hotkeyColour on the label's
// background.
void DrawLabel(screen::Crt& crt, std::string_view label, uint8_t hotkeyColour);

// Writes text on the bottom screen row from `column`, in the current attribute, inside the
// current window (the row itself). A text that reaches the last column would scroll the
// one-row window away: that cell goes straight into the page.
void WriteBottomRow(screen::Crt& crt, pc::Memory& mem, int column, std::string_view text);

}  // namespace dialogs
