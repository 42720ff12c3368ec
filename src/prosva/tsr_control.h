#pragma once
// The swap kernel's resident data: the control record that the kernel's handlers, the
// resident manager and a second start read in memory, and the identification record by
// which a second start finds the resident copy. Both live below SwapRegionStart, so they
// stay in memory while the program image is in swap storage.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"

namespace prosva {

// One bit per monitored service in progress.
namespace busy {
constexpr uint16_t kPrintScreen = 0x0001;  // INT 05h
constexpr uint16_t kTimer = 0x0002;        // INT 08h
constexpr uint16_t kKeyboard = 0x0004;     // INT 09h
constexpr uint16_t kVideo = 0x0008;        // INT 10h
constexpr uint16_t kDisk = 0x0010;         // INT 13h
constexpr uint16_t kSerial = 0x0020;       // INT 14h
constexpr uint16_t kKeyboardBios = 0x0040; // INT 16h
constexpr uint16_t kPrinter = 0x0080;      // INT 17h
constexpr uint16_t kAbsRead = 0x0100;      // INT 25h
constexpr uint16_t kAbsWrite = 0x0200;     // INT 26h
constexpr uint16_t kIdle = 0x0400;         // INT 28h
constexpr uint16_t kPopup = 0x0800;        // a pop-up is running
}  // namespace busy

// The kernel's flags word.
namespace kflag {
constexpr uint16_t kMouse = 0x0001;
constexpr uint16_t kEms = 0x0008;
constexpr uint16_t kXms = 0x0010;
constexpr uint16_t kHooksDone = 0x0020;  // the serial port guard is active
constexpr uint16_t kXmsSlotB = 0x4000;   // the image out of memory is in slot B
}  // namespace kflag

constexpr size_t kVectorSlots = 15;
constexpr size_t kProcSlots = 8;
constexpr uint8_t kMaxHotkeyScan = 0x58;
constexpr size_t kNameMax = 20;
constexpr size_t kFileNameMax = 67;
constexpr uint16_t kResidentIdTag = 0x0400;
constexpr uint16_t kPopupCountdown = 36;
constexpr uint16_t kSerialMarked = 0xFF00;

#pragma pack(push, 1)
struct VectorSlot {
  uint8_t vector;
  pc::FarPtrField previous;
  pc::FarPtrField own;
  uint8_t active;
};
static_assert(sizeof(VectorSlot) == 10);

struct ProcSlot {
  pc::FarPtrField proc;  // a far-call stub in the image; nil when free
  pc::FarPtrField stack;
  uint8_t pending;
};
static_assert(sizeof(ProcSlot) == 9);

struct ResidentId {
  pc::FarPtrField name;  // length byte and up to 20 characters, inside TsrControl
  pc::Le16 tag;
  pc::FarPtrField removalEntry;
  pc::FarPtrField older;
  pc::FarPtrField newer;
  pc::FarPtrField control;
  pc::Le32 removalResult;
};
static_assert(sizeof(ResidentId) == 26);

// Driver function 0Bh's move structure; for handle 0 an offset is a real-mode far pointer.
struct XmsMove {
  pc::Le32 length;
  pc::Le16 sourceHandle;
  pc::Le32 sourceOffset;
  pc::Le16 destHandle;
  pc::Le32 destOffset;
};
static_assert(sizeof(XmsMove) == 16);

struct TsrControl {
  pc::Le16 busyFlags;
  uint8_t popupEnabled;
  uint8_t requestSlot;
  pc::Le16 requestCountdown;  // 0: no request
  pc::Le16 countdownStart;
  std::array<pc::FarPtrField, 11> chain;  // 05h 08h 09h 10h 13h 14h 16h 17h 25h 26h 28h
  std::array<pc::FarPtrField, 14> programVectors;  // 02h, 34h-3Eh, 75h, 3Fh
  // The program's context.
  pc::Le16 psp;
  pc::Le16 mcb;
  pc::Le16 blockParagraphs;
  pc::FarPtrField dta;
  pc::Le16 dataSegment;
  // DOS.
  uint8_t dosMajor;
  uint8_t dosMinor;
  pc::FarPtrField inDos;
  pc::FarPtrField criticalFlag;
  uint8_t criticalFlagKnown;
  uint8_t enhancedKeyboard;
  pc::Le16 flags;
  std::array<uint8_t, 1024> vectorSnapshot;
  // The interrupted context.
  pc::Le16 savedPsp;
  pc::FarPtrField savedDta;
  uint8_t savedBreak;
  pc::FarPtrField savedInt21;
  // The memory control block as the patch found it.
  uint8_t savedMcbType;
  pc::Le16 savedMcbSize;
  std::array<pc::Le16, 4> serial;
  pc::Le16 mouseMask;
  pc::FarPtrField mouseHandler;
  // The status line.
  uint8_t statusOn;
  uint8_t statusAttribute;
  uint8_t statusRow;
  uint8_t statusShown;
  std::array<uint8_t, 160> statusSaved;
  pc::Le16 statusCursor;
  uint8_t statusMode;
  uint8_t statusPage;
  uint8_t statusColumns;
  uint8_t statusUsedRow;
  pc::Le16 swapError;
  uint8_t swappedIn;
  uint8_t imageSaved;
  uint8_t releaseAfterPopup;
  uint8_t criticalRecord;
  // The manager's tables.
  std::array<VectorSlot, kVectorSlots> vectorSlots;
  std::array<ProcSlot, kProcSlots> procSlots;
  std::array<uint8_t, kMaxHotkeyScan + 1> hotkeySlot;
  std::array<uint8_t, kMaxHotkeyScan + 1> hotkeyShift;
  uint8_t removalSlot;  // 0: none registered
  uint8_t idInstalled;
  ResidentId id;
  std::array<uint8_t, kNameMax + 1> name;
  pc::Le16 paragraphs;  // from the PSP to the boundary
  // Storage.
  pc::Le32 size;            // S
  pc::Le16 storageAmount;   // EMS pages or XMS kilobytes
  pc::Le16 storageHandle;
  pc::Le16 emsFrame;
  uint8_t emsFlag;
  pc::FarPtrField xmsEntry;
  std::array<uint8_t, kFileNameMax + 1> file1;
  std::array<uint8_t, kFileNameMax + 1> file2;
  uint8_t fileAttribute;
  XmsMove move;
  uint8_t popupsHeld;  // 1: pop-ups stay off after the one running now
};
#pragma pack(pop)
static_assert(sizeof(TsrControl) == 1982, "the record is read by other copies of the program");


}  // namespace prosva
