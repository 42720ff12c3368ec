#pragma once
// The swap kernel: the part of a resident program that stays in memory while its image is
// in swap storage. It watches the BIOS and DOS services through its hooks, recognises the
// hotkey, waits for a safe moment, then exchanges the memory above itself with the
// storage, runs the requested procedure and puts everything back.
//
// Everything a handler reads lives in the resident part of the kernel segment (the
// control record); the host object only holds the addresses, so it behaves the same
// whichever image is in memory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/program.h"
#include "platform/pc/machine.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "src/prosva/tsr_control.h"

namespace prosva {

// The image: the PSP, the entry code, then the kernel segment, whose resident part ends at
// SwapRegionStart.
namespace layout {
constexpr uint16_t kEntryParagraphs = 5;
constexpr uint16_t kSwapRegionStart = 0x1902;
constexpr uint16_t kResidentParagraphs = (kSwapRegionStart + 15) / 16;
constexpr uint16_t kKernelParagraphs = kResidentParagraphs + 0x10;  // the rest: start-up code
constexpr uint16_t kKeptParagraphs = 16 + kEntryParagraphs + kResidentParagraphs;
static_assert(kKeptParagraphs == 422);
constexpr size_t kEntrySegment = 0;
constexpr size_t kKernelSegment = 1;
constexpr size_t kFirstFreeSegment = 2;  // where a program puts its own segments

// Offsets in the kernel segment.
constexpr uint16_t kHandlerStubs = 0x0000;  // eleven handlers, 8 bytes apart
constexpr uint16_t kDosFilterStub = 0x0058;
constexpr uint16_t kCriticalStub = 0x0060;
constexpr uint16_t kIretByte = 0x0068;
constexpr uint16_t kRemovalStub = 0x0070;
constexpr uint16_t kStatusText = 0x0080;  // 80 bytes for the text StatusLine writes
constexpr uint16_t kControl = 0x0100;
constexpr uint16_t kStack = kControl + sizeof(TsrControl);
constexpr uint16_t kStackBytes = 256;
static_assert(kStack + kStackBytes <= kSwapRegionStart, "the resident part must hold it all");
}  // namespace layout

// The eleven hooked vectors in the order of the chain table.
inline constexpr uint8_t kHookedVectors[11] = {0x05, 0x08, 0x09, 0x10, 0x13, 0x14,
                                               0x16, 0x17, 0x25, 0x26, 0x28};

class SwapKernel {
 public:
  // Adds the kernel's stubs to a program's image (the kernel segment at layout index 1).
  static void AddStubs(dos::ProgramImage& image);
  // The routine behind one of the kernel's stubs; empty for other names.
  pc::RoutineFn Routine(std::string_view stub);

  explicit SwapKernel(dos::ProgramContext& context);

  // Kernel start: the program's context, the vectors found, DOS's flags.
  void Start();

  TsrControl& Control();
  pc::FarPtr ControlAddress() const;
  pc::FarPtr RegionStart() const;
  pc::FarPtr HandlerStub(size_t index) const;  // index into kHookedVectors
  pc::FarPtr RemovalEntryStub() const;
  uint16_t KernelSegment() const { return kernel_; }

  // 31h keeping the resident part. Does not return.
  [[noreturn]] void KeepKernel(uint8_t exitCode);
  // The first filling of the storage chosen; then the vector snapshot.
  bool SaveImage();

  // Storage (choice, first filling, exchange, release).
  struct StorageChoice {
    bool useEms = true;
    bool useXms = true;
    bool preferEms = true;
  };
  enum class SetupResult { kTaken, kNone, kFillFailed };
  SetupResult SetupSwapStorage(pc::FarPtr boundary, const std::string& file1,
                               const std::string& file2, StorageChoice choice);
  // Found once at start (DOS 3 and later).
  void FindXmsEntry();
  bool EmsUsable(uint16_t paragraphs, StorageChoice choice);
  bool XmsUsable(uint16_t paragraphs, StorageChoice choice);
  void ReleaseStorage();

  // The pop-up by slot, as the removal entry and the safe moments start it.
  void RunPopup();
  void ReleaseResident();
  void StatusLine(std::string_view text);
  void RestoreStatusRow();
  [[noreturn]] void SwapFatal();

  // Storage kinds as the flags word says.
  enum class Kind { kDisk, kEms, kXms };
  Kind StorageKind();

 private:
  // Handlers.
  void Monitor(uint16_t bit, size_t chain, pc::Regs& regs);
  void OnKeyboard(pc::Regs& regs);
  void OnTimer(pc::Regs& regs);
  void OnKeyboardBios(pc::Regs& regs);
  void OnIdle(pc::Regs& regs);
  void OnDosFilter(pc::Regs& regs);
  void OnCriticalError(pc::Regs& regs);
  void OnRemovalEntry(pc::Regs& regs);
  void TryPopup();
  void StartPopup();
  void CountDown();

  // Exchange.
  bool SwapIn();  // false: nothing moved, the pop-up is skipped
  void SwapOut();
  void ExchangeVectors();
  void SetPopupVectors();
  void QuietSerial();
  void RestoreSerial();
  void MarkSerial();
  enum class Exchange { kDone, kUntouched, kFatal };
  Exchange ExchangeImage();
  Exchange ExchangeEms();
  Exchange ExchangeXms();
  Exchange ExchangeDisk();
  bool SaveEms();
  bool SaveXms();
  bool SaveDisk();
  bool SwapFileExists();
  void UndoSwapIn();

  // Services.
  pc::Regs Dos(pc::Regs regs);
  pc::Regs Ems(pc::Regs regs);
  pc::Regs Xms(pc::Regs regs);
  bool XmsMoveBlock(uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                    uint32_t dstOffset, uint32_t length);
  pc::Regs Video(pc::Regs regs);
  void SetVectorDos(uint8_t vector, pc::FarPtr target);
  pc::FarPtr GetVectorDos(uint8_t vector);
  pc::FarPtr FileName(int which) const;
  void SetAttributes(pc::FarPtr name, uint16_t attributes);
  bool TransferRegion(uint16_t handle, uint8_t dosFunction);
  bool CloseFile(uint16_t handle);
  void DeleteSwapFile(int which);
  uint8_t EmsHandleCall(uint8_t function, uint16_t handle);
  void FreeXms(uint16_t handle);
  void Beep();
  void SetBusy(uint16_t bit, bool on);
  uint16_t Busy();
  bool IrqInService();
  bool DosBusy();
  uint32_t RegionLinear() const;

  // The tick and idle handlers let a waiting machine sleep over ticks while no request
  // counts down: then they only pass each call on.
  void RegisterQuietHandlers();

  dos::ProgramContext& context_;
  std::array<pc::Machine::QuietHandler, 2> quiet_;
  pc::Cpu& cpu_;
  pc::Memory& mem_;
  uint16_t kernel_;
};

}  // namespace prosva
