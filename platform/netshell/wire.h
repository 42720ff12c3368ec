#pragma once
// Request and reply buffers of the shell's calls: numbers high byte first, texts as a length
// byte and characters, reply names as NUL-padded fixed fields.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netshell {

// Reads the fields of a request; a read past the declared length marks the request bad
// and yields zeros, so a handler checks Bad() once at the end.
class RequestReader {
 public:
  explicit RequestReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t U8() {
    if (at_ >= bytes_.size()) {
      bad_ = true;
      return 0;
    }
    return bytes_[at_++];
  }
  uint16_t Be16() {
    const uint32_t high = U8();
    return static_cast<uint16_t>((high << 8) | U8());
  }
  uint32_t Be32() {
    const uint32_t high = Be16();
    return (high << 16) | Be16();
  }
  // A length byte and that many characters.
  std::string Text() {
    const size_t length = U8();
    if (at_ + length > bytes_.size()) {
      bad_ = true;
      at_ = bytes_.size();
      return {};
    }
    std::string out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
    at_ += length;
    return out;
  }
  bool Bad() const { return bad_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  bool bad_ = false;
};

class ReplyWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void Be16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void Be32(uint32_t v) {
    Be16(static_cast<uint16_t>(v >> 16));
    Be16(static_cast<uint16_t>(v));
  }
  void Flag(bool on) { U8(on ? kTrue : 0); }
  // `size` bytes: the text cut to size - 1, then NULs.
  void Field(std::string_view text, size_t size) {
    const size_t n = std::min(text.size(), size - 1);
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.insert(bytes_.end(), size - n, 0);
  }
  void Bytes(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  void Zeros(size_t size) { bytes_.insert(bytes_.end(), size, 0); }
  const std::vector<uint8_t>& Result() const { return bytes_; }

 private:
  static constexpr uint8_t kTrue = 0xFF;
  std::vector<uint8_t> bytes_;
};

}  // namespace netshell
