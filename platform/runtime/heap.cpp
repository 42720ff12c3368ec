/*
 * Hands out space first from the freed blocks, then by raising ptr_ towards end_; Release files a
 * block in the sorted list, merges it with its neighbours and lowers ptr_ when the top becomes
 * free. Every path keeps org_ <= ptr_ <= end_, so the unsigned differences can't wrap.
 */
#include "platform/runtime/heap.h"

#include <algorithm>

namespace runtime {

Heap::Heap(uint16_t org, uint16_t end)
    : org_(pc::Linear(org, 0)), ptr_(org_), end_(std::max(org_, pc::Linear(end, 0))) {}

uint32_t Heap::Rounded(uint32_t bytes) {
  // Rounds up to whole granules, with one granule as the minimum: 0 gives 8, 9 gives 16.
  return std::max(kGranule, (bytes + kGranule - 1) / kGranule * kGranule);
}

std::optional<pc::FarPtr> Heap::Allocate(uint32_t bytes) {
  if (bytes > kLargestBlock) return std::nullopt;
  const uint32_t size = Rounded(bytes);
  // First fit among the freed blocks keeps the top free for large requests.
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->size < size) continue;
    const uint32_t at = it->start;
    it->start += size;
    it->size -= size;
    if (it->size == 0) free_.erase(it);
    return Normalised(at);
  }
  if (end_ - ptr_ < size) return std::nullopt;
  const uint32_t at = ptr_;
  ptr_ += size;
  return Normalised(at);
}

bool Heap::Release(pc::FarPtr block, uint32_t bytes) {
  const uint32_t start = block.ToLinear();
  const uint32_t size = Rounded(bytes);
  // The limit on `bytes` is tested first, since Rounded can wrap for huge values.
  if (bytes > kLargestBlock || start < org_ || (start - org_) % kGranule != 0 ||
      start + size > ptr_) {
    return false;
  }
  // Finds the first free span at or above `start`; only it and the one before can overlap the
  // block.
  const auto next = std::lower_bound(free_.begin(), free_.end(), start,
                                     [](const Span& s, uint32_t at) { return s.start < at; });
  if (next != free_.end() && next->start < start + size) return false;
  if (next != free_.begin() && std::prev(next)->start + std::prev(next)->size > start) {
    return false;
  }
  auto it = free_.insert(next, Span{start, size});
  if (std::next(it) != free_.end() && it->start + it->size == std::next(it)->start) {
    it->size += std::next(it)->size;
    free_.erase(std::next(it));
  }
  if (it != free_.begin() && std::prev(it)->start + std::prev(it)->size == it->start) {
    std::prev(it)->size += it->size;
    // The erase returns the span after the removed one, so stepping back lands on the merged span.
    it = std::prev(free_.erase(it));
  }
  // A free block that reaches HeapPtr gives its space back to the top.
  if (it->start + it->size == ptr_) {
    // One step is enough: spans never touch, so the next one down can't reach the new ptr_.
    ptr_ = it->start;
    free_.erase(it);
  }
  return true;
}

uint32_t Heap::MemAvail() const {
  uint32_t total = end_ - ptr_;
  for (const Span& s : free_) total += s.size;
  return total;
}

uint32_t Heap::MaxAvail() const {
  uint32_t largest = end_ - ptr_;
  for (const Span& s : free_) largest = std::max(largest, s.size);
  return largest;
}

bool Heap::SetEnd(uint16_t segment) {
  const uint32_t end = pc::Linear(segment, 0);
  if (end < ptr_) return false;
  end_ = end;
  return true;
}

}  // namespace runtime
