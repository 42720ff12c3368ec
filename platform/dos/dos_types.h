#pragma once
// Numbers and records that every part of DOS shares: error codes, the layout of DOS's own
// segment, the termination record and the unwinding signals.

#include <cstdint>

#include "platform/pc/regs.h"

namespace dos {

// DOS's code and data live in one segment in low memory, below the first memory block.
constexpr uint16_t kDosSegment = 0x0070;
constexpr uint16_t kFirstMcbSegment = 0x0140;

// Offsets in DOS's segment.
namespace dosdata {
constexpr uint16_t kDeviceHeaders = 0x0000;   // the character device chain, NUL first
constexpr uint16_t kDriverDevices = 0x00E0;   // headers of the character devices drivers add
constexpr uint16_t kDriverDevicesEnd = 0x0190;
constexpr uint16_t kCriticalError = 0x019B;   // the byte before InDOS, as DOS 3.x-5.x keep it
constexpr uint16_t kInDos = 0x019C;
constexpr uint16_t kCurrentPsp = 0x01A0;      // word
constexpr uint16_t kListOfLists = 0x0200;     // ES:BX of 52h; the first MCB is the word at -2
constexpr uint16_t kStubs = 0x0400;           // DOS's own routine stubs
constexpr uint16_t kStubsEnd = 0x0A00;
constexpr uint16_t kBlockDevices = 0x0B00;    // one block device header per drive letter
constexpr uint16_t kDeviceHeaderSize = 18;
}  // namespace dosdata

namespace error {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kMcbDestroyed = 7;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidBlock = 9;
constexpr uint16_t kBadEnvironment = 10;
constexpr uint16_t kBadFormat = 11;
constexpr uint16_t kInvalidAccess = 12;
constexpr uint16_t kInvalidData = 13;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kRemoveCurrentDirectory = 16;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kNoMoreFiles = 18;
constexpr uint16_t kWriteProtected = 19;
constexpr uint16_t kNotReady = 21;
constexpr uint16_t kWriteFault = 29;
constexpr uint16_t kReadFault = 30;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kDiskFull = 39;  // reported by the run-time support, not by DOS calls
constexpr uint16_t kFileExists = 80;
constexpr uint16_t kFailOnInt24 = 83;
}  // namespace error

// How a program ended, as 4Dh reports it in AH.
enum class TerminationKind : uint8_t {
  kNormal = 0,
  kCtrlC = 1,
  kCriticalAbort = 2,
  kResident = 3,
};

// Raised to end a program; unwinds the host frames up to the EXEC (or the resume point)
// that started that program, running DOS's guards on the way. Program code never catches
// it.
struct ProgramTermination {
  uint16_t psp = 0;
  uint8_t code = 0;
  TerminationKind kind = TerminationKind::kNormal;
  uint16_t keepParagraphs = 0;  // 31h only
};

// Raised by Dos::ReturnToCaller from inside a critical-error handler: unwinds to the INT 21h
// call that failed, which returns with these AX and carry.
struct ReturnToCallerSignal {
  uint64_t callId = 0;
  uint16_t ax = 0;
  bool carry = false;
};

// The answers of an INT 24h handler, in AL.
enum class CriticalAnswer : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };

// What raises a critical error (the registers DOS gives INT 24h).
struct CriticalErrorRequest {
  uint8_t ah = 0;          // flags: bit 7 not a disk, bit 0 write, bits 1-2 area, 3-5 allowed
  uint8_t drive = 0;       // AL for disk errors
  uint8_t code = 0;        // DI low byte
  uint16_t deviceOffset = 0;  // BP:SI, the device header
  uint16_t deviceSegment = 0;
};

namespace critical {
constexpr uint8_t kNotDisk = 0x80;
constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kAreaDos = 0x00;
constexpr uint8_t kAreaFat = 0x02;
constexpr uint8_t kAreaDirectory = 0x04;
constexpr uint8_t kAreaData = 0x06;
constexpr uint8_t kAllowFail = 0x08;
constexpr uint8_t kAllowRetry = 0x10;
constexpr uint8_t kAllowIgnore = 0x20;
constexpr uint8_t kAllowAll = kAllowFail | kAllowRetry | kAllowIgnore;
// Error codes in DI.
constexpr uint8_t kWriteProtect = 0x00;
constexpr uint8_t kUnknownUnit = 0x01;
constexpr uint8_t kDriveNotReady = 0x02;
constexpr uint8_t kDataError = 0x04;
constexpr uint8_t kSeekError = 0x06;
constexpr uint8_t kSectorNotFound = 0x08;
constexpr uint8_t kOutOfPaper = 0x09;
constexpr uint8_t kWriteFault = 0x0A;
constexpr uint8_t kReadFault = 0x0B;
constexpr uint8_t kGeneralFailure = 0x0C;
}  // namespace critical

}  // namespace dos
