/*
 * Formats a fault message, cut to 511 characters, and throws it as a MachineFault.
 */
#include "platform/pc/fault.h"

#include <cstdarg>
#include <cstdio>

namespace pc {

void RaiseFault(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw MachineFault(text);
}

}  // namespace pc
