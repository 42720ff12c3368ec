// The functions that work on paths: drives and current directories (0Eh, 19h, 36h, 3Bh,
// 47h), directories (39h, 3Ah), files by name (41h, 43h, 56h) and searches (4Eh, 4Fh).

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/file_system.h"
#include "platform/dos/private/directory_searches.h"

namespace dos {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kBytesPerSector = 512;
constexpr uint16_t kMaxSectorsPerCluster = 32;
constexpr uint64_t kMaxClusters = 0xFFFF;
constexpr uint16_t kInvalidDriveReply = 0xFFFF;
constexpr uint16_t kCwdSuccess = 0x0100;
constexpr uint8_t kGetAttributes = 0x00;
constexpr uint8_t kSetAttributes = 0x01;
constexpr size_t kMaxCurrentDirectory = 63;

// The find state in the 21 reserved bytes of the DTA.
namespace dta {
constexpr uint16_t kDrive = 0x00;
constexpr uint16_t kPattern = 0x01;  // 11 bytes, FCB form
constexpr uint16_t kSearchAttribute = 0x0C;
constexpr uint16_t kNextEntry = 0x0D;  // word
constexpr uint16_t kDirectory = 0x0F;  // word: the file system's directory number
constexpr uint16_t kSerial = 0x11;     // dword: the search's listing
constexpr uint16_t kAttribute = 0x15;
constexpr uint16_t kTime = 0x16;
constexpr uint16_t kDate = 0x18;
constexpr uint16_t kSize = 0x1A;
constexpr uint16_t kName = 0x1E;
constexpr size_t kNameSize = 13;
}  // namespace dta

// Turns the one-based drive byte of 36h and 47h into the zero-based number that drives_ uses. DL =
// 3 gives 2, while DL = 0 stands for the current drive and gives `current` unchanged.
uint8_t DriveArgument(uint8_t dl, int current) {
  return static_cast<uint8_t>(dl == 0 ? current : dl - 1);
}

// "NAME.EXT" of a pattern without wildcards.
std::string NameOfFcbForm(const std::array<char, 11>& form) {
  // Cuts the blank padding of an FCB field. For an all-blank part find_last_not_of returns npos,
  // and adding 1 wraps it to 0, so the result is empty. "README  TXT" thus becomes "README.TXT",
  // and a blank extension leaves out the dot.
  const auto trimmed = [](std::string_view part) {
    return std::string(part.substr(0, part.find_last_not_of(' ') + 1));
  };
  const std::string base = trimmed(std::string_view(form.data(), 8));
  const std::string ext = trimmed(std::string_view(form.data() + 8, 3));
  return ext.empty() ? base : base + "." + ext;
}

// The attribute store's own file does not count as content, because DOS programs are not meant to
// see it. 3Ah therefore has to delete that file itself before it removes the directory.
bool DirectoryEmpty(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != AttributeStore::kFileName) return false;
  }
  return true;
}

}  // namespace

uint8_t FileSystem::AttributesOf(const Drive& drive, const ResolvedPath& path) {
  // The root has no stored entry to look up, so it reports the directory bit alone.
  const uint8_t stored = path.IsRoot() ? 0 : drive.attributes->Get(path.host);
  if (!path.isDirectory) return stored;
  // A directory never had a file's archive bit of its own.
  return static_cast<uint8_t>(attr::kDirectory | (path.IsRoot() ? 0 : stored & ~attr::kArchive));
}

void FileSystem::RegisterDriveFunctions() {
  dos_.RegisterFunction(0x0E, [this](pc::Regs& r) {
    drives_.SetCurrent(r.DL());
    r.SetAL(static_cast<uint8_t>(drives_.LastDrive()));
  });
  dos_.RegisterFunction(0x19,
                        [this](pc::Regs& r) { r.SetAL(static_cast<uint8_t>(drives_.Current())); });
  // Free space has no carry-flag error: AX = FFFFh is the failure reply. On success AX is sectors
  // per cluster, BX free clusters, CX bytes per sector and DX total clusters.
  dos_.RegisterFunction(0x36, [this](pc::Regs& r) {
    const int drive = DriveArgument(r.DL(), drives_.Current());
    const Drive* d = drives_.Get(drive);
    if (d == nullptr) {
      r.ax = kInvalidDriveReply;
      return;
    }
    const DriveFaults& faults = FaultsOf(drive);
    // A configured reply goes out as it stands, ahead of the media check and of any look at the
    // host file system.
    if (faults.freeSpaceReply) {
      r.ax = faults.freeSpaceReply->ax;
      r.bx = faults.freeSpaceReply->bx;
      r.cx = faults.freeSpaceReply->cx;
      r.dx = faults.freeSpaceReply->dx;
      return;
    }
    if (CheckMedia(drive, false, critical::kAreaFat) == Go::kFail) {
      r.ax = kInvalidDriveReply;
      return;
    }
    // If statvfs fails, both totals stay 0 and the reply describes a drive with one sector per
    // cluster and no clusters.
    struct statvfs st {};
    uint64_t total = 0, free = 0;
    if (::statvfs(d->root.c_str(), &st) == 0) {
      total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
      // f_bavail leaves out the blocks that the host reserves for privileged users, so a program
      // is not promised space it cannot write.
      free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    }
    if (faults.freeBytes) free = std::min(free, *faults.freeBytes);
    // Doubles the cluster size until the cluster count fits in 16 bits. For 100 MiB, 1 sector
    // gives 204800 clusters, 2 give 102400 and 4 give 51200, so the loop stops at 4. At 32 sectors
    // it stops regardless, and the min below caps the count at 65535, just under 1 GiB.
    uint16_t sectors = 1;
    while (sectors < kMaxSectorsPerCluster &&
           total / (uint64_t{kBytesPerSector} * sectors) > kMaxClusters) {
      sectors = static_cast<uint16_t>(sectors * 2);
    }
    const uint64_t cluster = uint64_t{kBytesPerSector} * sectors;
    const uint64_t clusters = std::min(total / cluster, kMaxClusters);
    r.ax = sectors;
    // Limiting free clusters to the total keeps the reply consistent when the total was capped,
    // and makes the narrowing to 16 bits lossless.
    r.bx = static_cast<uint16_t>(std::min(free / cluster, clusters));
    r.cx = kBytesPerSector;
    r.dx = static_cast<uint16_t>(clusters);
  });
  dos_.RegisterFunction(0x3B, [this](pc::Regs& r) {
    ResolvedPath path;
    const Go go = ResolveFor(r, PathArgument(r), LastComponent::kPlain, false,
                             critical::kAreaDirectory, path);
    // An ignored critical error reports success but leaves the current directory as it was.
    if (go == Go::kIgnore) Dos::Succeed(r);
    if (go != Go::kProceed) return;
    if (!path.exists || !path.isDirectory) {
      dos_.Fail(r, error::kPathNotFound);
      return;
    }
    // Each drive keeps its own current directory. Changing to a path on another drive updates that
    // drive's entry and does not switch the current drive.
    drives_.Get(path.drive)->current = path.components;
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x47, [this](pc::Regs& r) {
    const int drive = DriveArgument(r.DL(), drives_.Current());
    if (drives_.Get(drive) == nullptr) {
      dos_.Fail(r, error::kInvalidDrive);
      return;
    }
    // 63 characters and the terminating NUL, which the size() + 1 below includes, fill the
    // caller's 64-byte buffer exactly. A longer path would write past it, so it is cut.
    std::string cwd = drives_.CurrentDirectory(drive).substr(0, kMaxCurrentDirectory);
    dos_.Mem().WriteBlock(pc::Linear(r.ds, r.si), cwd.c_str(), cwd.size() + 1);
    r.ax = kCwdSuccess;
    Dos::Succeed(r);
  });
}

void FileSystem::RegisterDirectoryFunctions() {
  // The checks of every call that changes a name; an ignored critical error pretends the
  // call succeeded.
  const auto resolveForWrite = [this](pc::Regs& r, std::string_view text, LastComponent last,
                                      ResolvedPath& path) {
    // The `true` marks the call as one that writes, the role `set` plays in 43h. When this lambda
    // returns false, the handlers must return at once without touching the registers again.
    const Go go = ResolveFor(r, text, last, true, critical::kAreaDirectory, path);
    if (go == Go::kIgnore) Dos::Succeed(r);
    return go == Go::kProceed;
  };
  dos_.RegisterFunction(0x39, [this, resolveForWrite](pc::Regs& r) {
    ResolvedPath path;
    if (!resolveForWrite(r, PathArgument(r), LastComponent::kCreate, path)) return;
    const Drive& drive = *drives_.Get(path.drive);
    // Any existing name blocks the new directory, whether it belongs to a file or a directory, and
    // so does a device name.
    if (path.exists || path.device.kind != DeviceKind::kNone) {
      dos_.Fail(r, error::kAccessDenied);
    } else if (const uint16_t e = NoDosAccess(drive, &DriveRights::create)) {
      // NoDosAccess returns 0 when the drive grants the right, so here `e` is the DOS error code
      // to pass on.
      dos_.Fail(r, e);
    } else if (!drive.folder->MakeDirectory(path.host)) {
      dos_.Fail(r, error::kAccessDenied);
    } else {
      Dos::Succeed(r);
    }
  });
  dos_.RegisterFunction(0x3A, [this, resolveForWrite](pc::Regs& r) {
    ResolvedPath path;
    if (!resolveForWrite(r, PathArgument(r), LastComponent::kPlain, path)) return;
    const Drive& drive = *drives_.Get(path.drive);
    // All checks come before the first deletion below, so a refused call leaves both the directory
    // and its stored attributes untouched.
    if (!path.exists || !path.isDirectory) {
      dos_.Fail(r, error::kPathNotFound);
    } else if (path.IsRoot()) {
      dos_.Fail(r, error::kAccessDenied);
    } else if (path.components == drive.current) {
      // The comparison uses the current directory of the path's own drive, so a directory that is
      // current on a drive other than the default one is protected too.
      dos_.Fail(r, error::kRemoveCurrentDirectory);
    } else if (const uint16_t e = NoDosAccess(drive, &DriveRights::erase)) {
      dos_.Fail(r, e);
    } else if (!DirectoryEmpty(path.host)) {
      dos_.Fail(r, error::kAccessDenied);
    } else {
      // The attribute file has to go first, since a host directory can only be removed when it is
      // empty.
      drive.folder->Remove(path.host / AttributeStore::kFileName);
      if (!drive.folder->RemoveDirectory(path.host)) {
        dos_.Fail(r, error::kAccessDenied);
        return;
      }
      // Drops the attributes stored under this name, so that a later directory with the same name
      // does not inherit them.
      drive.attributes->Forget(path.host);
      Dos::Succeed(r);
    }
  });
  dos_.RegisterFunction(0x41, [this, resolveForWrite](pc::Regs& r) {
    ResolvedPath path;
    if (!resolveForWrite(r, PathArgument(r), LastComponent::kPlain, path)) return;
    const Drive& drive = *drives_.Get(path.drive);
    if (path.device.kind != DeviceKind::kNone || path.isDirectory) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (!path.exists) {
      dos_.Fail(r, error::kFileNotFound);
      return;
    }
    if (const uint16_t e = NoDosAccess(drive, &DriveRights::erase)) {
      dos_.Fail(r, e);
      return;
    }
    // The read-only bit lives in the attribute store and not in the host's permissions, so the
    // host would not stop this delete by itself.
    if ((drive.attributes->Get(path.host) & attr::kReadOnly) != 0) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    // An open file (here or on another machine) cannot be deleted.
    const HostOpen probe = OpenHostFile(*drive.folder, path.host, false, false, true);
    // A negative descriptor means either that the lock is held elsewhere or that the host would
    // not open the file. Both are reported as access denied.
    if (probe.fd < 0) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    // The name is removed while the probe still holds its exclusive lock. Closing the probe first
    // would leave a gap in which another session could open the file.
    const bool removed = drive.folder->Remove(path.host);
    ::close(probe.fd);
    if (!removed) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    drive.attributes->Forget(path.host);
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x43, [this](pc::Regs& r) {
    // Only setting counts as a write: `set` goes on to ResolveFor, and the drive's modify right is
    // checked for it alone. Reading attributes works without that right.
    const bool set = r.AL() == kSetAttributes;
    if (!set && r.AL() != kGetAttributes) {
      dos_.Fail(r, error::kInvalidFunction);
      return;
    }
    ResolvedPath path;
    const Go go =
        ResolveFor(r, PathArgument(r), LastComponent::kPlain, set, critical::kAreaDirectory, path);
    if (go == Go::kIgnore) Dos::Succeed(r);
    if (go != Go::kProceed) return;
    // A device has no stored attributes: reading them gives CX = 0, and setting them is denied.
    if (path.device.kind != DeviceKind::kNone) {
      if (set) {
        dos_.Fail(r, error::kAccessDenied);
      } else {
        r.cx = 0;
        Dos::Succeed(r);
      }
      return;
    }
    if (!path.exists) {
      dos_.Fail(r, error::kFileNotFound);
      return;
    }
    const Drive& drive = *drives_.Get(path.drive);
    if (!set) {
      r.cx = AttributesOf(drive, path);
      Dos::Succeed(r);
      return;
    }
    if (const uint16_t e = NoDosAccess(drive, &DriveRights::modify)) {
      dos_.Fail(r, e);
      return;
    }
    // The test covers all 16 bits of CX, so a stray bit in the high byte is refused here and not
    // silently lost in the cast to uint8_t below.
    if ((r.cx & ~attr::kSettable) != 0 || path.IsRoot()) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (!drive.attributes->Set(path.host, static_cast<uint8_t>(r.cx))) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x56, [this, resolveForWrite](pc::Regs& r) {
    ResolvedPath from;
    if (!resolveForWrite(r, PathArgument(r), LastComponent::kPlain, from)) return;
    const std::string toText = dos_.Mem().ReadAsciiz(pc::Linear(r.es, r.di), 128);
    // The new name skips ResolveFor and its critical-error handling. It has to be on the same
    // drive as the old name, and that drive has already passed those checks.
    const ResolvedPath to = drives_.Resolve(toText, LastComponent::kCreate);
    if (to.error != 0) {
      dos_.Fail(r, to.error);
      return;
    }
    if (to.drive != from.drive) {
      dos_.Fail(r, error::kNotSameDevice);
      return;
    }
    const Drive& drive = *drives_.Get(from.drive);
    if (from.device.kind != DeviceKind::kNone || to.device.kind != DeviceKind::kNone ||
        from.IsRoot()) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (!from.exists) {
      dos_.Fail(r, error::kFileNotFound);
      return;
    }
    // A plain host rename would replace an existing target, so it is refused beforehand. This also
    // refuses renaming an entry to its own name.
    if (to.exists) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (const uint16_t e = NoDosAccess(drive, &DriveRights::modify)) {
      dos_.Fail(r, e);
      return;
    }
    // Directories are not probed for locks, so `probe` stays -1 for them and there is nothing to
    // close afterwards.
    int probe = -1;
    if (!from.isDirectory) {
      probe = OpenHostFile(*drive.folder, from.host, false, false, true).fd;
      if (probe < 0) {
        dos_.Fail(r, error::kAccessDenied);
        return;
      }
    }
    // As in 41h, the lock is kept until the host operation is done.
    const bool renamed = drive.folder->Rename(from.host, to.host);
    if (probe >= 0) ::close(probe);
    if (!renamed) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (!drive.attributes->Move(from.host, to.host)) {
      // A file that lost its attributes on the way is worse than a rename that failed.
      drive.folder->Rename(to.host, from.host);
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    Dos::Succeed(r);
  });
}

void FileSystem::RegisterSearchFunctions() {
  dos_.RegisterFunction(0x4E, [this](pc::Regs& r) {
    ResolvedPath path;
    const Go go = ResolveFor(r, PathArgument(r), LastComponent::kWildcards, false,
                             critical::kAreaDirectory, path);
    if (go == Go::kIgnore) dos_.Fail(r, error::kNoMoreFiles);
    if (go != Go::kProceed) return;
    if (path.device.kind != DeviceKind::kNone || path.isDirectory) {
      dos_.Fail(r, error::kFileNotFound);
      return;
    }
    pc::Memory& mem = dos_.Mem();
    const uint32_t at = dos_.Dta().ToLinear();
    const std::array<char, 11> pattern = FcbForm(path.components.back());
    // From here on the search is described by the DTA alone: FindNext reads everything back from
    // it, for this call and for each 4Fh. The drive is stored one-based, and the readers subtract
    // 1.
    mem.Write8(at + dta::kDrive, static_cast<uint8_t>(path.drive + 1));
    mem.WriteBlock(at + dta::kPattern, pattern.data(), pattern.size());
    mem.Write8(at + dta::kSearchAttribute, r.CL());
    mem.Write16(at + dta::kNextEntry, 0);
    mem.Write16(at + dta::kDirectory, SearchDirectoryId(path.host));
    // A search for volume labels only keeps serial 0 and starts no listing, because FindNext
    // returns on that attribute before it looks the serial up.
    mem.Write32(at + dta::kSerial, 0);
    if (r.CL() != attr::kVolume) {
      mem.Write32(at + dta::kSerial, searches_->Start(drives_, *drives_.Get(path.drive), path.host,
                                                     pattern, path.components.back()));
    }
    const uint16_t e = FindNext(at, true);
    if (e != 0) {
      // A first search without a match reports "file not found", whereas 4Fh passes on "no more
      // files" unchanged.
      dos_.Fail(r, e == error::kNoMoreFiles ? error::kFileNotFound : e);
      return;
    }
    Dos::Succeed(r);
  });
  // Takes no path, only the current DTA, so a program can run several searches in turn by
  // switching between DTAs.
  dos_.RegisterFunction(0x4F, [this](pc::Regs& r) {
    const uint32_t at = dos_.Dta().ToLinear();
    const int drive = dos_.Mem().Read8(at + dta::kDrive) - 1;
    if (drives_.Get(drive) == nullptr) {
      dos_.Fail(r, error::kNoMoreFiles);
      return;
    }
    if (CheckMedia(drive, false, critical::kAreaDirectory) == Go::kFail) {
      dos_.Fail(r, error::kFailOnInt24);
      return;
    }
    const uint16_t e = FindNext(at, false);
    if (e != 0) {
      dos_.Fail(r, e);
      return;
    }
    Dos::Succeed(r);
  });
}

// Gives each searched folder a number small enough for the DTA, equal to its index in
// searchDirectories_. The first folder gets 0, the second 1, and searching the first again gives
// 0. The vector and the map must grow together, and entries must not move, because DTAs in guest
// memory still hold the numbers.
uint16_t FileSystem::SearchDirectoryId(const fs::path& dir) {
  const auto known = searchDirectoryIds_.find(dir);
  if (known != searchDirectoryIds_.end()) return known->second;
  // The word in the DTA has room for this many; later folders are searched all the same,
  // only a listing dropped meanwhile cannot be made again for them.
  if (searchDirectories_.size() >= kNoSearchDirectory) return kNoSearchDirectory;
  const auto id = static_cast<uint16_t>(searchDirectories_.size());
  searchDirectories_.push_back(dir);
  searchDirectoryIds_.emplace(dir, id);
  return id;
}

const AttributeStore::Table& FileSystem::SearchAttributes(const Drive& drive, int driveNumber,
                                                          bool fresh) {
  SearchAttributeCache& cache = searchAttributes_[static_cast<size_t>(driveNumber)];
  // The drive's table is loaded again for a new search, on first use, or when the store's change
  // counter has moved. The returned reference points into the cache, so a later reload replaces
  // what it shows.
  if (fresh || !cache.loaded || cache.changes != drive.attributes->Changes()) {
    cache.table = drive.attributes->Load();
    cache.changes = drive.attributes->Changes();
    cache.loaded = true;
  }
  return cache.table;
}

// Resumes the search stored at linear address `at`, fills in the next matching entry and returns
// 0, or returns a DOS error code. `fresh` is true only for 4Eh and forces the attributes to be
// read anew.
uint16_t FileSystem::FindNext(uint32_t at, bool fresh) {
  pc::Memory& mem = dos_.Mem();
  const int driveNumber = mem.Read8(at + dta::kDrive) - 1;
  const uint16_t id = mem.Read16(at + dta::kDirectory);
  Drive* drive = drives_.Get(driveNumber);
  if (drive == nullptr) return error::kNoMoreFiles;
  const uint8_t wanted = mem.Read8(at + dta::kSearchAttribute);
  if (wanted == attr::kVolume) return error::kNoMoreFiles;  // no volume labels on folders
  size_t next = mem.Read16(at + dta::kNextEntry);

  const std::vector<SearchEntry>* entries = searches_->Find(mem.Read32(at + dta::kSerial));
  if (entries == nullptr) {
    // A search from a DTA whose listing was dropped (or one a program made up): list again
    // and go on after the name found last, so that no entry comes twice.
    if (id >= searchDirectories_.size()) return error::kNoMoreFiles;
    // A folder that got kNoSearchDirectory never reaches this point: the vector stops growing at
    // that size, so the check above ends its search.
    std::array<char, 11> pattern;
    mem.ReadBlock(at + dta::kPattern, pattern.data(), pattern.size());
    const uint32_t serial =
        searches_->Start(drives_, *drive, searchDirectories_[id], pattern, NameOfFcbForm(pattern));
    // Stored back so that the next 4Fh finds the new listing and does not build another.
    mem.Write32(at + dta::kSerial, serial);
    entries = searches_->Find(serial);
    const std::string last = mem.ReadAsciiz(at + dta::kName, dta::kNameSize);
    const auto found = std::find_if(entries->begin(), entries->end(),
                                    [&](const SearchEntry& e) { return e.name == last; });
    // With A.TXT, B.TXT and C.TXT listed and B.TXT found last, the search goes on at index 2. If
    // that name is gone, the stored index is kept. While `next` is 0 the name field is left over
    // from earlier use and is not trusted.
    if (next > 0 && found != entries->end()) next = static_cast<size_t>(found - entries->begin()) + 1;
  }

  // Read once per search: the side table is read whole, and a folder has many entries.
  const AttributeStore::Table& stored = SearchAttributes(*drive, driveNumber, fresh);
  for (size_t i = next; i < entries->size(); ++i) {
    const SearchEntry& e = (*entries)[i];
    // Size, time and type are read now and not when the listing was made, so a long search reports
    // the present state of each file.
    struct stat st {};
    if (::stat(e.host.c_str(), &st) != 0) continue;  // gone since the search began
    const bool isDirectory = S_ISDIR(st.st_mode);
    const bool dotEntry = e.name[0] == '.';
    const uint8_t own = dotEntry ? 0 : drive->attributes->Get(stored, e.host);
    const uint8_t attributes =
        isDirectory ? static_cast<uint8_t>(attr::kDirectory | (own & ~attr::kArchive)) : own;
    constexpr uint8_t kSpecial = attr::kHidden | attr::kSystem | attr::kDirectory;
    // Hidden, system and directory entries appear only if the search asked for them. With CL = 10h
    // a directory passes, but a hidden file (02h) leaves a bit over and is skipped. Read-only and
    // archive never exclude an entry.
    if ((attributes & kSpecial & ~wanted) != 0) continue;
    const DosStamp stamp = StampOfHostTime(st.st_mtim.tv_sec);
    mem.Write8(at + dta::kAttribute, attributes);
    mem.Write16(at + dta::kTime, stamp.time);
    mem.Write16(at + dta::kDate, stamp.date);
    mem.Write32(at + dta::kSize, isDirectory ? 0 : static_cast<uint32_t>(st.st_size));
    // A full 8.3 name has 12 characters, which leaves one byte for the NUL. All 13 bytes are
    // written, so nothing of a longer previous name remains for the resume step above to read.
    char name[dta::kNameSize] = {};
    std::memcpy(name, e.name.data(), std::min(e.name.size(), dta::kNameSize - 1));
    mem.WriteBlock(at + dta::kName, name, sizeof name);
    // The position counts listing entries and not matches: if entry 0 is filtered out and entry 1
    // is returned, 2 is stored.
    mem.Write16(at + dta::kNextEntry, static_cast<uint16_t>(i + 1));
    return 0;
  }
  // Parks the position at the end, so that further calls on this listing fail at once.
  mem.Write16(at + dta::kNextEntry, static_cast<uint16_t>(entries->size()));
  return error::kNoMoreFiles;
}

}  // namespace dos
