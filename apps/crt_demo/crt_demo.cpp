/*
 * Shows the text screen at work, either through a dialog scenario named on the command tail or
 * through an interactive screen of its own. Run builds the modules, paints the windows and loops
 * on keys: WindowKey gets each key first and acts on the window stack, and a key it declines goes
 * to a log panel. The panel's text state is kept in log_, which is swapped in for a write and out
 * again, so the window in use before is undisturbed. ShowMouse borrows the bottom row in the same
 * way while the program idles.
 */
#include "apps/crt_demo/crt_demo.h"

#include "apps/crt_demo/dialog_demos.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/runtime/runtime_program.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "src/support/startup_checks.h"

namespace crt_demo {

using namespace pc::literals;

namespace {
constexpr uint16_t kTimerStubOffset = 0x0000;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kCyan = 3;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;
constexpr uint8_t kBackdrop = 0xB0;  // light shade

class CrtDemo final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    rt_ = &rt;
    checks_.emplace(rt);
    checks_->Init();
    // The order of construction matters: the fault reports take the Crt by reference, Start takes
    // the fault reports, and the window stack further down takes both, plus the colours that have
    // been loaded by then.
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    screen::Crt& crt = *crt_;
    colours_.emplace(rt, crt);
    colours_->LoadColourScheme();

    crt.InitCRT(3, 16, true);
    windows_.emplace(rt, crt, *fatal_, colours_->Colours());
    // An empty tail goes straight to the interactive screen. So does a first word that names no
    // scenario, because RunDialogDemo then returns false and the code below runs as usual.
    if (std::vector<std::string> words = TailWords(rt); !words.empty()) {
      DemoModules demo{rt, crt, *fatal_, *windows_, colours_->Colours(), std::move(words)};
      if (RunDialogDemo(demo)) return 0;
    }
    // Attribute bit 7 now selects a bright background instead of blinking. SetBlink reverses this
    // before the program ends.
    crt.SetBrightBackground();
    // Background in the high four bits, text colour in the low four: 1 * 16 + 7 = 17h, light grey
    // on blue.
    crt.SetTextAttr(kBlue * 16 + kLightGrey);
    crt.FillScreen(kBackdrop);

    crt.SetWindow(3, 2, 40, 8);
    crt.SetTextAttr(kCyan * 16 + kWhite);
    crt.ClearWindow();
    crt.WriteCenteredLine("QZ_CRT Vorführung"_cp437);
    crt.SetTextColor(kYellow);
    // Columns 3 to 40 make a window 38 cells wide, so this line of 81 characters wraps twice and
    // takes three rows.
    crt.WriteLine("Fenster 3,2 bis 40,8: dieser Text ist lang genug, um am rechten Rand umzubrechen."_cp437);
    crt.SetTextColor(kWhite);
    crt.Write("F Fenster, X schließt, M Meldung, E Fehler, H Heap, Esc Ende."_cp437);

    crt.SetWindow(44, 1, 78, 1);
    crt.SetTextAttr(kBlue * 16 + kWhite);
    crt.ClearWindow();
    crt.Write(" Tastenprotokoll"_cp437);
    crt.SetWindow(44, 2, 78, 12);
    crt.SetTextAttr(kLightGrey);
    crt.ClearWindow();
    // Taken right after the panel is cleared, so the first logged line starts at its top.
    log_ = crt.GetTextState();
    crt.SetIdleHook([this] { ShowMouse(); });

    for (;;) {
      const uint8_t code = crt.ReadKey();
      if (WindowKey(code)) continue;
      char text[40];
      std::snprintf(text, sizeof text, "Taste %3u", static_cast<unsigned>(code));
      const screen::TextState outer = crt.GetTextState();
      crt.SetTextState(log_);
      crt.WriteLine(text);
      // Read back after the write, or the next line would start from the same position and
      // overwrite this one.
      log_ = crt.GetTextState();
      crt.SetTextState(outer);
      // WindowKey lets Esc through even while windows are open, so the key is logged and then ends
      // the loop from any state.
      if (code == screen::key::kEsc) break;
    }
    // Without the hook the status line can no longer be painted over the screen that is being
    // cleared below.
    crt.ClearIdleHook();
    windows_->CloseWindowsDown(windows_->TopWindowId(), 0);
    // The screen as DOS had it before: blank, grey on black, blinking attributes, cursor home.
    crt.SetWindow(1, 1, crt.ScreenCols(), crt.ScreenRows());
    crt.SetTextAttr(kLightGrey);
    crt.SetBlink();
    crt.ClearWindow();
    crt.GotoXY(1, 1);
    return 0;
  }

  // Passes the optional itself and not its content, since crt_ is empty until Run has built it.
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  // The window stack's keys: F opens a framed, titled, shadowed window in the Window1
  // colours, X closes the topmost (a beep when none is open), M and E show the message
  // boxes. Keys are logged only while no window is open.
  bool WindowKey(uint8_t code) {
    screen::Crt& crt = *crt_;
    screen::WindowStack& w = *windows_;
    const screen::ColourScheme& c = *colours_;
    switch (code) {
      case 'f':
      case 'F': {
        // The number of the top window sets the next position, 4 columns right and 2 rows down for
        // each one open. With none open the box runs from 6,4 to 46,12; with two open it runs from
        // 14,8 to 54,16. The remainder by 8 starts the staircase over.
        const int n = w.TopWindowId();
        const int left = 6 + 4 * (n % 8);
        const int top = 4 + 2 * (n % 8);
        char title[24];
        std::snprintf(title, sizeof title, " Fenster %d ", n + 1);
        const int id = w.OpenWindow(left, top, left + 40, top + 8, c[screen::Window1Text],
                                    c[screen::Window1Background], c[screen::Window1Frame],
                                    c[screen::Window1TitleText], c[screen::Window1TitleBackGround],
                                    title, true, true);
        // The next box would reach beyond the last row: the stack refuses it.
        if (id == screen::WindowStack::kNoWindow) {
          w.ShowMessage("Kein Platz für ein weiteres Fenster."_cp437, true);
          return true;
        }
        crt.WriteLine("Rahmen, Titel und Schatten."_cp437);
        crt.Write("X schließt das oberste Fenster."_cp437);
        return true;
      }
      case 'x':
      case 'X':
        // A negative result means that nothing was closed.
        if (w.CloseWindow(w.TopWindowId()) < 0) crt.Beep();
        return true;
      case 'm':
      case 'M':
        w.ShowMessage("Eine Meldung: eine Sekunde Pause."_cp437, false);
        return true;
      case 'e':
      case 'E':
        w.ShowMessage("Ein Fehler: weiter mit Esc."_cp437, true);
        return true;
      case 'h':
      case 'H':
        ShowHeap();
        return true;
      default:
        // While a window is open, keys without a meaning here count as handled and so stay out of
        // the log. Esc is the exception, as the loop in Run needs it to end.
        return w.TopWindowId() != 0 && code != screen::key::kEsc;
    }
  }

  // Where the heap ends and how much of it is free (each open window's record takes its
  // share), written into the log panel.
  void ShowHeap() {
    screen::Crt& crt = *crt_;
    const runtime::Runtime& rt = *rt_;
    char text[40];
    std::snprintf(text, sizeof text, "HeapEnd %04X:%04X, frei %u", unsigned{rt.HeapEnd().Segment()},
                  unsigned{rt.HeapEnd().Offset()}, static_cast<unsigned>(rt.MemAvail()));
    // Goes through log_ like a key line, so both kinds of line continue one another in the panel.
    const screen::TextState outer = crt.GetTextState();
    crt.SetTextState(log_);
    crt.WriteLine(text);
    log_ = crt.GetTextState();
    crt.SetTextState(outer);
  }

  // The status line: where the pointer is and what its buttons do.
  void ShowMouse() {
    screen::Crt& crt = *crt_;
    const screen::MouseState& m = crt.Mouse();
    // The idle hook calls this over and over; the row is repainted only when position or buttons
    // have changed.
    if (m.column.Get() == lastColumn_ && m.row.Get() == lastRow_ && m.buttons.Get() == lastButtons_) return;
    lastColumn_ = m.column.Get();
    lastRow_ = m.row.Get();
    lastButtons_ = m.buttons.Get();
    char text[48];
    std::snprintf(text, sizeof text, "Maus %2u,%2u  Maustasten %u", static_cast<unsigned>(lastColumn_),
                  static_cast<unsigned>(lastRow_), static_cast<unsigned>(lastButtons_));
    const screen::TextState outer = crt.GetTextState();
    crt.SetWindow(1, 25, crt.ScreenCols(), 25);
    crt.SetTextAttr(kBlue * 16 + kWhite);
    crt.GotoXY(1, 1);
    crt.Write(text);
    crt.SetTextState(outer);
    crt.GotoXY(crt.WhereX(), crt.WhereY());
  }

  runtime::Runtime* rt_ = nullptr;
  std::optional<support::StartupChecks> checks_;
  // These are optionals because they need the Runtime, which arrives with Run. Members are
  // destroyed in reverse order, so the window stack goes before the Crt it was built on; keep the
  // declarations in this order.
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  screen::TextState log_;
  uint16_t lastColumn_ = 0;
  uint16_t lastRow_ = 0;
  // Differs from a state with no button pressed, so the first call paints the line even with the
  // pointer at 0,0, which the two fields above start with.
  uint16_t lastButtons_ = 0xFFFF;
};
}  // namespace

// The factory makes a new CrtDemo on each call, so no window, colour or log state carries over
// from one start to the next.
dos::ProgramEntry Entry() {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  image.maxExtraParagraphs = 0x4000;  // 256 KiB of heap: room for a list of 2,000 items
  return dos::ProgramEntry{kFileName, image, [] { return std::make_shared<CrtDemo>(); }};
}

}  // namespace crt_demo
