/*
 * Turns a run-time error number into a printable message: a linear search over a constant table
 * gives the text, and a number without a row is formatted into the message instead. Both ways
 * return an owned string, so the caller need not care where the text came from.
 */
#include "src/support/run_error_text.h"

#include <array>
#include <cstdio>

namespace support {

namespace {
struct RunError {
  int number;
  const char* text;
};
// The size is written out and must follow the rows. One row more than 47 does not compile, while a
// size too large adds zeroed rows, and a lookup of 0 would then match one and build a string from
// a null pointer.
constexpr std::array<RunError, 47> kRunErrors = {{
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access mode"},
    {13, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write Error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
}};
}  // namespace

std::string RunErrorText(int number) {
  for (const RunError& e : kRunErrors) {
    if (e.number == number) return e.text;
  }
  // With a 32-bit int the longest result is for -2147483648: 15 characters up to the bracket, 11
  // for the number and 1 to close make 27, plus the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "Unknown error [%d]", number);
  return text;
}

}  // namespace support
