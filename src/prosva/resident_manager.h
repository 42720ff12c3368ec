#pragma once
// The resident manager: the part of a resident program's machinery that lives in its image
// and drives the swap kernel. Its tables (hooked vectors, pop-up procedures, hotkeys) and
// the identification record a second start reads live in the kernel's control record, so
// that the resident copy still has them while its image is in swap storage.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/prosva/swap_kernel.h"

namespace prosva {

// At most this many records are followed along a chain of identification records.
constexpr size_t kMaxChainRecords = 16;

class ResidentManager {
 public:
  // writeLine puts a line on the program's standard output (the failed first filling's
  // message).
  ResidentManager(runtime::Runtime& runtime, SwapKernel& kernel,
                  std::function<void(std::string_view)> writeLine);
  ResidentManager(const ResidentManager&) = delete;
  ResidentManager& operator=(const ResidentManager&) = delete;

  // Puts ManagerExitHandler at the head of the exit chain.
  void Start();
  // Once; false when a slot could not be taken.
  [[nodiscard]] bool InstallHooks();
  void UnhookAll();
  [[nodiscard]] bool RegisterHotkey(uint16_t hotkey, pc::FarPtr proc, pc::FarPtr stack);
  void InstallResidentId(std::string_view name, pc::FarPtr removeProc);
  void RemoveResidentId();
  // The newest resident copy's record, nil when none answers with a sound one.
  pc::FarPtr FindResident();
  pc::FarPtr FindResidentByName(std::string_view name);
  void EnablePopups();
  void DisablePopups();
  void SetSwapMessages(bool on);
  uint16_t UsedParagraphs() const;
  uint16_t BlockParagraphs() const;
  // Returns only when going resident failed.
  void GoResident(uint16_t paragraphs, uint8_t exitCode, const std::string& file1, const std::string& file2);
  bool CanRemove();
  bool RemoveResident();
  void ManagerExitHandler();

  // Whether a record at `id` is one to follow: tag 0400h and a name of at most 20 characters.
  static bool SoundRecord(const pc::Memory& mem, pc::FarPtr id);
  static std::string RecordName(const pc::Memory& mem, pc::FarPtr id);

  SwapKernel::StorageChoice& Storage() { return storage_; }
  bool ForeignTimer() const { return foreignTimer_; }
  bool IsResident() const { return isResident_; }
  pc::FarPtr IdAddress() const;

 private:
  bool HookSlot(size_t slot, uint8_t vector, pc::FarPtr handler);
  pc::FarPtr GetVector(uint8_t vector);
  void SetVector(uint8_t vector, pc::FarPtr target);
  uint32_t SnapshotEntry(uint8_t vector) const;
  bool InPopup();

  runtime::Runtime& runtime_;
  SwapKernel& kernel_;
  std::function<void(std::string_view)> writeLine_;
  SwapKernel::StorageChoice storage_;
  bool swapMode_ = false;
  bool isResident_ = false;
  bool foreignTimer_ = false;
  bool hooksDone_ = false;
};

}  // namespace prosva
