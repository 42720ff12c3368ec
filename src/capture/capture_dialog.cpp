/*
 * Takes a port assignment from the user's pick to the NetWare shell. The port box loops: a port
 * leads to the queue list, a queue to the options form, and then all ports are applied in order
 * until one fails. The settings record is what these steps share; it holds the box position and an
 * entry per port, and an empty queue name there means a local port. The two variants differ in
 * whether that record or the NetWare shell is the authority between picks.
 */
#include "src/capture/capture_dialog.h"

#include <algorithm>
#include <cassert>

#include "src/support/string_helpers.h"

namespace capture {


namespace {

constexpr int kShellListRow = 12;
constexpr int kToolListRow = 10;
constexpr int kFormLeft = 12, kFormTop = 13, kFormRight = 69, kFormBottom = 20;
constexpr int kFirstField = 1;
constexpr int kCursorAtStart = 1;

// The form's fields: label, position and limits.
constexpr std::string_view kBannerLabel = "Banner drucken      ";
constexpr std::string_view kBannerNameLabel = "Bannername ";
constexpr std::string_view kTabsLabel = "TAB aktivieren      ";
constexpr std::string_view kTabSizeLabel = "TAB Größe  "_cp437;
constexpr std::string_view kFormFeedLabel = "Formfeed nach Druck ";
constexpr std::string_view kCopiesLabel = "Kopien    ";
constexpr std::string_view kTimeoutLabel = "Capture Timeout ";
constexpr std::string_view kSecondsCaption = "Sek";
constexpr std::string_view kFormTypeLabel = "Form Type ";
constexpr int kLeftColumn = 3, kRightColumn = 31, kSecondsColumn = 23;
constexpr uint16_t kTabSizeMax = 18, kCopiesMin = 1, kByteMax = 255, kTimeoutMax = 100;
constexpr int kTwoDigits = 2, kThreeDigits = 3;

// The result is exactly `width` long: "LASER" at width 8 gains three blanks, and a longer text
// loses its end.
std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace

CaptureDialog::CaptureDialog(CaptureVariant variant, const DialogModules& modules, menu::ShellState* shell)
    : variant_(variant), m_(modules), shell_(shell) {
  // The menu shell's box uses LeaveKey; without the state there is none.
  assert(!IsShell() || shell_ != nullptr);
}

// The padding keeps a line the same length whether or not the port has a queue.
std::string CaptureDialog::PortLine(int port, std::string_view queueName) {
  return " LPT@" + std::to_string(port) + " " + Padded(queueName, kQueueNameMax) + " ";
}

std::string CaptureDialog::PortHelp(int port) { return "LPT" + std::to_string(port) + " Queue Zuweisung"; }

std::string CaptureDialog::FormTitle(std::string_view queueName, int port) {
  return " Queue " + std::string(queueName) + " an LPT" + std::to_string(port) + ": ";
}

void CaptureDialog::ClearToolSettings() {
  // The whole record is replaced, box position included, so the position has to be set after this.
  settings_ = CaptureSettings{};
  settings_.boxColumn = kToolBoxColumn;
  settings_.boxRow = kToolBoxRow;
}

std::string CaptureDialog::PickQueue() {
  dialogs::ListPicker& picker = m_.picker;
  // The picker is shared with other users of the modules, so its list is emptied before filling
  // and again after the pick.
  picker.ClearList();
  picker.AddListItem(LocalPortItem);
  m_.bindery.ScanAll(netware::object_type::kPrintQueue, [&picker](const netware::ObjectEntry& queue) {
    picker.AddListItem(Padded(queue.Name(), kQueueNameMax));
    return netware::ScanStep::kGoOn;
  });
  m_.bar.ShowHelpLine(kQueueListHelp);
  std::string picked;
  picker.PickFromList(picked, kQueueListColumn, IsShell() ? kShellListRow : kToolListRow, kQueueListWidth,
                      kQueueListRows, kQueueListTitle, true);
  picker.ClearList();
  // List items are padded to full width, so the blanks must go before the name is used for
  // lookups. The local item comes back trimmed as well, which RunPortBox allows for in its
  // comparison.
  picked = picked.substr(0, kQueueNameMax);
  support::TrimLeft(picked);
  support::TrimRight(picked);
  return picked;
}

// The queue name only serves the title here; storing it in the port's entry is left to the caller,
// once the form is accepted.
bool CaptureDialog::EditCaptureEntry(std::string_view queueName, int port) {
  const screen::ColourTable& c = m_.colours;
  const int window = m_.windows.OpenWindow(kFormLeft, kFormTop, kFormRight, kFormBottom, c[screen::Window1Text],
                                           c[screen::Window1Background], c[screen::Window1Frame],
                                           c[screen::Window1TitleText], c[screen::Window1TitleBackGround],
                                           FormTitle(queueName, port), true, true);
  dialogs::FormEditor& form = m_.form;
  form.FormClear();
  // The form edits a copy; only Ctrl+Enter hands it over.
  CaptureSettings copy = settings_;
  CaptureEntry& e = copy.Port(port);
  // The entry has its own string type, so the form works on this string, and the result goes back
  // into the entry only on accept.
  std::string banner = e.bannerName.Str();
  form.FormAddBool(kBannerLabel, "", e.printBanner, kLeftColumn, 2);
  form.FormAddString(kBannerNameLabel, "", banner, kRightColumn, 2, static_cast<int>(kBannerNameMax), kCursorAtStart);
  form.FormAddBool(kTabsLabel, "", e.expandTabs, kLeftColumn, 3);
  form.FormAddByte(kTabSizeLabel, "", e.tabSize, kRightColumn, 3, kTwoDigits, kCursorAtStart, 0, kTabSizeMax);
  form.FormAddBool(kFormFeedLabel, "", e.formFeed, kLeftColumn, 4);
  form.FormAddByte(kCopiesLabel, "", e.copies, kRightColumn, 4, kThreeDigits, kCursorAtStart, kCopiesMin, kByteMax);
  form.FormAddByte(kTimeoutLabel, "", e.captureTimeout, kLeftColumn, 5, kThreeDigits, kCursorAtStart, 0,
                   kTimeoutMax);
  form.FormAddText(kSecondsCaption, kSecondsColumn, 5);
  form.FormAddByte(kFormTypeLabel, "", e.formType, kRightColumn, 5, kThreeDigits, kCursorAtStart, 0, kByteMax);
  m_.bar.ShowHelpLine(kFormHelp);
  const bool saved = form.FormRun(kFirstField) == dialogs::FormEditor::kAccept;
  if (saved) {
    // The name goes into the copy before the copy replaces the settings; the other way round the
    // edited name would be lost.
    e.bannerName.Assign(banner);
    settings_ = copy;
  }
  // The fields refer to locals of this method, so they are dropped before it returns.
  form.FormClear();
  if (m_.windows.CloseWindow(window) < 0) m_.crt.Beep();
  return saved;
}

// True means that the next port may follow, not that this one is captured: a missing queue shows
// its box and still returns true.
bool CaptureDialog::ApplyPort(int port) {
  const CaptureEntry& e = settings_.Port(port);
  netware::NetWare& nw = m_.netWare;
  // No queue means local, so a capture on the port is ended. The result is ignored, and the
  // remaining ports get their turn.
  if (e.queueName.Empty()) {
    (void)nw.NetEndCapture(static_cast<uint8_t>(port));
    return true;
  }
  const std::string queue = e.queueName.Str();
  // Checked before anything is changed, so a queue that has disappeared leaves a running capture
  // as it was.
  if (!m_.bindery.NetQueueExists(queue)) {
    m_.bar.NoticeBox(kQueueNotFound, kErrorHelp);
    return true;
  }
  const uint8_t n = static_cast<uint8_t>(port);
  // The tool re-targets a running capture; the shell starts each one afresh.
  if (IsShell()) (void)nw.NetEndCapture(n);
  // From here the order matters: queue first, then flags, then the start, so that the capture
  // starts with its options in place. A failure undoes none of the earlier steps.
  if (nw.NetSetCaptureQueue(n, queue, m_.bindery) != 0) {
    m_.bar.NoticeBox(kCannotRedirect, kErrorHelp);
    return false;
  }
  netware::CaptureFlags flags{};
  // Read first and changed in place, so whatever BuildCaptureFlags leaves alone goes back with the
  // value the shell reported.
  if (nw.NetGetCaptureFlags(n, flags) != 0) {
    m_.bar.NoticeBox(kCannotReadFlags, kErrorHelp);
    return false;
  }
  BuildCaptureFlags(e, flags);
  if (nw.NetSetCaptureFlags(n, flags) != 0) {
    m_.bar.NoticeBox(kCannotWriteFlags, kErrorHelp);
    return false;
  }
  if (nw.NetStartCapture(n) != 0) {
    m_.bar.NoticeBox(kCannotStart, kErrorHelp);
    return false;
  }
  return true;
}

void CaptureDialog::ApplyCaptureSettings() {
  for (int port = 1; port <= kPorts; ++port) {
    if (!ApplyPort(port)) return;
  }
}

bool CaptureDialog::ReadCaptureState() {
  for (int port = 1; port <= kPorts; ++port) {
    CaptureEntry& e = settings_.Port(port);
    netware::CaptureFlags flags{};
    if (m_.netWare.NetGetCaptureFlags(static_cast<uint8_t>(port), flags) != 0) {
      m_.bar.NoticeBox(kCannotReadFlags, kErrorHelp);
      return false;
    }
    const netware::ObjectId id = flags.queueId.Get();
    if (id == netware::kNoObject) {
      // The tool drops the old entry, or a port released elsewhere would still show its queue and
      // be captured again by the next apply. The menu shell keeps its own assignment.
      if (!IsShell()) ResetCaptureEntry(e);
      continue;
    }
    std::string name;
    const bool found = m_.bindery.NetFindQueueName(id, name, kQueueNameMax);
    // The name is stored whether or not the lookup worked; the options below are decoded only when
    // it did.
    e.queueName.Assign(name);
    if (!found) continue;
    DecodeCaptureFlags(flags, e);
  }
  return true;
}

void CaptureDialog::RunPortBox() {
  dialogs::ChoiceBox& choice = m_.choice;
  uint8_t pos = 1;
  uint8_t toolExitKey = 0;
  // Bound by reference, so in the menu shell the key that ChoiceRun reports lands directly in the
  // shell state.
  uint8_t& exitKey = IsShell() ? shell_->LeaveKey : toolExitKey;
  for (;;) {
    choice.ChoiceClear();
    // The lines are built anew each round, because the last pick may have changed an entry.
    for (int port = 1; port <= kPorts; ++port) {
      choice.ChoiceAdd(PortLine(port, settings_.Port(port).queueName.View()), PortHelp(port), true);
    }
    BringBoxOnScreen(settings_);
    bool moved = false;
    int window = 0;
    const int r = choice.ChoiceRun(settings_.boxColumn, settings_.boxRow, true, moved, kBoxWidth, pos, false,
                                   exitKey, window, "");
    choice.ChoiceClear();
    // The port box stays open behind the queue list and the form, and is closed at the end of the
    // round or on leaving.
    const auto closeBox = [this, window] {
      if (window > 0 && m_.windows.CloseWindow(window) < 0) m_.crt.Beep();
    };
    if (r < 1 || r > kPorts) {
      closeBox();
      return;
    }
    // A port the tool could not read would look local and be ended by the apply below.
    const bool stateRead = IsShell() || ReadCaptureState();
    // A failed read yields the same empty name as Esc, so nothing is saved or applied and the box
    // opens again.
    const std::string q = stateRead ? PickQueue() : std::string();
    if (!q.empty()) {
      CaptureEntry& e = settings_.Port(r);
      if (q == support::Trimmed(LocalPortItem)) {
        if (IsShell()) {
          ResetCaptureEntry(e);
        } else {
          // The empty name is what makes ApplyPort end the capture.
          e.queueName.Assign("");
        }
      } else if (EditCaptureEntry(q, r)) {
        // Stored only after the form was accepted, so that leaving it with Esc keeps the port's
        // former queue.
        settings_.Port(r).queueName.Assign(q);
      }
      // Also reached when the form was cancelled; the unchanged settings are then saved and
      // applied once more.
      if (IsShell() && save_) save_();
      ApplyCaptureSettings();
    }
    closeBox();
  }
}

}  // namespace capture
