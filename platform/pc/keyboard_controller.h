#pragma once
// The 8042 keyboard controller as the programs see it: port 60h holds the last scan-code
// byte until the next key event, port 64h the status, and each byte raises IRQ 1 only after
// the end-of-interrupt of the one before.
//
// A typed key may hold modifiers; their breaks wait until the program has taken the key:
// its word has left the BIOS buffer or, when no word was stored (a lone modifier, a hotkey
// a handler swallowed), its last byte has been handled. They are then sent at the next
// keyboard read of INT 16h (00h/01h/10h/11h) or when another key is waiting behind them.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"

namespace pc {

namespace kbc_port {
constexpr uint16_t kData = 0x60;
constexpr uint16_t kStatus = 0x64;
}  // namespace kbc_port

namespace kbc_status {
constexpr uint8_t kOutputFull = 0x01;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kUnlocked = 0x10;
}  // namespace kbc_status

constexpr int kKeyboardIrq = 1;

class KeyboardController {
 public:
  KeyboardController(Memory& mem, Pic& pic) : mem_(mem), pic_(pic) {}

  void Queue(KeyInput key) { queue_.push_back(std::move(key)); }
  // Key events not yet fed to the program.
  size_t Queued() const { return queue_.size(); }
  // Keys typed ahead of the program: those not yet fed and the words in the BIOS's buffer.
  size_t TypedAhead() const;
  // Paced: a key waits while the BIOS's buffer is full, as keys typed into a terminal wait
  // for the program instead of being lost in a full buffer (a paste comes faster than any
  // typist). Unpaced, keys come as scripted, and INT 09h drops what finds the buffer full.
  void SetPaced(bool paced) { paced_ = paced; }
  // Bytes or key events still to come (the harness's "scripted input waiting").
  bool HasPending() const;

  // At a service point: raises IRQ 1 for the next byte when the controller may.
  bool Feed();
  // INT 16h 00h/01h/10h/11h was called: releases due modifier breaks.
  void NoteKeyboardRead();
  void NoteEoi() { eoiGiven_ = true; }

  uint8_t ReadData();
  uint8_t ReadStatus() const;
  uint8_t LastByte() const { return data_; }

 private:
  uint16_t Tail() const;
  bool BiosBufferFull() const;
  bool Taken() const;
  void FinishLatchedByte();
  void ReleaseModifiers();

  Memory& mem_;
  Pic& pic_;
  std::deque<KeyInput> queue_;
  std::deque<uint8_t> bytes_;            // the key being fed
  std::vector<uint8_t> heldModifiers_;   // breaks waiting for the key to be taken
  bool awaitingTaken_ = false;
  std::optional<uint16_t> storedSlot_;  // buffer slot of the word the key stored
  uint8_t data_ = 0;
  bool outputFull_ = false;
  bool latched_ = false;
  bool eoiGiven_ = false;
  uint16_t tailAtLatch_ = 0;
  bool paced_ = false;
};

}  // namespace pc
