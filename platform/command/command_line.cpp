/*
 * Cuts a command line apart by plain character scans: at the bars into stages, a stage into
 * command text and redirections, a command into word and tail. Quotes have no meaning here, so a
 * bar or angle bracket inside them still counts.
 */
#include "platform/command/command_line.h"

#include <cstring>

namespace command {

std::vector<std::string> SplitPipes(std::string_view line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t bar = line.find('|', start);
    // There is one more part than there are bars: an empty line gives one empty part, "A||B" gives
    // "A", "" and "B".
    out.emplace_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

namespace {
bool EndsFileName(char c) { return c == ' ' || c == '\t' || c == '<' || c == '>' || c == '|'; }
}  // namespace

Stage ParseRedirections(std::string_view text) {
  Stage stage;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '<' && c != '>') {
      stage.command += c;
      ++i;
      continue;
    }
    bool append = false;
    ++i;
    if (c == '>' && i < text.size() && text[i] == '>') {
      append = true;
      ++i;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && !EndsFileName(text[i])) ++i;
    // Empty when no name follows the sign. A later redirection of the same direction replaces the
    // earlier one: ">>A >B" leaves B with append false.
    const std::string name(text.substr(start, i - start));
    if (c == '<') {
      stage.redirections.input = name;
    } else {
      stage.redirections.output = name;
      stage.redirections.append = append;
    }
  }
  return stage;
}

CommandWord SplitCommandWord(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                 text[start] == ',' || text[start] == ';' || text[start] == '=')) {
    ++start;
  }
  // strchr also finds its own closing zero, so a zero byte in the text ends the word too. A text
  // that starts with / gives an empty word.
  size_t end = start;
  while (end < text.size() && std::strchr(" \t/,;=+", text[end]) == nullptr) ++end;
  return {std::string(text.substr(start, end - start)), std::string(text.substr(end))};
}

std::string_view InternalName(std::string_view word) {
  const size_t end = word.find_first_of(".\\:");
  return end == std::string_view::npos ? word : word.substr(0, end);
}

}  // namespace command
