/*
 * Decides whether an open may join the opens of the same file, by two routes: Share compares two
 * mode bytes directly, while ShareLocks asks other sessions through one-byte OFD locks on the host
 * file. Describe splits a mode into access and denials, MarksOf turns these into marks, and Join
 * probes for conflicting marks before it places its own. Each allowed Join needs one Leave with
 * the same id and mode, since Leave works out again from the mode which counts to lower.
 */
#include "platform/dos/share_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/file_table.h"

namespace dos {

namespace {

struct Open {
  bool compat, reads, writes, deniesRead, deniesWrite;
};

// Access is tested by exclusion, so a read-write open sets both reads and writes. A compatibility
// open denies nothing here; its conflicts are settled by the compat flag.
Open Describe(uint8_t mode) {
  const uint8_t access = mode & open_mode::kAccessMask;
  const uint8_t share = mode & open_mode::kShareMask;
  Open o{};
  o.compat = share == open_mode::kCompatibility;
  o.reads = access != open_mode::kWrite;
  o.writes = access != open_mode::kRead;
  o.deniesRead = share == open_mode::kDenyAll || share == open_mode::kDenyRead;
  o.deniesWrite = share == open_mode::kDenyAll || share == open_mode::kDenyWrite;
  return o;
}

// What an open publishes; a second open asks which of them another session holds.
enum Mark : size_t {
  kReads,
  kWrites,
  kDeniesRead,
  kDeniesWrite,
  kCompat,
  kCompatWrites,
  kDenyMode,
};
// Far above any offset a DOS program can lock (32 bits), below what off_t holds.
constexpr off_t kMarkBase = off_t{1} << 60;
constexpr off_t kGate = kMarkBase - 1;  // held while one session checks and publishes

// The order must match Mark, because one index serves this array, the counts and the byte offset.
// A compatibility read-write open yields marks 0, 1, 4 and 5.
std::array<bool, 7> MarksOf(const Open& o) {
  return {o.reads,       o.writes, o.deniesRead, o.deniesWrite,
          o.compat,      o.compat && o.writes,   !o.compat};
}

bool Lock(int fd, short type, off_t at, bool wait = false) {
  // OFD commands demand l_pid 0, which the empty braces provide.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = 1;
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0;
}

// Whether another descriptor (another session) holds a lock on the byte.
bool HeldElsewhere(int fd, off_t at) {
  struct flock l {};
  // The probe asks as a writer, since a read lock conflicts only with a write lock. Locks held
  // through fd itself are not reported.
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

}  // namespace

uint8_t SharingMode(uint8_t openMode, bool readOnlyFile) {
  const uint8_t access = openMode & open_mode::kAccessMask;
  if (readOnlyFile && access == open_mode::kRead &&
      (openMode & open_mode::kShareMask) == open_mode::kCompatibility) {
    return static_cast<uint8_t>(open_mode::kRead | open_mode::kDenyWrite);
  }
  return static_cast<uint8_t>(openMode & (open_mode::kAccessMask | open_mode::kShareMask));
}

ShareVerdict Share(uint8_t first, uint8_t second, bool sameProcess) {
  const Open a = Describe(first);
  const Open b = Describe(second);
  if (a.compat && b.compat) {
    // A process may reopen its own compatibility-mode file; others may join only to read.
    if (sameProcess || (!a.writes && !b.writes)) return ShareVerdict::kAllowed;
    return ShareVerdict::kViolation;
  }
  // The answer depends on who came first: a deny-mode open after a compatibility one is kDenied,
  // the reverse order kViolation.
  if (a.compat) return ShareVerdict::kDenied;
  if (b.compat) return ShareVerdict::kViolation;
  // Denials count in both directions. A first open that reads and denies writing refuses a
  // read-write second one through b.writes and a.deniesWrite.
  const bool clash = (b.reads && a.deniesRead) || (b.writes && a.deniesWrite) ||
                     (a.reads && b.deniesRead) || (a.writes && b.deniesWrite);
  return clash ? ShareVerdict::kDenied : ShareVerdict::kAllowed;
}

bool IdentifyFile(int fd, FileId& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  return true;
}

ShareLocks::~ShareLocks() {
  for (auto& [id, p] : files_) ::close(p.fd);
}

ShareVerdict ShareLocks::Join(const FileId& id, const DriveFolder& folder,
                              const std::filesystem::path& host, uint8_t sharingMode) {
  auto it = files_.find(id);
  if (it == files_.end()) {
    // The gate's write lock needs a descriptor open for writing; the marks are read locks, for
    // which a read-only one is enough.
    int fd = folder.Open(host, O_RDWR).Release();
    if (fd < 0) fd = folder.Open(host, O_RDONLY).Release();
    // A file this session cannot publish for is still opened; only the check is lost.
    if (fd < 0) return ShareVerdict::kAllowed;
    it = files_.emplace(id, Published{fd, {}}).first;
  }
  Published& p = it->second;
  const Open o = Describe(sharingMode);
  (void)Lock(p.fd, F_WRLCK, kGate, true);
  const auto held = [&](Mark m) { return HeldElsewhere(p.fd, kMarkBase + static_cast<off_t>(m)); };
  ShareVerdict verdict = ShareVerdict::kAllowed;
  if (o.compat) {
    // A compatibility writer conflicts with any compatibility open elsewhere, a reader only with
    // one that writes.
    if (held(kDenyMode) || (o.writes ? held(kCompat) : held(kCompatWrites))) {
      verdict = ShareVerdict::kViolation;
    }
  } else if (held(kCompat) || (o.reads && held(kDeniesRead)) || (o.writes && held(kDeniesWrite)) ||
             (o.deniesRead && held(kReads)) || (o.deniesWrite && held(kWrites))) {
    verdict = ShareVerdict::kDenied;
  }
  if (verdict == ShareVerdict::kAllowed) {
    const auto marks = MarksOf(o);
    for (size_t m = 0; m < kMarks; ++m) {
      // Only the step from 0 to 1 takes the lock; later opens with the same mark just raise the
      // count.
      if (marks[m] && p.counts[m]++ == 0) (void)Lock(p.fd, F_RDLCK, kMarkBase + static_cast<off_t>(m));
    }
  }
  (void)Lock(p.fd, F_UNLCK, kGate);
  // A refused first open leaves a fresh record with all counts 0, which must not keep its
  // descriptor.
  bool any = false;
  for (int c : p.counts) any = any || c > 0;
  if (!any) {
    ::close(p.fd);
    files_.erase(it);
  }
  return verdict;
}

void ShareLocks::Leave(const FileId& id, uint8_t sharingMode) {
  const auto it = files_.find(id);
  if (it == files_.end()) return;
  Published& p = it->second;
  const auto marks = MarksOf(Describe(sharingMode));
  bool any = false;
  for (size_t m = 0; m < kMarks; ++m) {
    // Only the last open carrying a mark unlocks its byte; the others still rely on it.
    if (marks[m] && p.counts[m] > 0 && --p.counts[m] == 0) {
      (void)Lock(p.fd, F_UNLCK, kMarkBase + static_cast<off_t>(m));
    }
    any = any || p.counts[m] > 0;
  }
  if (!any) {
    ::close(p.fd);
    files_.erase(it);
  }
}

}  // namespace dos
