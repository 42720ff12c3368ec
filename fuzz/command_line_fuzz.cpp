// The command line as COMMAND.COM takes it apart: pipe stages, redirections, the command
// word and its tail, the arguments of a batch file and the names COPY and REN make from a
// pattern. Each piece must be a part of the line it came from, and hold none of the
// characters that ended it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/command/batch_file.h"
#include "platform/command/command_line.h"
#include "platform/command/text.h"

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void CheckStage(std::string_view text) {
  const command::Stage stage = command::ParseRedirections(text);
  FUZZ_CHECK(stage.command.find_first_of("<>") == std::string::npos);
  for (const std::string& name : {stage.redirections.input, stage.redirections.output}) {
    FUZZ_CHECK(name.find_first_of(" \t<>|") == std::string::npos);
    FUZZ_CHECK(text.find(name) != std::string_view::npos);
  }
  FUZZ_CHECK(stage.command.size() + stage.redirections.input.size() +
                 stage.redirections.output.size() <= text.size());

  const command::CommandWord split = command::SplitCommandWord(stage.command);
  FUZZ_CHECK(split.word.find_first_of(" \t/,;=+") == std::string::npos);
  FUZZ_CHECK(EndsWith(stage.command, split.word + split.tail));
  const std::string_view internal = command::InternalName(split.word);
  FUZZ_CHECK(std::string_view(split.word).substr(0, internal.size()) == internal);
  FUZZ_CHECK(internal.find_first_of(".\\:") == std::string_view::npos);

  const auto arguments = command::BatchArguments(split.word, split.tail);
  FUZZ_CHECK(!arguments.empty() && arguments[0] == split.word);
  size_t letters = 0;
  for (size_t i = 1; i < arguments.size(); ++i) {
    FUZZ_CHECK(!arguments[i].empty());
    for (const char c : arguments[i]) FUZZ_CHECK(!command::IsSeparator(c));
    letters += arguments[i].size();
  }
  FUZZ_CHECK(letters <= split.tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto stages = command::SplitPipes(line);
  std::string joined;
  for (size_t i = 0; i < stages.size(); ++i) {
    FUZZ_CHECK(stages[i].find('|') == std::string::npos);
    joined += (i > 0 ? "|" : "") + stages[i];
    CheckStage(stages[i]);
  }
  FUZZ_CHECK(joined == line);

  // A name and a pattern as COPY A B gives them: the result is an 8.3 name at most.
  const std::string_view name = command::FirstWord(line);
  const std::string_view pattern = command::FirstWord(command::AfterFirstWord(line));
  const std::string made = command::ApplyTemplate(name, pattern);
  const size_t dot = made.find('.');
  FUZZ_CHECK(made.size() <= 12);
  FUZZ_CHECK(dot == std::string::npos ? made.size() <= 8 : dot <= 8 && made.size() - dot - 1 <= 3);
  return 0;
}
