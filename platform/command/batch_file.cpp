/*
 * Reads a batch file one line at a time, finds labels in it and splits its arguments. The place in
 * the file is kept only in the caller's context: ReadBatchLine opens the file, reads from the
 * stored offset, moves the offset past what it used and closes the file. SeekLabel runs the same
 * reader from the start over a copy of the context.
 */
#include "platform/command/batch_file.h"

#include <algorithm>

#include "platform/command/text.h"

namespace command {

namespace {
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kFromStart = 0;
constexpr char kCtrlZ = '\x1A';
constexpr uint16_t kChunk = 128;
constexpr size_t kLabelLength = 8;

// LONGLABEL1 and LONGLABEL2 both give LONGLABE and so match.
std::string_view LabelOf(std::string_view text) {
  text = TrimLeft(text);
  size_t n = 0;
  while (n < text.size() && !IsSeparator(text[n])) ++n;
  return text.substr(0, std::min(n, kLabelLength));
}
}  // namespace

BatchLine ReadBatchLine(DosApi& dos, BatchContext& batch) {
  if (batch.ended) return {BatchRead::kEnd, {}};
  const HandleResult file = dos.Open(batch.path, kOpenRead);
  if (file.error != 0) return {BatchRead::kMissing, {}};
  std::string line;
  bool any = false;
  bool done = false;
  if (dos.Seek(file.handle, kFromStart, static_cast<int32_t>(batch.offset))) {
    while (!done) {
      const ReadResult chunk = dos.Read(file.handle, kChunk);
      if (chunk.error != 0 || chunk.data.empty()) break;
      for (size_t i = 0; i < chunk.data.size(); ++i) {
        const char c = chunk.data[i];
        if (c == kCtrlZ) {
          // Text before the Ctrl+Z on the same line is still returned; the next call then reports
          // the end.
          batch.ended = true;
          done = true;
          break;
        }
        any = true;
        // Counts bytes used, not bytes read: DIR with CR LF moves it by 5, and the rest of the
        // chunk is read again next time.
        ++batch.offset;
        if (c == '\n') {
          done = true;
          break;
        }
        if (c != '\r' && line.size() < kMaxBatchLine) line += c;
      }
    }
  }
  dos.Close(file.handle);
  if (!any) {
    batch.ended = true;
    return {BatchRead::kEnd, {}};
  }
  return {BatchRead::kLine, line};
}

bool SeekLabel(DosApi& dos, BatchContext& batch, std::string_view label) {
  BatchContext probe = batch;
  probe.offset = 0;
  probe.ended = false;
  const std::string_view want = LabelOf(label);
  while (true) {
    const BatchLine line = ReadBatchLine(dos, probe);
    if (line.status != BatchRead::kLine) return false;
    const std::string_view text = TrimLeft(line.text);
    if (!text.empty() && text[0] == ':' && EqualsNoCase(LabelOf(text.substr(1)), want)) {
      batch.offset = probe.offset;
      // A Ctrl+Z right after the GOTO line has already set this; without the reset the jump would
      // end the batch.
      batch.ended = false;
      return true;
    }
  }
}

std::vector<std::string> BatchArguments(std::string_view word, std::string_view tail) {
  std::vector<std::string> out{std::string(word)};
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsSeparator(tail[i])) ++i;
    const size_t start = i;
    while (i < tail.size() && !IsSeparator(tail[i])) ++i;
    if (i > start) out.emplace_back(tail.substr(start, i - start));
  }
  return out;
}

}  // namespace command
