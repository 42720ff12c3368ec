#include "platform/pc/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "gibt es nicht";
    case EACCES: return "darf nicht gelesen werden";
    case ELOOP: return "ist ein Verweis im Kreis";
    case ENOTDIR: return "liegt nicht in einem Ordner";
    default: return "kann nicht gelesen werden (Fehler " + std::to_string(error) + ")";
  }
}

std::string TooLarge(size_t maxBytes) {
  return "ist größer als " + std::to_string(maxBytes >> 20) + " MB";
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t maxBytes,
                                         std::string& content) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return OpenFailure(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? "ist ein Ordner" : "ist keine gewöhnliche Datei";
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return TooLarge(maxBytes);
  }
  // The size can grow while we read: the limit holds for what is read, not what was stated.
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return "kann nicht gelesen werden (Fehler " + std::to_string(error) + ")";
    }
    if (n == 0) break;
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return TooLarge(maxBytes);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace pc
