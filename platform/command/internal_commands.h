#pragma once
// The internal commands: one handler each, found by name. A handler gets the text after
// the command's name as typed (its separator included: " F:\MENU", "." for ECHO.).

#include <string_view>

namespace command {

class Shell;

using CommandHandler = void (*)(Shell& shell, std::string_view args);

// The handler of an internal command (any case), or null.
CommandHandler FindInternal(std::string_view name);

// The handlers, by job.
namespace internal {
// Files and directories (file_commands.cpp, dir_command.cpp).
void Cd(Shell& shell, std::string_view args);
void Md(Shell& shell, std::string_view args);
void Rd(Shell& shell, std::string_view args);
void Dir(Shell& shell, std::string_view args);
void Type(Shell& shell, std::string_view args);
void Copy(Shell& shell, std::string_view args);
void Del(Shell& shell, std::string_view args);
void Ren(Shell& shell, std::string_view args);
void Attrib(Shell& shell, std::string_view args);
// The interpreter and the system (shell_commands.cpp, mem_command.cpp).
void Echo(Shell& shell, std::string_view args);
void Set(Shell& shell, std::string_view args);
void Path(Shell& shell, std::string_view args);
void Prompt(Shell& shell, std::string_view args);
void Cls(Shell& shell, std::string_view args);
void Ver(Shell& shell, std::string_view args);
void Break(Shell& shell, std::string_view args);
void Date(Shell& shell, std::string_view args);
void Time(Shell& shell, std::string_view args);
void Exit(Shell& shell, std::string_view args);
void Rem(Shell& shell, std::string_view args);
void Pause(Shell& shell, std::string_view args);
void Mem(Shell& shell, std::string_view args);
// Batch files (batch_commands.cpp).
void Call(Shell& shell, std::string_view args);
void Goto(Shell& shell, std::string_view args);
void If(Shell& shell, std::string_view args);
void Shift(Shell& shell, std::string_view args);
void For(Shell& shell, std::string_view args);
}  // namespace internal

}  // namespace command
