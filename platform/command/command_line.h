#pragma once
// The parts of a command line: the pipe stages, each stage's redirections, and the
// command's name and tail as DOS splits them.

#include <string>
#include <string_view>
#include <vector>

namespace command {

// "A | B | C" → "A ", " B ", " C".
std::vector<std::string> SplitPipes(std::string_view line);

struct Redirections {
  std::string input;   // < file
  std::string output;  // > file or >> file
  bool append = false;
};

struct Stage {
  std::string command;  // the text without its redirections
  Redirections redirections;
};

// Takes <, > and >> with their file names out of one stage.
Stage ParseRedirections(std::string_view text);

struct CommandWord {
  std::string word;  // "PROG", "C:\DOS\EDIT.COM", "CD\"
  std::string tail;  // the rest, its separating blank kept: " FS1/ANNA"
};

// The command word ends at a blank, a tab, or one of / , ; = + (which start the tail).
CommandWord SplitCommandWord(std::string_view text);

// The name an internal command would have: the word up to a . \ or : ("ECHO." → "ECHO").
std::string_view InternalName(std::string_view word);

}  // namespace command
