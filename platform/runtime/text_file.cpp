/*
 * Reads and writes a DOS file as text, with the open state, the handle and the failure report kept
 * in file_. Input passes through buffer_: Fill loads a block, position_ marks the next unread
 * byte, and ReadLine and Eof take from there, so Reset and Rewind must empty both. Output bypasses
 * the buffer and goes straight to a DOS write. An empty name selects a standard handle instead of
 * opening one.
 */
#include "platform/runtime/text_file.h"

#include <algorithm>

#include "platform/runtime/dos_io.h"

namespace runtime {

namespace {
constexpr uint32_t kBufferSize = 128;
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
}  // namespace

void TextFile::Reset() {
  if (!file_.ReadyToOpen()) return;
  buffer_.clear();
  position_ = 0;
  if (StandardDevice()) {
    file_.Opened(kStandardInput, FileMode::kInput, false);
    return;
  }
  const dos_io::HandleResult r = dos_io::Open(file_.GetRuntime(), file_.Name(), dos_io::open_mode::kRead);
  if (r.error != 0) {
    file_.Fail(r.error);
    return;
  }
  file_.Opened(r.handle, FileMode::kInput);
}

void TextFile::Rewrite() {
  if (!file_.ReadyToOpen()) return;
  if (StandardDevice()) {
    file_.Opened(kStandardOutput, FileMode::kOutput, false);
    return;
  }
  const dos_io::HandleResult r = dos_io::Create(file_.GetRuntime(), file_.Name());
  if (r.error != 0) {
    file_.Fail(r.error);
    return;
  }
  file_.Opened(r.handle, FileMode::kOutput);
}

// Finds the end of the text by reading the file's last 128 bytes at most, then cuts the file at
// the first Ctrl+Z among them. A 300-byte file is searched from offset 172; a Ctrl+Z at index 100
// of that block makes 272 the new end.
void TextFile::Append() {
  if (!file_.ReadyToOpen()) return;
  if (StandardDevice()) {
    file_.Opened(kStandardOutput, FileMode::kOutput, false);
    return;
  }
  Runtime& runtime = file_.GetRuntime();
  const dos_io::HandleResult r = dos_io::Open(runtime, file_.Name(), dos_io::open_mode::kReadWrite);
  if (r.error != 0) {
    file_.Fail(r.error);
    return;
  }
  file_.Opened(r.handle, FileMode::kOutput);
  const dos_io::PositionResult end = dos_io::Seek(runtime, r.handle, dos_io::Origin::kEnd, 0);
  if (end.error != 0) {
    file_.Fail(end.error);
    return;
  }
  // The text ends at the first Ctrl+Z of its last block; writing starts there.
  const uint32_t tail = std::min(end.position, kBufferSize);
  // An empty file has no tail to search, and the handle already stands at its end.
  if (tail == 0) return;
  const uint32_t tailStart = end.position - tail;
  std::string last(tail, '\0');
  dos_io::PositionResult at = dos_io::Seek(runtime, r.handle, dos_io::Origin::kStart,
                                           static_cast<int32_t>(tailStart));
  // A failed seek is carried on as a failed read, so one check covers both.
  const dos_io::CountResult got =
      at.error != 0 ? dos_io::CountResult{at.error, 0} : dos_io::Read(runtime, r.handle, last.data(), tail);
  if (got.error != 0) {
    file_.Fail(got.error);
    return;
  }
  const size_t eot = last.find(kEndOfText);
  // With no Ctrl+Z, reading the whole tail has brought the handle back to the end, so no further
  // seek is needed.
  if (eot == std::string::npos || eot >= got.count) return;
  at = dos_io::Seek(runtime, r.handle, dos_io::Origin::kStart,
                    static_cast<int32_t>(tailStart + eot));
  // A DOS write of zero bytes sets the file's size to the current position, which drops the Ctrl+Z
  // and what follows it.
  const dos_io::CountResult cut =
      at.error != 0 ? dos_io::CountResult{at.error, 0} : dos_io::Write(runtime, r.handle, nullptr, 0);
  if (cut.error != 0) file_.Fail(cut.error);
}

void TextFile::Close() {
  if (!file_.Ready(FileMode::kInOut)) return;
  const uint16_t error = file_.CloseHandle();
  if (error != 0) file_.Fail(error);
}

void TextFile::Rewind() {
  if (!file_.Ready(FileMode::kInput)) return;
  buffer_.clear();
  position_ = 0;
  if (StandardDevice()) return;
  const dos_io::PositionResult r = dos_io::Seek(file_.GetRuntime(), file_.Handle(), dos_io::Origin::kStart, 0);
  if (r.error != 0) file_.Fail(r.error);
}

// Replaces the whole buffer, so call it only when position_ has reached the end; unread bytes
// would be lost.
bool TextFile::Fill() {
  buffer_.resize(kBufferSize);
  const dos_io::CountResult r =
      dos_io::Read(file_.GetRuntime(), file_.Handle(), buffer_.data(), kBufferSize);
  buffer_.resize(r.error != 0 ? 0 : r.count);
  position_ = 0;
  if (r.error != 0) file_.Fail(r.error);
  return !buffer_.empty();
}

// The result is empty for a blank line and at the end of the text alike; Eof tells them apart.
// Text without a line end before the data stops is still returned.
std::string TextFile::ReadLine() {
  std::string line;
  if (!file_.Ready(FileMode::kInput)) return line;
  for (;;) {
    if (position_ == buffer_.size() && !Fill()) break;
    const char c = buffer_[position_];
    if (c == kEndOfText) break;  // stays: Eof sees it
    ++position_;
    if (c == kLf) break;
    if (c == kCr) {
      // The CR may be the block's last byte with its LF first in the next one, which must be
      // loaded to skip it. Otherwise that LF would read as an extra blank line.
      if (position_ == buffer_.size() && !Fill()) break;
      if (buffer_[position_] == kLf) ++position_;
      break;
    }
    line += c;
  }
  return line;
}

// Looks at the next byte without taking it, but may have to read a block from DOS first.
bool TextFile::Eof() {
  if (!file_.Ready(FileMode::kInput)) return true;
  if (position_ == buffer_.size() && !Fill()) return true;
  return buffer_[position_] == kEndOfText;
}

void TextFile::Write(std::string_view text) {
  if (!file_.Ready(FileMode::kOutput) || text.empty()) return;
  const dos_io::CountResult r = dos_io::Write(file_.GetRuntime(), file_.Handle(), text.data(),
                                              static_cast<uint32_t>(text.size()));
  if (r.error != 0) {
    file_.Fail(r.error);
  } else if (r.count < text.size()) {
    file_.Fail(rte::kDiskWrite);
  }
}

void TextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += kCr;
  line += kLf;
  Write(line);
}

}  // namespace runtime
