#pragma once
// The handle calls the file types make (INT 21h 3Ch-42h), moving names and data through the
// SYSTEM segment. Results are values: a DOS error (0 = none) and what the call gave.

#include <cstdint>
#include <string_view>

#include "platform/runtime/runtime.h"

namespace runtime::dos_io {

namespace open_mode {
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kReadWrite = 2;
}  // namespace open_mode

enum class Origin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

struct HandleResult {
  uint16_t error = 0;
  uint16_t handle = 0;
};
struct CountResult {
  uint16_t error = 0;
  uint32_t count = 0;
};
struct PositionResult {
  uint16_t error = 0;
  uint32_t position = 0;
};

HandleResult Open(Runtime& runtime, std::string_view path, uint8_t mode);
HandleResult Create(Runtime& runtime, std::string_view path);
// Reads until `size` bytes came or DOS gives fewer (the end of the file).
CountResult Read(Runtime& runtime, uint16_t handle, void* out, uint32_t size);
// Writes until all went or DOS takes fewer (a full disk). Size 0 truncates at the position.
CountResult Write(Runtime& runtime, uint16_t handle, const void* in, uint32_t size);
PositionResult Seek(Runtime& runtime, uint16_t handle, Origin origin, int32_t offset);
uint16_t Close(Runtime& runtime, uint16_t handle);

}  // namespace runtime::dos_io
