#pragma once
// The 8253/8254 timer: channel 0 ticks at 1193182 / 65536 Hz from the machine's clock, and
// channel 2 drives the speaker through the gate bits of port 61h.

#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

constexpr uint32_t kPitHz = 1193182;

namespace pit_port {
constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kControl = 0x43;
constexpr uint16_t kSystemControl = 0x61;  // port B of the 8255 on a PC
}  // namespace pit_port

namespace port61 {
constexpr uint8_t kTimer2Gate = 0x01;
constexpr uint8_t kSpeakerData = 0x02;
constexpr uint8_t kSpeakerOn = kTimer2Gate | kSpeakerData;
constexpr uint8_t kKeyboardAck = 0x80;
}  // namespace port61

// Machine time at which timer tick n (counted from boot) falls due.
Nanos TickTime(uint64_t tick);
// Ticks that have fallen due by machine time t.
uint64_t TicksDue(Nanos t);

struct ToneRecord {
  unsigned frequency = 0;
  Nanos start{0};
  Nanos duration{0};
};

class Pit {
 public:
  uint8_t Read(uint16_t port, Nanos now);
  void Write(uint16_t port, uint8_t value, Nanos now);

  uint8_t Port61() const { return port61_; }
  void WritePort61(uint8_t value, Nanos now);
  const std::vector<ToneRecord>& Tones() const { return tones_; }
  // Tones finished since the last call (for the console).
  std::vector<ToneRecord> TakeNewTones();

 private:
  struct Channel {
    uint16_t reload = 0;  // 0 counts as 65536
    uint8_t access = 3;   // 1 low byte, 2 high byte, 3 low then high
    bool writeHigh = false;
    bool readHigh = false;
    bool latched = false;
    uint16_t latch = 0;
  };
  uint16_t Count(const Channel& c, Nanos now) const;
  unsigned Frequency() const;

  Channel channels_[3];
  uint8_t port61_ = 0;
  bool toneOn_ = false;
  ToneRecord current_;
  std::vector<ToneRecord> tones_;
  size_t reported_ = 0;
};

}  // namespace pc
