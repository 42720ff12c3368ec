/*
 * Runs one opening of the port dialog from start to finish. RunCaptureDialog checks the video
 * mode, records the cursor and blink state, sets up the screen, then shows either the logged-out
 * notice or the information window followed by the port box. The recorded values live in locals of
 * that one call, so they are read before the screen unit is initialised and written back after the
 * dialog's last output. Most video work goes through INT 10h; the cursor cell is also read and
 * written at the CRTC's own ports.
 */
#include "src/prosva/capture_tool.h"

#include "platform/pc/bios_data_area.h"
#include "platform/pc/video_adapter.h"
#include "src/screen/frame.h"

namespace prosva {

namespace {

constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kGetMode = 0x0F;
constexpr uint8_t kLightShade = 176;
constexpr uint8_t kAdapterDetect = 3, kModeChoose = 16;
constexpr uint16_t kBlinkFunction = 0x1003;

}  // namespace

CaptureTool::CaptureTool(runtime::Runtime& runtime, const capture::DialogModules& modules)
    : runtime_(runtime), m_(modules), dialog_(capture::CaptureVariant::kCaptureTool, modules) {}

uint8_t CaptureTool::VideoMode() {
  pc::Regs regs;
  regs.SetAH(kGetMode);
  runtime_.Cpu().Int(kVideoVector, regs);
  return regs.AL();
}

SavedCursor CaptureTool::ReadCursor() {
  pc::Regs mode;
  mode.SetAH(kGetMode);
  runtime_.Cpu().Int(kVideoVector, mode);
  pc::Regs regs;
  regs.SetAH(kGetCursor);
  // Function 0Fh leaves the active page in BH, and 03h wants it there. Without it the cursor of
  // page 0 would be read for a program that shows another page.
  regs.SetBH(mode.BH());
  runtime_.Cpu().Int(kVideoVector, regs);
  return SavedCursor{regs.DL(), regs.DH(), regs.CH(), regs.CL()};
}

void CaptureTool::RestoreCursor(const SavedCursor& saved) {
  // The page is asked for again rather than kept in SavedCursor, so the position goes to the page
  // that is active now.
  pc::Regs mode;
  mode.SetAH(kGetMode);
  runtime_.Cpu().Int(kVideoVector, mode);
  pc::Regs place;
  place.SetAH(kSetCursor);
  place.SetBH(mode.BH());
  place.SetDH(saved.row);
  place.SetDL(saved.column);
  runtime_.Cpu().Int(kVideoVector, place);
  pc::Regs shape;
  shape.SetAH(kSetCursorShape);
  shape.SetCH(saved.startLine);
  shape.SetCL(saved.endLine);
  runtime_.Cpu().Int(kVideoVector, shape);
}

bool CaptureTool::StationReady() {
  netware::NetWare& nw = m_.netWare;
  if (!nw.NetIpxPresent()) return false;
  bool loggedIn = false;
  // Both answers count: a failed status call and a shell without a login are equally not ready.
  return nw.NetShellStatus(loggedIn) && loggedIn;
}

void CaptureTool::ShowInformation() {
  const screen::ColourTable& c = m_.colours;
  const int id = m_.windows.OpenWindow(kInfoLeft, kInfoTop, kInfoRight, kInfoBottom, c[screen::Window1Text],
                                       c[screen::Window1Background], c[screen::Window1Frame],
                                       c[screen::Window1TitleText], c[screen::Window1TitleBackGround], "", true,
                                       true);
  m_.crt.GotoXY(1, 2);
  m_.crt.WriteCentered(kProductLine);
  m_.crt.WaitForKey();
  if (m_.windows.CloseWindow(id) < 0) m_.crt.Beep();
}

void CaptureTool::SetBlink(bool on) {
  pc::Regs regs;
  regs.ax = kBlinkFunction;
  regs.SetBL(on ? 1 : 0);
  runtime_.Cpu().Int(kVideoVector, regs);
}

uint16_t CaptureTool::ReadCrtcCursor() {
  pc::Cpu& cpu = runtime_.Cpu();
  // The BIOS data area names the CRTC index port, usually 3D4h for colour and 3B4h for monochrome.
  // The data register is the next port, so 3D4h gives 3D5h.
  const uint16_t index = runtime_.Mem().Read16(pc::bda::kSegment, pc::bda::kCrtcPort);
  const auto data = static_cast<uint16_t>(index + 1);
  cpu.Out(index, pc::crtc::kCursorHigh);
  const uint8_t high = cpu.In(data);
  cpu.Out(index, pc::crtc::kCursorLow);
  // The two registers form one cell number: high 07h and low D0h give 07D0h, cell 2000.
  return static_cast<uint16_t>(high << 8 | cpu.In(data));
}

void CaptureTool::WriteCrtcCursor(uint16_t cell) {
  pc::Cpu& cpu = runtime_.Cpu();
  const uint16_t index = runtime_.Mem().Read16(pc::bda::kSegment, pc::bda::kCrtcPort);
  const auto data = static_cast<uint16_t>(index + 1);
  cpu.Out(index, pc::crtc::kCursorHigh);
  cpu.Out(data, static_cast<uint8_t>(cell >> 8));
  cpu.Out(index, pc::crtc::kCursorLow);
  cpu.Out(data, static_cast<uint8_t>(cell));
}

void CaptureTool::RunCaptureDialog(DialogVariant variant) {
  screen::Crt& crt = m_.crt;
  const bool plain = variant == DialogVariant::kPlain;
  const uint8_t mode = VideoMode();
  // Nothing has been changed yet, so a refusal needs no clean-up. In mode 2 the plain program goes
  // on, while the resident one beeps and returns.
  if (plain ? !TextMode(mode) : !ResidentMode(mode)) {
    crt.Beep();
    return;
  }
  // The interrupted program's blink setting, which the bright background changes.
  const bool blink = (runtime_.Mem().Read8(pc::bda::kSegment, pc::bda::kModeSelect) & kBlinkBit) != 0;
  const uint16_t crtcCursor = plain ? 0 : ReadCrtcCursor();
  const SavedCursor saved = ReadCursor();
  pc::Regs shape;
  shape.SetAH(kSetCursorShape);
  shape.SetCH(kCursorStart);
  shape.SetCL(kCursorEnd);
  runtime_.Cpu().Int(kVideoVector, shape);
  crt.InitCRT(kAdapterDetect, kModeChoose, true);
  crt.SetHotkey(kHelpHotkey, [this] { m_.form.HelpWindow(); });
  m_.windows.SetFrameChars(screen::kDoubleFrame);
  crt.SetBrightBackground();

  int background = 0;
  if (plain) {
    const screen::ColourTable& c = m_.colours;
    background = m_.windows.OpenWindow(1, 1, 80, 24, c[screen::WorkText], c[screen::WorkBackground],
                                       c[screen::WorkFrame], c[screen::WorkTitleText],
                                       c[screen::WorkTitleBackground], "", false, false);
    crt.FillScreen(kLightShade);
    crt.SetWindow(1, 1, crt.ScreenCols(), 1);
    crt.SetTextBackground(c[screen::MenuBackground]);
    crt.ClearWindow();
    crt.SetIdleHook([this] { m_.bar.ShowClock(); });
  }

  if (!StationReady()) {
    m_.bar.NoticeBox(kLoggedOutText, kEscapeHelp);
  } else {
    ShowInformation();
    // Settings are cleared before the state is read, so that the read fills a fresh start and the
    // box opens on its result.
    dialog_.ClearToolSettings();
    // After a failed read the box still opens: it reads again before every pick and
    // applies nothing it could not read.
    dialog_.ReadCaptureState();
    dialog_.RunPortBox();
  }

  if (plain) {
    // The clock must not draw over the screen the background gives back.
    crt.ClearIdleHook();
    if (m_.windows.CloseWindow(background) < 0) crt.Beep();
  }
  crt.RemoveTimerHook();
  if (!plain) SetBlink(blink);
  RestoreCursor(saved);
  // The exit handler puts the cursor where the unit's logical cursor stands.
  crt.SetWindow(1, 1, crt.ScreenCols(), crt.ScreenRows());
  // The saved position counts from 0 and GotoXY from 1: column 0, row 24 becomes GotoXY(1, 25).
  crt.GotoXY(saved.column + 1, saved.row + 1);
  // This comes last because placing the cursor through the BIOS also programs the CRTC cell and
  // would overwrite a value written earlier.
  if (!plain) WriteCrtcCursor(crtcCursor);
}

}  // namespace prosva
