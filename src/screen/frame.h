#pragma once
// The drawing steps of a window: the cleared box, its single-line frame, the centred title
// and the grey shadow. Coordinates are screen cells, 1-based.

#include <array>
#include <cstdint>
#include <string_view>

#include "src/screen/crt.h"

namespace screen {

// Top-left, top-right, horizontal, vertical, bottom-left, bottom-right, left tee, right
// tee, separator: the frame uses the first six, the choice box's separator rows the rest.
using FrameChars = std::array<uint8_t, 9>;
// "┌┐─│└┘├┤─", every program's start.
inline constexpr FrameChars kSingleFrame = {0xDA, 0xBF, 0xC4, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4, 0xC4};
// "╔╗═║╚╝╟╢─": the menu shell and the capture tool switch to it.
inline constexpr FrameChars kDoubleFrame = {0xC9, 0xBB, 0xCD, 0xBA, 0xC8, 0xBC, 0xC7, 0xB6, 0xC4};
namespace frame_char {
constexpr size_t kTopLeft = 0;
constexpr size_t kTopRight = 1;
constexpr size_t kHorizontal = 2;
constexpr size_t kVertical = 3;
constexpr size_t kBottomLeft = 4;
constexpr size_t kBottomRight = 5;
constexpr size_t kLeftTee = 6;
constexpr size_t kRightTee = 7;
constexpr size_t kSeparator = 8;
}  // namespace frame_char

// Light grey on black: what a shadow leaves of the cells beneath it.
constexpr uint8_t kShadowAttr = 0x07;

// Leaves the box as the current window.
void DrawBox(Crt& crt, pc::Memory& mem, const FrameChars& chars, int left, int top, int right,
             int bottom, uint8_t frameFg, bool framed, bool shadowed);
void DrawFrame(Crt& crt, pc::Memory& mem, const FrameChars& chars, int left, int top, int right,
               int bottom, uint8_t frameFg);
// Colour screens only, and only when the shadow's two columns and row fit on the screen.
bool ShadowFits(Crt& crt, int right, int bottom);
void DrawShadow(Crt& crt, pc::Memory& mem, int left, int top, int right, int bottom);
// On the top row of the current window, centred; cut to the window's width.
void DrawTitle(Crt& crt, uint8_t titleFg, uint8_t titleBg, std::string_view title);

}  // namespace screen
