#pragma once
// The drives DOS knows: a host folder behind each letter, the current directory of each,
// and the resolution of a program's path to a host path. Resolution never leaves a
// drive's folder: `..` at the root stays there and a symlink that leads outside is as if
// it were not there.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/attribute_store.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/drive_folder.h"

namespace dos {

struct DriveRights {
  bool read = true;
  bool write = true;
  bool create = true;
  bool erase = true;
  bool modify = true;
};

struct DriveConfig {
  enum Kind { kFixed, kFloppy, kNetwork };
  char letter = 'C';
  std::filesystem::path hostFolder;
  Kind kind = kFixed;
  bool writeProtected = false;
  // Reading any file on the drive beyond this many bytes raises a read fault (a disk that
  // goes bad part-way); armed at boot, as FileSystem::FailReadsAfter arms it later.
  std::optional<uint32_t> readFailsAfter;
  // The first access to the drive raises this critical error (DI), with AH bit 7 when
  // `firstAccessNotDisk`; armed at boot, as FileSystem::RaiseAtNextAccess arms it later.
  std::optional<uint8_t> firstAccessError;
  bool firstAccessNotDisk = false;
  DriveRights rights;  // network drives only
};

struct Drive {
  DriveConfig config;
  std::filesystem::path root;        // canonical
  std::vector<std::string> current;  // the current directory, DOS names from the root
  std::shared_ptr<const DriveFolder> folder;  // every open and change of a host entry
  std::shared_ptr<AttributeStore> attributes;
  bool IsNetwork() const { return config.kind == DriveConfig::kNetwork; }
};

// A program's path after resolution.
struct ResolvedPath {
  uint16_t error = 0;
  int drive = -1;                       // 0 = A:
  std::vector<std::string> components;  // DOS names from the root, the last one included
  std::filesystem::path host;           // the last one as it is or would be created
  bool exists = false;
  bool isDirectory = false;
  DeviceName device;  // set when the last component names a device

  bool IsRoot() const { return components.empty(); }
  // "C:\DIR\FILE.EXT".
  std::string DosPath() const;
  // The parent directory's host path.
  std::filesystem::path HostParent() const { return IsRoot() ? host : host.parent_path(); }
};

enum class LastComponent { kPlain, kWildcards, kCreate };

class Drives {
 public:
  static constexpr int kLetters = 26;

  // B: stands for A:'s folder when there is only one floppy.
  Drives(std::vector<DriveConfig> configs, char currentDrive, bool singleFloppy);

  Drive* Get(int drive);  // nullptr: no such drive
  int Current() const { return current_; }
  bool SetCurrent(int drive);
  int LastDrive() const;
  bool SingleFloppy() const { return singleFloppy_; }
  // The character devices drivers registered with DOS: their names open the device.
  void SetDriverDevices(const std::vector<std::string>* names) { driverDevices_ = names; }

  // Resolves a CP437 path. `last` tells how the final component is checked: a plain name,
  // a search pattern, or a name to create (errors 3 rather than 2 for a bad name).
  ResolvedPath Resolve(std::string_view path, LastComponent last = LastComponent::kPlain);
  // The drive a path names (for the checks before resolution), or -1.
  int DriveOf(std::string_view path) const;

  // The host entry for one DOS name in a host directory, or nothing (invisible entries,
  // symlinks out of the drive). Of host names that differ only in case the first in byte
  // order is the one; the others are as if they were not there.
  std::optional<std::filesystem::path> FindEntry(const Drive& drive,
                                                 const std::filesystem::path& dir,
                                                 std::string_view dosName) const;
  // Whether a host path stays inside the drive (symlinks followed).
  static bool Inside(const Drive& drive, const std::filesystem::path& host);

  std::string CurrentDirectory(int drive) const;  // "DIR\SUB", no leading backslash

 private:
  std::array<std::optional<Drive>, kLetters> drives_;
  int current_ = 2;
  bool singleFloppy_ = false;
  const std::vector<std::string>* driverDevices_ = nullptr;
};

}  // namespace dos
