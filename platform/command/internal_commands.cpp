/*
 * Maps a command's name to the function that runs it. The table is fixed at compile time and
 * searched from the top without regard to case; a null result tells the caller that the name is no
 * internal command. Long and short forms such as CHDIR and CD are rows of their own that share a
 * handler.
 */
#include "platform/command/internal_commands.h"

#include <array>

#include "platform/command/text.h"

namespace command {

namespace {
struct Entry {
  std::string_view name;
  CommandHandler handler;
};

// The array takes its size from the rows, so a new command needs a row here and a handler declared
// in the header.
constexpr std::array kTable = {
    Entry{"CD", internal::Cd},         Entry{"CHDIR", internal::Cd},
    Entry{"MD", internal::Md},         Entry{"MKDIR", internal::Md},
    Entry{"RD", internal::Rd},         Entry{"RMDIR", internal::Rd},
    Entry{"DIR", internal::Dir},       Entry{"TYPE", internal::Type},
    Entry{"COPY", internal::Copy},     Entry{"DEL", internal::Del},
    Entry{"ERASE", internal::Del},     Entry{"REN", internal::Ren},
    Entry{"RENAME", internal::Ren},    Entry{"ATTRIB", internal::Attrib},
    Entry{"ECHO", internal::Echo},     Entry{"SET", internal::Set},
    Entry{"PATH", internal::Path},     Entry{"PROMPT", internal::Prompt},
    Entry{"CLS", internal::Cls},       Entry{"VER", internal::Ver},
    Entry{"BREAK", internal::Break},   Entry{"DATE", internal::Date},
    Entry{"TIME", internal::Time},     Entry{"EXIT", internal::Exit},
    Entry{"REM", internal::Rem},       Entry{"PAUSE", internal::Pause},
    Entry{"MEM", internal::Mem},       Entry{"CALL", internal::Call},
    Entry{"GOTO", internal::Goto},     Entry{"IF", internal::If},
    Entry{"SHIFT", internal::Shift},   Entry{"FOR", internal::For},
};
}  // namespace

CommandHandler FindInternal(std::string_view name) {
  for (const Entry& e : kTable) {
    if (EqualsNoCase(e.name, name)) return e.handler;
  }
  return nullptr;
}

}  // namespace command
