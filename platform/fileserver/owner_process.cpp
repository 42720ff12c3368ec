/*
 * Tells whether a recorded process still runs, using Linux's /proc. CurrentProcess takes down pid
 * and start time, and IsRunning reads the stat line of that pid again and compares. Both go
 * through ReadStat, so the two start times come from the same field.
 */
#include "platform/fileserver/owner_process.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fileserver {
namespace {

struct StatFields {
  char state = 0;
  int64_t startTime = 0;
};

std::optional<StatFields> ReadStat(int64_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  // The command name (field 2) may hold blanks and parentheses; fields resume after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  StatFields out;
  fields >> out.state;
  std::string skip;
  // State was field 3, so this skips fields 4 to 21 and leaves field 22 next.
  for (int field = 4; field < 22; ++field) fields >> skip;
  fields >> out.startTime;
  // A line that ends early or holds no number fails here.
  if (!fields) return std::nullopt;
  return out;
}

}  // namespace

OwnerProcess CurrentProcess() {
  const int64_t pid = getpid();
  const auto stat = ReadStat(pid);
  return OwnerProcess{pid, stat ? stat->startTime : 0};
}

bool IsRunning(const OwnerProcess& owner) {
  if (owner.pid <= 0) return false;
  const auto stat = ReadStat(owner.pid);
  return stat && stat->state != 'Z' && stat->state != 'X' && stat->startTime == owner.startTime;
}

}  // namespace fileserver
