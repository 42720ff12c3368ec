#pragma once
// Addresses in the BIOS data area (segment 0040h) and low memory that several parts of the
// machine read: the PC's own offsets, so that programs find what they expect.

#include <cstdint>

namespace pc::bda {

constexpr uint16_t kSegment = 0x0040;
constexpr uint32_t kBase = 0x400;

constexpr uint16_t kComBase = 0x00;        // 4 words: COM1-COM4 port addresses
constexpr uint16_t kLptBase = 0x08;        // 3 words: LPT1-LPT3
constexpr uint16_t kEquipment = 0x10;      // word
constexpr uint16_t kMemorySizeKiB = 0x13;  // word
constexpr uint16_t kShiftFlags = 0x17;     // byte
constexpr uint16_t kShiftFlags2 = 0x18;    // byte
constexpr uint16_t kAltKeypad = 0x19;      // byte: Alt+keypad number being typed
constexpr uint16_t kBufferHead = 0x1A;     // word, offset in segment 40h
constexpr uint16_t kBufferTail = 0x1C;     // word
constexpr uint16_t kBufferFirst = 0x1E;    // the default 16-word buffer
constexpr uint16_t kBufferLimit = 0x3E;
constexpr uint16_t kVideoMode = 0x49;      // byte
constexpr uint16_t kColumns = 0x4A;        // word
constexpr uint16_t kPageSize = 0x4C;       // word
constexpr uint16_t kPageOffset = 0x4E;     // word
constexpr uint16_t kCursorPos = 0x50;      // 8 words: column low byte, row high byte
constexpr uint16_t kCursorShape = 0x60;    // word: end line low byte, start line high byte
constexpr uint16_t kActivePage = 0x62;     // byte
constexpr uint16_t kCrtcPort = 0x63;       // word: 3D4h or 3B4h
constexpr uint16_t kModeSelect = 0x65;     // byte: copy of the mode-select register
constexpr uint16_t kPalette = 0x66;        // byte
constexpr uint16_t kTimerTicks = 0x6C;     // dword
constexpr uint16_t kMidnight = 0x70;       // byte
constexpr uint16_t kBreakFlag = 0x71;      // byte, bit 7
constexpr uint16_t kResetFlag = 0x72;      // word
constexpr uint16_t kBufferStart = 0x80;    // word: buffer start offset
constexpr uint16_t kBufferEnd = 0x82;      // word: buffer end offset
constexpr uint16_t kRowsMinusOne = 0x84;   // byte
constexpr uint16_t kCharHeight = 0x85;     // word
constexpr uint16_t kKeyboardStatus3 = 0x96;  // byte: bit 4 enhanced keyboard
constexpr uint16_t kKeyboardStatus4 = 0x97;  // byte: LEDs
constexpr uint16_t kInterApplication = 0xF0;  // 16 bytes

// Outside segment 40h: the logical drive the single floppy stands for (DOS's byte).
constexpr uint32_t kSingleFloppyDrive = 0x0504;

constexpr uint32_t At(uint16_t offset) { return kBase + offset; }

// Shift flags at 0040:0017h.
namespace shift {
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kAlt = 0x08;
constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;
constexpr uint8_t kInsert = 0x80;
constexpr uint8_t kEitherShift = kRightShift | kLeftShift;
}  // namespace shift

// Shift flags at 0040:0018h.
namespace shift2 {
constexpr uint8_t kLeftCtrl = 0x01;
constexpr uint8_t kLeftAlt = 0x02;
constexpr uint8_t kSysReq = 0x04;
constexpr uint8_t kPause = 0x08;
constexpr uint8_t kScrollLockDown = 0x10;
constexpr uint8_t kNumLockDown = 0x20;
constexpr uint8_t kCapsLockDown = 0x40;
constexpr uint8_t kInsertDown = 0x80;
}  // namespace shift2

// Keyboard status at 0040:0096h.
namespace kbd3 {
constexpr uint8_t kLastWasE1 = 0x01;
constexpr uint8_t kLastWasE0 = 0x02;
constexpr uint8_t kRightCtrl = 0x04;
constexpr uint8_t kRightAlt = 0x08;
constexpr uint8_t kEnhanced = 0x10;
}  // namespace kbd3

// Equipment word at 0040:0010h.
namespace equipment {
constexpr uint16_t kFloppiesPresent = 0x0001;
constexpr uint16_t kVideoMask = 0x0030;
constexpr uint16_t kVideoColour40 = 0x0010;
constexpr uint16_t kVideoColour80 = 0x0020;
constexpr uint16_t kVideoMono80 = 0x0030;
constexpr uint16_t kFloppyCountShift = 6;  // bits 6-7: drives - 1
constexpr uint16_t kMousePresent = 0x0004;
constexpr uint16_t kSerialShift = 9;       // bits 9-11
}  // namespace equipment

}  // namespace pc::bda
