/*
 * Keeps the menu shell's port settings in a record file named after the user or the node address.
 * Startup resets the settings, forms the name and loads the file; when that fails, the NetWare
 * shell's current captures are read instead. Later saves come from the dialog, through the
 * callback registered by the constructor, and keep the date and time the file had before.
 */
#include "src/capture/capture_file.h"

#include <algorithm>

#include "platform/runtime/dos_io.h"
#include "platform/runtime/record_file.h"
#include "src/support/config_file.h"

namespace capture {

namespace {

constexpr std::string_view kExtension = ".QUE";
constexpr uint8_t kFileStamp = 0x57;  // AL 00h reads the date and time, 01h sets them
constexpr uint8_t kGetStamp = 0x00;
constexpr uint8_t kSetStamp = 0x01;

struct Stamp {
  uint16_t time = 0;
  uint16_t date = 0;
  // Zero in both fields stands for no stamp; a real DOS date has a month and day of at least 1.
  bool Empty() const { return time == 0 && date == 0; }
};

// The file's stamp, or an empty one when it cannot be opened.
Stamp ReadStamp(runtime::Runtime& rt, const std::string& path) {
  Stamp stamp;
  const runtime::dos_io::HandleResult opened = runtime::dos_io::Open(rt, path, runtime::dos_io::open_mode::kRead);
  if (opened.error != 0) return stamp;
  pc::Regs r;
  r.SetAH(kFileStamp);
  r.SetAL(kGetStamp);
  r.bx = opened.handle;
  rt.Int21(r);
  // The braces follow the field order of Stamp: CX is the time, DX the date. On carry the stamp
  // stays empty.
  if (!r.Carry()) stamp = {r.cx, r.dx};
  (void)runtime::dos_io::Close(rt, opened.handle);
  return stamp;
}

// Through a handle that writes nothing, so that the close keeps what 5701h set.
void WriteStamp(runtime::Runtime& rt, const std::string& path, Stamp stamp) {
  const runtime::dos_io::HandleResult opened = runtime::dos_io::Open(rt, path, runtime::dos_io::open_mode::kRead);
  if (opened.error != 0) return;
  pc::Regs r;
  r.SetAH(kFileStamp);
  r.SetAL(kSetStamp);
  r.bx = opened.handle;
  r.cx = stamp.time;
  r.dx = stamp.date;
  rt.Int21(r);
  (void)runtime::dos_io::Close(rt, opened.handle);
}

}  // namespace

CaptureFile::CaptureFile(runtime::Runtime& runtime, screen::Crt& crt, menu::ShellState& state,
                         menu::MenuFile& menuFile, CaptureDialog& dialog)
    : runtime_(runtime), crt_(crt), state_(state), menuFile_(menuFile), dialog_(dialog) {
  // The dialog keeps a callback to this object, which must therefore outlive the last pick.
  dialog_.SetSaveCaptureFile([this] { SaveCaptureFile(); });
}

void CaptureFile::CaptureStartup() {
  if (!menuFile_.UsePrinterQueue()) return;
  if (!dialog_.Bindery().NetAnyQueue()) {
    menuFile_.SwitchOffPrinterQueue();
    return;
  }
  CaptureSettings& s = dialog_.Settings();
  // Needed before the fallback below, since ReadCaptureState in this variant skips ports without a
  // queue and leaves their entries alone.
  for (CaptureEntry& e : s.entries) ResetCaptureEntry(e);
  s.boxColumn = kShellBoxColumn;
  s.boxRow = kShellBoxRow;
  fileName_ = (menuFile_.UseNodeAddress() ? state_.NodeText : state_.UserName8).Str() + std::string(kExtension);
  fileName_.resize(std::min(fileName_.size(), kFileNameMax));
  if (!LoadCaptureFile()) (void)dialog_.ReadCaptureState();
}

bool CaptureFile::LoadCaptureFile() {
  const std::string path = CapturePath();
  if (!support::FileExists(runtime_, path)) return false;
  support::QuietIo io(runtime_);
  runtime::RecordFile<CaptureSettings> file(runtime_);
  file.Assign(path);
  file.Reset();
  if (io.Error() != 0) return false;
  // Read into a local record, so a failed read leaves the dialog's settings untouched.
  CaptureSettings read{};
  file.Read(read);
  const bool ok = io.Error() == 0;
  if (ok) {
    CleanLoadedSettings(read);
    dialog_.Settings() = read;
    dialog_.ApplyCaptureSettings();
  }
  file.Close();
  (void)io.Error();
  return ok;
}

void CaptureFile::SaveCaptureFile() {
  const CaptureSettings record = FileRecord(dialog_.Settings());
  const std::string path = CapturePath();
  // Must come before Rewrite, which creates the file anew and with it a new stamp.
  const Stamp old = ReadStamp(runtime_, path);
  {
    // This scope ends before the stamp is written, so the record file is closed by then.
    support::QuietIo io(runtime_);
    runtime::RecordFile<CaptureSettings> file(runtime_);
    file.Assign(path);
    file.Rewrite();
    if (io.Error() != 0) return;
    file.Write(record);
    (void)io.Error();
    file.Close();
  }
  // A file that did not exist before has no old stamp and keeps its new one.
  if (!old.Empty()) WriteStamp(runtime_, path, old);
}

}  // namespace capture
