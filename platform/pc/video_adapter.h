#pragma once
// The video adapters: the colour text page at B800h with its CRT controller at 3D4h/3D5h,
// the monochrome page at B000h with its controller at 3B4h/3B5h, the mode-select registers
// (bit 5: attribute bit 7 blinks) and the status registers.

#include <array>
#include <cstdint>

#include "platform/pc/console.h"
#include "platform/pc/machine_options.h"
#include "platform/pc/memory.h"

namespace pc {

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;

namespace crtc {
constexpr uint8_t kCursorStart = 0x0A;  // bit 5: cursor off
constexpr uint8_t kCursorEnd = 0x0B;
constexpr uint8_t kStartHigh = 0x0C;
constexpr uint8_t kStartLow = 0x0D;
constexpr uint8_t kCursorHigh = 0x0E;
constexpr uint8_t kCursorLow = 0x0F;
constexpr uint8_t kCursorDisabled = 0x20;
}  // namespace crtc

namespace video_port {
constexpr uint16_t kColourIndex = 0x3D4;
constexpr uint16_t kColourData = 0x3D5;
constexpr uint16_t kColourMode = 0x3D8;
constexpr uint16_t kColourStatus = 0x3DA;
constexpr uint16_t kMonoIndex = 0x3B4;
constexpr uint16_t kMonoData = 0x3B5;
constexpr uint16_t kMonoMode = 0x3B8;
constexpr uint16_t kMonoStatus = 0x3BA;
}  // namespace video_port

namespace mode_select {
constexpr uint8_t kBlink = 0x20;
}

constexpr uint8_t kMonoTextMode = 7;

class VideoAdapter {
 public:
  explicit VideoAdapter(VideoKind kind);

  bool HasColour() const { return kind_ != VideoKind::kMonochrome; }
  bool HasMono() const { return kind_ != VideoKind::kColour; }
  // True when the port belongs to an adapter this machine has.
  bool Claims(uint16_t port) const;
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);

  // The BIOS mode decides which adapter shows.
  void SetMode(uint8_t mode) { mode_ = mode; }
  uint8_t Mode() const { return mode_; }
  static bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == kMonoTextMode; }
  static int ColumnsOf(uint8_t mode) { return mode <= 1 ? 40 : 80; }

  bool Blink() const;
  void SetBlink(bool on);
  uint16_t CursorOffset() const;  // the active controller's cursor location
  uint8_t CrtcRegister(bool mono, uint8_t index) const { return Crtc(mono).regs[index & 0x1F]; }

  Screen Snapshot(const Memory& mem) const;

 private:
  struct Controller {
    std::array<uint8_t, 32> regs{};
    uint8_t index = 0;
    uint8_t modeSelect = 0;
    uint8_t status = 0;
  };
  bool ActiveIsMono() const { return mode_ == kMonoTextMode; }
  const Controller& Crtc(bool mono) const { return mono ? mono_ : colour_; }
  Controller& Crtc(bool mono) { return mono ? mono_ : colour_; }

  VideoKind kind_;
  uint8_t mode_;
  Controller colour_;
  Controller mono_;
};

}  // namespace pc
