// CALL, GOTO, IF, SHIFT and FOR.

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/shell.h"
#include "platform/command/text.h"

namespace command::internal {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// The next blank-delimited token; `s` moves past it.
std::string_view Token(std::string_view& s) {
  s = SkipBlanks(s);
  size_t n = 0;
  while (n < s.size() && !IsBlank(s[n])) ++n;
  const std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

bool IsBatchFile(std::string_view path) {
  return path.size() >= 4 && EqualsNoCase(path.substr(path.size() - 4), ".BAT");
}
}  // namespace

// Only a name that resolves to a batch file is started as one, with the command word itself as %0;
// anything else runs as an ordinary command line. An empty line does nothing.
void Call(Shell& shell, std::string_view args) {
  const CommandWord word = SplitCommandWord(args);
  if (word.word.empty()) return;
  if (const auto path = shell.FindProgram(word.word); path && IsBatchFile(*path)) {
    shell.StartBatch(*path, BatchArguments(word.word, word.tail), true);
    return;
  }
  shell.ExecuteCommand(args);
}

void Goto(Shell& shell, std::string_view args) {
  if (!shell.InBatch()) return;
  std::string_view label = SkipBlanks(args);
  // GOTO :END and GOTO END name the same label.
  if (!label.empty() && label[0] == ':') label.remove_prefix(1);
  label = FirstWord(label);
  if (!SeekLabel(shell.Dos(), shell.Batch(), label)) {
    shell.Line(msg::kLabelNotFound);
    shell.EndAllBatches();
  }
}

void If(Shell& shell, std::string_view args) {
  std::string_view rest = SkipBlanks(args);
  bool negate = false;
  // Tokens are taken from a copy, since the text may turn out to be an a==b comparison, which is
  // searched from `rest`. In the end `probe` stands just past the condition, and what follows is
  // the command to run.
  std::string_view probe = rest;
  if (EqualsNoCase(Token(probe), "NOT")) {
    negate = true;
    rest = SkipBlanks(probe);
  }
  probe = rest;
  const std::string_view token = Token(probe);
  bool condition = false;
  // ERRORLEVEL 2 holds for 2 and for the codes above it, not for 2 alone.
  if (EqualsNoCase(token, "ERRORLEVEL")) {
    const std::string_view number = Token(probe);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
      shell.Line(msg::kSyntaxError);
      return;
    }
    condition = shell.ErrorLevel() >= std::stoul(std::string(number));
  } else if (EqualsNoCase(token, "EXIST")) {
    std::vector<FoundFile> found;
    shell.Dos().FindAll(Token(probe), 0, found);
    condition = !found.empty();
  } else {
    // a==b: the text before == against the token after it.
    const size_t eq = rest.find("==");
    if (eq == std::string_view::npos) {
      shell.Line(msg::kSyntaxError);
      return;
    }
    std::string_view left = rest.substr(0, eq);
    while (!left.empty() && IsBlank(left.back())) left.remove_suffix(1);
    probe = rest.substr(eq + 2);
    // Case counts here, unlike in the keywords: A==a is false.
    condition = left == Token(probe);
  }
  if (condition != negate) shell.ExecuteCommand(probe);
}

void Shift(Shell& shell, std::string_view) {
  if (!shell.InBatch()) return;
  std::vector<std::string>& arguments = shell.Batch().arguments;
  // The first entry goes, so %0 is shifted too: A B C becomes B C, and the old %1 is the new %0.
  if (!arguments.empty()) arguments.erase(arguments.begin());
}

void For(Shell& shell, std::string_view args) {
  std::string_view s = SkipBlanks(args);
  if (s.size() < 2 || s[0] != '%') {
    shell.Line(msg::kSyntaxError);
    return;
  }
  const std::string variable(s.substr(0, 2));
  s = SkipBlanks(s.substr(2));
  if (s.size() < 2 || !EqualsNoCase(s.substr(0, 2), "IN")) {
    shell.Line(msg::kSyntaxError);
    return;
  }
  s = SkipBlanks(s.substr(2));
  const size_t close = s.find(')');
  if (s.empty() || s[0] != '(' || close == std::string_view::npos) {
    shell.Line(msg::kSyntaxError);
    return;
  }
  const std::string_view set = s.substr(1, close - 1);
  s = SkipBlanks(s.substr(close + 1));
  if (s.size() < 2 || !EqualsNoCase(s.substr(0, 2), "DO")) {
    shell.Line(msg::kSyntaxError);
    return;
  }
  const std::string body(s.substr(2));
  // The list is complete before the first command runs, so files that the body creates or deletes
  // do not change it.
  std::vector<std::string> values;
  for (const std::string& item : Words(set)) {
    if (!HasWildcards(item)) {
      values.push_back(item);
      continue;
    }
    std::vector<FoundFile> found;
    shell.Dos().FindAll(item, 0, found);
    // The pattern's directory is put back in front of the found name, so that the command gets a
    // usable path. A pattern without matches adds no value.
    for (const FoundFile& f : found) values.push_back(std::string(DirectoryPart(item)) + f.name);
  }
  for (const std::string& value : values) {
    std::string command = body;
    // The search goes on behind the inserted text, so a value that itself contains the variable is
    // not replaced again and the loop ends. With %A and the value X.TXT, TYPE %A becomes TYPE
    // X.TXT; the letter's case must match.
    for (size_t at = command.find(variable); at != std::string::npos;
         at = command.find(variable, at + value.size())) {
      command.replace(at, variable.size(), value);
    }
    shell.ExecuteCommand(command);
  }
}

}  // namespace command::internal
