// The screen unit's set-up, window, cursor and output.

#include "src/screen/crt.h"

#include <cassert>
#include <cctype>
#include <string>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/fault.h"
#include "platform/pc/stub.h"
#include "platform/pc/video_adapter.h"
#include "src/screen/program_file.h"

namespace screen {

namespace {
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kEquipmentVector = 0x11;
namespace video_fn {
constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kGetMode = 0x0F;
// Goes into AX whole: function 10h in AH with subfunction 03h in AL.
constexpr uint16_t kBlinkControl = 0x1003;
}  // namespace video_fn
constexpr uint8_t kBlinkOn = 1;
constexpr uint8_t kBrightBackground = 0;

constexpr uint8_t kAdapterMono = 1;
constexpr uint8_t kAdapterColour = 2;
constexpr uint8_t kAdapterDetect = 3;
constexpr uint8_t kMode40a = 0;
constexpr uint8_t kMode40b = 1;
constexpr uint8_t kModeBw80 = 2;
constexpr uint8_t kModeColour80 = 3;
// This value and kModeAuto are requests to InitCRT, not modes for the BIOS; both are resolved
// before SetVideoMode could be given them.
constexpr uint8_t kModeKeep = 8;
constexpr uint8_t kModeAuto = 16;
constexpr uint8_t kBiosMono = 7;

constexpr uint8_t kDefaultAttr = 0x07;
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kNibble = 0x0F;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeedChar = 10;
constexpr uint8_t kBell = 7;
constexpr int kFullRows = 25;
constexpr int kWideCols = 80;
constexpr int kNarrowCols = 40;

// Only the 80-column monochrome pattern in the video bits counts as mono; any other pattern is
// treated as colour.
bool EquipmentSaysMono(uint16_t equipment) {
  return (equipment & pc::bda::equipment::kVideoMask) == pc::bda::equipment::kVideoMono80;
}
}  // namespace


void Crt::AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset) {
  for (dos::StubSlot& s : Stubs(segment, offset)) image.stubs.push_back(std::move(s));
}

pc::RoutineFn Crt::ForwardTo(std::optional<Crt>& crt, std::string_view stub) {
  if (!IsStub(stub)) return {};
  // The optional is captured by reference and must outlive the returned routine. While it is still
  // empty a call does nothing. The name is copied because the view may not last as long as the
  // routine.
  return [&crt, name = std::string(stub)](pc::Regs& regs) {
    if (crt) crt->Routine(name)(regs);
  };
}

std::vector<dos::StubSlot> Crt::Stubs(size_t segment, uint16_t offset) {
  return {dos::StubSlot{segment, offset, kTimerStub, pc::StubKind::kInterrupt}};
}

bool Crt::IsStub(std::string_view name) { return name == kTimerStub; }

pc::RoutineFn Crt::Routine(std::string_view name) {
  // The routine holds this, so it must not be called after the Crt is gone.
  if (name == kTimerStub) return [this](pc::Regs& regs) { OnTimerTick(regs); };
  return {};
}

Crt::Crt(runtime::Runtime& runtime) : runtime_(runtime) {
  mouseState_ = runtime_.GetMem(sizeof(MouseState));
  // Every flag has to start at 0: timerHooked, for one, tells InstallTimerHook whether the hook is
  // already in.
  runtime_.Mem().Fill(mouseState_.ToLinear(), 0, sizeof(MouseState));
}

void Crt::Start(CrtFaults& faults) {
  faults_ = &faults;
  runtime_.SetHeapError(runtime::HeapErrorMode::kReturnNull);
  runtime_.SetBreakEnabled(false);
  runtime_.AddExitHandler([this](runtime::Runtime&) { faults_->CrtExitHandler(); });
}

void Crt::Fatal(int code) {
  // Until Start has run there is nobody to report to, so an early error raises a machine fault
  // instead.
  if (faults_ == nullptr) pc::RaiseFault("QZ_CRT error %d before the unit's start-up", code);
  faults_->CrtError(code);
  pc::RaiseFault("CrtError %d returned", code);
}

MouseState& Crt::Mouse() { return runtime_.Mem().View<MouseState>(mouseState_.ToLinear()); }

uint16_t Crt::Equipment() {
  pc::Regs regs;
  runtime_.Cpu().Int(kEquipmentVector, regs);
  return regs.ax;
}

void Crt::SetVideoMode(uint8_t mode) {
  pc::Regs regs;
  regs.SetAH(video_fn::kSetMode);
  regs.SetAL(mode);
  runtime_.Cpu().Int(kVideoVector, regs);
}

// Sets up the screen in one of two ways. A named adapter takes that page as 80x25 without reading
// or setting the BIOS mode; kAdapterDetect picks the page from the equipment word, checks the mode
// and switches it if needed. On both paths the geometry and initialised_ come before the cursor
// calls, since CursorFromHardware divides by cols_ and HideCursor ends in Fatal on an
// uninitialised unit.
void Crt::InitCRT(uint8_t adapter, uint8_t mode, bool useMouse) {
  if (useMouse) {
    std::string setting = EnvironmentValue(runtime_.Mem(), runtime_.Psp(), "USEMOUSE");
    for (char& c : setting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The environment can only switch the mouse off; it cannot turn it on for a program that did
    // not ask for it.
    if (setting == "OFF") useMouse = false;
  }
  SetBlink();
  if (adapter != kAdapterMono && adapter != kAdapterColour && adapter != kAdapterDetect) {
    Fatal(crt_error::kInitCrt);
  }
  const bool mono = EquipmentSaysMono(Equipment());
  secondDisplay_ = false;
  // True when the named adapter is not the one the equipment word reports, such as adapter 1 on a
  // colour machine.
  if (adapter != kAdapterDetect) secondDisplay_ = mono ? adapter == kAdapterColour : adapter == kAdapterMono;
  if (mode == kModeAuto) mode = mono ? kModeBw80 : kModeColour80;

  if (adapter != kAdapterDetect) {
    // Both modes get the same value, so RestoreStartupMode finds nothing to undo on this path.
    startupMode_ = currentMode_ = mode;
    if (useMouse) Fatal(crt_error::kInitMouse);
    videoSegment_ = adapter == kAdapterMono ? pc::kMonoSegment : pc::kColourSegment;
    initialised_ = true;
    cols_ = kWideCols;
    rows_ = kFullRows;
    state_.left = 1;
    state_.top = 1;
    state_.right = cols_;
    state_.bottom = rows_;
    CursorFromHardware();
    HideCursor();
    SetTextAttr(kDefaultAttr);
    ClearWindow();
    return;
  }

  if (useMouse) {
    // The hook has to come first: installing it clears MouseState, which would wipe the
    // double-click flag set by the next call.
    InstallTimerHook();
    EnableDoubleClick();
  }
  pc::Regs regs;
  regs.SetAH(video_fn::kGetMode);
  runtime_.Cpu().Int(kVideoVector, regs);
  const uint8_t biosMode = regs.AL();
  if (mono) {
    videoSegment_ = pc::kMonoSegment;
    // A kept mode must really be 2 or 7; otherwise only mode 2 is accepted, which is also what
    // kModeAuto became above.
    const bool fits = mode == kModeKeep ? (biosMode == kModeBw80 || biosMode == kBiosMono)
                                        : mode == kModeBw80;
    if (!fits) Fatal(crt_error::kVideoMode);
    cols_ = kWideCols;
    // BIOS mode 7 is recorded as 2, so a request for mode 2 compares equal below and causes no
    // mode switch.
    startupMode_ = biosMode == kBiosMono ? kModeBw80 : biosMode;
  } else {
    videoSegment_ = pc::kColourSegment;
    // With kModeKeep the mode already set is judged, otherwise the one asked for. Only 0, 1 and 3
    // pass here; mode 2 is an error on a colour screen.
    const uint8_t checked = mode == kModeKeep ? biosMode : mode;
    if (checked == kMode40a || checked == kMode40b) {
      cols_ = kNarrowCols;
    } else if (checked == kModeColour80) {
      cols_ = kWideCols;
    } else {
      Fatal(crt_error::kVideoMode);
    }
    startupMode_ = biosMode;
  }
  rows_ = kFullRows;
  // Switches only on a real difference. With BIOS mode 3 and kModeAuto the request is 3 as well,
  // so the page keeps its contents.
  if (mode != kModeKeep && mode != startupMode_) {
    currentMode_ = mode;
    SetVideoMode(mode);
  } else {
    currentMode_ = startupMode_;
  }
  initialised_ = true;
  state_.left = 1;
  state_.top = 1;
  state_.right = cols_;
  state_.bottom = rows_;
  CursorFromHardware();
  // Takes over the colours under the cursor: each cell is a character byte followed by its
  // attribute byte. Clearing the top bit keeps blinking out of the background, so 0x9E becomes
  // 0x1E, colour 14 on 1.
  const uint32_t under = CellAddress(state_.column, state_.row) + 1;
  SetTextAttr(static_cast<uint8_t>(runtime_.Mem().Read8(under) & ~kBlinkBit));
  HideCursor();
  if (useMouse) {
    InitMouse();
    if (Mouse().present != 0) ShowMouse();
  }
}

bool Crt::IsColourScreen() {
  if (!initialised_) Fatal(crt_error::kInitCrt);
  return videoSegment_ == pc::kColourSegment;
}

// With blinking on, the top attribute bit makes the character blink, leaving eight background
// colours; SetBrightBackground gives that bit to the background instead.
void Crt::SetBlink() {
  pc::Regs regs;
  regs.ax = video_fn::kBlinkControl;
  regs.SetBL(kBlinkOn);
  runtime_.Cpu().Int(kVideoVector, regs);
  brightBackground_ = false;
}

void Crt::SetBrightBackground() {
  pc::Regs regs;
  regs.ax = video_fn::kBlinkControl;
  regs.SetBL(kBrightBackground);
  runtime_.Cpu().Int(kVideoVector, regs);
  brightBackground_ = true;
}

// Takes 1-based screen coordinates and checks no range. At 80 columns, column 5 of row 3 is cell
// 164, so its character lies 328 bytes into the page.
uint32_t Crt::CellAddress(int column, int row) const {
  const auto cell = static_cast<uint32_t>((row - 1) * cols_ + (column - 1));
  return pc::Linear(videoSegment_, 0) + cell * 2;
}

// The position is counted in cells, not bytes. The controller shows one register at a time, so
// each index write must come directly before its data write.
void Crt::WriteCursorRegister(uint16_t cell) {
  const bool mono = videoSegment_ == pc::kMonoSegment;
  const uint16_t index = mono ? pc::video_port::kMonoIndex : pc::video_port::kColourIndex;
  const uint16_t data = mono ? pc::video_port::kMonoData : pc::video_port::kColourData;
  pc::Cpu& cpu = runtime_.Cpu();
  cpu.Out(index, pc::crtc::kCursorHigh);
  cpu.Out(data, static_cast<uint8_t>(cell >> 8));
  cpu.Out(index, pc::crtc::kCursorLow);
  cpu.Out(data, static_cast<uint8_t>(cell));
}

void Crt::CursorFromHardware() {
  const bool mono = videoSegment_ == pc::kMonoSegment;
  const uint16_t index = mono ? pc::video_port::kMonoIndex : pc::video_port::kColourIndex;
  const uint16_t data = mono ? pc::video_port::kMonoData : pc::video_port::kColourData;
  pc::Cpu& cpu = runtime_.Cpu();
  cpu.Out(index, pc::crtc::kCursorHigh);
  const uint8_t high = cpu.In(data);
  cpu.Out(index, pc::crtc::kCursorLow);
  const uint8_t low = cpu.In(data);
  const auto offset = static_cast<uint16_t>((high << 8) | low);
  // Offset 165 at 80 columns gives column 6, row 3. The result is in screen coordinates, which
  // match window coordinates only while the window is the full screen, as in InitCRT.
  state_.column = static_cast<uint8_t>(offset % cols_ + 1);
  // A cursor parked below the page (a previous program hid it) counts as the last row.
  state_.row = static_cast<uint8_t>(std::min<int>(offset / cols_ + 1, rows_));
}

void Crt::SetWindow(int left, int top, int right, int bottom) {
  // A rectangle that is inverted or leaves the screen is ignored without an error. The logical
  // cursor is not moved either way, so after shrinking the window it may lie outside until GotoXY
  // or FillScreen places it.
  if (left < 1 || top < 1 || right > cols_ || bottom > rows_ || left > right || top > bottom) return;
  state_.left = static_cast<uint8_t>(left);
  state_.top = static_cast<uint8_t>(top);
  state_.right = static_cast<uint8_t>(right);
  state_.bottom = static_cast<uint8_t>(bottom);
}

void Crt::GotoXY(int column, int row) {
  if (!initialised_) Fatal(crt_error::kInitCrt);
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  state_.column = static_cast<uint8_t>(column);
  state_.row = static_cast<uint8_t>(row);
  // The logical position is stored even while the cursor is hidden, so ShowCursor can bring it
  // back at the right place.
  if (cursorHidden_) return;
  // Two 1-based values are added, hence the 2: with left 10 and column 3 the zero-based screen
  // column is 11.
  WriteCursorRegister(static_cast<uint16_t>((state_.left + column - 2) +
                                            cols_ * (state_.top + row - 2)));
}

void Crt::SetTextAttr(uint8_t attr) {
  state_.foreground = attr & kNibble;
  state_.background = static_cast<uint8_t>(attr >> 4);
}

uint8_t Crt::GetTextAttr() const {
  return static_cast<uint8_t>(state_.background * 16 + state_.foreground);
}

void Crt::ShowCursor() {
  if (!initialised_) Fatal(crt_error::kInitCrt);
  // Cleared first, because GotoXY leaves the hardware cursor alone while this flag is set.
  cursorHidden_ = false;
  GotoXY(state_.column, state_.row);
}

void Crt::HideCursor() {
  if (!initialised_) Fatal(crt_error::kInitCrt);
  // Parks the cursor below the visible page: at 80x25 this is cell 2080, while the page ends at
  // 1999. The logical position stays untouched.
  WriteCursorRegister(static_cast<uint16_t>(cols_ * (rows_ + 1)));
  cursorHidden_ = true;
}

void Crt::SetCursorVisible(bool show) {
  if (show) {
    ShowCursor();
  } else {
    HideCursor();
  }
}

void Crt::SetCursorVisible(bool show, bool& wasVisible) {
  // Read before the change, so the caller can later hand the old state back.
  wasVisible = !cursorHidden_;
  SetCursorVisible(show);
}

void Crt::ScrollUp(int count) {
  pc::Memory& mem = runtime_.Mem();
  const uint32_t rowBytes = static_cast<uint32_t>(WindowWidth()) * 2;
  const auto blank = static_cast<uint16_t>((GetTextAttr() << 8) | kBlank);
  for (int n = 0; n < count; ++n) {
    // Copies from the top down, so each row is moved up before it is overwritten. Only the
    // window's columns move; a window of one row is just blanked.
    for (int row = state_.top + 1; row <= state_.bottom; ++row) {
      mem.Move(CellAddress(state_.left, row - 1), CellAddress(state_.left, row), rowBytes);
    }
    const uint32_t bottom = CellAddress(state_.left, state_.bottom);
    for (uint32_t at = 0; at < rowBytes; at += 2) mem.Write16(bottom + at, blank);
  }
}

// Also returns to column 1, so a lone line feed character starts a new line. On the last row the
// text scrolls and the row number stays.
void Crt::LineFeed() {
  state_.column = 1;
  if (state_.row < WindowHeight()) {
    ++state_.row;
  } else {
    ScrollUp(1);
  }
}

// Carriage return, line feed and bell act; every other code, tab included, is drawn as a
// character. Only the logical cursor moves here, and callers finish with GotoXY to update the
// hardware.
void Crt::PutChar(uint8_t ch) {
  switch (ch) {
    case kCarriageReturn:
      state_.column = 1;
      return;
    case kLineFeedChar:
      LineFeed();
      return;
    case kBell:
      Beep();
      return;
    default:
      break;
  }
  const uint32_t at = CellAddress(state_.left + state_.column - 1, state_.top + state_.row - 1);
  runtime_.Mem().Write16(at, static_cast<uint16_t>((GetTextAttr() << 8) | ch));
  // Wraps as soon as the last column is filled, so a character in the bottom right cell scrolls
  // the window. A WriteLine of exactly the window's width from column 1 therefore leaves an empty
  // row after the text.
  if (++state_.column > WindowWidth()) LineFeed();
}

void Crt::Write(std::string_view text) {
  // Runs on each call with no guard against nesting, so a hook that calls Write would recurse
  // without end.
  if (writeHook_) writeHook_();
  PointerHidden hidden(*this);
  if (!initialised_) Fatal(crt_error::kWrite);
  for (char c : text) PutChar(static_cast<uint8_t>(c));
  GotoXY(state_.column, state_.row);
}

void Crt::WriteLine(std::string_view text) {
  Write(text);
  NewLine(1);
}

void Crt::WriteCentered(std::string_view text) {
  if (!initialised_) Fatal(crt_error::kWrite);
  // Text wider than the window is dropped whole and the cursor stays; WriteCenteredLine still
  // feeds its line.
  if (text.size() > WindowWidth()) return;
  state_.column = 1;
  // The odd column goes to the right: 11 characters in a width of 80 get 34 spaces before them.
  // Cells to the right of the text are not cleared.
  WriteSpaces(static_cast<int>((WindowWidth() - text.size()) / 2));
  Write(text);
}

void Crt::WriteCenteredLine(std::string_view text) {
  WriteCentered(text);
  NewLine(1);
}

void Crt::WriteSpaces(int count) { Write(std::string(static_cast<size_t>(std::max(count, 0)), ' ')); }

void Crt::NewLine(int count) {
  PointerHidden hidden(*this);
  if (!initialised_) Fatal(crt_error::kWrite);
  for (int n = 0; n < count; ++n) LineFeed();
  GotoXY(state_.column, state_.row);
}

// Fills only the current window, in the current attribute, and leaves the cursor at its top left.
void Crt::FillScreen(uint8_t ch) {
  PointerHidden hidden(*this);
  if (!initialised_) Fatal(crt_error::kFillScreen);
  pc::Memory& mem = runtime_.Mem();
  const auto cell = static_cast<uint16_t>((GetTextAttr() << 8) | ch);
  for (int row = state_.top; row <= state_.bottom; ++row) {
    const uint32_t start = CellAddress(state_.left, row);
    for (uint32_t at = 0; at < static_cast<uint32_t>(WindowWidth()) * 2; at += 2) {
      mem.Write16(start + at, cell);
    }
  }
  GotoXY(1, 1);
}

void Crt::ClearWindow() { FillScreen(kBlank); }

std::string Crt::ProgramDir() const {
  return DirectoryPart(ProgramPath(runtime_.Context().mem, runtime_.Context().psp));
}

std::string Crt::ProgramBaseName() const {
  return BaseNamePart(ProgramPath(runtime_.Context().mem, runtime_.Context().psp));
}

void Crt::RestoreStartupMode() {
  if (initialised_ && currentMode_ != startupMode_) {
    SetVideoMode(startupMode_);
    // Makes a second call do nothing.
    currentMode_ = startupMode_;
  }
}

// The BIOS keeps its own cursor position, which the direct register writes do not change. It
// counts from zero, so window top 5 with logical row 1 becomes row 4.
void Crt::MoveDosCursorToLogical() {
  pc::Regs regs;
  regs.SetAH(video_fn::kSetCursor);
  regs.SetBH(0);
  regs.SetDH(static_cast<uint8_t>(state_.top + state_.row - 2));
  regs.SetDL(static_cast<uint8_t>(state_.left + state_.column - 2));
  runtime_.Cpu().Int(kVideoVector, regs);
}

}  // namespace screen
