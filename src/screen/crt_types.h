#pragma once
// The records the screen unit shares with its callers and with its timer-tick handler.

#include <array>
#include <cstdint>

#include "platform/pc/bytes.h"

namespace screen {

// Current window, cursor and colours; dialogs copy it before drawing and put it back.
struct TextState {
  uint8_t left = 1;  // screen columns and rows of the window
  uint8_t right = 80;
  uint8_t top = 1;
  uint8_t bottom = 25;
  uint8_t column = 1;  // the cursor, relative to the window
  uint8_t row = 1;
  uint8_t foreground = 7;
  uint8_t background = 0;
};
static_assert(sizeof(TextState) == 8);

// The mouse record in the program's heap: the timer tick writes it, the dialogs read it,
// so every access goes to memory.
struct MouseState {
  uint8_t timerHooked;
  uint8_t present;
  uint8_t shown;
  pc::Le16 buttons;
  pc::Le16 column;  // 1-based screen cell
  pc::Le16 row;
  pc::Le16 windowColumn;  // relative to the current window, or -1 outside it
  pc::Le16 windowRow;
  uint8_t doubleClickEnabled;
  uint8_t firstPress;
  uint8_t firstRelease;
  uint8_t secondPress;
  uint8_t secondRelease;
  uint8_t tickCounter;
  uint8_t doubleClickSeen;
  uint8_t keyPending;
  uint8_t pendingKey;
};
static_assert(sizeof(MouseState) == 22);

// The fatal conditions of the screen layer.
namespace crt_error {
constexpr int kInitCrt = -1;
constexpr int kFillScreen = -2;
constexpr int kWrite = -3;
constexpr int kVideoMode = -4;
constexpr int kHeap = -5;
constexpr int kInitMouse = -6;
}  // namespace crt_error

namespace key {
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kF1 = 59;
}  // namespace key

struct AltKey {
  char character;
  uint8_t scanCode;
};

// Searched from the first pair: the second byte the keyboard gives for Alt plus the key.
// Z and Y carry the codes of the keys at those places on the US layout.
inline constexpr std::array<AltKey, 36> AltKeyTable = {{
    {'Q', 16},  {'W', 17},  {'E', 18},  {'R', 19},  {'T', 20},  {'Z', 44},  {'U', 22},
    {'I', 23},  {'O', 24},  {'P', 25},  {'A', 30},  {'S', 31},  {'D', 32},  {'F', 33},
    {'G', 34},  {'H', 35},  {'J', 36},  {'K', 37},  {'L', 38},  {'Y', 21},  {'X', 45},
    {'C', 46},  {'V', 47},  {'B', 48},  {'N', 49},  {'M', 50},  {'1', 120}, {'2', 121},
    {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128},
    {'0', 129},
}};

}  // namespace screen
