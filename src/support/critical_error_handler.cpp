/*
 * Takes over up to five interrupt vectors while the program runs, so that DOS errors, breaks and
 * some key combinations reach its own handlers. Start registers the removal, then Install saves
 * the old vectors in the image area and points them at stubs, which ForwardTo ties to the member
 * handlers. INT 24h and the floppy guard on INT 21h both put their question to the hook through
 * Ask, and the answer decides whether the program's call goes on or fails. The saved vectors serve
 * for chaining as well as for removal, so a second Install would lose them by saving the module's
 * own stubs.
 */
#include "src/support/critical_error_handler.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "platform/pc/fault.h"
#include "platform/pc/stub.h"

namespace support {

namespace {
using namespace pc::literals;

constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kBreakVector = 0x1B;
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint8_t kCriticalVector = 0x24;
// The saved vectors in the order they are kept.
constexpr std::array<uint8_t, 5> kHookedVectors = {kKeyboardVector, kBreakVector, kDosVector,
                                                   kCtrlCVector, kCriticalVector};
// Index of 21h in kHookedVectors. Remove's skip and the direct calls to DOS depend on it, so it
// has to follow any change in that order; OnKeyboard relies in the same way on 09h standing at
// index 0.
constexpr int kSavedDos = 2;
constexpr uint32_t kVectorBytes = 4;

// The keyboard stub has to stay at offset 0, because the constructor takes its address as the base
// for the other offsets in the area.
constexpr uint16_t kKeyboardStubOffset = 0x00;
constexpr uint16_t kBreakStubOffset = 0x08;
constexpr uint16_t kDosStubOffset = 0x10;
constexpr uint16_t kCriticalStubOffset = 0x18;

namespace dos_fn {
constexpr uint8_t kInputStatus = 0x0B;
constexpr uint8_t kCurrentDrive = 0x19;
constexpr uint16_t kGetBreak = 0x3300;
constexpr uint16_t kSetBreak = 0x3301;
constexpr uint8_t kFreeSpace = 0x36;
constexpr uint8_t kFirstHandleCall = 0x39;
constexpr uint16_t kDeviceInfo = 0x4400;
constexpr uint8_t kGetVerify = 0x54;
}  // namespace dos_fn

constexpr uint8_t kKeyboardData = 0x60;
constexpr uint8_t kReleaseBit = 0x80;
constexpr uint8_t kBreakPending = 0x80;
// Equipment word: bit 0 diskettes present, bits 6-7 their number minus one.
constexpr uint16_t kFloppyBits = 0xC1;
constexpr uint16_t kOneFloppy = 0x01;
constexpr uint8_t kIsDevice = 0x80;
constexpr uint8_t kDriveBits = 0x3F;
// Gives the letter's number in either case: 'B' is 42h and 'b' is 62h, and both leave 2, which
// GuardedDrive lowers to drive 1.
constexpr uint8_t kDriveLetterBits = 0x1F;
constexpr uint8_t kCharacterDeviceBit = 0x80;  // attribute word bit 15, in the byte at +5
constexpr uint16_t kAttributeHighByte = 5;
constexpr uint8_t kNotDiskBit = 0x80;
constexpr uint8_t kRetry = 1;
constexpr uint16_t kErrorBase = 0x13;
// The older FCB calls report failure as FFh in AL, and function 36h as FFFFh in AX; this one value
// serves both.
constexpr uint16_t kOldStyleFailure = 0xFFFF;
constexpr uint16_t kAccessDenied = 5;
constexpr uint8_t kNoFloppySelected = 0xFF;
constexpr size_t kMessageMax = 80;

// FloppyGuard's dispatch table, by where a function's drive comes from.
enum class DriveFrom { kNone, kPath, kHandle, kDriveNumber };
// Functions not listed go to DOS unexamined. For a path call only the name at DS:DX counts, so a
// rename (56h) is judged by its old name.
DriveFrom DriveSource(uint8_t fn) {
  switch (fn) {
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D:
    case 0x41: case 0x43: case 0x4B: case 0x4E: case 0x56:
      return DriveFrom::kPath;
    case 0x3E: case 0x3F: case 0x40: case 0x42: case 0x57:
      return DriveFrom::kHandle;
    case 0x36: case 0x47:
      return DriveFrom::kDriveNumber;
    default:
      return DriveFrom::kNone;
  }
}
}  // namespace

// A row matches when the scan code is equal and its mask shares at least one bit with the shift
// state. The low byte of each word is zero, so a reader sees an extended key: Ctrl+Ins arrives as
// 0 with 4 in the high byte.
const std::array<CriticalErrorHandler::KeyEntry, 6> CriticalErrorHandler::kKeyTable = {{
    {0x39, pc::bda::shift::kAlt, 0x0200},          // Alt+Space
    {0x52, pc::bda::shift::kCtrl, 0x0400},         // Ctrl+Ins
    {0x52, pc::bda::shift::kEitherShift, 0x0500},  // Shift+Ins
    {0x53, pc::bda::shift::kCtrl, 0x0600},         // Ctrl+Del
    {0x53, pc::bda::shift::kEitherShift, 0x0700},  // Shift+Del
    {0x0E, pc::bda::shift::kAlt, 0x0800},          // Alt+Backspace
}};

// The image needs kAreaBytes of room from this offset, not just the stubs: the IRET, the saved
// vectors and the flags are written behind them later.
void CriticalErrorHandler::AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset) {
  const auto add = [&](uint16_t at, const char* name) {
    image.stubs.push_back(
        dos::StubSlot{segment, static_cast<uint16_t>(offset + at), name, pc::StubKind::kInterrupt});
  };
  add(kKeyboardStubOffset, kKeyboardStub);
  add(kBreakStubOffset, kBreakStub);
  add(kDosStubOffset, kDosStub);
  add(kCriticalStubOffset, kCriticalStub);
}

bool CriticalErrorHandler::IsStub(std::string_view name) {
  return name == kKeyboardStub || name == kBreakStub || name == kDosStub || name == kCriticalStub;
}

// The routine holds a reference to the optional, not to the module inside, so it can be made
// before the module exists. An interrupt that comes while the optional is empty is ignored. The
// optional has to outlive the routine.
pc::RoutineFn CriticalErrorHandler::ForwardTo(std::optional<CriticalErrorHandler>& module,
                                              std::string_view stub) {
  using Handler = void (CriticalErrorHandler::*)(pc::Regs&);
  Handler handler = nullptr;
  if (stub == kKeyboardStub) handler = &CriticalErrorHandler::OnKeyboard;
  if (stub == kBreakStub) handler = &CriticalErrorHandler::OnBreak;
  if (stub == kDosStub) handler = &CriticalErrorHandler::OnDos;
  if (stub == kCriticalStub) handler = &CriticalErrorHandler::OnCriticalError;
  if (handler == nullptr) return {};
  return [&module, handler](pc::Regs& regs) {
    if (module) ((*module).*handler)(regs);
  };
}

CriticalErrorHandler::CriticalErrorHandler(runtime::Runtime& runtime, screen::Crt& crt,
                                           screen::WindowStack& windows,
                                           const screen::ColourTable& colours)
    : runtime_(runtime), crt_(crt), windows_(windows), colours_(colours) {
  area_ = runtime_.Context().Stub(kKeyboardStub);
  // The IRET must be in place before Install, which points INT 23h and, for a moment, INT 10h at
  // it.
  runtime_.Mem().Write8(Area(kIretOffset), pc::kIret);
  hook_ = [this](uint16_t code, uint16_t drive) { return ShowCriticalError(code, drive); };
}

void CriticalErrorHandler::Start() {
  // Remove goes by the installed flag, so this handler does nothing if Install has not finished or
  // the vectors are already back.
  runtime_.AddExitHandler([this](runtime::Runtime&) { Remove(); });
  Install();
}

bool CriticalErrorHandler::Installed() const { return runtime_.Mem().Read8(Area(kInstalledOffset)) != 0; }

bool CriticalErrorHandler::GuardsFloppy() const {
  return runtime_.Mem().Read8(Area(kGuardSetOffset)) != 0;
}

pc::FarPtr CriticalErrorHandler::SavedVector(int index) const {
  return runtime_.Mem().ReadFarPtr(Area(static_cast<uint16_t>(kSavedVectorsOffset + index * kVectorBytes)));
}

void CriticalErrorHandler::Install() {
  pc::Memory& mem = runtime_.Mem();
  pc::Cpu& cpu = runtime_.Cpu();
  pc::Regs breakState;
  breakState.ax = dos_fn::kGetBreak;
  runtime_.Int21(breakState);
  mem.Write8(Area(kBreakStateOffset), breakState.DL());
  pc::Regs off;
  off.ax = dos_fn::kSetBreak;
  off.SetDL(0);
  runtime_.Int21(off);

  // Interrupts stay off from the first save to the last replacement, so no key press can reach a
  // handler whose saved vector is not yet written.
  cpu.Cli();
  for (size_t i = 0; i < kHookedVectors.size(); ++i) {
    mem.WriteFarPtr(Area(static_cast<uint16_t>(kSavedVectorsOffset + i * kVectorBytes)),
                    cpu.GetVector(kHookedVectors[i]));
  }
  cpu.SetVector(kKeyboardVector, StubAt(kKeyboardStubOffset));
  cpu.SetVector(kBreakVector, StubAt(kBreakStubOffset));
  // With a bare IRET here DOS carries on after a Ctrl+C instead of ending the program.
  cpu.SetVector(kCtrlCVector, StubAt(kIretOffset));
  cpu.SetVector(kCriticalVector, StubAt(kCriticalStubOffset));
  // One drive leaves 01h after masking, two leave 41h, and without diskettes bit 0 is clear. The
  // result is stored because Remove has to know whether 21h was taken.
  const bool oneFloppy = (mem.Read16(pc::bda::At(pc::bda::kEquipment)) & kFloppyBits) == kOneFloppy;
  if (oneFloppy) cpu.SetVector(kDosVector, StubAt(kDosStubOffset));
  mem.Write8(Area(kGuardSetOffset), oneFloppy ? 1 : 0);
  cpu.Sti();

  // A Ctrl+C typed before the start is taken now, with nowhere for DOS to echo it.
  cpu.Cli();
  // The status call makes DOS notice a waiting Ctrl+C and raise INT 23h. That vector already leads
  // to the IRET, so this step has to follow the installation above; INT 10h is diverted just for
  // the one call.
  const pc::FarPtr video = cpu.GetVector(kVideoVector);
  cpu.SetVector(kVideoVector, StubAt(kIretOffset));
  cpu.Sti();
  pc::Regs status;
  status.SetAH(dos_fn::kInputStatus);
  runtime_.Int21(status);
  cpu.Cli();
  cpu.SetVector(kVideoVector, video);
  cpu.Sti();

  mem.Write8(Area(kInstalledOffset), 1);
}

void CriticalErrorHandler::Remove() {
  pc::Memory& mem = runtime_.Mem();
  if (!Installed()) return;
  // Cleared first, so a second call returns early and cannot overwrite vectors that others set
  // after the removal.
  mem.Write8(Area(kInstalledOffset), 0);
  pc::Cpu& cpu = runtime_.Cpu();
  cpu.Cli();
  for (size_t i = 0; i < kHookedVectors.size(); ++i) {
    // INT 21h was left alone on other machines; putting it "back" could unhook a later owner.
    if (static_cast<int>(i) == kSavedDos && !GuardsFloppy()) continue;
    cpu.SetVector(kHookedVectors[i], SavedVector(static_cast<int>(i)));
  }
  cpu.Sti();
  pc::Regs breakState;
  breakState.ax = dos_fn::kSetBreak;
  breakState.SetDL(mem.Read8(Area(kBreakStateOffset)));
  runtime_.Int21(breakState);
}

// INT 1Bh: Ctrl+Break leaves no trace for anyone who looks later.
void CriticalErrorHandler::OnBreak(pc::Regs&) {
  pc::Memory& mem = runtime_.Mem();
  const uint32_t at = pc::bda::At(pc::bda::kBreakFlag);
  mem.Write8(at, static_cast<uint8_t>(mem.Read8(at) & ~kBreakPending));
}

// INT 09h: what the BIOS stores for the table's combinations becomes the table's word.
void CriticalErrorHandler::OnKeyboard(pc::Regs& regs) {
  pc::Memory& mem = runtime_.Mem();
  pc::Cpu& cpu = runtime_.Cpu();
  // Scan code, shift state and buffer tail are taken before the old handler runs, because it reads
  // the port itself and may move the tail.
  const uint8_t scan = cpu.In(kKeyboardData);
  const uint8_t shift = mem.Read8(pc::bda::At(pc::bda::kShiftFlags));
  const uint16_t tail = mem.Read16(pc::bda::At(pc::bda::kBufferTail));
  cpu.CallInterruptHandler(SavedVector(0), regs);
  if ((scan & kReleaseBit) != 0) return;
  const auto entry = std::find_if(kKeyTable.begin(), kKeyTable.end(), [&](const KeyEntry& e) {
    return e.scanCode == scan && (e.shiftMask & shift) != 0;
  });
  if (entry == kKeyTable.end()) return;
  // A moved tail means the old handler stored its own word for this key at the old tail, and that
  // word is replaced in place. Otherwise nothing was stored and the table's word is appended
  // below.
  if (mem.Read16(pc::bda::At(pc::bda::kBufferTail)) != tail) {
    mem.Write16(pc::bda::At(tail), entry->keyWord);
    return;
  }
  // The tail advances by one two-byte word and wraps at the end of the ring. Equal head and tail
  // mean an empty buffer, so one slot has to stay free. The word is written before the tail moves,
  // so no reader finds a slot without its key.
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next == pc::bda::kBufferLimit) next = pc::bda::kBufferFirst;
  if (next == mem.Read16(pc::bda::At(pc::bda::kBufferHead))) return;  // full: dropped
  mem.Write16(pc::bda::At(tail), entry->keyWord);
  mem.Write16(pc::bda::At(pc::bda::kBufferTail), next);
}

uint16_t CriticalErrorHandler::Ask(uint8_t code, uint8_t drive) {
  // A program that cleared the hook gets the default's answer without its box: give up.
  return hook_ ? hook_(code, drive) : 1;
}

// Goes straight to the saved vector, so the query does not pass through OnDos while that is still
// working on the program's call.
uint8_t CriticalErrorHandler::CurrentDrive() {
  pc::Regs r;
  r.SetAH(dos_fn::kCurrentDrive);
  runtime_.Cpu().CallInterruptHandler(SavedVector(kSavedDos), r);
  return r.AL();
}

// Drives count from 0 here, whatever form the function uses: "B:" in a path and DL = 2 for
// function 36h both give 1.
int CriticalErrorHandler::GuardedDrive(const pc::Regs& regs) {
  switch (DriveSource(regs.AH())) {
    case DriveFrom::kPath: {
      pc::Memory& mem = runtime_.Mem();
      const uint8_t first = mem.Read8(pc::Linear(regs.ds, regs.dx));
      const uint8_t second = mem.Read8(pc::Linear(regs.ds, static_cast<uint16_t>(regs.dx + 1)));
      // The test for zero keeps a colon that happens to lie behind an empty name from being read
      // as part of a drive.
      if (first != 0 && second == ':') return (first & kDriveLetterBits) - 1;
      return CurrentDrive();
    }
    case DriveFrom::kHandle: {
      pc::Regs info;
      info.ax = dos_fn::kDeviceInfo;
      info.bx = regs.bx;
      runtime_.Cpu().CallInterruptHandler(SavedVector(kSavedDos), info);
      // A bad handle or a character device has no drive to check; the call then goes on to DOS,
      // which reports any error itself.
      if (info.Carry() || (info.DL() & kIsDevice) != 0) return -1;
      // Bits 0-5 only: bit 6 marks a file not yet written, which is no drive.
      return info.DL() & kDriveBits;
    }
    case DriveFrom::kDriveNumber:
      return regs.DL() == 0 ? CurrentDrive() : regs.DL() - 1;
    case DriveFrom::kNone:
      break;
  }
  return -1;
}

// INT 21h on a single-floppy machine: asks before DOS would prompt for the other diskette.
void CriticalErrorHandler::OnDos(pc::Regs& regs) {
  pc::Cpu& cpu = runtime_.Cpu();
  cpu.Sti();
  const int drive = GuardedDrive(regs);
  if (drive == 0 || drive == 1) {
    pc::Memory& mem = runtime_.Mem();
    // This byte says which letter the one drive stands for, 0 for A: and 1 for B:. If it holds 0
    // and the program opens a file on B:, drive is 1 and the hook is asked. The answer 0 stores 1,
    // so DOS finds the change already made and does not prompt; any other answer fails the call
    // before DOS sees it.
    const uint8_t standsFor = mem.Read8(pc::bda::kSingleFloppyDrive);
    if (standsFor != kNoFloppySelected && standsFor != drive) {
      if (Ask(critical_code::kChangeFloppy, static_cast<uint8_t>(drive)) != 0) {
        regs.ax = regs.AH() == dos_fn::kFreeSpace ? kOldStyleFailure : kAccessDenied;
        regs.SetCarry(true);
        return;
      }
      mem.Write8(pc::bda::kSingleFloppyDrive, static_cast<uint8_t>(drive));
    }
  }
  cpu.CallInterruptHandler(SavedVector(kSavedDos), regs);
}

// INT 24h: the hook decides; giving up fails the program's call without DOS asking anything.
void CriticalErrorHandler::OnCriticalError(pc::Regs& regs) {
  pc::Cpu& cpu = runtime_.Cpu();
  // The interrupt arrives with interrupts off, and a box waiting for a key needs the keyboard
  // interrupt.
  cpu.Sti();
  const pc::Regs saved = regs;
  // Kept apart from code, which may become one of the module's own codes below, while the
  // program's error number must come from what DOS reported.
  const auto arrived = static_cast<uint8_t>(regs.di);
  uint8_t code = arrived;
  uint8_t drive = critical_code::kNoDrive;
  if (code != critical_code::kOutOfPaper) {
    if ((regs.AH() & kNotDiskBit) == 0) {
      drive = regs.AL();
    } else {
      // BP:SI points to the failing device's header. A block device reported this way means a
      // damaged FAT copy in memory, and a character device has no drive to name.
      const uint8_t attribute = runtime_.Mem().Read8(
          pc::Linear(regs.bp, static_cast<uint16_t>(regs.si + kAttributeHighByte)));
      if ((attribute & kCharacterDeviceBit) == 0) {
        code = critical_code::kDamagedFat;
        drive = regs.AL();
      } else {
        code = critical_code::kDeviceFailed;
      }
    }
  }
  if (Ask(code, drive) == 0) {
    regs = saved;
    regs.SetAL(kRetry);
    return;
  }
  dos::Dos& dos = runtime_.Context().dos;
  // These are the registers of the program's own DOS call, not those of INT 24h. Its function
  // number must be read before AX takes the error. For a handle call, write protection arrives as
  // 0 and goes back as 13h, drive not ready as 2 and goes back as 15h.
  pc::Regs caller = dos.CriticalErrorCaller();
  const uint16_t error =
      caller.AH() < dos_fn::kFirstHandleCall ? kOldStyleFailure : static_cast<uint16_t>(arrived + kErrorBase);
  // Any call past 0Ch ends DOS's critical-error state; from here only the way back to the
  // program is open.
  pc::Regs verify;
  verify.SetAH(dos_fn::kGetVerify);
  cpu.Int(kDosVector, verify);
  caller.ax = error;
  caller.SetCarry(true);
  dos.ReturnToCaller(caller);
}

std::string CriticalErrorHandler::CriticalErrorMessage(uint8_t code, uint8_t drive) {
  // Drive 0 gives 'A'. kNoDrive wraps from 140h to 40h, an '@' that must not be shown, so the
  // printer text has no letter and code 14 tests for the missing drive.
  const std::string letter(1, static_cast<char>(static_cast<uint8_t>(drive + 'A')));
  std::string text;
  switch (code) {
    case 0:
      text = std::string("Diskette im Laufwerk "_cp437) + letter + std::string(": ist schreibgeschützt!"_cp437);
      break;
    case 2:
      text = "Laufwerk " + letter + ": ist nicht bereit!";
      break;
    case 4:
      text = "Datenfehler im Laufwerk " + letter + ":!";
      break;
    case 6:
      text = "Zugriffsfehler im Laufwerk " + letter + ":!";
      break;
    case 7:
      text = "unbekannter Medientyp in Laufwerk " + letter + ":!";
      break;
    case 8:
      text = "Laufwerk " + letter + ": Sektor nicht gefunden!";
      break;
    case 9:
      text = "kein Papier im Drucker!";
      break;
    case 10:
      text = "Schreibfehler auf Laufwerk " + letter + ":!";
      break;
    case 11:
      text = "Lesefehler auf Laufwerk " + letter + ":!";
      break;
    case 12:
      text = "Hardware-Fehler auf Laufwerk " + letter + ":!";
      break;
    case 13:
      text = "fehlerhafte FAT auf Laufwerk " + letter + ": entdeckt!";
      break;
    case 14:
      // A failed character device comes with no drive, and no letter would be true.
      text = drive == critical_code::kNoDrive ? std::string("Zugriffsfehler am Gerät!"_cp437)
                                              : "Zugriffsfehler im Laufwerk " + letter + ":!";
      break;
    default:
      text = "kritischer Fehler auf Laufwerk " + letter + ":!";
      break;
  }
  if (text.size() > kMessageMax) text.resize(kMessageMax);
  return text;
}

uint16_t CriticalErrorHandler::ShowCriticalError(uint16_t code, uint16_t drive) {
  // Before InitCRT there is no screen to show a box on: the call just fails.
  if (!crt_.Initialised()) return 1;
  const std::string text =
      CriticalErrorMessage(static_cast<uint8_t>(code), static_cast<uint8_t>(drive));
  bool wasVisible = false;
  crt_.SetCursorVisible(false, wasVisible);
  {
    // The box runs inside DOS: the idle hook and the hotkey's window may call DOS.
    screen::IdleAndHotkeySuspended suspended(crt_);
    // The size is rounded as the heap rounds it, so the test compares what the block would really
    // take. The bottom row needs no window record.
    if (runtime_.MaxAvail() >= runtime::Heap::Rounded(sizeof(screen::WindowRecord))) {
      windows_.ShowMessage(text, true);
    } else {
      ShowOnBottomRow(text);
    }
  }
  crt_.SetCursorVisible(wasVisible);
  return 1;
}

void CriticalErrorHandler::ShowOnBottomRow(std::string_view text) {
  pc::Memory& mem = runtime_.Mem();
  const int cols = crt_.ScreenCols();
  const uint32_t rowBytes = static_cast<uint32_t>(cols) * 2;
  // On 80 by 25 characters a row takes 160 bytes and the last one starts at 24 * 160 = 3840.
  // bottomRow_ holds 160 bytes, so the width may not exceed 80 columns.
  const uint32_t row = pc::Linear(crt_.VideoSegment(),
                                  static_cast<uint16_t>((crt_.ScreenRows() - 1) * rowBytes));
  const auto attr = static_cast<uint8_t>(colours_[screen::ErrorMessageBackground] * 16 +
                                         colours_[screen::ErrorMessageText]);
  {
    // A pointer drawn into screen memory would otherwise be saved with the row and come back as a
    // stray character. It is hidden again for the restore, but not while waiting for Esc.
    screen::PointerHidden hidden(crt_);
    mem.ReadBlock(row, bottomRow_.data(), rowBytes);
    for (int column = 0; column < cols; ++column) {
      // For column 0 this wraps to a huge index, which is not used because column >= 1 is tested
      // first. The text starts in column 1, so 80 columns show at most 79 characters of it.
      const size_t at = static_cast<size_t>(column - 1);
      const uint8_t ch = column >= 1 && at < text.size() ? static_cast<uint8_t>(text[at]) : ' ';
      mem.Write16(row + static_cast<uint32_t>(column) * 2, static_cast<uint16_t>((attr << 8) | ch));
    }
  }
  crt_.WaitForEscape();
  screen::PointerHidden hidden(crt_);
  mem.WriteBlock(row, bottomRow_.data(), rowBytes);
}

}  // namespace support
