/*
 * Answers INT 67h with an expanded memory manager: handles own 16 KiB logical pages, and mapping
 * copies them into the page frame in the machine's memory. While a page is mapped its newest bytes
 * are in the frame, not in the handle's storage; frame_ records which page each slot shows, and
 * Show writes the old one back before it loads the next. Int67 takes every call, lets an armed
 * fault replace the answer or passes it to Answer, and logs the registers before and after.
 */
#include "platform/xmem/ems.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/pc/fault.h"

namespace xmem {

namespace {

constexpr size_t kLogLimit = 4096;
constexpr uint32_t kPageKiB = kEmsPageBytes / 1024;
// IOCTL supported, as the driver's header says of itself.
constexpr uint16_t kDeviceIoctl = 0x4000;

// Only these four functions can be made to fail; ArmFault refuses the others, and Int67 does not
// look for a fault on them.
bool Faultable(uint8_t function) {
  return function == ems::kAllocate || function == ems::kMap || function == ems::kSaveMap ||
         function == ems::kRestoreMap;
}

}  // namespace

Ems& Ems::Install(dos::Dos& dos, uint32_t kib) {
  auto driver = std::shared_ptr<Ems>(new Ems(dos, kib));
  // The local pointer ends with this function, so both the returned reference and the one the
  // interrupt routine captures rely on the machine holding the driver.
  Ems& ref = dos.GetMachine().Keep(driver);
  dos.RegisterCharacterDevice(kEmsDeviceName, kDeviceIoctl);
  ref.entry_ = ref.machine_.InstallRomRoutine("EMS", [&ref](pc::Regs& r) { ref.Int67(r); });
  ref.machine_.GetCpu().SetVector(0x67, ref.entry_);
  return ref;
}

Ems::Ems(dos::Dos& dos, uint32_t kib)
    : machine_(dos.GetMachine()),
      totalPages_(static_cast<uint16_t>(kib / kPageKiB)),
      freePages_(totalPages_) {
  // The page count above is narrowed to 16 bits before this test, which rejects any size where
  // that would lose something. 2048 KiB give 128 pages; 100 KiB are 6.25 pages and raise the
  // fault.
  if (kib == 0 || kib % kPageKiB != 0 || kib / kPageKiB > 0xFFFF) {
    pc::RaiseFault("EMS of %u KiB: not a whole number of 16 KiB pages", kib);
  }
}

std::map<uint16_t, uint16_t> Ems::Handles() const {
  std::map<uint16_t, uint16_t> out;
  for (const auto& [number, h] : handles_) out[number] = static_cast<uint16_t>(h.pages.size());
  return out;
}

std::vector<uint8_t> Ems::PageBytes(uint16_t handle, uint16_t logicalPage) const {
  const Handle* h = Find(handle);
  // An empty result means there is no such handle or page; an existing page gives 16 KiB, all
  // zeros if it was never stored.
  if (h == nullptr || logicalPage >= h->pages.size()) return {};
  // A mapped page's latest bytes are in the frame.
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    if (frame_[static_cast<size_t>(p)] == EmsMapping{handle, logicalPage}) {
      const uint8_t* bytes = FrameBytes(p);
      return {bytes, bytes + kEmsPageBytes};
    }
  }
  const Page* page = h->pages[logicalPage].get();
  if (page == nullptr) return std::vector<uint8_t>(kEmsPageBytes, 0);
  return {page->begin(), page->end()};
}

void Ems::ArmFault(uint8_t function, int nth, uint8_t status) {
  if (!Faultable(function) || nth < 1) {
    pc::RaiseFault("EMS fault hook: function %02Xh, call %d cannot be armed", function, nth);
  }
  faults_[function] = Fault{nth, status};
}

std::optional<uint8_t> Ems::TakeFault(uint8_t function) {
  const auto it = faults_.find(function);
  // Every call of the function counts down, even one that would have failed by itself. Armed with
  // 3, the first two calls get their normal answer, the third gets the status, and the fault is
  // then gone.
  if (it == faults_.end() || --it->second.countdown > 0) return std::nullopt;
  const uint8_t status = it->second.status;
  faults_.erase(it);
  return status;
}

Ems::Handle* Ems::Find(uint16_t handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

const Ems::Handle* Ems::Find(uint16_t handle) const {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

uint8_t* Ems::FrameBytes(int physical) {
  // Physical page 2 starts at 2 * 4000h = 8000h in the frame segment.
  return machine_.Mem().Span(
      pc::Linear(kEmsFrameSegment, static_cast<uint16_t>(physical * kEmsPageBytes)), kEmsPageBytes);
}

const uint8_t* Ems::FrameBytes(int physical) const {
  return machine_.Mem().Span(
      pc::Linear(kEmsFrameSegment, static_cast<uint16_t>(physical * kEmsPageBytes)), kEmsPageBytes);
}

void Ems::Int67(pc::Regs& regs) {
  EmsCall call{regs, {}};
  const uint8_t function = regs.AH();
  std::optional<uint8_t> fault;
  if (Faultable(function)) fault = TakeFault(function);
  // A fault skips Answer entirely, so the caller sees an error in AH while handles, free pages and
  // frame stay unchanged.
  const uint8_t status = fault ? *fault : Answer(regs);
  regs.SetAH(status);
  call.exit = regs;
  if (calls_.size() >= kLogLimit) calls_.pop_front();
  calls_.push_back(call);
}

uint8_t Ems::Answer(pc::Regs& regs) {
  switch (regs.AH()) {
    case ems::kPageFrame:
      regs.bx = kEmsFrameSegment;
      return ems::kOk;
    case ems::kPageCount:
      regs.bx = freePages_;
      regs.dx = totalPages_;
      return ems::kOk;
    case ems::kAllocate:
      return Allocate(regs);
    case ems::kMap:
      return Map(regs);
    case ems::kFree:
      return Free(regs.dx);
    case ems::kSaveMap:
      return SaveMap(regs.dx);
    case ems::kRestoreMap:
      return RestoreMap(regs.dx);
    default:
      return ems::kUnknownFunction;
  }
}

uint8_t Ems::Allocate(pc::Regs& regs) {
  const uint16_t pages = regs.bx;
  if (pages == 0) return ems::kZeroPages;
  // The order decides the error: with 128 pages in total and 20 free, asking for 200 is more than
  // the total and asking for 50 more than is free. Nothing changes until all checks have passed.
  if (pages > totalPages_) return ems::kMoreThanTotal;
  if (pages > freePages_) return ems::kMoreThanFree;
  uint16_t number = kEmsFirstHandle;
  while (number <= kEmsLastHandle && handles_.count(number) != 0) ++number;
  if (number > kEmsLastHandle) return ems::kNoHandle;
  Handle h;
  // The lowest unused number is given out, so a freed one soon returns; the serial tells the new
  // owner from the old.
  h.serial = nextSerial_++;
  h.pages.resize(pages);  // no storage yet: a page reads as zeros until it is first stored
  handles_.emplace(number, std::move(h));
  freePages_ = static_cast<uint16_t>(freePages_ - pages);
  regs.dx = number;
  return ems::kOk;
}

void Ems::Show(int physical, const std::optional<EmsMapping>& mapping) {
  auto& slot = frame_[static_cast<size_t>(physical)];
  uint8_t* bytes = FrameBytes(physical);
  // The old page must be stored before the slot changes, since loading overwrites the same frame
  // bytes. Its storage is created here on first need and filled completely by the copy.
  if (slot) {
    if (Handle* old = Find(slot->handle); old != nullptr && slot->logicalPage < old->pages.size()) {
      auto& page = old->pages[slot->logicalPage];
      if (!page) page = std::make_unique_for_overwrite<Page>();
      std::memcpy(page->data(), bytes, kEmsPageBytes);
    }
  }
  slot = mapping;
  // An emptied slot keeps its bytes in the frame, but they belong to no page and are not stored
  // later.
  if (!mapping) return;
  // A page that another physical page shows as well is freshest there.
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    if (p != physical && frame_[static_cast<size_t>(p)] == mapping) {
      std::memcpy(bytes, FrameBytes(p), kEmsPageBytes);
      return;
    }
  }
  const Handle* shown = Find(mapping->handle);
  assert(shown != nullptr && "a mapping names an open handle");
  if (const Page* page = shown->pages[mapping->logicalPage].get()) {
    std::memcpy(bytes, page->data(), kEmsPageBytes);
  } else {
    std::memset(bytes, 0, kEmsPageBytes);
  }
}

uint8_t Ems::Map(const pc::Regs& regs) {
  const Handle* h = Find(regs.dx);
  if (h == nullptr) return ems::kBadHandle;
  if (regs.AL() >= kEmsPhysicalPages) return ems::kPhysicalPageOutOfRange;
  // There is no unmap through BX: FFFFh always fails here, because a handle has at most 65535
  // pages, the last being FFFEh.
  if (regs.bx >= h->pages.size()) return ems::kLogicalPageOutOfRange;
  const EmsMapping wanted{regs.dx, regs.bx};
  const int physical = regs.AL();
  // Mapping the page that is already there must not reload it over what was written.
  if (frame_[static_cast<size_t>(physical)] == wanted) return ems::kOk;
  Show(physical, wanted);
  return ems::kOk;
}

uint8_t Ems::Free(uint16_t handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return ems::kBadHandle;
  // A handle that holds a saved map stays open until RestoreMap has released it.
  if (h->savedMap) return ems::kMapSavedForHandle;
  // Its pages leave the frame unsaved: nothing may write into freed storage.
  for (auto& slot : frame_) {
    if (slot && slot->handle == handle) slot.reset();
  }
  // The page count has to be read before the erase, which destroys the handle h points to.
  freePages_ = static_cast<uint16_t>(freePages_ + h->pages.size());
  handles_.erase(handle);
  return ems::kOk;
}

uint8_t Ems::SaveMap(uint16_t handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return ems::kBadHandle;
  if (h->savedMap) return ems::kSaveHeld;
  // Only the mapping is saved, not the page contents; the serials let RestoreMap notice a handle
  // number that has changed owner.
  h->savedMap = frame_;
  for (size_t p = 0; p < frame_.size(); ++p) {
    const Handle* shown = frame_[p] ? Find(frame_[p]->handle) : nullptr;
    h->savedSerials[p] = shown != nullptr ? shown->serial : 0;
  }
  return ems::kOk;
}

uint8_t Ems::RestoreMap(uint16_t handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return ems::kBadHandle;
  if (!h->savedMap) return ems::kNoSaveHeld;
  const auto saved = *h->savedMap;
  const auto serials = h->savedSerials;
  // The save is used up even if some pages cannot come back, so a second restore reports that none
  // is held.
  h->savedMap.reset();
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    std::optional<EmsMapping> wanted = saved[static_cast<size_t>(p)];
    // A page freed since the save (its handle gone or given out again) is not brought back.
    if (wanted) {
      const Handle* owner = Find(wanted->handle);
      // If handle 1 was saved with serial 5, then freed and given out again with serial 9, the
      // numbers differ and the slot ends up empty instead of showing the new owner's page.
      if (owner == nullptr || owner->serial != serials[static_cast<size_t>(p)] ||
          wanted->logicalPage >= owner->pages.size()) {
        wanted.reset();
      }
    }
    // Slots are changed one by one, and swaps still work: going from A, B to B, A, the first step
    // stores A and copies B from the second slot, and the second stores B and loads A from
    // storage.
    if (frame_[static_cast<size_t>(p)] != wanted) Show(p, wanted);
  }
  return ems::kOk;
}

}  // namespace xmem
