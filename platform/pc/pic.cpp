#include "platform/pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t kIcw1 = 0x10;        // bit 4 of a command-port write starts initialisation
constexpr uint8_t kOcw3 = 0x08;        // bit 3 with bit 4 clear: operation command word 3
constexpr uint8_t kEoiCommand = 0xE0;  // bits 5-7 select the end-of-interrupt kind
}  // namespace

std::optional<int> Pic::Pending() const {
  for (int irq = 0; irq < 8; ++irq) {
    if (InService(irq)) return std::nullopt;  // nothing of lower or equal priority
    if (Requested(irq) && !Masked(irq)) return irq;
  }
  return std::nullopt;
}

std::optional<int> Pic::Acknowledge() {
  const auto irq = Pending();
  if (irq) {
    irr_ = static_cast<uint8_t>(irr_ & ~Bit(*irq));
    isr_ = static_cast<uint8_t>(isr_ | Bit(*irq));
  }
  return irq;
}

uint8_t Pic::Read(uint16_t port) const {
  if (port == pic_port::kData) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Write(uint16_t port, uint8_t value) {
  if (port == pic_port::kData) {
    if (initWords_ > 0) {
      --initWords_;  // the vector base and cascade words are fixed on this machine
      return;
    }
    imr_ = value;
    return;
  }
  if (value & kIcw1) {
    initWords_ = (value & 0x01) ? 3 : 2;
    isr_ = irr_ = imr_ = 0;
    return;
  }
  if ((value & kOcw3) != 0) {
    if (value == kReadIrr) readIsr_ = false;
    if (value == kReadIsr) readIsr_ = true;
    return;
  }
  if ((value & kEoiCommand) == kNonSpecificEoi) {
    for (int irq = 0; irq < 8; ++irq) {
      if (InService(irq)) {
        isr_ = static_cast<uint8_t>(isr_ & ~Bit(irq));
        if (eoiListener_) eoiListener_(irq);
        return;
      }
    }
    return;
  }
  if ((value & kEoiCommand) == 0x60) {  // specific EOI for the IRQ in bits 0-2
    const int irq = value & 0x07;
    if (InService(irq)) {
      isr_ = static_cast<uint8_t>(isr_ & ~Bit(irq));
      if (eoiListener_) eoiListener_(irq);
    }
  }
}

}  // namespace pc
