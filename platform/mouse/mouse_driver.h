#pragma once
// The INT 33h mouse driver, and the numbers a program uses to talk to it.

#include <cstdint>

#include "platform/pc/machine.h"

namespace mouse {

constexpr uint8_t kMouseVector = 0x33;

// INT 33h functions (in AX).
namespace fn {
constexpr uint16_t kReset = 0x00;
constexpr uint16_t kShow = 0x01;
constexpr uint16_t kHide = 0x02;
constexpr uint16_t kStatus = 0x03;
constexpr uint16_t kSetPosition = 0x04;
constexpr uint16_t kPresses = 0x05;
constexpr uint16_t kReleases = 0x06;
constexpr uint16_t kHorizontalLimits = 0x07;
constexpr uint16_t kVerticalLimits = 0x08;
constexpr uint16_t kTextCursor = 0x0A;
constexpr uint16_t kSetHandler = 0x0C;
constexpr uint16_t kSwapHandler = 0x14;
constexpr uint16_t kStateSize = 0x15;
constexpr uint16_t kSaveState = 0x16;
constexpr uint16_t kRestoreState = 0x17;
constexpr uint16_t kSoftwareReset = 0x21;
}  // namespace fn

// What a reset answers: AX when a driver is there, BX the number of buttons.
constexpr uint16_t kInstalled = 0xFFFF;
constexpr uint16_t kButtonCount = 2;

// Button bits in BX (and in pc::MouseInput::buttons).
namespace button {
constexpr uint16_t kLeft = 0x01;
constexpr uint16_t kRight = 0x02;
constexpr uint16_t kMiddle = 0x04;
constexpr uint16_t kAll = kLeft | kRight | kMiddle;
}  // namespace button

// Function 0Ah, BX: the software text pointer (the only kind drawn here).
constexpr uint16_t kSoftwareTextCursor = 0;
// The default software pointer: character kept, attribute colours inverted.
constexpr uint16_t kDefaultScreenMask = 0x77FF;
constexpr uint16_t kDefaultCursorMask = 0x7700;

// Event handler conditions (the CX mask of 0Ch/14h, AX when the handler is called).
namespace event {
constexpr uint16_t kMoved = 0x01;
constexpr uint16_t kLeftPressed = 0x02;
constexpr uint16_t kLeftReleased = 0x04;
constexpr uint16_t kRightPressed = 0x08;
constexpr uint16_t kRightReleased = 0x10;
constexpr uint16_t kMiddlePressed = 0x20;
constexpr uint16_t kMiddleReleased = 0x40;
constexpr uint16_t kAll = 0x7F;
}  // namespace event

// Button n (0 left, 1 right, 2 middle): its pressed and released conditions.
constexpr uint16_t PressedEvent(int n) {
  return static_cast<uint16_t>(event::kLeftPressed << (2 * n));
}
constexpr uint16_t ReleasedEvent(int n) {
  return static_cast<uint16_t>(event::kLeftReleased << (2 * n));
}

// Installs the driver when the machine has a mouse (options.mouse); otherwise INT 33h stays
// at an IRET and a reset returns AX = 0. Call after bios::InstallBios.
void InstallMouseDriver(pc::Machine& machine);

}  // namespace mouse
