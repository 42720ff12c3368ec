#include "platform/dos/host_stdio.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/cp437.h"

namespace dos {

namespace {
constexpr uint8_t kCr = 0x0D;
constexpr char kLf = '\n';
constexpr unsigned char kUtf8Two = 0xC0, kUtf8Three = 0xE0, kUtf8Four = 0xF0;
constexpr unsigned char kUtf8TwoMask = 0xE0, kUtf8ThreeMask = 0xF0, kUtf8FourMask = 0xF8;
constexpr unsigned char kUtf8Continuation = 0x80, kUtf8ContinuationMask = 0xC0;

// Bytes of the UTF-8 character that starts with `lead` (1 for a stray byte: it decodes
// as a replacement).
size_t SequenceLength(unsigned char lead) {
  if ((lead & kUtf8TwoMask) == kUtf8Two) return 2;
  if ((lead & kUtf8ThreeMask) == kUtf8Three) return 3;
  if ((lead & kUtf8FourMask) == kUtf8Four) return 4;
  return 1;
}
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & kUtf8ContinuationMask) == kUtf8Continuation; }
}  // namespace

void HostOutput::Put(std::string_view cp437) {
  const std::string text =
      raw_ ? std::string(cp437) : pc::Cp437ToUtf8(cp437, pc::ControlBytes::kAsControls);
  // Flushed at once: a prompt must be out before the session waits for its answer.
  if (stream_ != nullptr) {
    stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_->flush();
  } else if (file_ != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
}

HostInput::HostInput(std::FILE* file) : file_(file), fd_(file != nullptr ? fileno(file) : -1) {
  if (file_ == nullptr) ended_ = true;
}

std::optional<uint8_t> HostInput::Peek(bool wait) {
  if (chars_.empty()) Fill(wait);
  if (chars_.empty()) return std::nullopt;
  return chars_.front();
}

void HostInput::Pop() {
  if (!chars_.empty()) chars_.pop_front();
}

std::optional<int> HostInput::NextByte(bool wait) {
  if (fd_ < 0) {
    const int c = std::fgetc(file_);
    if (c == EOF) return std::nullopt;
    return c;
  }
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;  // nothing yet
    unsigned char byte = 0;
    const ssize_t n = read(fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    return byte;
  }
}

void HostInput::Fill(bool wait) {
  while (!ended_ && chars_.empty()) {
    const std::optional<int> byte = NextByte(wait);
    if (!byte) {
      ended_ = true;
    } else if (*byte < 0) {
      return;
    } else {
      bytes_.push_back(static_cast<char>(*byte));
    }
    Decode();
  }
}

void HostInput::Decode() {
  while (!bytes_.empty()) {
    // A broken character ends at the first byte that does not continue it: that byte starts
    // the next character (a line end among them).
    const size_t length = SequenceLength(static_cast<unsigned char>(bytes_[0]));
    size_t take = 1;
    while (take < length && take < bytes_.size() && IsContinuation(bytes_[take])) ++take;
    if (take < length && take == bytes_.size() && !ended_) return;
    const std::string character = bytes_.substr(0, take);
    bytes_.erase(0, take);
    if (character[0] == kLf) {
      if (!lastWasCr_) chars_.push_back(kCr);
      lastWasCr_ = false;
      continue;
    }
    const std::string cp437 = pc::Utf8ToCp437(character);
    for (const char c : cp437) chars_.push_back(static_cast<uint8_t>(c));
    lastWasCr_ = !cp437.empty() && static_cast<uint8_t>(cp437.back()) == kCr;
  }
}

}  // namespace dos
