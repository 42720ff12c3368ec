#pragma once
// Host routines and their owners. A routine is reached only through a stub in memory; the
// table maps the stub's number to the callable and knows whose it is, so that a program's
// routines stay callable exactly while that program lives.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "platform/pc/regs.h"

namespace pc {

using RoutineFn = std::function<void(Regs&)>;
using OwnerId = uint32_t;

struct RoutineRef {
  uint16_t number = 0;
  uint16_t generation = 0;
};

class RoutineTable {
 public:
  // The machine's own owner (BIOS, DOS, drivers): never retired.
  static constexpr OwnerId kMachine = 0;

  RoutineTable();

  // A new owner. `object` is kept alive until the owner is retired (a program's module
  // states, which its routines point into).
  OwnerId CreateOwner(std::string name, std::shared_ptr<void> object = {});
  RoutineRef Register(OwnerId owner, std::string name, RoutineFn fn);

  // The owner's memory is no longer its own (its PSP block was freed or given away). It is
  // retired now, or when its last running routine returns.
  void ReleaseOwner(OwnerId owner);
  bool OwnerAlive(OwnerId owner) const;
  const std::string& OwnerName(OwnerId owner) const;

  // Runs the routine a stub at `at` names. Faults on a free number or a stale generation,
  // naming the former owner and the address.
  void Call(RoutineRef ref, Regs& regs, FarPtr at);
  // The owner a routine belongs to (for diagnostics and tests).
  OwnerId OwnerOf(RoutineRef ref) const;
  size_t LiveRoutineCount() const;

 private:
  struct Slot {
    uint16_t generation = 0;
    bool live = false;
    OwnerId owner = 0;
    std::string name;
    // Who held the number in each generation (index = generation), so a stale stub names
    // the program it was written for, however often the number was given out since.
    std::vector<OwnerId> ownerByGeneration{0};
    RoutineFn fn;
  };
  struct Owner {
    std::string name;
    std::shared_ptr<void> object;
    int active = 0;
    bool released = false;
    bool retired = false;
    std::vector<uint16_t> numbers;
  };

  void RetireIfDone(OwnerId owner);
  uint16_t TakeFreeNumber();

  std::deque<Slot> slots_;  // stable: a running routine may register more
  std::vector<uint16_t> freeNumbers_;
  std::vector<Owner> owners_;
};

}  // namespace pc
