/*
 * Walks the line once from left to right and builds the result as it goes. Inserted arguments and
 * values are not scanned again, so a % inside one of them stays in the text. Names go to the
 * lookup in upper case.
 */
#include "platform/command/expansion.h"

#include "platform/command/text.h"

namespace command {

std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& arguments,
                            const VariableLookup& lookup) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone % at the end is dropped
    const char next = line[i + 1];
    if (next == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (next >= '0' && next <= '9') {
      const auto n = static_cast<size_t>(next - '0');
      // An argument number past the end of the list expands to nothing: with two entries, %2
      // vanishes.
      if (n < arguments.size()) out += arguments[n];
      i += 2;
      continue;
    }
    const size_t close = line.find('%', i + 1);
    if (close == std::string_view::npos) {
      ++i;  // no closing %: the % goes, the text stays
      continue;
    }
    const std::string name = Upper(line.substr(i + 1, close - i - 1));
    if (const auto value = lookup(name)) out += *value;
    i = close + 1;
  }
  return out;
}

}  // namespace command
