/*
 * Models a serial port as two byte queues and a few registers. Sending completes at once, so the
 * line status always shows an empty transmitter. InterruptWanted and the identification register
 * look at the same conditions, but only reading the register clears a pending transmit interrupt.
 */
#include "platform/pc/uart.h"

namespace pc {

uint8_t Uart::Read(uint16_t port) {
  switch (port - base_) {
    case uart_reg::kData:
      // While the divisor latch bit is set, the first two registers hold the divisor, and received
      // bytes stay queued.
      if (Dlab()) return divisorLow_;
      if (!received_.empty()) {
        const uint8_t b = received_.front();
        received_.pop_front();
        return b;
      }
      return 0;
    case uart_reg::kInterruptEnable:
      return Dlab() ? divisorHigh_ : ier_;
    case uart_reg::kInterruptId:
      // Receive is reported before transmit and persists until the queue is empty; a pending
      // transmit interrupt waits behind it.
      if ((ier_ & uart_bits::kIerReceive) && !received_.empty()) return uart_bits::kIirReceive;
      if ((ier_ & uart_bits::kIerTransmit) && transmitPending_) {
        transmitPending_ = false;  // reading the identification clears this source
        return uart_bits::kIirTransmit;
      }
      return uart_bits::kIirNonePending;
    case uart_reg::kLineControl:
      return lcr_;
    case uart_reg::kModemControl:
      return mcr_;
    case uart_reg::kLineStatus:
      return static_cast<uint8_t>(uart_bits::kLsrTransmitEmpty |
                                  (received_.empty() ? 0 : uart_bits::kLsrDataReady));
    case uart_reg::kModemStatus:
      return 0;
    default:
      return scratch_;
  }
}

void Uart::Write(uint16_t port, uint8_t value) {
  // Counts divisor writes and writes to registers that ignore them too.
  ++writes_;
  switch (port - base_) {
    case uart_reg::kData:
      if (Dlab()) {
        divisorLow_ = value;
      } else {
        sent_.push_back(value);
        transmitPending_ = true;
      }
      break;
    case uart_reg::kInterruptEnable:
      if (Dlab()) {
        divisorHigh_ = value;
      } else {
        ier_ = value & 0x0F;
        // Enabling this source makes it pending even if nothing was sent, which lets an
        // interrupt-driven sender start.
        if (ier_ & uart_bits::kIerTransmit) transmitPending_ = true;
      }
      break;
    case uart_reg::kLineControl:
      lcr_ = value;
      break;
    case uart_reg::kModemControl:
      mcr_ = value;
      break;
    case uart_reg::kScratch:
      scratch_ = value;
      break;
    default:
      break;
  }
}

bool Uart::InterruptWanted() const {
  if ((mcr_ & uart_bits::kMcrOut2) == 0) return false;
  return ((ier_ & uart_bits::kIerReceive) && !received_.empty()) ||
         ((ier_ & uart_bits::kIerTransmit) && transmitPending_);
}

}  // namespace pc
