#pragma once
// What LOGIN and LOGOUT ask of DOS, the BIOS and the NetWare shell, all through interrupts
// and the program's own data segment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/program.h"

namespace utilities {

class DosCalls {
 public:
  explicit DosCalls(dos::ProgramContext& context) : c_(context) {}

  // Standard output (handle 1).
  void Print(std::string_view text);
  // INT 21h 08h: one character without echo.
  uint8_t ReadKeyNoEcho();
  // INT 15h 86h.
  void Delay(uint32_t microseconds);

  // A shell request with buffers (E3h, E1h): the request bytes after the length word, a
  // reply area of `replyLength` bytes (cleared first). Returns AL; the reply in `reply`.
  uint8_t ShellRequest(uint8_t function, const std::vector<uint8_t>& request,
                       uint16_t replyLength, std::vector<uint8_t>& reply);
  // Clears the request area, where a password may have been.
  void WipeRequest();
  // Register-only shell calls: AH, AL and an ASCIIZ text at DS:SI. Returns AL.
  uint8_t ShellCall(uint8_t function, uint8_t subfunction, std::string_view text = {});

  // The name of the attached server (E3h 11h); empty when not attached.
  std::string AttachedServer();

 private:
  uint32_t At(uint16_t offset) const;
  dos::ProgramContext& c_;
};

// The data segment the utilities need for their buffers.
dos::ProgramImage UtilityImage();

// Letters a-z and the umlauts to upper case (CP437).
std::string UpperName(std::string_view name);

}  // namespace utilities
