#pragma once
// The English names of the run-time error numbers.

#include <string>

namespace support {

// "Division by zero" for 200; "Unknown error [n]" for a number the table lacks.
std::string RunErrorText(int number);

}  // namespace support
