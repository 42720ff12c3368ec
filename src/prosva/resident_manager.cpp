/*
 * Hooks the interrupt vectors, links the program into the chain of resident copies, hands the
 * process to the swap kernel and undoes all of this again. Slots, links and flags are written to
 * the kernel's control record, which the kernel's handlers consult when an interrupt arrives.
 * GoResident comes last in an installation, because it does not return on success. Removal inside
 * a pop-up edits the saved vector table and sets a flag; the kernel frees the memory once the
 * pop-up is over. ManagerExitHandler picks the matching undo when the program ends.
 */
#include "src/prosva/resident_manager.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/memory.h"

namespace prosva {

namespace {
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kKeyboardBiosVector = 0x16;
constexpr uint8_t kPrintScreenVector = 0x05;
constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kRuntimeErrorVector = 0x3F;
constexpr size_t kRuntimeErrorProgramVector = 13;
constexpr uint16_t kInstallCheck = 0xF0F0;
constexpr uint16_t kInstallAnswer = 0x0F0F;
constexpr uint16_t kInstallCheckBda = 0xE0E0;
constexpr uint16_t kInstallAnswerBda = 0x1F1F;
constexpr uint8_t kFarReturn = 0xCB;
constexpr char kTimerSignature[] = "SKBI";
constexpr uint16_t kFileHandles = 20;
// INT 10h, 14h and 17h are watched only from this DOS major version on.
constexpr uint8_t kBiosHooksFromDos = 10;

bool BiosOnlyHook(uint8_t vector) { return vector == 0x10 || vector == 0x14 || vector == 0x17; }
}  // namespace

ResidentManager::ResidentManager(runtime::Runtime& runtime, SwapKernel& kernel,
                                 std::function<void(std::string_view)> writeLine)
    : runtime_(runtime), kernel_(kernel), writeLine_(std::move(writeLine)) {}

void ResidentManager::Start() {
  runtime_.AddExitHandler([this](runtime::Runtime&) { ManagerExitHandler(); });
}

pc::FarPtr ResidentManager::GetVector(uint8_t vector) {
  pc::Regs r;
  r.SetAH(0x35);
  r.SetAL(vector);
  runtime_.Cpu().Int(kDosVector, r);
  return pc::FarPtr(r.es, r.bx);
}

void ResidentManager::SetVector(uint8_t vector, pc::FarPtr target) {
  pc::Regs r;
  r.SetAH(0x25);
  r.SetAL(vector);
  r.ds = target.Segment();
  r.dx = target.Offset();
  runtime_.Cpu().Int(kDosVector, r);
}

// The record sits inside the control record, so its address shares the kernel's segment and stays
// valid after the program image has been swapped away.
pc::FarPtr ResidentManager::IdAddress() const {
  const pc::FarPtr control = kernel_.ControlAddress();
  return pc::FarPtr(control.Segment(), static_cast<uint16_t>(control.Offset() + offsetof(TsrControl, id)));
}

// Slots are numbered from 1, and a slot in use is refused. The old vector has to be read before
// the new one is set, and the slot is marked active last, so that UnhookAll and CanRemove see a
// complete entry. The saved address serves unhooking; the kernel's handlers pass calls on through
// their own chain table.
bool ResidentManager::HookSlot(size_t slot, uint8_t vector, pc::FarPtr handler) {
  if (slot < 1 || slot > kVectorSlots) return false;
  VectorSlot& s = kernel_.Control().vectorSlots[slot - 1];
  if (s.active != 0) return false;
  s.vector = vector;
  s.previous.Set(GetVector(vector));
  SetVector(vector, handler);
  s.own.Set(handler);
  s.active = 1;
  return true;
}

bool ResidentManager::InstallHooks() {
  if (hooksDone_) return true;
  const pc::Memory& mem = runtime_.Mem();
  // Another resident program of this kind on the timer cannot be swapped over.
  const pc::FarPtr timer = GetVector(kTimerVector);
  // Reads a byte in front of the timer handler's entry point. The cast keeps the offset within 16
  // bits, so an entry near the start of its segment wraps instead of leaving it.
  const auto before = [&](uint16_t back) {
    return mem.Read8(pc::Linear(timer.Segment(), static_cast<uint16_t>(timer.Offset() - back)));
  };
  // Starts from true, and one differing byte clears it: the bytes 4, 3, 2 and 1 before the entry
  // must be S, K, B and I. A far return 5 bytes before the entry clears it as well. The result
  // does not stop the hooking; GoResident refuses later.
  foreignTimer_ = true;
  for (uint16_t i = 0; i < 4; ++i) {
    if (before(static_cast<uint16_t>(4 - i)) != static_cast<uint8_t>(kTimerSignature[i])) foreignTimer_ = false;
  }
  if (before(5) == kFarReturn) foreignTimer_ = false;

  TsrControl& c = kernel_.Control();
  // A failure midway leaves the earlier slots active and hooksDone_ false. UnhookAll can still
  // undo those slots, since it goes by each slot's active mark.
  for (size_t i = 0; i < std::size(kHookedVectors); ++i) {
    const uint8_t vector = kHookedVectors[i];
    if (BiosOnlyHook(vector) && c.dosMajor < kBiosHooksFromDos) continue;
    // The slots follow the chain table's order: slot i + 1 holds kHookedVectors[i].
    if (!HookSlot(i + 1, vector, kernel_.HandlerStub(i))) return false;
  }
  c.flags.Set(c.flags.Get() | kflag::kHooksDone);
  hooksDone_ = true;
  return true;
}

// Works backwards through the slots and clears each mark, so a second call finds nothing to do. It
// writes the old addresses back without checking who owns the vectors now; that check is
// CanRemove's.
void ResidentManager::UnhookAll() {
  TsrControl& c = kernel_.Control();
  for (size_t i = kVectorSlots; i-- > 0;) {
    VectorSlot& slot = c.vectorSlots[i];
    if (slot.active == 0) continue;
    SetVector(slot.vector, slot.previous.Get());
    slot.active = 0;
  }
}

// The low byte of hotkey is the scan code and the high byte the shift state: 0C19h gives scan code
// 19h with shift bits 0Ch. A scan code can be registered once, whatever its shift state. The table
// stores the slot number plus one, so that zero means no hotkey.
bool ResidentManager::RegisterHotkey(uint16_t hotkey, pc::FarPtr proc, pc::FarPtr stack) {
  TsrControl& c = kernel_.Control();
  const auto scan = static_cast<uint8_t>(hotkey & 0xFF);
  if (scan == 0 || scan > kMaxHotkeyScan || c.hotkeySlot[scan] != 0) return false;
  for (size_t i = 0; i < kProcSlots; ++i) {
    ProcSlot& slot = c.procSlots[i];
    if (!slot.proc.Get().IsNull()) continue;
    slot.proc.Set(proc);
    slot.stack.Set(stack);
    slot.pending = 0;
    c.hotkeySlot[scan] = static_cast<uint8_t>(i + 1);
    c.hotkeyShift[scan] = static_cast<uint8_t>(hotkey >> 8);
    return true;
  }
  return false;
}

// The bounds are checked before each read, since the address comes from whatever program answered.
// The name is a length byte followed by its characters, and room for the longest name is demanded
// even when the stored one is shorter.
bool ResidentManager::SoundRecord(const pc::Memory& mem, pc::FarPtr id) {
  const uint32_t at = id.ToLinear();
  if (id.IsNull() || at + sizeof(ResidentId) > pc::kMemorySize) return false;
  if (mem.Read16(at + offsetof(ResidentId, tag)) != kResidentIdTag) return false;
  const uint32_t name = mem.ReadFarPtr(at + offsetof(ResidentId, name)).ToLinear();
  return name + 1 + kNameMax <= pc::kMemorySize && mem.Read8(name) <= kNameMax;
}

std::string ResidentManager::RecordName(const pc::Memory& mem, pc::FarPtr id) {
  const uint32_t name = mem.ReadFarPtr(id.ToLinear() + offsetof(ResidentId, name)).ToLinear();
  return mem.ReadString(name + 1, mem.Read8(name));
}

// Asks through INT 16h and accepts the address in ES:DI or, when that is null, through a second
// call that leaves it in the BIOS inter-application area. The area is cleared first, so that an
// old value cannot pass for an answer, and restored afterwards. Asking has a side effect: a kernel
// of this kind that answers clears its record's newer link.
pc::FarPtr ResidentManager::FindResident() {
  pc::Memory& mem = runtime_.Mem();
  const uint32_t area = pc::Linear(pc::bda::kSegment, pc::bda::kInterApplication);
  const uint32_t saved = mem.Read32(area);
  mem.Write32(area, 0);
  pc::Regs r;
  r.ax = kInstallCheck;
  r.es = 0;
  r.di = 0;
  runtime_.Cpu().Int(kKeyboardBiosVector, r);
  pc::FarPtr found;
  if (r.ax == kInstallAnswer) {
    found = pc::FarPtr(r.es, r.di);
    if (found.IsNull()) {
      pc::Regs e;
      e.ax = kInstallCheckBda;
      runtime_.Cpu().Int(kKeyboardBiosVector, e);
      if (e.ax == kInstallAnswerBda) found = mem.ReadFarPtr(area);
    }
  }
  mem.Write32(area, saved);
  // Whoever answered, only a record of ours is read further or written to.
  return SoundRecord(mem, found) ? found : pc::FarPtr();
}

pc::FarPtr ResidentManager::FindResidentByName(std::string_view name) {
  const pc::Memory& mem = runtime_.Mem();
  std::vector<uint32_t> seen;
  // Records are compared by linear address, so one reached through a different segment and offset
  // pair still counts as seen.
  for (pc::FarPtr id = FindResident(); !id.IsNull() && seen.size() < kMaxChainRecords;) {
    // A damaged chain or one that loops ends the search: nothing is found.
    if (!SoundRecord(mem, id) || std::find(seen.begin(), seen.end(), id.ToLinear()) != seen.end()) return {};
    seen.push_back(id.ToLinear());
    if (RecordName(mem, id) == name) return id;
    id = mem.ReadFarPtr(id.ToLinear() + offsetof(ResidentId, older));
  }
  return {};
}

void ResidentManager::InstallResidentId(std::string_view name, pc::FarPtr removeProc) {
  TsrControl& c = kernel_.Control();
  if (c.idInstalled != 0) return;
  pc::Memory& mem = runtime_.Mem();
  // The search has to run before idInstalled is set: until then this copy's own kernel passes the
  // question on, and afterwards it would answer itself and be linked to itself. The older copy's
  // newer link is written after the search, because the search clears it.
  const pc::FarPtr older = FindResident();
  if (!older.IsNull()) mem.WriteFarPtr(older.ToLinear() + offsetof(ResidentId, newer), IdAddress());
  c.id.older.Set(older);
  // A longer name is cut to kNameMax characters, and FindResidentByName then matches only the
  // shortened form.
  const size_t n = std::min(name.size(), kNameMax);
  c.name[0] = static_cast<uint8_t>(n);
  std::copy_n(name.begin(), n, c.name.begin() + 1);
  const pc::FarPtr control = kernel_.ControlAddress();
  c.id.name.Set(pc::FarPtr(control.Segment(), static_cast<uint16_t>(control.Offset() + offsetof(TsrControl, name))));
  c.id.newer.Set(pc::FarPtr());
  c.id.tag.Set(kResidentIdTag);
  c.id.control.Set(control);
  c.id.removalEntry.Set(pc::FarPtr());
  c.id.removalResult.Set(0);
  c.idInstalled = 1;
  if (removeProc.IsNull()) return;
  // The removal procedure takes the first free slot and the stack that the first slot holds at
  // this moment. With no slot free, the removal entry stays null and the record is installed all
  // the same.
  for (size_t i = 0; i < kProcSlots; ++i) {
    ProcSlot& slot = c.procSlots[i];
    if (!slot.proc.Get().IsNull()) continue;
    slot.proc.Set(removeProc);
    slot.stack.Set(c.procSlots[0].stack.Get());
    slot.pending = 0;
    c.removalSlot = static_cast<uint8_t>(i + 1);
    c.id.removalEntry.Set(kernel_.RemovalEntryStub());
    return;
  }
}

// Takes the record out of a doubly linked chain: with A older and C newer than this copy, A's
// newer link becomes C and C's older link becomes A. Once idInstalled is zero, the kernel passes
// installation checks down the chain.
void ResidentManager::RemoveResidentId() {
  TsrControl& c = kernel_.Control();
  if (c.idInstalled == 0) return;
  pc::Memory& mem = runtime_.Mem();
  const pc::FarPtr older = c.id.older.Get();
  const pc::FarPtr newer = c.id.newer.Get();
  if (!older.IsNull()) mem.WriteFarPtr(older.ToLinear() + offsetof(ResidentId, newer), newer);
  if (!newer.IsNull()) mem.WriteFarPtr(newer.ToLinear() + offsetof(ResidentId, older), older);
  c.idInstalled = 0;
}

void ResidentManager::EnablePopups() {
  TsrControl& c = kernel_.Control();
  // The run-time support's own overlay vector, which a pop-up gives back to the program.
  c.programVectors[kRuntimeErrorProgramVector].Set(GetVector(kRuntimeErrorVector));
  c.popupsHeld = 0;
  c.popupEnabled = 1;
}

void ResidentManager::DisablePopups() { kernel_.Control().popupEnabled = 0; }

void ResidentManager::SetSwapMessages(bool on) { kernel_.Control().statusOn = on ? 1 : 0; }

// Rounds the heap top up to a full paragraph and adds one. With the PSP at 1000h and a heap top of
// 25008h, that is 2501h - 1000h + 1 = 1502h paragraphs.
uint16_t ResidentManager::UsedParagraphs() const {
  const uint32_t top = runtime_.HeapPtr().ToLinear();
  return static_cast<uint16_t>(((top + 15) >> 4) - runtime_.Psp() + 1);
}

// The word at offset 2 of the PSP is the segment just past the program's memory block.
uint16_t ResidentManager::BlockParagraphs() const {
  return static_cast<uint16_t>(runtime_.Mem().Read16(runtime_.Psp(), 2) - runtime_.Psp());
}

// Pop-ups are switched off while the storage is being set up, and fail puts back the old setting,
// the heap end and the resident mark. A size below what the program uses or above what its block
// holds is refused before anything else changes.
void ResidentManager::GoResident(uint16_t paragraphs, uint8_t exitCode, const std::string& file1,
                                 const std::string& file2) {
  TsrControl& c = kernel_.Control();
  const pc::FarPtr heapEnd = runtime_.HeapEnd();
  const uint8_t enabled = c.popupEnabled;
  c.popupEnabled = 0;
  const auto fail = [&] {
    runtime_.SetHeapEnd(heapEnd.Segment());
    isResident_ = false;
    c.popupEnabled = enabled;
  };
  if (foreignTimer_ || paragraphs < UsedParagraphs() || paragraphs > BlockParagraphs()) return fail();
  const pc::FarPtr boundary(static_cast<uint16_t>(runtime_.Psp() + paragraphs), 0);
  c.paragraphs.Set(paragraphs);
  // Every allocation in a pop-up stays inside the swapped image.
  if (!runtime_.SetHeapEnd(boundary.Segment())) return fail();
  isResident_ = true;
  runtime_.RestoreVectors();
  swapMode_ = true;
  switch (kernel_.SetupSwapStorage(boundary, file1, file2, storage_)) {
    case SwapKernel::SetupResult::kTaken:
      // The setting must be written back first, because KeepKernel does not return. For the same
      // reason control cannot run on into the next case.
      c.popupEnabled = enabled;
      kernel_.KeepKernel(exitCode);
    case SwapKernel::SetupResult::kNone:
      swapMode_ = false;
      runtime_.SwapVectors();
      return fail();
    case SwapKernel::SetupResult::kFillFailed:
      writeLine_(kernel_.StorageKind() == SwapKernel::Kind::kDisk
                     ? "Fehler beim Swappen des Speichers - Program abgebrochen"
                     : "Fehler beim Swappen des Speichers - Programm abgebrochen");
      // Nothing is resident: the normal end unlinks the record and unhooks the vectors.
      isResident_ = false;
      // With swapMode_ cleared, the exit handler that Halt sets off goes on to unhook the vectors
      // even if an image was saved.
      swapMode_ = false;
      runtime_.SwapVectors();
      runtime_.Halt(1);
  }
}

// Four bytes for each vector: the entry for INT 21h lies 84h bytes into the snapshot.
uint32_t ResidentManager::SnapshotEntry(uint8_t vector) const {
  const pc::FarPtr control = kernel_.ControlAddress();
  return pc::Linear(control.Segment(),
                    static_cast<uint16_t>(control.Offset() + offsetof(TsrControl, vectorSnapshot) + 4u * vector));
}

// Each hooked vector except print screen must still point at this copy's handler. If a later
// program has hooked one, putting back the old address would cut that program off, so removal is
// refused.
bool ResidentManager::CanRemove() {
  if (!isResident_) return false;
  TsrControl& c = kernel_.Control();
  const pc::Memory& mem = runtime_.Mem();
  for (size_t i = kVectorSlots; i-- > 0;) {
    const VectorSlot& slot = c.vectorSlots[i];
    if (slot.active == 0 || slot.vector == kPrintScreenVector) continue;
    // Inside a pop-up the snapshot holds the table the interrupted program has in force.
    const pc::FarPtr inForce = c.imageSaved != 0 ? mem.ReadFarPtr(SnapshotEntry(slot.vector))
                                                 : runtime_.Cpu().GetVector(slot.vector);
    if (inForce != slot.own.Get()) return false;
  }
  return true;
}

bool ResidentManager::RemoveResident() {
  if (!CanRemove()) return false;
  TsrControl& c = kernel_.Control();
  DisablePopups();
  // The pop-up's end exchanges the live table with the snapshot, so the old addresses have to go
  // into the snapshot; written to the live table, they would be swapped away again.
  if (c.imageSaved != 0) {
    for (size_t i = kVectorSlots; i-- > 0;) {
      VectorSlot& slot = c.vectorSlots[i];
      if (slot.active == 0) continue;
      runtime_.Mem().WriteFarPtr(SnapshotEntry(slot.vector), slot.previous.Get());
      slot.active = 0;
    }
  } else {
    UnhookAll();
  }
  // Unlinked while still marked installed, so that the neighbours' links skip this copy.
  RemoveResidentId();
  // The memory cannot go yet, as this code still runs in it. The kernel sees the flag at the end
  // of RunPopup and frees the storage and the block there.
  c.releaseAfterPopup = 1;
  for (uint16_t handle = 0; handle < kFileHandles; ++handle) {
    pc::Regs r;
    r.SetAH(0x3E);
    r.bx = handle;
    runtime_.Cpu().Int(kDosVector, r);
  }
  return true;
}

bool ResidentManager::InPopup() { return (kernel_.Control().busyFlags.Get() & busy::kPopup) != 0; }

void ResidentManager::ManagerExitHandler() {
  TsrControl& c = kernel_.Control();
  if (InPopup()) {
    // The program ended inside a pop-up: the kernel completes the pop-up either way. A copy
    // that may go is released when it ends; one that may not stays, its hotkey swallowed
    // and doing nothing, and a second start can still find and remove it.
    if (isResident_ && RemoveResident()) return;
    DisablePopups();
    c.popupsHeld = 1;
    return;
  }
  if (c.idInstalled != 0) {
    RemoveResidentId();
    DisablePopups();
  }
  // Unhooks unless an image has been saved in swap mode. After RemoveResident this does nothing
  // more, because the slots are already inactive.
  if (!(swapMode_ && c.imageSaved != 0)) UnhookAll();
}

}  // namespace prosva
