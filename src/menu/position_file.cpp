/*
 * Writes one position record to disk and takes it back once: a load that manages to open the file
 * also deletes it, so a record serves a single start.
 */
#include "src/menu/position_file.h"

#include "platform/runtime/record_file.h"
#include "src/support/config_file.h"

namespace menu {

void SavePositions(runtime::Runtime& runtime, std::string_view path, const MenuPositionRecord& position) {
  support::QuietIo io(runtime);
  runtime::RecordFile<MenuPositionRecord> file(runtime);
  file.Assign(path);
  file.Rewrite();
  if (io.Error() != 0) return;
  file.Write(position);
  (void)io.Error();
  file.Close();
}

bool LoadPositions(runtime::Runtime& runtime, std::string_view path, MenuPositionRecord& position) {
  if (!support::FileExists(runtime, path)) return false;
  bool ok = false;
  {
    // The block ends before DeleteFile runs, so the file is closed by then.
    support::QuietIo io(runtime);
    runtime::RecordFile<MenuPositionRecord> file(runtime);
    file.Assign(path);
    file.Reset();
    if (io.Error() != 0) return false;
    MenuPositionRecord read;
    // Read into a local, so a short or failed read leaves the caller's record untouched.
    file.Read(read);
    ok = io.Error() == 0;
    if (ok) position = read;
    file.Close();
  }
  (void)support::DeleteFile(runtime, path);
  return ok;
}

}  // namespace menu
