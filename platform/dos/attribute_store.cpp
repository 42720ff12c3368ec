/*
 * Keeps the DOS attributes of host files in a text table at the root of the folder, one line per
 * file. Queries go through Current, which parses the table again only when the file on disk is no
 * longer the one remembered in source_. Changes go through Change, which holds a lock while it
 * edits a copy and has Save replace the file. A file without an entry counts as having just the
 * archive attribute.
 */
#include "platform/dos/attribute_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dos {

namespace {
constexpr int kHexBase = 16;
constexpr mode_t kFilePermissions = 0666;
constexpr int kTemporaryAttempts = 100;

std::string ReadAll(int fd) {
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(chunk, static_cast<size_t>(n));
  }
}

// A write may take only part of the bytes; the rest is tried again, and an interrupted call is
// repeated.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The line "20", tab, "DIR/A.TXT" gives that key the value 0x20. The first tab divides the line,
// lines without one are skipped, and a later line for the same key wins.
AttributeStore::Table Parse(const std::string& text) {
  AttributeStore::Table table;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const unsigned long value = std::strtoul(line.substr(0, tab).c_str(), nullptr, kHexBase);
    // Bits DOS cannot set (directory, volume) from an edited or damaged table would make a
    // file look like a directory.
    table[line.substr(tab + 1)] = static_cast<uint8_t>(value & attr::kSettable);
  }
  return table;
}

}  // namespace

// A table replaced by renaming shows up as another inode, one rewritten in place as another size
// or time.
bool AttributeStore::SameFile(const Source& source, const struct stat& st) {
  return source.device == st.st_dev && source.inode == st.st_ino && source.size == st.st_size &&
         source.modified.tv_sec == st.st_mtim.tv_sec &&
         source.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Works on the text of the path alone, so a key can also be made for a file that has already gone.
std::string AttributeStore::Key(const std::filesystem::path& host) const {
  return host.lexically_relative(folder_->Root()).generic_string();
}

AttributeStore::Table AttributeStore::Load() const { return Current(); }

const AttributeStore::Table& AttributeStore::Current() const {
  const std::filesystem::path name = folder_->Root() / kFileName;
  struct stat now {};
  if (!folder_->Stat(name, now)) {
    source_ = Source{};
    table_.clear();
    return table_;
  }
  // The descriptor is kept open so that the inode number cannot be given to another file while it
  // is being compared.
  if (source_.file.Valid() && SameFile(source_, now)) return table_;
  HostFd fd = folder_->Open(name, O_RDONLY);
  struct stat opened {};
  // The file may have been replaced since the Stat above, so what is remembered is taken from the
  // descriptor that is read.
  if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
    source_ = Source{};
    table_.clear();
    return table_;
  }
  // Stated before it is read: a change made while it is read shows at the next query.
  table_ = Parse(ReadAll(fd.Get()));
  Remember(std::move(fd), opened);
  return table_;
}

void AttributeStore::Remember(HostFd file, const struct stat& st) const {
  source_.file = std::move(file);
  source_.device = st.st_dev;
  source_.inode = st.st_ino;
  source_.size = st.st_size;
  source_.modified = st.st_mtim;
}

bool AttributeStore::Save(Table table) {
  std::string text;
  for (const auto& [key, value] : table) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", value);
    text += hex;
    text += '\t';
    text += key;
    text += '\n';
  }
  // Written aside and renamed over, so that a reader never sees half a table.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  HostFd out;
  // The process number keeps processes apart and the counter the threads within one. O_EXCL
  // refuses a name left over from before, and the next number is tried; other errors end the
  // attempt.
  for (int attempt = 0; attempt < kTemporaryAttempts && !out.Valid(); ++attempt) {
    temporary = folder_->Root() / (std::string(kFileName) + "." + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++));
    out = folder_->Open(temporary, O_WRONLY | O_CREAT | O_EXCL, kFilePermissions);
    if (!out.Valid() && errno != EEXIST) return false;
  }
  if (!out.Valid()) return false;
  const bool written = WriteAll(out.Get(), text);
  // The duplicate keeps the file open past the close, whose result has to be checked because some
  // write errors are reported only there.
  HostFd kept(written ? ::fcntl(out.Get(), F_DUPFD_CLOEXEC, 0) : -1);
  const bool closed = ::close(out.Release()) == 0;
  // On failure the old table stays in place, on disk and in memory.
  if (!written || !closed || !folder_->Rename(temporary, folder_->Root() / kFileName)) {
    folder_->Remove(temporary);
    return false;
  }
  // What was written needs no reading back. Stated after the close, when a network file
  // system has given the file its final time.
  struct stat st {};
  if (kept.Valid() && ::fstat(kept.Get(), &st) == 0) {
    table_ = std::move(table);
    Remember(std::move(kept), st);
  } else {
    // Without a valid source the next query reads the file again.
    source_ = Source{};
  }
  return true;
}

// The callback edits the table and returns whether it changed anything. If not, nothing is written
// and the call still succeeds.
bool AttributeStore::Change(const std::function<bool(Table&)>& change) {
  // A file of its own is locked because Save replaces the table file: a lock on that would stay
  // with the old inode and not hold off whoever opens the new one.
  const HostFd lock =
      folder_->Open(folder_->Root() / kLockName, O_RDWR | O_CREAT, kFilePermissions);
  if (!lock.Valid()) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file description, so it also keeps out other threads of
  // this process that opened the file themselves. It waits, and starts again after a signal.
  while (::fcntl(lock.Get(), F_OFD_SETLKW, &whole) != 0) {
    if (errno != EINTR) return false;
  }
  // Read under the lock, so that changes other processes have saved are kept.
  Table table = Current();
  if (!change(table)) return true;
  ++changes_;
  // The lock goes with the descriptor.
  return Save(std::move(table));
}

uint8_t AttributeStore::Get(const std::filesystem::path& host) const {
  return Get(Current(), host);
}

uint8_t AttributeStore::Get(const Table& table, const std::filesystem::path& host) const {
  const auto it = table.find(Key(host));
  return it == table.end() ? attr::kArchive : it->second;
}

bool AttributeStore::Set(const std::filesystem::path& host, uint8_t attributes) {
  const std::string key = Key(host);
  return Change([&](Table& table) {
    const auto it = table.find(key);
    if (it != table.end() && it->second == attributes) return false;
    // The default needs no entry, so setting it on an unlisted file leaves the table alone.
    if (it == table.end() && attributes == attr::kArchive) return false;
    table[key] = attributes;
    return true;
  });
}

bool AttributeStore::Forget(const std::filesystem::path& host) {
  const std::string key = Key(host);
  return Change([&](Table& table) { return table.erase(key) > 0; });
}

// Moving a directory takes along the entries below it: from DIR to NEW, "DIR/A.TXT" becomes
// "NEW/A.TXT". The slash in the prefix keeps "DIRX" out of it.
bool AttributeStore::Move(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string fromKey = Key(from);
  const std::string toKey = Key(to);
  return Change([&](Table& table) {
    const std::string fromPrefix = fromKey + "/";
    // Collected apart, so the loop does not come across keys it has just made.
    Table moved;
    // An old entry at the target has to go first, since merge does not overwrite a key that is
    // already there.
    bool changed = table.erase(toKey) > 0;
    for (auto it = table.begin(); it != table.end();) {
      if (it->first == fromKey || it->first.compare(0, fromPrefix.size(), fromPrefix) == 0) {
        moved[toKey + it->first.substr(fromKey.size())] = it->second;
        it = table.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    table.merge(moved);
    return changed;
  });
}

}  // namespace dos
