#pragma once
// The 8259 interrupt controller (the master: IRQ 0-7 on vectors 08h-0Fh). Fixed priority,
// IRQ 0 highest; an IRQ is not delivered again before its end-of-interrupt.

#include <cstdint>
#include <functional>
#include <optional>

namespace pc {

namespace pic_port {
constexpr uint16_t kCommand = 0x20;
constexpr uint16_t kData = 0x21;
}  // namespace pic_port

constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kReadIrr = 0x0A;
constexpr uint8_t kReadIsr = 0x0B;
constexpr uint8_t kIrqVectorBase = 0x08;

class Pic {
 public:
  void Raise(int irq) { irr_ = static_cast<uint8_t>(irr_ | Bit(irq)); }
  bool Requested(int irq) const { return (irr_ & Bit(irq)) != 0; }
  bool InService(int irq) const { return (isr_ & Bit(irq)) != 0; }
  bool Masked(int irq) const { return (imr_ & Bit(irq)) != 0; }

  // The IRQ the CPU would take now (requested, unmasked, above everything in service).
  std::optional<int> Pending() const;
  // The CPU takes the pending IRQ: it moves from request to in-service.
  std::optional<int> Acknowledge();

  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value);

  // Told after every end-of-interrupt, with the IRQ that ended.
  void OnEoi(std::function<void(int)> listener) { eoiListener_ = std::move(listener); }

 private:
  static uint8_t Bit(int irq) { return static_cast<uint8_t>(1u << irq); }
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
  bool readIsr_ = false;
  int initWords_ = 0;  // data-port writes still belonging to an initialisation sequence
  std::function<void(int)> eoiListener_;
};

}  // namespace pc
