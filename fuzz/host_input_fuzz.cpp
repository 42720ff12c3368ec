// Standard input of a headless session as DOS reads it, one character at a time: the UTF-8
// text in CP437, LF and CR LF as one CR. Read piecemeal it must give what the whole text
// gives, hold no LF, and end once every character is taken.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/host_stdio.h"
#include "platform/pc/cp437.h"

namespace {

// The whole text at once: line ends made CR first, then CP437.
std::string Expected(std::string_view utf8) {
  std::string lines;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      lines += '\r';
      ++i;
    } else {
      lines += utf8[i] == '\n' ? '\r' : utf8[i];
    }
  }
  return pc::Utf8ToCp437(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
  FUZZ_CHECK(file != nullptr);
  dos::HostInput input(file);
  std::string got;
  while (const auto c = input.Peek(true)) {
    FUZZ_CHECK(*c != '\n');
    got += static_cast<char>(*c);
    input.Pop();
    FUZZ_CHECK(got.size() <= size);
  }
  FUZZ_CHECK(input.Ended());
  std::fclose(file);
  FUZZ_CHECK(got == Expected(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
