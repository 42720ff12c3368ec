#pragma once
// The open-file table (FILES= entries, shared by dup'ed and inherited handles) and the job
// file tables in the PSPs that map a process's handles to its entries. Also the host side
// of an open file: its descriptor's share lock and its DOS stamp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/dos/drive_folder.h"
#include "platform/dos/share_table.h"
#include "platform/pc/clock.h"
#include "platform/pc/memory.h"

namespace dos {

namespace open_mode {
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kReadWrite = 2;
constexpr uint8_t kShareMask = 0x70;
constexpr uint8_t kCompatibility = 0x00;
constexpr uint8_t kDenyAll = 0x10;
constexpr uint8_t kDenyWrite = 0x20;
constexpr uint8_t kDenyRead = 0x30;
constexpr uint8_t kDenyNone = 0x40;
constexpr uint8_t kNoInherit = 0x80;
}  // namespace open_mode

// A DOS date and time stamp (57h's DX and CX).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
  bool operator==(const DosStamp&) const = default;
};
DosStamp StampOf(const pc::DateTime& t);
std::optional<DosStamp> HostStamp(const std::filesystem::path& host);
DosStamp StampOfHostTime(time_t seconds);
// Through the open file, so that the stamp lands on what was opened.
bool SetHostStamp(int fd, DosStamp stamp);

struct OpenFile {
  int refs = 0;
  DeviceKind device = DeviceKind::kNone;  // kNone: a file on a drive
  int port = 0;
  int fd = -1;
  uint32_t position = 0;
  uint8_t mode = 0;  // as 3Dh's AL
  int drive = -1;
  std::string dosPath;
  std::filesystem::path host;
  bool written = false;
  std::optional<DosStamp> stamp;  // set by 57h 01h, kept by the close
  // For the sharing rules: which host file, opened by which process, in which mode.
  FileId id;
  uint16_t psp = 0;
  uint8_t sharing = 0;  // as SharingMode gives it

  uint8_t Access() const { return mode & open_mode::kAccessMask; }
  bool CanRead() const { return Access() != open_mode::kWrite; }
  bool CanWrite() const { return Access() != open_mode::kRead; }
};

// A host descriptor with a whole-file open-file-description lock: the probe of a delete or
// rename, which any open of the file (in any session, see ShareLocks) refuses.
struct HostOpen {
  int fd = -1;
  bool refused = false;  // the lock is held elsewhere
};
HostOpen OpenHostFile(const DriveFolder& folder, const std::filesystem::path& host, bool create,
                      bool truncate, bool exclusive);
// The descriptor alone: DOS's opens publish their sharing through ShareLocks.
int OpenHostFileUnlocked(const DriveFolder& folder, const std::filesystem::path& host, bool create);

class FileTable {
 public:
  FileTable(pc::Memory& mem, int limit);

  int Allocate();  // an unused entry with one reference, or -1
  OpenFile& Entry(int index) { return entries_[static_cast<size_t>(index)]; }
  const OpenFile& Entry(int index) const { return entries_[static_cast<size_t>(index)]; }
  int Size() const { return static_cast<int>(entries_.size()); }

  // The job file table of a process.
  uint16_t HandleCount(uint16_t psp) const;
  uint8_t HandleEntry(uint16_t psp, uint16_t handle) const;  // kClosedHandle when closed
  void SetHandleEntry(uint16_t psp, uint16_t handle, uint8_t entry);
  int FreeHandle(uint16_t psp) const;  // -1: the table is full
  // The entry behind an open handle, or -1.
  int EntryOf(uint16_t psp, uint16_t handle) const;

 private:
  uint32_t HandleAddress(uint16_t psp, uint16_t handle) const;
  pc::Memory& mem_;
  std::vector<OpenFile> entries_;
};

}  // namespace dos
