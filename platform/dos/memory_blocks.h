#pragma once
// The memory control block chain. It lives in the machine's memory and is the only record
// of allocation: every operation walks it from the first MCB, as DOS does.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/psp.h"
#include "platform/pc/memory.h"

namespace dos {

struct BlockInfo {
  uint16_t mcb = 0;  // segment of the MCB; the block starts one paragraph later
  uint16_t owner = 0;
  uint16_t size = 0;
  bool last = false;
  std::string name;
};

struct BlockResult {
  uint16_t error = 0;    // 0, or 7, 8, 9
  uint16_t segment = 0;  // the block (not its MCB)
  uint16_t largest = 0;  // after error 8: the most that could be had
};

class MemoryBlocks {
 public:
  MemoryBlocks(pc::Memory& mem, uint16_t firstMcb, uint16_t endSegment);

  // One free block from the first MCB to the end of conventional memory.
  void Initialize();

  BlockResult Allocate(uint16_t paragraphs, uint16_t owner);
  uint16_t Free(uint16_t segment);
  BlockResult Resize(uint16_t segment, uint16_t paragraphs);
  uint16_t Largest() const;

  // A block (not MCB) segment that a valid MCB precedes.
  bool IsBlock(uint16_t segment) const;
  uint16_t OwnerOf(uint16_t segment) const;
  uint16_t SizeOf(uint16_t segment) const;
  void SetOwner(uint16_t segment, uint16_t owner);
  void SetName(uint16_t segment, std::string_view name);
  // Frees every block the process owns (its end).
  void FreeAllOwnedBy(uint16_t psp);

  // The chain as it is; stops at a damaged MCB (`damaged` tells).
  std::vector<BlockInfo> Walk(bool* damaged = nullptr) const;

  uint16_t FirstMcb() const { return firstMcb_; }
  uint16_t EndSegment() const { return end_; }

  // Told when a block that held a program's PSP stops being that program's (freed or given
  // to another owner): the program's routines may retire.
  void OnPspReleased(std::function<void(uint16_t psp)> hook) { pspReleased_ = std::move(hook); }

 private:
  Mcb& At(uint16_t mcb) { return mem_.View<Mcb>(pc::Linear(mcb, 0)); }
  const Mcb& At(uint16_t mcb) const { return mem_.View<Mcb>(pc::Linear(mcb, 0)); }
  bool ValidType(uint16_t mcb) const;
  // Finds the MCB of a block; 0 when the segment is no block.
  uint16_t McbOf(uint16_t segment) const;
  void MergeFreeFrom(uint16_t mcb);
  void Split(uint16_t mcb, uint16_t paragraphs);
  void NoteOwnerChange(uint16_t block, uint16_t oldOwner, uint16_t newOwner);

  pc::Memory& mem_;
  uint16_t firstMcb_;
  uint16_t end_;
  std::function<void(uint16_t)> pspReleased_;
};

}  // namespace dos
