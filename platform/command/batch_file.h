#pragma once
// Batch files read as DOS reads them: for every line the file is opened, read from the
// offset where the last line ended, and closed again before the line runs. Lines end with
// CR LF (or LF), are cut at 127 characters, and a Ctrl+Z ends the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command/dos_api.h"

namespace command {

constexpr size_t kMaxBatchLine = 127;

struct BatchContext {
  std::string path;  // fully qualified
  uint32_t offset = 0;
  bool ended = false;  // a Ctrl+Z was read
  std::vector<std::string> arguments;  // %0, %1, ...
  bool called = false;    // CALL started it: its end returns to the caller
  bool echoBefore = true;  // the caller's ECHO state, given back when a CALL returns
};

enum class BatchRead { kLine, kEnd, kMissing };

struct BatchLine {
  BatchRead status = BatchRead::kEnd;
  std::string text;
};

BatchLine ReadBatchLine(DosApi& dos, BatchContext& batch);

// Moves the batch to the line after ":label" (the first eight characters count, any case);
// false when there is none.
bool SeekLabel(DosApi& dos, BatchContext& batch, std::string_view label);

// The arguments of a batch file: %0 is the command word, the rest the tail's words.
std::vector<std::string> BatchArguments(std::string_view word, std::string_view tail);

}  // namespace command
