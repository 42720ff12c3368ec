// The functions that work on paths: drives and current directories (0Eh, 19h, 36h, 3Bh,
// 47h), directories (39h, 3Ah), files by name (41h, 43h, 56h) and searches (4Eh, 4Fh).

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/file_system.h"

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
constexpr uint16_t kAttribute = 0x15;
constexpr uint16_t kTime = 0x16;
constexpr uint16_t kDate = 0x18;
constexpr uint16_t kSize = 0x1A;
constexpr uint16_t kName = 0x1E;
constexpr size_t kNameSize = 13;
}  // namespace dta

uint8_t DriveArgument(uint8_t dl, int current) {
  return static_cast<uint8_t>(dl == 0 ? current : dl - 1);
}

bool DirectoryEmpty(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != AttributeStore::kFileName) return false;
  }
  return true;
}

}  // namespace

uint8_t FileSystem::AttributesOf(const Drive& drive, const ResolvedPath& path) {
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
  dos_.RegisterFunction(0x36, [this](pc::Regs& r) {
    const int drive = DriveArgument(r.DL(), drives_.Current());
    const Drive* d = drives_.Get(drive);
    if (d == nullptr) {
      r.ax = kInvalidDriveReply;
      return;
    }
    const DriveFaults& faults = FaultsOf(drive);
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
    struct statvfs st {};
    uint64_t total = 0, free = 0;
    if (::statvfs(d->root.c_str(), &st) == 0) {
      total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
      free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    }
    if (faults.freeBytes) free = std::min(free, *faults.freeBytes);
    uint16_t sectors = 1;
    while (sectors < kMaxSectorsPerCluster &&
           total / (uint64_t{kBytesPerSector} * sectors) > kMaxClusters) {
      sectors = static_cast<uint16_t>(sectors * 2);
    }
    const uint64_t cluster = uint64_t{kBytesPerSector} * sectors;
    const uint64_t clusters = std::min(total / cluster, kMaxClusters);
    r.ax = sectors;
    r.bx = static_cast<uint16_t>(std::min(free / cluster, clusters));
    r.cx = kBytesPerSector;
    r.dx = static_cast<uint16_t>(clusters);
  });
  dos_.RegisterFunction(0x3B, [this](pc::Regs& r) {
    ResolvedPath path;
    const Go go = ResolveFor(r, PathArgument(r), LastComponent::kPlain, false,
                             critical::kAreaDirectory, path);
    if (go == Go::kIgnore) Dos::Succeed(r);
    if (go != Go::kProceed) return;
    if (!path.exists || !path.isDirectory) {
      dos_.Fail(r, error::kPathNotFound);
      return;
    }
    drives_.Get(path.drive)->current = path.components;
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x47, [this](pc::Regs& r) {
    const int drive = DriveArgument(r.DL(), drives_.Current());
    if (drives_.Get(drive) == nullptr) {
      dos_.Fail(r, error::kInvalidDrive);
      return;
    }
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
    const Go go = ResolveFor(r, text, last, true, critical::kAreaDirectory, path);
    if (go == Go::kIgnore) Dos::Succeed(r);
    return go == Go::kProceed;
  };
  dos_.RegisterFunction(0x39, [this, resolveForWrite](pc::Regs& r) {
    ResolvedPath path;
    if (!resolveForWrite(r, PathArgument(r), LastComponent::kCreate, path)) return;
    const Drive& drive = *drives_.Get(path.drive);
    if (path.exists || path.device.kind != DeviceKind::kNone) {
      dos_.Fail(r, error::kAccessDenied);
    } else if (const uint16_t e = NoDosAccess(drive, &DriveRights::create)) {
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
    if (!path.exists || !path.isDirectory) {
      dos_.Fail(r, error::kPathNotFound);
    } else if (path.IsRoot()) {
      dos_.Fail(r, error::kAccessDenied);
    } else if (path.components == drive.current) {
      dos_.Fail(r, error::kRemoveCurrentDirectory);
    } else if (const uint16_t e = NoDosAccess(drive, &DriveRights::erase)) {
      dos_.Fail(r, e);
    } else if (!DirectoryEmpty(path.host)) {
      dos_.Fail(r, error::kAccessDenied);
    } else {
      drive.folder->Remove(path.host / AttributeStore::kFileName);
      if (!drive.folder->RemoveDirectory(path.host)) {
        dos_.Fail(r, error::kAccessDenied);
        return;
      }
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
    if ((drive.attributes->Get(path.host) & attr::kReadOnly) != 0) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    // An open file (here or on another machine) cannot be deleted.
    const HostOpen probe = OpenHostFile(*drive.folder, path.host, false, false, true);
    if (probe.fd < 0) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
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
    if (to.exists) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (const uint16_t e = NoDosAccess(drive, &DriveRights::modify)) {
      dos_.Fail(r, e);
      return;
    }
    int probe = -1;
    if (!from.isDirectory) {
      probe = OpenHostFile(*drive.folder, from.host, false, false, true).fd;
      if (probe < 0) {
        dos_.Fail(r, error::kAccessDenied);
        return;
      }
    }
    const bool renamed = drive.folder->Rename(from.host, to.host);
    if (probe >= 0) ::close(probe);
    if (!renamed) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    drive.attributes->Move(from.host, to.host);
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
    const auto known = std::find(searchDirectories_.begin(), searchDirectories_.end(), path.host);
    const size_t id = static_cast<size_t>(known - searchDirectories_.begin());
    if (known == searchDirectories_.end()) searchDirectories_.push_back(path.host);
    pc::Memory& mem = dos_.Mem();
    const uint32_t at = dos_.Dta().ToLinear();
    const std::array<char, 11> pattern = FcbForm(path.components.back());
    mem.Write8(at + dta::kDrive, static_cast<uint8_t>(path.drive + 1));
    mem.WriteBlock(at + dta::kPattern, pattern.data(), pattern.size());
    mem.Write8(at + dta::kSearchAttribute, r.CL());
    mem.Write16(at + dta::kNextEntry, 0);
    mem.Write16(at + dta::kDirectory, static_cast<uint16_t>(id));
    const uint16_t e = FindNext(at);
    if (e != 0) {
      dos_.Fail(r, e == error::kNoMoreFiles ? error::kFileNotFound : e);
      return;
    }
    Dos::Succeed(r);
  });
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
    const uint16_t e = FindNext(at);
    if (e != 0) {
      dos_.Fail(r, e);
      return;
    }
    Dos::Succeed(r);
  });
}

uint16_t FileSystem::FindNext(uint32_t at) {
  pc::Memory& mem = dos_.Mem();
  const int driveNumber = mem.Read8(at + dta::kDrive) - 1;
  const uint16_t id = mem.Read16(at + dta::kDirectory);
  Drive* drive = drives_.Get(driveNumber);
  if (drive == nullptr || id >= searchDirectories_.size()) return error::kNoMoreFiles;
  const fs::path& dir = searchDirectories_[id];
  std::array<char, 11> pattern;
  mem.ReadBlock(at + dta::kPattern, pattern.data(), pattern.size());
  const uint8_t wanted = mem.Read8(at + dta::kSearchAttribute);
  if (wanted == attr::kVolume) return error::kNoMoreFiles;  // no volume labels on folders

  struct Candidate {
    std::string name;
    fs::path host;
  };
  std::vector<Candidate> entries;
  const bool root = dir == drive->root;
  if (!root) {
    entries.push_back({".", dir});
    entries.push_back({"..", dir.parent_path()});
  }
  std::vector<Candidate> listed;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> name = DosNameOfHost(it->path().filename().string());
    if (name && Drives::Inside(*drive, it->path())) listed.push_back({*name, it->path()});
  }
  std::sort(listed.begin(), listed.end(),
            [](const Candidate& a, const Candidate& b) { return a.host < b.host; });
  entries.insert(entries.end(), listed.begin(), listed.end());

  for (size_t i = mem.Read16(at + dta::kNextEntry); i < entries.size(); ++i) {
    const Candidate& c = entries[i];
    std::array<char, 11> form;
    if (c.name == "." || c.name == "..") {
      form.fill(' ');
      std::memcpy(form.data(), c.name.data(), c.name.size());
    } else {
      form = FcbForm(c.name);
    }
    if (!MatchesPattern(pattern, form)) continue;
    const bool isDirectory = fs::is_directory(c.host, ec);
    const bool dotEntry = c.name[0] == '.';
    const uint8_t stored = dotEntry ? 0 : drive->attributes->Get(c.host);
    const uint8_t attributes =
        isDirectory ? static_cast<uint8_t>(attr::kDirectory | (stored & ~attr::kArchive)) : stored;
    constexpr uint8_t kSpecial = attr::kHidden | attr::kSystem | attr::kDirectory;
    if ((attributes & kSpecial & ~wanted) != 0) continue;
    const DosStamp stamp = HostStamp(c.host).value_or(DosStamp{});
    const uint64_t size = isDirectory ? 0 : fs::file_size(c.host, ec);
    mem.Write8(at + dta::kAttribute, attributes);
    mem.Write16(at + dta::kTime, stamp.time);
    mem.Write16(at + dta::kDate, stamp.date);
    mem.Write32(at + dta::kSize, static_cast<uint32_t>(ec ? 0 : size));
    char name[dta::kNameSize] = {};
    std::memcpy(name, c.name.data(), std::min(c.name.size(), dta::kNameSize - 1));
    mem.WriteBlock(at + dta::kName, name, sizeof name);
    mem.Write16(at + dta::kNextEntry, static_cast<uint16_t>(i + 1));
    return 0;
  }
  mem.Write16(at + dta::kNextEntry, static_cast<uint16_t>(entries.size()));
  return error::kNoMoreFiles;
}

}  // namespace dos
