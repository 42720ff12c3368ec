/*
 * Serves extended memory to DOS programs out of one host buffer. A program asks INT 2Fh for the
 * far entry and calls it with the function in AH; the dispatcher runs the handler and turns its
 * error byte into AX and BL. Allocating and freeing move KiB ranges between the free map and the
 * handle table, and both count from the start of the buffer. Moves copy between blocks and
 * conventional memory. Faults armed by tests are taken in the dispatcher, in place of the handler.
 */
#include "platform/xmem/xms.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/bytes.h"
#include "platform/pc/fault.h"

namespace xmem {

namespace {

constexpr uint16_t kInstallationCheck = 0x4300;
constexpr uint16_t kGetEntry = 0x4310;
constexpr uint8_t kInstalled = 0x80;
// The free query answers in 16-bit AX and DX, so a larger total would be cut by the casts there.
constexpr uint32_t kMaxKiB = 0xFFFF;
constexpr uint32_t kKiB = 1024;
constexpr size_t kLogLimit = 4096;
// In a move, handle 0 means that the offset is a far pointer. Allocate numbers blocks from 1, so
// no block can take it.
constexpr uint16_t kConventional = 0;

// The move structure 0Bh finds at DS:SI.
struct MoveRecord {
  pc::Le32 length;
  pc::Le16 sourceHandle;
  pc::Le32 sourceOffset;
  pc::Le16 destinationHandle;
  pc::Le32 destinationOffset;
};
// The record is laid directly over guest memory, so padding would shift its fields: 4 + 2 + 4 + 2
// + 4 = 16 bytes.
static_assert(sizeof(MoveRecord) == 16);

void Succeed(pc::Regs& regs) { regs.ax = 1; }
void Refuse(pc::Regs& regs, uint8_t error) {
  regs.ax = 0;
  regs.SetBL(error);
}

}  // namespace

// The routines installed here hold a plain reference to the driver, so the machine takes ownership
// before either is installed.
Xms& Xms::Install(dos::Dos& dos, uint32_t kib) {
  auto driver = std::shared_ptr<Xms>(new Xms(dos, kib));
  Xms& ref = dos.GetMachine().Keep(driver);
  pc::Machine& machine = ref.machine_;
  ref.entry_ = machine.InstallRomRoutine(
      "XMS entry", [&ref](pc::Regs& r) { ref.Call(r); }, pc::StubKind::kFar);
  // Read before SetVector replaces it; afterwards the vector would name our own routine and Int2F
  // would chain to itself.
  ref.previous2F_ = machine.GetCpu().GetVector(0x2F);
  machine.GetCpu().SetVector(
      0x2F, machine.InstallRomRoutine("XMS multiplex", [&ref](pc::Regs& r) { ref.Int2F(r); }));
  return ref;
}

Xms::Xms(dos::Dos& dos, uint32_t kib) : machine_(dos.GetMachine()), totalKiB_(kib) {
  if (kib == 0 || kib > kMaxKiB) pc::RaiseFault("XMS of %u KiB: 1 to 65535 KiB", kib);
  // Memory from calloc pairs with the std::free in FreeStorage; another allocator here needs
  // another deleter.
  storage_.reset(static_cast<uint8_t*>(std::calloc(size_t{kib} * kKiB, 1)));
  if (!storage_) pc::RaiseFault("the host has no room for %u KiB of extended memory", kib);
  free_[0] = kib;
}

uint32_t Xms::FreeKiB() const {
  uint32_t total = 0;
  for (const auto& [start, size] : free_) total += size;
  return total;
}

uint32_t Xms::LargestFreeKiB() const {
  uint32_t largest = 0;
  for (const auto& [start, size] : free_) largest = std::max(largest, size);
  return largest;
}

std::map<uint16_t, uint32_t> Xms::Handles() const {
  std::map<uint16_t, uint32_t> out;
  for (const auto& [number, block] : handles_) out[number] = block.sizeKiB;
  return out;
}

// Null for an unknown handle. A block of 0 KiB has start 0, so its pointer is the start of the
// buffer and none of the bytes there belong to it.
const uint8_t* Xms::BlockBytes(uint16_t handle) const {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : storage_.get() + size_t{it->second.startKiB} * kKiB;
}

// Only the two functions for which Call asks TakeFault are accepted. Arming one again replaces its
// earlier countdown.
void Xms::ArmFault(uint8_t function, int nth, uint8_t error) {
  if ((function != xms::kAllocate && function != xms::kMove) || nth < 1) {
    pc::RaiseFault("XMS fault hook: function %02Xh, call %d cannot be armed", function, nth);
  }
  faults_[function] = Fault{nth, error};
}

std::optional<uint8_t> Xms::TakeFault(uint8_t function) {
  const auto it = faults_.find(function);
  // The test itself counts the call: armed with 2, the first call lowers the countdown to 1 and
  // passes, the second reaches 0, gets the error and removes the entry.
  if (it == faults_.end() || --it->second.countdown > 0) return std::nullopt;
  const uint8_t error = it->second.error;
  faults_.erase(it);
  return error;
}

void Xms::Int2F(pc::Regs& regs) {
  if (regs.ax == kInstallationCheck) {
    regs.SetAL(kInstalled);
  } else if (regs.ax == kGetEntry) {
    regs.es = entry_.Segment();
    regs.bx = entry_.Offset();
  } else {
    machine_.GetCpu().CallInterruptHandler(previous2F_, regs);
  }
}

void Xms::Call(pc::Regs& regs) {
  const uint8_t function = regs.AH();
  if (function == xms::kQueryFree) {
    const uint32_t free = FreeKiB();
    if (free == 0) {
      regs.dx = 0;
      return Refuse(regs, xms::kNoMemory);
    }
    // Success here leaves without Succeed, because AX carries the largest block and not 1.
    regs.ax = static_cast<uint16_t>(LargestFreeKiB());
    regs.dx = static_cast<uint16_t>(free);
    return;
  }
  std::optional<uint8_t> fault;
  // Taken before the handler runs, so a call that would have failed anyway still counts towards
  // the nth.
  if (function == xms::kAllocate || function == xms::kMove) fault = TakeFault(function);
  uint8_t error = 0;
  switch (function) {
    case xms::kAllocate:
      error = fault ? *fault : Allocate(regs);
      break;
    case xms::kFree:
      error = Free(regs.dx);
      break;
    case xms::kMove: {
      // Read even when a fault is due, so that the log shows what the program asked for beside the
      // injected error.
      XmsMove move = ReadMove(regs);
      error = fault ? *fault : Move(move);
      move.result = error;
      if (moves_.size() >= kLogLimit) moves_.pop_front();
      moves_.push_back(move);
      break;
    }
    default:
      error = xms::kNotImplemented;
      break;
  }
  if (error != 0) return Refuse(regs, error);
  Succeed(regs);
}

uint8_t Xms::Allocate(pc::Regs& regs) {
  const uint32_t want = regs.dx;
  // Checked before the free map is touched, so a refusal takes no memory. A request for 0 KiB also
  // uses up a handle, but no storage.
  if (handles_.size() >= kXmsHandles) return xms::kNoHandle;
  Block block{0, want};
  if (want > 0) {
    // The map is ordered by start, so the lowest range that is large enough wins. With 10 KiB free
    // at 0 and 100 at 50, a request for 20 takes 50 to 69 and leaves 80 at 70.
    const auto fit = std::find_if(free_.begin(), free_.end(),
                                  [want](const auto& f) { return f.second >= want; });
    if (fit == free_.end()) return xms::kNoMemory;
    block.startKiB = fit->first;
    const uint32_t left = fit->second - want;
    free_.erase(fit);
    if (left > 0) free_[block.startKiB + want] = left;
    // A block starts as zeros, whatever a program before left there.
    std::memset(storage_.get() + size_t{block.startKiB} * kKiB, 0, size_t{want} * kKiB);
  }
  // The lowest unused number, so numbers of freed blocks come back. The search ends by
  // kXmsHandles, as fewer handles than that are open here.
  uint16_t number = 1;
  while (handles_.count(number) != 0) ++number;
  handles_[number] = block;
  regs.dx = number;
  return 0;
}

uint8_t Xms::Free(uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return xms::kBadHandle;
  const Block block = it->second;
  handles_.erase(it);
  // An empty block never came out of the free map; putting it back would add a range of no length
  // at 0.
  if (block.sizeKiB == 0) return 0;
  // With 10 KiB free at 0 and 5 at 30, freeing 20 at 10 first joins the range after it (25 at 10),
  // then the one before (35 at 0).
  auto placed = free_.emplace(block.startKiB, block.sizeKiB).first;
  if (const auto next = std::next(placed);
      next != free_.end() && placed->first + placed->second == next->first) {
    placed->second += next->second;
    free_.erase(next);
  }
  if (placed != free_.begin()) {
    const auto previous = std::prev(placed);
    if (previous->first + previous->second == placed->first) {
      previous->second += placed->second;
      free_.erase(placed);
    }
  }
  return 0;
}

// Returns a copy, so the log stays right even if the move then overwrites the record in guest
// memory.
XmsMove Xms::ReadMove(const pc::Regs& regs) const {
  const auto& record = machine_.Mem().View<MoveRecord>(pc::Linear(regs.ds, regs.si));
  XmsMove move;
  move.length = record.length.Get();
  move.sourceHandle = record.sourceHandle.Get();
  move.sourceOffset = record.sourceOffset.Get();
  move.destinationHandle = record.destinationHandle.Get();
  move.destinationOffset = record.destinationOffset.Get();
  return move;
}

// Both sides are located before a byte is copied, the source first, so its error is reported when
// both are bad.
uint8_t Xms::Move(const XmsMove& move) {
  if (move.length % 2 != 0) return xms::kBadLength;
  // Where one side of the move starts, or the error that names what is wrong with it.
  const auto locate = [&](uint16_t handle, uint32_t offset, uint8_t badHandle,
                          uint8_t badOffset, uint8_t*& at) -> uint8_t {
    if (handle == kConventional) {
      const uint32_t linear = pc::FarPtr::FromValue(offset).ToLinear();
      // The sum is made in 64 bits, since a length near 4 GiB would wrap in 32 and pass.
      if (uint64_t{linear} + move.length > pc::kMemorySize) return xms::kBadLength;
      at = move.length == 0 ? nullptr : machine_.Mem().Span(linear, move.length);
      return 0;
    }
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return badHandle;
    const uint64_t size = uint64_t{it->second.sizeKiB} * kKiB;
    // An offset equal to the size passes, but only with length 0. In a block of 1 KiB, offset 1022
    // with length 4 reaches 1026 and gives kBadLength.
    if (offset > size) return badOffset;
    if (offset + uint64_t{move.length} > size) return xms::kBadLength;
    at = storage_.get() + size_t{it->second.startKiB} * kKiB + offset;
    return 0;
  };
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  if (const uint8_t e = locate(move.sourceHandle, move.sourceOffset, xms::kBadSourceHandle,
                               xms::kBadSourceOffset, from)) {
    return e;
  }
  if (const uint8_t e = locate(move.destinationHandle, move.destinationOffset,
                               xms::kBadDestinationHandle, xms::kBadDestinationOffset, to)) {
    return e;
  }
  // Overlapping moves inside one block or inside conventional memory copy as memmove does.
  if (move.length > 0) std::memmove(to, from, move.length);
  return 0;
}

}  // namespace xmem
