#pragma once
// What a harness step or a key name reports when the test asked for something that cannot
// happen: a step with no idle point, an unknown key name.

#include <stdexcept>
#include <string>

namespace harness {

class HarnessError : public std::runtime_error {
 public:
  explicit HarnessError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace harness
