#pragma once
// The three ways a machine stops that are not a program's normal end.

#include <stdexcept>
#include <string>

namespace pc {

// A machine fault: what would crash or hang a real PC (a bad vector target, a stale routine,
// a forbidden return). Raised by the machine; program code never catches it.
class MachineFault : public std::runtime_error {
 public:
  explicit MachineFault(const std::string& what) : std::runtime_error(what) {}
};

// The machine stopped on purpose (cli + hlt, an endless loop by design).
class MachineHalted : public std::runtime_error {
 public:
  explicit MachineHalted(const std::string& why) : std::runtime_error(why) {}
};

// The front end went away while a program ran (harness destroyed, host key). Thrown at the
// next service point; unwinds the machine thread without running exit handlers.
class MachineStopped {};

[[noreturn]] void RaiseFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
