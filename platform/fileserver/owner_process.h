#pragma once
// Which process owns a connection. A pid alone is not enough: after a crash the number can
// be given to an unrelated process, so the process's start time goes with it.

#include <sys/types.h>

#include <cstdint>

namespace fileserver {

struct OwnerProcess {
  int64_t pid = 0;
  int64_t startTime = 0;  // clock ticks after boot, field 22 of /proc/<pid>/stat
  bool operator==(const OwnerProcess&) const = default;
};

OwnerProcess CurrentProcess();
// True while that very process runs (a zombie counts as gone).
bool IsRunning(const OwnerProcess& owner);

}  // namespace fileserver
