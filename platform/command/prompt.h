#pragma once
// The prompt from the PROMPT text: $P path, $G >, $L <, $B |, $Q =, $$ $, $T time,
// $D date, $V version, $N drive, $_ new line, $E Esc, $H backspace. Other $x give nothing.

#include <string>
#include <string_view>

#include "platform/command/dos_api.h"

namespace command {

constexpr std::string_view kDefaultPrompt = "$P$G";

// What the prompt shows of the machine; the interpreter asks DOS for it.
struct PromptFacts {
  int drive = 2;
  std::string directory;  // of that drive, "" at the root; empty `valid`: the drive fails
  bool directoryValid = true;
  DosDate date;
  DosTime time;
  uint16_t version = 5;  // as 30h gives it
};

std::string ExpandPrompt(std::string_view text, const PromptFacts& facts);
// "Mo 07.03.1994" and " 8:00:00,00", as DATE and TIME show them.
std::string FormatDate(const DosDate& date);
std::string FormatTime(const DosTime& time);
std::string FormatVersion(uint16_t version);

}  // namespace command
