#pragma once
// The CON device as the file functions see it. The console part of DOS implements it: CON
// reads and writes through the keyboard BIOS and the video BIOS, or through the host's
// standard input and output in a session without a console.

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // 3Fh on CON: one edited line as 0Ah reads it, given back with CR LF, up to `max` bytes
  // (the rest of a long line stays for the next read, as DOS keeps it).
  virtual std::string ReadCooked(uint16_t max) = 0;
  // 40h on CON: the bytes go to the screen (or standard output) as they are.
  virtual void Write(std::string_view bytes) = 0;
  // 4406h on CON: whether a read would not wait.
  virtual bool InputReady() = 0;
};

}  // namespace dos
