/*
 * Gives each screen element a colour number that a scheme file can change. A ColourSlot value is
 * the common index into kColourKeys, kDefaultColours and the array inside ColourTable, so all of
 * them must keep the same order. A position in ColourNames is itself the colour number. The scheme
 * loader turns a key and a name into these two indices and stores them with Set; readers fetch
 * them through operator[].
 */
#pragma once
// The colour table every drawing part reads: 51 slots named by the keys of the colour
// scheme files, each a colour number 0-15, and the sixteen colour names.

#include <array>
#include <cstdint>
#include <string_view>

namespace screen {

// Unscoped, so a slot converts to an array index without a cast. A new slot needs its key and
// default at the same position in the arrays below, and a higher kColourSlots.
enum ColourSlot : uint8_t {
  MenuText, MenuBackground, MenuAktText, MenuAktBackground, MenuHotKey,
  WorkText, WorkBackground, WorkFrame, WorkTitleText, WorkTitleBackground,
  MessageText, MessageBackground, MessageFrame,
  ErrorMessageText, ErrorMessageBackground, ErrorMessageFrame,
  BoxText, BoxBackground, BoxFrame, BoxTextHidden, BoxAktText, BoxAktBackground,
  BoxHelpText, BoxHelpBackground, BoxHotKey,
  EditText, EditBackground, EditHelpLine, EditLine,
  PickText, PickBackground, PickFrame, PickAktText, PickAktBackground, PickTitleText,
  PickTitleBackground,
  Window1Text, Window1Background, Window1Frame, Window1TitleText, Window1TitleBackGround,
  Window2Text, Window2Background, Window2Frame, Window2TitleText, Window2TitleBackGround,
  Window3Text, Window3Background, Window3Frame, Window3TitleText, Window3TitleBackGround,
};
// Kept by hand, not derived from the enum. The last slot, Window3TitleBackGround, is 50. Too small
// a value stops the arrays from compiling; too large a one silently pads them with empty keys and
// zeros.
constexpr size_t kColourSlots = 51;

// The keys of the scheme files, in slot order, spelt as the slots.
inline constexpr std::array<std::string_view, kColourSlots> kColourKeys = {
    "MenuText", "MenuBackground", "MenuAktText", "MenuAktBackground", "MenuHotKey",
    "WorkText", "WorkBackground", "WorkFrame", "WorkTitleText", "WorkTitleBackground",
    "MessageText", "MessageBackground", "MessageFrame",
    "ErrorMessageText", "ErrorMessageBackground", "ErrorMessageFrame",
    "BoxText", "BoxBackground", "BoxFrame", "BoxTextHidden", "BoxAktText", "BoxAktBackground",
    "BoxHelpText", "BoxHelpBackground", "BoxHotKey",
    "EditText", "EditBackground", "EditHelpLine", "EditLine",
    "PickText", "PickBackground", "PickFrame", "PickAktText", "PickAktBackground",
    "PickTitleText", "PickTitleBackground",
    "Window1Text", "Window1Background", "Window1Frame", "Window1TitleText",
    "Window1TitleBackGround",
    "Window2Text", "Window2Background", "Window2Frame", "Window2TitleText",
    "Window2TitleBackGround",
    "Window3Text", "Window3Background", "Window3Frame", "Window3TitleText",
    "Window3TitleBackGround",
};

inline constexpr std::array<std::string_view, 16> ColourNames = {
    "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "LightGray",
    "DarkGray", "LightBlue", "LightGreen", "LightCyan", "LightRed", "LightMagenta", "Yellow",
    "White",
};

// Text and background are separate slots: the menu starts as 0 on 7, black on light gray. A
// background above 7, such as the 12 of ErrorMessageBackground, sets the top attribute bit, which
// shows as a bright background only while blinking is switched off.
inline constexpr std::array<uint8_t, kColourSlots> kDefaultColours = {
    0,  7,  0,  2,  4,                  // menu bar
    14, 1,  15, 14, 4,                  // work window
    15, 1,  14,                         // message box
    14, 12, 15,                         // error message box
    0,  7,  0,  8,  0,  2,  14, 7,  4,  // choice box
    0,  7,  14, 15,                     // form editor
    14, 4,  15, 0,  7,  15, 4,          // list picker
    14, 1,  15, 14, 12,                 // window 1
    14, 3,  15, 14, 12,                 // window 2
    0,  7,  15, 14, 7,                  // window 3
};

class ColourTable {
 public:
  uint8_t operator[](ColourSlot slot) const { return colours_[slot]; }
  // Neither accessor checks its slot, and the colour is stored unmasked, so callers must stay
  // within 0-50 and 0-15.
  void Set(ColourSlot slot, uint8_t colour) { colours_[slot] = colour; }

 private:
  std::array<uint8_t, kColourSlots> colours_ = kDefaultColours;
};

}  // namespace screen
