/*
 * Hands out, resizes and frees paragraphs of conventional memory by rewriting the headers in front
 * of the blocks. A block of n paragraphs takes n + 1, so the next header stands at mcb + 1 + size,
 * and Split and MergeFreeFrom keep that sum intact. Callers pass block segments, which McbOf turns
 * into headers. Allocate and Largest work from Walk's list, a copy that goes stale once headers
 * change. Owner changes made by SetOwner and Free reach the hook through NoteOwnerChange.
 */
#include "platform/dos/memory_blocks.h"

#include <algorithm>

#include "platform/dos/dos_types.h"

namespace dos {

MemoryBlocks::MemoryBlocks(pc::Memory& mem, uint16_t firstMcb, uint16_t endSegment)
    : mem_(mem), firstMcb_(firstMcb), end_(endSegment) {}

void MemoryBlocks::Initialize() {
  Mcb& m = At(firstMcb_);
  m = Mcb{};
  m.type = kMcbLast;
  m.owner.Set(kOwnerFree);
  // With a first MCB at 0100h and an end at A000h the size is 9EFFh: the MCB itself takes one
  // paragraph, and 0100h + 1 + 9EFFh lands on the end.
  m.size.Set(static_cast<uint16_t>(end_ - firstMcb_ - 1));
}

bool MemoryBlocks::ValidType(uint16_t mcb) const {
  const uint8_t t = At(mcb).type;
  return t == kMcbMiddle || t == kMcbLast;
}

std::vector<BlockInfo> MemoryBlocks::Walk(bool* damaged) const {
  std::vector<BlockInfo> out;
  if (damaged != nullptr) *damaged = false;
  // Wider than a segment, so that adding a size near FFFFh cannot wrap to a low address and walk
  // in circles.
  uint32_t mcb = firstMcb_;
  while (mcb < end_) {
    if (!ValidType(static_cast<uint16_t>(mcb))) {
      if (damaged != nullptr) *damaged = true;
      break;
    }
    const Mcb& m = At(static_cast<uint16_t>(mcb));
    BlockInfo b;
    b.mcb = static_cast<uint16_t>(mcb);
    b.owner = m.owner.Get();
    b.size = m.size.Get();
    b.last = m.type == kMcbLast;
    for (uint8_t c : m.name) {
      if (c == 0) break;
      b.name += static_cast<char>(c);
    }
    out.push_back(b);
    if (b.last) break;
    mcb += 1u + b.size;
  }
  return out;
}

uint16_t MemoryBlocks::McbOf(uint16_t segment) const {
  if (segment == 0) return 0;
  const uint16_t mcb = static_cast<uint16_t>(segment - 1);
  // DOS trusts any segment whose preceding paragraph looks like an MCB; so do we, but
  // only inside the chain's range.
  if (mcb < firstMcb_ || mcb >= end_ || !ValidType(mcb)) return 0;
  return mcb;
}

bool MemoryBlocks::IsBlock(uint16_t segment) const { return McbOf(segment) != 0; }

uint16_t MemoryBlocks::OwnerOf(uint16_t segment) const {
  const uint16_t mcb = McbOf(segment);
  return mcb == 0 ? 0 : At(mcb).owner.Get();
}

uint16_t MemoryBlocks::SizeOf(uint16_t segment) const {
  const uint16_t mcb = McbOf(segment);
  return mcb == 0 ? 0 : At(mcb).size.Get();
}

void MemoryBlocks::NoteOwnerChange(uint16_t block, uint16_t oldOwner, uint16_t newOwner) {
  // A block that owns itself holds a PSP; the hook hears of it only when that stops being so.
  if (oldOwner == block && newOwner != block && pspReleased_) pspReleased_(block);
}

void MemoryBlocks::SetOwner(uint16_t segment, uint16_t owner) {
  const uint16_t mcb = McbOf(segment);
  if (mcb == 0) return;
  const uint16_t old = At(mcb).owner.Get();
  At(mcb).owner.Set(owner);
  NoteOwnerChange(segment, old, owner);
}

void MemoryBlocks::SetName(uint16_t segment, std::string_view name) {
  const uint16_t mcb = McbOf(segment);
  if (mcb == 0) return;
  auto& field = At(mcb).name;
  field.fill(0);
  for (size_t i = 0; i < field.size() && i < name.size(); ++i) {
    field[i] = static_cast<uint8_t>(name[i]);
  }
}

// Of 10 paragraphs cut to 6, one goes to the new MCB and 3 stay free. An equal size leaves no room
// for an MCB, so nothing changes; one paragraph less gives a free block of size 0.
void MemoryBlocks::Split(uint16_t mcb, uint16_t paragraphs) {
  Mcb& m = At(mcb);
  const uint16_t size = m.size.Get();
  if (paragraphs >= size) return;
  const uint16_t rest = static_cast<uint16_t>(size - paragraphs - 1);
  const uint16_t next = static_cast<uint16_t>(mcb + 1 + paragraphs);
  Mcb& n = At(next);
  n = Mcb{};
  // The new block takes over the old type before that becomes kMcbMiddle, so the end of the chain
  // stays marked.
  n.type = m.type;
  n.owner.Set(kOwnerFree);
  n.size.Set(rest);
  m.type = kMcbMiddle;
  m.size.Set(paragraphs);
}

// Each swallowed MCB turns into a usable paragraph: free blocks of 4 and 3 make 8. The type comes
// along, so swallowing the last block makes this one the last and ends the loop.
void MemoryBlocks::MergeFreeFrom(uint16_t mcb) {
  Mcb& m = At(mcb);
  while (m.type == kMcbMiddle) {
    const uint16_t next = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    if (next >= end_ || !ValidType(next) || At(next).owner.Get() != kOwnerFree) break;
    const Mcb& n = At(next);
    m.size.Set(static_cast<uint16_t>(m.size.Get() + 1 + n.size.Get()));
    m.type = n.type;
  }
}

uint16_t MemoryBlocks::Largest() const {
  uint16_t largest = 0;
  bool damaged = false;
  const auto blocks = Walk(&damaged);
  // Free neighbours count together, as DOS would merge them on the way.
  uint32_t run = 0;
  for (const BlockInfo& b : blocks) {
    if (b.owner == kOwnerFree) {
      run = run == 0 ? b.size : run + 1 + b.size;
      largest = static_cast<uint16_t>(std::max<uint32_t>(largest, std::min<uint32_t>(run, 0xFFFF)));
    } else {
      run = 0;
    }
  }
  return largest;
}

BlockResult MemoryBlocks::Allocate(uint16_t paragraphs, uint16_t owner) {
  bool damaged = false;
  const auto blocks = Walk(&damaged);
  if (damaged) return {error::kMcbDestroyed, 0, 0};
  // First fit. Blocks that an earlier merge swallowed are still in the list, but each is the tail
  // of a run that was already too small, so the size test passes over them.
  for (const BlockInfo& b : blocks) {
    if (b.owner != kOwnerFree) continue;
    MergeFreeFrom(b.mcb);
    if (At(b.mcb).size.Get() < paragraphs) continue;
    Split(b.mcb, paragraphs);
    At(b.mcb).owner.Set(owner);
    At(b.mcb).name.fill(0);
    return {0, static_cast<uint16_t>(b.mcb + 1), 0};
  }
  return {error::kInsufficientMemory, 0, Largest()};
}

uint16_t MemoryBlocks::Free(uint16_t segment) {
  const uint16_t mcb = McbOf(segment);
  if (mcb == 0) return error::kInvalidBlock;
  const uint16_t old = At(mcb).owner.Get();
  At(mcb).owner.Set(kOwnerFree);
  NoteOwnerChange(segment, old, kOwnerFree);
  // Merge with the free blocks around it, so a walk shows one free block where DOS would
  // have merged them on its next pass.
  MergeFreeFrom(mcb);
  uint16_t previous = 0;
  // The chain has no link backwards, so a walk finds the neighbour before `mcb`; an owned one
  // resets `previous` to 0.
  for (const BlockInfo& b : Walk()) {
    if (b.mcb == mcb) break;
    previous = b.owner == kOwnerFree ? b.mcb : 0;
  }
  if (previous != 0) MergeFreeFrom(previous);
  return 0;
}

BlockResult MemoryBlocks::Resize(uint16_t segment, uint16_t paragraphs) {
  const uint16_t mcb = McbOf(segment);
  if (mcb == 0) return {error::kInvalidBlock, 0, 0};
  Mcb& m = At(mcb);
  const uint16_t size = m.size.Get();
  if (paragraphs <= size) {
    Split(mcb, paragraphs);
    const uint16_t next = static_cast<uint16_t>(mcb + 1 + paragraphs);
    if (paragraphs < size) MergeFreeFrom(next);
    return {0, segment, 0};
  }
  // Growing takes free blocks that follow.
  uint32_t available = size;
  uint32_t next = static_cast<uint32_t>(mcb) + 1 + size;
  uint8_t type = m.type;
  // Only counts at first, so a failed call leaves the chain as it was and can report the total.
  // Growing 4 to 7 before a free 5 finds 4 + 1 + 5 = 10; Split then gives 2 back as free.
  while (type == kMcbMiddle && next < end_ && ValidType(static_cast<uint16_t>(next)) &&
         At(static_cast<uint16_t>(next)).owner.Get() == kOwnerFree) {
    const Mcb& n = At(static_cast<uint16_t>(next));
    available += 1u + n.size.Get();
    type = n.type;
    next += 1u + n.size.Get();
  }
  if (available < paragraphs) {
    return {error::kInsufficientMemory, 0, static_cast<uint16_t>(std::min<uint32_t>(available, 0xFFFF))};
  }
  m.size.Set(static_cast<uint16_t>(available));
  m.type = type;
  Split(mcb, paragraphs);
  return {0, segment, 0};
}

void MemoryBlocks::FreeAllOwnedBy(uint16_t psp) {
  // Each free may merge blocks, so walk afresh after every one.
  for (;;) {
    const auto blocks = Walk();
    const auto owned = std::find_if(blocks.begin(), blocks.end(),
                                    [psp](const BlockInfo& b) { return b.owner == psp; });
    if (owned == blocks.end()) return;
    Free(static_cast<uint16_t>(owned->mcb + 1));
  }
}

}  // namespace dos
