/*
 * Hands out numbered routines to owners and runs them on behalf of stubs. A number is reused after
 * its owner retires, and the generation stored beside it tells the new holder from the old one.
 * Releasing an owner only marks it; retirement waits until its count of running routines is zero,
 * then frees its numbers and drops its object. Both ReleaseOwner and the end of each Call
 * therefore try to retire.
 */
#include "platform/pc/routine_table.h"

#include <cassert>
#include <utility>

#include "platform/pc/fault.h"

namespace pc {

RoutineTable::RoutineTable() {
  // Number 0 is never handed out, so a zeroed stub is always a fault.
  slots_.emplace_back();
  // This entry must come first, because its index is the machine's owner id.
  owners_.push_back(Owner{"machine", {}, 0, false, false, {}});
}

OwnerId RoutineTable::CreateOwner(std::string name, std::shared_ptr<void> object) {
  // Entries are never erased, so an id stays a valid index and a retired owner can still be named
  // in a fault.
  owners_.push_back(Owner{std::move(name), std::move(object), 0, false, false, {}});
  return static_cast<OwnerId>(owners_.size() - 1);
}

uint16_t RoutineTable::TakeFreeNumber() {
  if (!freeNumbers_.empty()) {
    const uint16_t n = freeNumbers_.back();
    freeNumbers_.pop_back();
    return n;
  }
  // Numbers are 16 bits wide, so FFFFh is the last that fits.
  if (slots_.size() > 0xFFFF) RaiseFault("routine table is full");
  slots_.emplace_back();
  return static_cast<uint16_t>(slots_.size() - 1);
}

RoutineRef RoutineTable::Register(OwnerId owner, std::string name, RoutineFn fn) {
  assert(owner < owners_.size() && !owners_[owner].retired);
  const uint16_t n = TakeFreeNumber();
  Slot& s = slots_[n];
  // Wrapping round would let a very old stub match again.
  if (s.generation == 0xFFFF) RaiseFault("routine %u has been given out too often", n);
  s.generation = static_cast<uint16_t>(s.generation + 1);
  // The list starts with a filler for generation 0, so this entry lands at the index of the new
  // generation; the two must advance together.
  s.ownerByGeneration.push_back(owner);
  s.live = true;
  s.owner = owner;
  s.name = std::move(name);
  s.fn = std::move(fn);
  owners_[owner].numbers.push_back(n);
  return RoutineRef{n, s.generation};
}

void RoutineTable::ReleaseOwner(OwnerId owner) {
  assert(owner != kMachine && owner < owners_.size());
  owners_[owner].released = true;
  RetireIfDone(owner);
}

bool RoutineTable::OwnerAlive(OwnerId owner) const {
  return owner < owners_.size() && !owners_[owner].retired;
}

const std::string& RoutineTable::OwnerName(OwnerId owner) const {
  assert(owner < owners_.size());
  return owners_[owner].name;
}

void RoutineTable::RetireIfDone(OwnerId owner) {
  Owner& o = owners_[owner];
  if (!o.released || o.active != 0 || o.retired) return;
  // Set before anything is destroyed, so a nested attempt to retire this owner returns at the
  // check above.
  o.retired = true;
  for (uint16_t n : o.numbers) {
    Slot& s = slots_[n];
    s.live = false;
    s.fn = nullptr;
    // The slot keeps its generation, so the next registration gets a higher one and old stubs stay
    // stale.
    freeNumbers_.push_back(n);
  }
  o.numbers.clear();
  // Destroy last: the object may hold the very callables cleared above.
  auto object = std::move(o.object);
  object.reset();
}

OwnerId RoutineTable::OwnerOf(RoutineRef ref) const {
  assert(ref.number < slots_.size() && slots_[ref.number].live);
  return slots_[ref.number].owner;
}

size_t RoutineTable::LiveRoutineCount() const {
  size_t n = 0;
  for (const Slot& s : slots_) n += s.live ? 1 : 0;
  return n;
}

void RoutineTable::Call(RoutineRef ref, Regs& regs, FarPtr at) {
  if (ref.number == 0 || ref.number >= slots_.size()) {
    RaiseFault("stub at %04X:%04X names routine %u, which was never given out", at.Segment(),
               at.Offset(), ref.number);
  }
  Slot& s = slots_[ref.number];
  // If routine 5 was freed in generation 1 and given out again in generation 2, a stub holding 5
  // and 1 stops here.
  if (!s.live || s.generation != ref.generation) {
    // The stub outlived its owner: name the owner of the stub's own generation.
    const std::string former = ref.generation != 0 && ref.generation < s.ownerByGeneration.size()
                                   ? owners_[s.ownerByGeneration[ref.generation]].name
                                   : "nobody";
    RaiseFault("stub at %04X:%04X names stale routine %u (generation %u, now %u%s); it belonged "
               "to %s",
               at.Segment(), at.Offset(), ref.number, ref.generation, s.generation,
               s.live ? "" : ", free", former.c_str());
  }
  const OwnerId owner = s.owner;
  struct ActiveGuard {
    RoutineTable& table;
    OwnerId owner;
    // Runs on an exception too. It finds the owner by index, since a routine that creates owners
    // may move the vector's elements.
    ~ActiveGuard() {
      --table.owners_[owner].active;
      table.RetireIfDone(owner);
    }
  };
  ++owners_[owner].active;
  ActiveGuard guard{*this, owner};
  // The owner cannot retire while active, so the callable outlives this call.
  s.fn(regs);
}

}  // namespace pc
