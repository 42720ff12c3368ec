// The terminal input decoder on arbitrary bytes. The first byte picks the size of the reads
// the rest arrives in. Whatever the split, the same bytes give the same events; a control
// string in front of them changes nothing; once the Esc timeout has passed nothing waits;
// what is kept between reads stays bounded and mouse cells stay in range.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/terminal/input_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAfterTimeout = std::chrono::milliseconds(100);
// The longest any sequence may wait for its rest: ESC ESC [ and the parameters.
constexpr size_t kPendingBound = terminal::kMaxSequenceLength + 4;

std::string Describe(const std::vector<pc::InputEvent>& events) {
  std::string out;
  for (const pc::InputEvent& e : events) {
    if (const auto* k = std::get_if<pc::KeyInput>(&e)) {
      FUZZ_CHECK(!k->bytes.empty());
      out += 'k';
      out.append(k->bytes.begin(), k->bytes.end());
      out += '|';
      out.append(k->releaseWhenTaken.begin(), k->releaseWhenTaken.end());
    } else if (const auto* m = std::get_if<pc::MouseInput>(&e)) {
      FUZZ_CHECK(m->column >= 1 && m->column <= terminal::kMaxMouseCell);
      FUZZ_CHECK(m->row >= 1 && m->row <= terminal::kMaxMouseCell);
      out += 'm' + std::to_string(m->column) + ',' + std::to_string(m->row) + '=' +
             std::to_string(m->buttons);
    } else {
      out += 'h';
    }
    out += '/';
  }
  return out;
}

std::string DecodeInReads(std::string_view bytes, size_t readSize) {
  terminal::InputDecoder decoder;
  const auto t = Clock::now();
  std::string events;
  for (size_t at = 0; at < bytes.size(); at += readSize) {
    events += Describe(decoder.Feed(bytes.substr(at, readSize), t));
    FUZZ_CHECK(decoder.PendingBytes() <= kPendingBound);
  }
  events += Describe(decoder.Idle(t + kAfterTimeout));
  FUZZ_CHECK(!decoder.Deadline().has_value());
  FUZZ_CHECK(decoder.PendingBytes() == 0);
  return events;
}

// A string body without the bytes that end one.
std::string StringBody(std::string_view bytes) {
  std::string body;
  for (const char c : bytes) {
    if (c != '\x1b' && c != '\x07' && c != '\x18' && c != '\x1a') body += c;
  }
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t readSize = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = DecodeInReads(bytes, bytes.size() + 1);
  FUZZ_CHECK(DecodeInReads(bytes, readSize) == whole);

  const std::string body = StringBody(bytes.substr(0, bytes.size() / 2));
  FUZZ_CHECK(DecodeInReads("\x1b]" + body + "\x07" + std::string(bytes), readSize) == whole);
  FUZZ_CHECK(DecodeInReads("\x1bP" + body + "\x1b\\" + std::string(bytes), readSize) == whole);
  return 0;
}
