/*
 * Keeps separate register sets for the colour and monochrome controllers and turns the active one
 * into a picture of the screen. Port accesses choose a set by address, whereas blink, cursor and
 * snapshot queries follow the active display. A register is reached in two steps: its number goes
 * to the index port, then its value through the data port. Snapshot combines those registers with
 * the text in emulated memory.
 */
#include "platform/pc/video_adapter.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint8_t kRetraceToggle = 0x09;  // vertical and display-enable bits, 3DAh
constexpr uint8_t kDefaultCursorStart = 0x06;
constexpr uint8_t kDefaultCursorEnd = 0x07;
constexpr uint8_t kMonoCursorStart = 0x0B;
constexpr uint8_t kMonoCursorEnd = 0x0C;
}  // namespace

VideoAdapter::VideoAdapter(VideoKind kind)
    : kind_(kind), mode_(kind == VideoKind::kMonochrome ? kMonoTextMode : 3) {
  colour_.regs[crtc::kCursorStart] = kDefaultCursorStart;
  colour_.regs[crtc::kCursorEnd] = kDefaultCursorEnd;
  colour_.modeSelect = mode_select::kBlink | 0x09;
  mono_.regs[crtc::kCursorStart] = kMonoCursorStart;
  mono_.regs[crtc::kCursorEnd] = kMonoCursorEnd;
  mono_.modeSelect = mode_select::kBlink | 0x08;
}

bool VideoAdapter::Claims(uint16_t port) const {
  if (port >= 0x3D0 && port <= 0x3DF) return HasColour();
  if (port >= 0x3B0 && port <= 0x3BF) return HasMono();
  return false;
}

uint8_t VideoAdapter::Read(uint16_t port) {
  const bool mono = port < 0x3C0;
  Controller& c = Crtc(mono);
  switch (port) {
    case video_port::kColourData:
    case video_port::kMonoData:
      // The mask keeps the access within 32 registers, although the index port returns the full
      // value written.
      return c.regs[c.index & 0x1F];
    case video_port::kColourIndex:
    case video_port::kMonoIndex:
      return c.index;
    case video_port::kColourStatus:
    case video_port::kMonoStatus:
      // Toggles, so that a program waiting for retrace never waits for ever.
      c.status ^= kRetraceToggle;
      return c.status;
    default:
      return 0xFF;
  }
}

void VideoAdapter::Write(uint16_t port, uint8_t value) {
  const bool mono = port < 0x3C0;
  Controller& c = Crtc(mono);
  switch (port) {
    case video_port::kColourIndex:
    case video_port::kMonoIndex:
      c.index = value;
      break;
    case video_port::kColourData:
    case video_port::kMonoData:
      c.regs[c.index & 0x1F] = value;
      break;
    case video_port::kColourMode:
    case video_port::kMonoMode:
      c.modeSelect = value;
      break;
    default:
      break;
  }
}

bool VideoAdapter::Blink() const {
  return (Crtc(ActiveIsMono()).modeSelect & mode_select::kBlink) != 0;
}

void VideoAdapter::SetBlink(bool on) {
  // Both sets are changed, so the setting holds whichever display is active.
  for (Controller* c : {&colour_, &mono_}) {
    c->modeSelect = static_cast<uint8_t>(on ? (c->modeSelect | mode_select::kBlink)
                                            : (c->modeSelect & ~mode_select::kBlink));
  }
}

uint16_t VideoAdapter::CursorOffset() const {
  const Controller& c = Crtc(ActiveIsMono());
  // Counts character cells from the start of video memory, not from the top of the visible page.
  return static_cast<uint16_t>((c.regs[crtc::kCursorHigh] << 8) | c.regs[crtc::kCursorLow]);
}

Screen VideoAdapter::Snapshot(const Memory& mem) const {
  Screen s;
  const bool mono = ActiveIsMono();
  const Controller& c = Crtc(mono);
  s.textMode = IsTextMode(mode_);
  s.columns = ColumnsOf(mode_);
  s.rows = 25;
  const uint16_t start =
      static_cast<uint16_t>((c.regs[crtc::kStartHigh] << 8) | c.regs[crtc::kStartLow]);
  // The start address counts cells of two bytes: a start of 80 skips 160 bytes, one row in an
  // 80-column mode.
  const uint32_t base = Linear(mono ? kMonoSegment : kColourSegment, 0) + start * 2u;
  const size_t size = static_cast<size_t>(s.columns) * s.rows * 2;
  // The copy is limited to what the cell buffer can hold.
  mem.ReadBlock(base, s.cells.data(), std::min(size, s.cells.size()));
  // A cursor before the visible page wraps to a large value: 79 - 80 becomes 65535, which the
  // visibility test below rejects.
  const uint16_t cursor = CursorOffset() - start;
  // With 80 columns, offset 165 is row 2, column 5.
  s.cursorColumn = cursor % s.columns;
  s.cursorRow = cursor / s.columns;
  s.cursorVisible = (c.regs[crtc::kCursorStart] & crtc::kCursorDisabled) == 0 &&
                    cursor < s.columns * s.rows;
  s.blink = Blink();
  return s;
}

}  // namespace pc
