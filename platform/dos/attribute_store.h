#pragma once
// The DOS attributes of a drive's files (read-only, hidden, system, archive), kept in a
// side table in the drive's folder so that they outlive the machine. The table's name is
// no valid 8.3 name, so DOS never lists it. It is read at every query: another machine
// on the same folder may have changed it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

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

  explicit AttributeStore(std::filesystem::path root) : root_(std::move(root)) {}

  // The stored attributes of a file (without the directory bit); a file DOS has never
  // touched carries the archive bit, as a file copied onto a disk does.
  uint8_t Get(const std::filesystem::path& host) const;
  void Set(const std::filesystem::path& host, uint8_t attributes);
  void Forget(const std::filesystem::path& host);
  void Move(const std::filesystem::path& from, const std::filesystem::path& to);

  // The whole table at once, for a caller that asks about many files in a row (a
  // directory search); Get(table, host) answers as Get(host) would have when it was read.
  using Table = std::map<std::string, uint8_t>;
  Table Load() const;
  uint8_t Get(const Table& table, const std::filesystem::path& host) const;
  // Counts the changes made through this store, so such a caller knows when to read again.
  uint64_t Changes() const { return changes_; }

 private:
  std::string Key(const std::filesystem::path& host) const;
  void Save(const Table& table);

  std::filesystem::path root_;
  uint64_t changes_ = 0;
};

}  // namespace dos
