#pragma once
// The host folder behind a drive, as the only way DOS reaches host entries that it opens,
// creates or changes. Every such call works relative to a descriptor of the folder and
// walks the path below it without following a link, so that neither a link planted in the
// folder nor one swapped in while a call runs can take it outside: a link is followed only
// as far as it was found to stay inside, and a path that changed in between fails.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace dos {

// A descriptor that closes itself.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(other.Release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd();
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

class DriveFolder {
 public:
  // `root` is canonical.
  explicit DriveFolder(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }

  // open(2) flags and mode; fails with EXDEV when the file lies outside. The last
  // component is followed when it is a link inside the folder, never otherwise.
  HostFd Open(const std::filesystem::path& host, int flags, mode_t mode = 0) const;
  // fstatat(2) of what Open would open, without opening it.
  bool Stat(const std::filesystem::path& host, struct stat& out) const;
  // These act on the entry itself: a link is made, removed or renamed, not its target.
  bool MakeDirectory(const std::filesystem::path& host) const;
  bool RemoveDirectory(const std::filesystem::path& host) const;
  bool Remove(const std::filesystem::path& host) const;
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

 private:
  // The directory that holds an entry, opened by walking down from the folder, and the
  // entry's name in it (empty for the folder itself).
  struct Parent {
    HostFd dir;
    std::string name;
  };
  Parent OpenParent(const std::filesystem::path& host, bool followLast) const;

  std::filesystem::path root_;
  HostFd rootFd_;
};

}  // namespace dos
