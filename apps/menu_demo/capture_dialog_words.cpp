/*
 * Runs the printer assignment box as the menu shell or as the separate tool uses it, then prints
 * the settings as text. Both ways paint a background, run the box and return to a plain screen
 * before printing. The shell's dialog is kept between calls, while the tool's lives for one call.
 */
#include "apps/menu_demo/capture_dialog_words.h"

#include <cstdio>

#include "src/support/string_helpers.h"

namespace menu_demo {

namespace {
constexpr uint8_t kLightShade = 176;
constexpr uint8_t kPlainAttribute = 0x07;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kSetCursor = 0x02;

// One line per port: what the dialog holds when it ends.
void PrintPorts(const capture::CaptureSettings& s, const CaptureDialogWords::PrintLine& print) {
  for (int port = 1; port <= capture::kPorts; ++port) {
    const capture::CaptureEntry& e = s.Port(port);
    char text[120];
    // The yes/no bytes count as yes only when they are exactly 1; another value prints N.
    std::snprintf(text, sizeof text, "LPT%d: %s | Banner %s %s | Kopien %u | Timeout %u | Tab %s %u | FF %s | Form %u",
                  port, e.queueName.Str().c_str(), e.printBanner == 1 ? "J" : "N", e.bannerName.Str().c_str(),
                  e.copies, e.captureTimeout, e.expandTabs == 1 ? "J" : "N", e.tabSize, e.formFeed == 1 ? "J" : "N",
                  e.formType);
    print(text);
  }
}
}  // namespace

void CaptureDialogWords::Background(bool withBar) {
  screen::Crt& crt = m_.crt;
  const screen::ColourTable& c = m_.colours;
  crt.SetWindow(1, 1, crt.ScreenCols(), crt.ScreenRows());
  crt.SetTextAttr(static_cast<uint8_t>(c[screen::MenuBackground] << 4 | c[screen::MenuText]));
  crt.ClearWindow();
  // Leaves out the first and last row, which keep the menu colours for the bar and the help line:
  // on 25 rows the shade covers rows 2 to 24.
  if (withBar) crt.SetWindow(1, 2, crt.ScreenCols(), crt.ScreenRows() - 1);
  crt.SetTextAttr(static_cast<uint8_t>(c[screen::WorkBackground] << 4 | c[screen::WorkText]));
  crt.FillScreen(kLightShade);
  crt.SetWindow(1, 1, crt.ScreenCols(), crt.ScreenRows());
}

void CaptureDialogWords::PlainScreen() {
  // The BIOS cursor, which standard output follows, back at the top.
  m_.crt.SetTextAttr(kPlainAttribute);
  m_.crt.ClearWindow();
  pc::Regs home;
  home.SetAH(kSetCursor);
  rt_.Cpu().Int(kVideoVector, home);
}

void CaptureDialogWords::Shell() {
  // User id, name and node must be in state_ before ReadMenuKeys, which reads the keys for that
  // user.
  const netware::ConnectionInfo info = m_.netWare.NetConnectionInfo(m_.netWare.NetConnectionNumber());
  state_.UserObjectId = info.objectId;
  state_.UserName8.Assign(info.objectName);
  state_.NodeText.Assign(m_.netWare.NetNodeText());
  menuFile_.ReadMenuKeys();
  // Built on the first call only, so later calls find the same dialog again. file_ is given the
  // dialog by reference, hence the order.
  if (!shellDialog_) {
    shellDialog_.emplace(capture::CaptureVariant::kMenuShell, m_, &state_);
    file_.emplace(rt_, m_.crt, state_, menuFile_, *shellDialog_);
  }
  Background(true);
  m_.bar.ShowHelpLine("MENUDEMO: Drucker");
  file_->CaptureStartup();
  if (menuFile_.UsePrinterQueue()) shellDialog_->RunPortBox();
  PlainScreen();
  // Asked again because the assignment may be off by now; then there are no port lines, just the
  // notice.
  if (!menuFile_.UsePrinterQueue()) {
    print_("Keine Druckerzuweisung: UsePrinterQueue aus");
    return;
  }
  print_("Drucker beendet, Datei " + file_->CapturePath());
  PrintPorts(shellDialog_->Settings(), print_);
}

void CaptureDialogWords::Tool() {
  capture::CaptureDialog dialog(capture::CaptureVariant::kCaptureTool, m_);
  dialog.ClearToolSettings();
  Background(false);
  dialog.RunPortBox();
  PlainScreen();
  print_("Tool beendet");
  PrintPorts(dialog.Settings(), print_);
}

}  // namespace menu_demo
