/*
 * Closes a file's handle and clears the way for a reopen.
 */
#include "platform/runtime/file_state.h"

#include "platform/runtime/dos_io.h"

namespace runtime {

uint16_t FileState::CloseHandle() {
  const bool owned = owned_;
  // Marked closed before DOS is asked, so a failed close still leaves the file closed.
  mode_ = FileMode::kClosed;
  owned_ = false;
  return owned ? dos_io::Close(runtime_, handle_) : 0;
}

bool FileState::ReadyToOpen() {
  if (runtime_.IoPending()) return false;
  if (!assigned_) return Fail(rte::kFileNotAssigned);
  if (mode_ != FileMode::kClosed) (void)CloseHandle();
  return true;
}

}  // namespace runtime
