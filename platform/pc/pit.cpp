/*
 * Derives timer counts and tick numbers from the machine time passed in, so nothing here runs
 * between calls. Control-port writes choose how the data port splits a 16-bit value, or freeze a
 * count for later reads. Channel 2's reload value gives the pitch, and switching the speaker on
 * and off through port 61h opens and closes a tone record. Finished tones stay in one growing
 * list, and TakeNewTones hands out its unreported tail.
 */
#include "platform/pc/pit.h"

namespace pc {

namespace {
__extension__ typedef unsigned __int128 Wide;  // cycles × ns overflow 64 bits in a day
constexpr uint8_t kChannelShift = 6;
constexpr uint8_t kAccessShift = 4;
constexpr uint8_t kAccessMask = 0x03;
constexpr uint8_t kLatchCommand = 0;

uint64_t PitCycles(Nanos t) {
  return static_cast<uint64_t>(static_cast<Wide>(t.count()) * kPitHz /
                               1'000'000'000u);
}
}  // namespace

Nanos TickTime(uint64_t tick) {
  // Rounded up, so that TicksDue(TickTime(n)) == n.
  const Wide num = static_cast<Wide>(tick) * 65536u * 1'000'000'000u;
  // Tick 1 falls at 54,925,401.15 ns and is rounded up to 54,925,402; one nanosecond less would
  // still give TicksDue 0.
  return Nanos(static_cast<int64_t>((num + kPitHz - 1) / kPitHz));
}

uint64_t TicksDue(Nanos t) {
  // A negative time would become a huge number in the unsigned multiplication below.
  if (t.count() <= 0) return 0;
  return static_cast<uint64_t>(static_cast<Wide>(t.count()) * kPitHz /
                               (65536u * 1'000'000'000ull));
}

uint16_t Pit::Count(const Channel& c, Nanos now) const {
  const uint32_t period = c.reload == 0 ? 65536u : c.reload;
  // The phase runs from machine time zero, not from the reload write. With reload 1000 after 2300
  // cycles, elapsed is 300 and the count 700; a full period of 65536 is returned as 0.
  const uint32_t elapsed = static_cast<uint32_t>(PitCycles(now) % period);
  return static_cast<uint16_t>(period - elapsed);
}

unsigned Pit::Frequency() const {
  const uint32_t period = channels_[2].reload == 0 ? 65536u : channels_[2].reload;
  // Adding half the period rounds to the nearest hertz: reload 2712 gives 440, where plain
  // division gives 439.
  return static_cast<unsigned>((kPitHz + period / 2) / period);
}

uint8_t Pit::Read(uint16_t port, Nanos now) {
  if (port == pit_port::kSystemControl) return port61_;
  if (port == pit_port::kControl) return 0xFF;
  Channel& c = channels_[port - pit_port::kChannel0];
  const uint16_t value = c.latched ? c.latch : Count(c, now);
  uint8_t out = 0;
  if (c.access == 2) {
    out = static_cast<uint8_t>(value >> 8);
    c.latched = false;
  } else if (c.access == 1) {
    out = static_cast<uint8_t>(value);
    c.latched = false;
  } else {
    out = static_cast<uint8_t>(c.readHigh ? value >> 8 : value);
    // The latch is kept until the high byte is read, so both halves come from the same moment.
    if (c.readHigh) c.latched = false;
    c.readHigh = !c.readHigh;
  }
  return out;
}

void Pit::Write(uint16_t port, uint8_t value, Nanos now) {
  if (port == pit_port::kSystemControl) {
    WritePort61(value, now);
    return;
  }
  if (port == pit_port::kControl) {
    const int channel = value >> kChannelShift;
    if (channel > 2) return;  // read-back command: not offered
    Channel& c = channels_[channel];
    const uint8_t access = (value >> kAccessShift) & kAccessMask;
    if (access == kLatchCommand) {
      c.latch = Count(c, now);
      c.latched = true;
      c.readHigh = false;
      return;
    }
    c.access = access;
    c.writeHigh = false;
    c.readHigh = false;
    return;
  }
  if (port == pit_port::kChannel0 + 1) return;  // channel 1 refreshes memory
  Channel& c = channels_[port - pit_port::kChannel0];
  if (c.access == 1) {
    c.reload = static_cast<uint16_t>((c.reload & 0xFF00) | value);
  } else if (c.access == 2) {
    c.reload = static_cast<uint16_t>((c.reload & 0x00FF) | (value << 8));
  } else {
    if (c.writeHigh) {
      // The low byte came first: 98h then 0Ah makes 0A98h, or 2712.
      c.reload = static_cast<uint16_t>((c.reload & 0x00FF) | (value << 8));
    } else {
      c.reload = static_cast<uint16_t>((c.reload & 0xFF00) | value);
    }
    c.writeHigh = !c.writeHigh;
  }
  // Channel 0 keeps the PC's tick rate whatever a program writes: the machine's ticks are
  // tied to its clock.
}

void Pit::WritePort61(uint8_t value, Nanos now) {
  port61_ = value;
  const bool on = (value & port61::kSpeakerOn) == port61::kSpeakerOn;
  if (on && !toneOn_) {
    toneOn_ = true;
    // The pitch is fixed here; a reload written while the tone sounds does not change its record.
    current_ = ToneRecord{Frequency(), now, Nanos(0)};
  } else if (!on && toneOn_) {
    toneOn_ = false;
    current_.duration = now - current_.start;
    tones_.push_back(current_);
  }
}

std::vector<ToneRecord> Pit::TakeNewTones() {
  std::vector<ToneRecord> out(tones_.begin() + static_cast<std::ptrdiff_t>(reported_),
                              tones_.end());
  reported_ = tones_.size();
  return out;
}

}  // namespace pc
