/*
 * Turns values the caller has already gathered into text: date, time and version, and the prompt
 * from its $ codes. Nothing here asks DOS. ExpandPrompt takes what it needs from PromptFacts and
 * uses the three formatters for $D, $T and $V.
 */
#include "platform/command/prompt.h"

#include <cstdio>

#include "platform/command/messages.h"

namespace command {

namespace {
constexpr char kEsc = '\x1B';
constexpr char kBackspace = '\x08';
// Indexed by DOS's weekday, where 0 is Sunday; the % 7 in FormatDate keeps any other value inside
// the table.
constexpr const char* kWeekdays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
}  // namespace

std::string FormatDate(const DosDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02u.%02u.%04u", kWeekdays[date.weekday % 7],
                static_cast<unsigned>(date.day), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.year));
  return text;
}

std::string FormatTime(const DosTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%2u:%02u:%02u,%02u", static_cast<unsigned>(time.hour),
                static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second),
                static_cast<unsigned>(time.hundredths));
  return text;
}

// The low byte is the major number and the high byte the minor, as DOS returns them in AX: 1606h
// prints as 6.22.
std::string FormatVersion(uint16_t version) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*s %u.%02u", static_cast<int>(msg::kVersion.size()),
                msg::kVersion.data(), static_cast<unsigned>(version & 0xFF),
                static_cast<unsigned>(version >> 8));
  return text;
}

std::string ExpandPrompt(std::string_view text, const PromptFacts& facts) {
  std::string out;
  const char driveLetter = static_cast<char>('A' + facts.drive);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out += text[i];
      continue;
    }
    // Steps on to the code letter. A lone $ at the end is dropped, and so is a $ with a letter the
    // switch does not know, together with that letter.
    if (++i >= text.size()) break;
    switch (text[i]) {
      case 'P': case 'p':
        if (facts.directoryValid) {
          out += driveLetter;
          out += ":\\";
          out += facts.directory;
        } else {
          out += msg::kInvalidDrivePrompt;
        }
        break;
      case 'G': case 'g': out += '>'; break;
      case 'L': case 'l': out += '<'; break;
      case 'B': case 'b': out += '|'; break;
      case 'Q': case 'q': out += '='; break;
      case '$': out += '$'; break;
      case 'T': case 't': out += FormatTime(facts.time); break;
      case 'D': case 'd': out += FormatDate(facts.date); break;
      case 'V': case 'v': out += FormatVersion(facts.version); break;
      case 'N': case 'n': out += driveLetter; break;
      case '_': out += "\r\n"; break;
      case 'E': case 'e': out += kEsc; break;
      case 'H': case 'h': out += kBackspace; break;
      default: break;
    }
  }
  return out;
}

}  // namespace command
