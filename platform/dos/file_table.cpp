/*
 * Keeps the table of open files and connects it to host files and to the handles of DOS processes.
 * A handle is an index into a byte table that the process's PSP points to; the byte found there is
 * an index into entries_, where a reference count above zero marks an entry in use. The handle
 * tables live in guest memory and are read anew on each call, so programs may change or move them.
 * The other functions convert host times to DOS stamps and back, and open host files with or
 * without a lock.
 */
#include "platform/dos/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/dos/psp.h"

namespace dos {

namespace {
constexpr int kDosEpoch = 1980;
constexpr int kFilePermissions = 0666;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandleTable = 0x34;
}  // namespace

DosStamp StampOf(const pc::DateTime& t) {
  DosStamp s;
  // The date packs years since 1980, month and day: 14 March 1995 is 15, 3 and 14, or 1E6Eh.
  // Seconds are stored halved, so 13:45:31 becomes 6DAFh and reads back as 13:45:30.
  s.date = static_cast<uint16_t>(((t.year - kDosEpoch) << 9) | (t.month << 5) | t.day);
  s.time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return s;
}

std::optional<DosStamp> HostStamp(const std::filesystem::path& host) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return std::nullopt;
  return StampOfHostTime(st.st_mtim.tv_sec);
}

DosStamp StampOfHostTime(time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  pc::DateTime t;
  // An earlier year would make the 7-bit year field negative. Only the year is raised, so 2 June
  // 1975 shows as 2 June 1980.
  t.year = std::max(tm.tm_year + 1900, kDosEpoch);
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return StampOf(t);
}

bool SetHostStamp(int fd, DosStamp stamp) {
  std::tm tm{};
  tm.tm_year = (stamp.date >> 9) + kDosEpoch - 1900;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = stamp.time >> 11;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving applied on that date, which matches the local
  // time that StampOfHostTime produces.
  tm.tm_isdst = -1;
  const time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<time_t>(-1)) return false;
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return ::futimens(fd, times) == 0;
}

int OpenHostFileUnlocked(const DriveFolder& folder, const std::filesystem::path& host, bool create) {
  // DOS enforces access itself; a file the host lets us only read still opens for reading.
  int fd = folder.Open(host, O_RDWR | (create ? O_CREAT : 0), kFilePermissions).Release();
  if (fd < 0 && !create) fd = folder.Open(host, O_RDONLY).Release();
  return fd;
}

HostOpen OpenHostFile(const DriveFolder& folder, const std::filesystem::path& host, bool create,
                      bool truncate, bool exclusive) {
  HostOpen out;
  // DOS enforces access itself; the descriptor may always read and write, so that either
  // lock can be taken. A file the host lets us only read still opens for reading.
  const int flags = O_RDWR | (create ? O_CREAT : 0);
  int fd = folder.Open(host, flags, kFilePermissions).Release();
  if (fd < 0 && !create) fd = folder.Open(host, O_RDONLY).Release();
  if (fd < 0) return out;
  struct flock lock {};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  // Start and length are zero, which covers the whole file. The lock belongs to this open file
  // description, so it also conflicts with other opens in the same process, and it ends when the
  // descriptor is closed.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    out.refused = true;
    return out;
  }
  // Truncation waits for the lock, so a file in use elsewhere is not emptied.
  if (truncate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return out;
  }
  out.fd = fd;
  return out;
}

FileTable::FileTable(pc::Memory& mem, int limit)
    : mem_(mem), entries_(static_cast<size_t>(limit)) {}

int FileTable::Allocate() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].refs == 0) {
      entries_[i] = OpenFile{};
      entries_[i].refs = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint16_t FileTable::HandleCount(uint16_t psp) const {
  return psp == 0 ? 0 : mem_.Read16(pc::Linear(psp, kPspHandleCount));
}

uint32_t FileTable::HandleAddress(uint16_t psp, uint16_t handle) const {
  return mem_.ReadFarPtr(pc::Linear(psp, kPspHandleTable)).ToLinear() + handle;
}

uint8_t FileTable::HandleEntry(uint16_t psp, uint16_t handle) const {
  if (handle >= HandleCount(psp)) return kClosedHandle;
  return mem_.Read8(HandleAddress(psp, handle));
}

void FileTable::SetHandleEntry(uint16_t psp, uint16_t handle, uint8_t entry) {
  if (handle < HandleCount(psp)) mem_.Write8(HandleAddress(psp, handle), entry);
}

int FileTable::FreeHandle(uint16_t psp) const {
  const uint16_t count = HandleCount(psp);
  for (uint16_t h = 0; h < count; ++h) {
    if (HandleEntry(psp, h) == kClosedHandle) return h;
  }
  return -1;
}

// Guest memory can hold any byte here, so an entry number outside the table or one that is not in
// use counts as no open file.
int FileTable::EntryOf(uint16_t psp, uint16_t handle) const {
  const uint8_t entry = HandleEntry(psp, handle);
  if (entry == kClosedHandle || entry >= entries_.size()) return -1;
  if (entries_[entry].refs == 0) return -1;
  return entry;
}

}  // namespace dos
