#pragma once
// The 8250/16450 serial ports COM1-COM4: enough of the registers for a program that
// receives with interrupts, and for a resident program that quiets the ports and puts
// their interrupt-enable registers back.

#include <cstdint>
#include <deque>

namespace pc {

namespace uart_reg {
constexpr uint16_t kData = 0;
constexpr uint16_t kInterruptEnable = 1;
constexpr uint16_t kInterruptId = 2;
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;
constexpr uint16_t kScratch = 7;
}  // namespace uart_reg

namespace uart_bits {
constexpr uint8_t kIerReceive = 0x01;
constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kIirNonePending = 0x01;
constexpr uint8_t kIirReceive = 0x04;
constexpr uint8_t kIirTransmit = 0x02;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrTransmitEmpty = 0x60;
constexpr uint8_t kMcrOut2 = 0x08;  // gates the port's interrupt line on a PC
}  // namespace uart_bits

class Uart {
 public:
  Uart(uint16_t base, int irq) : base_(base), irq_(irq) {}
  uint16_t Base() const { return base_; }
  int Irq() const { return irq_; }
  bool Claims(uint16_t port) const { return port >= base_ && port < base_ + 8; }

  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);

  // A byte arrives from the line (tests).
  void Receive(uint8_t byte) { received_.push_back(byte); }
  // The port wants its IRQ raised now.
  bool InterruptWanted() const;
  const std::deque<uint8_t>& Sent() const { return sent_; }
  uint8_t InterruptEnable() const { return ier_; }
  // Every write to one of the port's registers counts (tests: a port left alone).
  uint64_t RegisterWrites() const { return writes_; }

 private:
  bool Dlab() const { return (lcr_ & 0x80) != 0; }

  uint16_t base_;
  int irq_;
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
  uint8_t divisorLow_ = 0x0C, divisorHigh_ = 0;
  bool transmitPending_ = false;
  uint64_t writes_ = 0;
  std::deque<uint8_t> received_;
  std::deque<uint8_t> sent_;
};

}  // namespace pc
