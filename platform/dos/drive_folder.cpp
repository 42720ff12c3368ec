/*
 * Turns a host path into an open parent directory plus a bare name, then runs one
 * descriptor-relative system call on that pair. OpenParent does the resolving and the walk; Open
 * and Stat have it follow a link in the last place, while the calls that change entries do not.
 * The parent's descriptor closes when the caller's Parent goes out of scope, so each call makes a
 * fresh walk. Failures come back as an invalid HostFd or false.
 */
#include "platform/dos/drive_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace dos {

namespace fs = std::filesystem;

namespace {
constexpr mode_t kDirectoryPermissions = 0777;
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  // Moving onto itself must do nothing: the close below would otherwise end the descriptor being
  // kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

DriveFolder::DriveFolder(fs::path root)
    : root_(std::move(root)), rootFd_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DriveFolder::Parent DriveFolder::OpenParent(const fs::path& host, bool followLast) const {
  Parent out;
  if (!rootFd_.Valid()) {
    errno = ENOENT;
    return out;
  }
  // Links are resolved first and the result is walked without following any: a link
  // swapped in after the resolution makes the walk fail instead of leading elsewhere.
  std::error_code ec;
  const fs::path target = followLast
                              ? fs::weakly_canonical(host, ec)
                              : fs::weakly_canonical(host.parent_path(), ec) / host.filename();
  if (ec) {
    errno = ENOENT;
    return out;
  }
  // For root /srv/c, a target /srv/c/A/B.TXT gives A/B.TXT, the root itself gives "." and /srv/d
  // gives ../d, which the loop refuses.
  const fs::path relative = target.lexically_relative(root_);
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    if (part == ".." || part.empty()) {
      errno = EXDEV;
      return out;
    }
    parts.push_back(part.string());
  }
  if (relative.empty()) {
    errno = EXDEV;
    return out;
  }
  int at = rootFd_.Get();
  HostFd walked;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Opened relative to the directory before it, which is closed only by the move below, after
    // its child is open.
    HostFd next(::openat(at, parts[i].c_str(), kWalkFlags));
    if (!next.Valid()) return out;
    walked = std::move(next);
    at = walked.Get();
  }
  // An entry directly in the folder needs no walk. The root descriptor is duplicated because
  // Parent closes what it holds, and rootFd_ must outlive the call.
  if (!walked.Valid()) walked = HostFd(::fcntl(rootFd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!walked.Valid()) return out;
  out.dir = std::move(walked);
  if (!parts.empty()) out.name = parts.back();
  return out;
}

HostFd DriveFolder::Open(const fs::path& host, int flags, mode_t mode) const {
  const Parent p = OpenParent(host, true);
  if (!p.dir.Valid()) return HostFd();
  // An empty name means the folder itself, which openat reaches as ".".
  const char* name = p.name.empty() ? "." : p.name.c_str();
  return HostFd(::openat(p.dir.Get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool DriveFolder::Stat(const fs::path& host, struct stat& out) const {
  const Parent p = OpenParent(host, true);
  if (!p.dir.Valid()) return false;
  const char* name = p.name.empty() ? "." : p.name.c_str();
  return ::fstatat(p.dir.Get(), name, &out, AT_SYMLINK_NOFOLLOW) == 0;
}

bool DriveFolder::MakeDirectory(const fs::path& host) const {
  const Parent p = OpenParent(host, false);
  // The empty name is refused here, so the drive's own folder cannot be the entry acted on.
  return p.dir.Valid() && !p.name.empty() &&
         ::mkdirat(p.dir.Get(), p.name.c_str(), kDirectoryPermissions) == 0;
}

bool DriveFolder::RemoveDirectory(const fs::path& host) const {
  const Parent p = OpenParent(host, false);
  return p.dir.Valid() && !p.name.empty() &&
         ::unlinkat(p.dir.Get(), p.name.c_str(), AT_REMOVEDIR) == 0;
}

bool DriveFolder::Remove(const fs::path& host) const {
  const Parent p = OpenParent(host, false);
  return p.dir.Valid() && !p.name.empty() && ::unlinkat(p.dir.Get(), p.name.c_str(), 0) == 0;
}

bool DriveFolder::Rename(const fs::path& from, const fs::path& to) const {
  const Parent a = OpenParent(from, false);
  const Parent b = OpenParent(to, false);
  return a.dir.Valid() && b.dir.Valid() && !a.name.empty() && !b.name.empty() &&
         ::renameat(a.dir.Get(), a.name.c_str(), b.dir.Get(), b.name.c_str()) == 0;
}

}  // namespace dos
