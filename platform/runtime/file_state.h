#pragma once
// What every file type of the runtime keeps: the name it was assigned, the DOS handle and
// how it is open, and the checks every operation begins with.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"

namespace runtime {

enum class FileMode { kClosed, kInput, kOutput, kInOut };

class FileState {
 public:
  explicit FileState(Runtime& runtime) : runtime_(runtime) {}

  Runtime& GetRuntime() { return runtime_; }
  void Assign(std::string_view name) {
    name_ = name;
    assigned_ = true;
  }
  const std::string& Name() const { return name_; }
  bool Assigned() const { return assigned_; }
  FileMode Mode() const { return mode_; }
  uint16_t Handle() const { return handle_; }
  // `owned`: Close gives the handle back (not so a standard handle).
  void Opened(uint16_t handle, FileMode mode, bool owned = true) {
    handle_ = handle;
    mode_ = mode;
    owned_ = owned;
  }
  // Closes the handle if it is the file's own; 0 or the DOS error.
  uint16_t CloseHandle();

  // False (with the error raised or kept) when the operation must not go on: an unread
  // I/O error waits, or the file is not open for `needed`.
  bool Ready(FileMode needed) {
    if (runtime_.IoPending()) return false;
    if (mode_ == FileMode::kClosed) return Fail(rte::kFileNotOpen);
    if (mode_ == FileMode::kInOut || needed == mode_ || needed == FileMode::kInOut) return true;
    return Fail(needed == FileMode::kInput ? rte::kNotOpenForInput : rte::kNotOpenForOutput);
  }
  // Before an open: the file must have a name; an open file is closed first.
  bool ReadyToOpen();
  bool Fail(uint16_t error) {
    runtime_.IoError(error);
    return false;
  }

 private:
  Runtime& runtime_;
  std::string name_;
  bool assigned_ = false;
  uint16_t handle_ = 0;
  FileMode mode_ = FileMode::kClosed;
  bool owned_ = false;
};

}  // namespace runtime
