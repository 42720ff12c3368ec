#pragma once
// The DOS attributes of a drive's files (read-only, hidden, system, archive), kept in a
// side table in the drive's folder so that they outlive the machine. The table's name is
// no valid 8.3 name, so DOS never lists it. Every query looks whether the file is still
// the one read last (another machine on the same folder may have replaced it) and reads
// it again only then, so that asking about one file does not cost the whole table. Changes are made
// under a lock that every machine on the folder takes, and written aside under a name of their own
// before they replace the table, so that two machines changing different files both keep theirs.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dos/drive_folder.h"

namespace dos {

namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
// What 43h 01h may set.
constexpr uint8_t kSettable = kReadOnly | kHidden | kSystem | kArchive;
}  // namespace attr

class AttributeStore {
 public:
  static constexpr const char* kFileName = ".dosattr";
  static constexpr const char* kLockName = ".dosattr.lock";

  explicit AttributeStore(std::shared_ptr<const DriveFolder> folder) : folder_(std::move(folder)) {}

  // The stored attributes of a file (without the directory bit); a file DOS has never
  // touched carries the archive bit, as a file copied onto a disk does.
  uint8_t Get(const std::filesystem::path& host) const;
  // False when the table could not be written; it is then as it was.
  bool Set(const std::filesystem::path& host, uint8_t attributes);
  bool Forget(const std::filesystem::path& host);
  bool Move(const std::filesystem::path& from, const std::filesystem::path& to);

  // The whole table at once, for a caller that asks about many files in a row (a
  // directory search); Get(table, host) answers as Get(host) would have when it was read.
  using Table = std::map<std::string, uint8_t>;
  Table Load() const;
  uint8_t Get(const Table& table, const std::filesystem::path& host) const;
  // Counts the changes made through this store, so such a caller knows when to read again.
  uint64_t Changes() const { return changes_; }

 private:
  std::string Key(const std::filesystem::path& host) const;
  // The table as the side file holds it now.
  const Table& Current() const;
  bool Save(Table table);
  // Runs `change` on the current table under the lock; it returns whether it changed it.
  bool Change(const std::function<bool(Table&)>& change);

  std::shared_ptr<const DriveFolder> folder_;
  uint64_t changes_ = 0;
  // The file `table_` was read from (or written as). Held open, so that no later table can
  // come by its inode number while it is remembered.
  struct Source {
    HostFd file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
  };
  static bool SameFile(const Source& source, const struct stat& st);
  void Remember(HostFd file, const struct stat& st) const;
  mutable Source source_;
  mutable Table table_;
};

}  // namespace dos
