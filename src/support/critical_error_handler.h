#pragma once
// The menu shell's critical-error handler: DOS's disk and printer errors as German boxes and
// failed calls (INT 24h), Ctrl+C and Ctrl+Break swallowed with BREAK off (INT 23h, 1Bh), six
// key combinations given codes of their own (INT 09h), and on a single-floppy machine a box
// instead of DOS's prompt to change diskettes (INT 21h). The handlers and what they keep
// (the saved vectors, the BREAK state, the installed flag) live in the program's image, so
// they reach nothing of the program's data but the hook.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/program.h"
#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace support {

// The module's own codes, next to DOS's critical-error codes.
namespace critical_code {
constexpr uint8_t kWriteProtect = 0;
constexpr uint8_t kNotReady = 2;
constexpr uint8_t kOutOfPaper = 9;
constexpr uint8_t kDamagedFat = 13;
constexpr uint8_t kDeviceFailed = 14;
constexpr uint8_t kChangeFloppy = 15;
constexpr uint8_t kNoDrive = 0xFF;
}  // namespace critical_code

class CriticalErrorHandler {
 public:
  // 0: try again; anything else: give up. Only the low byte of each argument counts. A hook
  // runs inside DOS and may use only the BIOS and the screen, never DOS.
  using Hook = std::function<uint16_t(uint16_t code, uint16_t drive)>;

  // The image area, from the offset AddStubs is given: four stubs, a lone IRET, the saved
  // vectors of 09h, 1Bh, 21h, 23h, 24h in this order, the BREAK state, the installed flag.
  static constexpr const char* kKeyboardStub = "QZ_CRIT.INT09";
  static constexpr const char* kBreakStub = "QZ_CRIT.INT1B";
  static constexpr const char* kDosStub = "QZ_CRIT.INT21";
  static constexpr const char* kCriticalStub = "QZ_CRIT.INT24";
  static constexpr uint16_t kIretOffset = 0x20;
  static constexpr uint16_t kSavedVectorsOffset = 0x24;
  static constexpr uint16_t kBreakStateOffset = 0x38;
  static constexpr uint16_t kInstalledOffset = 0x39;
  static constexpr uint16_t kGuardSetOffset = 0x3A;
  static constexpr uint16_t kAreaBytes = 0x40;

  static void AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset);
  static bool IsStub(std::string_view name);
  // The routine for one of the module's stubs, for a program whose module is made later than
  // the loader asks; empty for other stubs.
  static pc::RoutineFn ForwardTo(std::optional<CriticalErrorHandler>& module, std::string_view stub);

  // After the window stack.
  CriticalErrorHandler(runtime::Runtime& runtime, screen::Crt& crt, screen::WindowStack& windows,
                       const screen::ColourTable& colours);
  CriticalErrorHandler(const CriticalErrorHandler&) = delete;
  CriticalErrorHandler& operator=(const CriticalErrorHandler&) = delete;

  // The module start: the exit handler at the head of the chain, then the handlers.
  void Start();
  bool Installed() const;
  // Whether INT 21h went to FloppyGuard (exactly one diskette drive).
  bool GuardsFloppy() const;

  void SetCriticalErrorHook(Hook hook) { hook_ = std::move(hook); }
  // The default hook: the message in an error box until Esc or a right click; always 1.
  uint16_t ShowCriticalError(uint16_t code, uint16_t drive);
  static std::string CriticalErrorMessage(uint8_t code, uint8_t drive);

 private:
  struct KeyEntry {
    uint8_t scanCode;
    uint8_t shiftMask;
    uint16_t keyWord;
  };
  static const std::array<KeyEntry, 6> kKeyTable;

  void Install();
  void Remove();
  void OnKeyboard(pc::Regs& regs);
  void OnBreak(pc::Regs& regs);
  void OnDos(pc::Regs& regs);
  void OnCriticalError(pc::Regs& regs);
  // FloppyGuard's drive for a call, or -1 when the call is not one it examines.
  int GuardedDrive(const pc::Regs& regs);
  uint8_t CurrentDrive();
  uint16_t Ask(uint8_t code, uint8_t drive);
  // The message on the bottom row, for when the heap holds no window record.
  void ShowOnBottomRow(std::string_view text);

  uint32_t Area(uint16_t offset) const { return area_.ToLinear() + offset; }
  pc::FarPtr SavedVector(int index) const;
  pc::FarPtr StubAt(uint16_t offset) const {
    return pc::FarPtr(area_.Segment(), static_cast<uint16_t>(area_.Offset() + offset));
  }

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  pc::FarPtr area_;
  Hook hook_;
  std::array<uint8_t, 160> bottomRow_{};
};

}  // namespace support
