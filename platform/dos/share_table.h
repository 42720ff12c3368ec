#pragma once
// DOS's sharing rules for opens of one file: the table that decides whether a second open
// of a file may join the opens already there, by access (read, write, both) and sharing
// mode (compatibility, deny all, deny write, deny read, deny none). Within one machine the
// open-file table knows every open and its process; between sessions the opens are
// published as OFD locks, so that other sessions' file systems see them.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/dos/drive_folder.h"

namespace dos {

enum class ShareVerdict {
  kAllowed,
  kDenied,     // error 5, as DOS refuses a deny-mode open against a compatibility one
  kViolation,  // error 32, where DOS raises a sharing violation
};

// A compatibility-mode read of a read-only file is a deny-write read for sharing.
uint8_t SharingMode(uint8_t openMode, bool readOnlyFile);

// Whether a second open may join the first (both as SharingMode gives them).
ShareVerdict Share(uint8_t first, uint8_t second, bool sameProcess);

// The host file's identity, whatever name it was opened by.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};
bool IdentifyFile(int fd, FileId& id);

// This machine's opens of each host file, published to other sessions as read locks on
// bytes far beyond any DOS offset. All of one file's locks sit on one descriptor, so the
// machine's own opens never conflict with each other there; a whole-file probe (delete,
// rename) conflicts with any of them.
class ShareLocks {
 public:
  ShareLocks() = default;
  ShareLocks(const ShareLocks&) = delete;
  ShareLocks& operator=(const ShareLocks&) = delete;
  ~ShareLocks();

  // Checks the open against other sessions' and, when allowed, publishes it.
  ShareVerdict Join(const FileId& id, const DriveFolder& folder, const std::filesystem::path& host,
                    uint8_t sharingMode);
  void Leave(const FileId& id, uint8_t sharingMode);

 private:
  static constexpr size_t kMarks = 7;
  struct Published {
    int fd = -1;
    std::array<int, kMarks> counts{};
  };
  std::map<FileId, Published> files_;
};

}  // namespace dos
