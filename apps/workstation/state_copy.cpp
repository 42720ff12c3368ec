#include "apps/workstation/state_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace workstation {

namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = ".sperre";
constexpr char kTemporaryPrefix[] = ".neu-";

// What a file of the source was when it was last copied or compared.
struct Entry {
  uintmax_t size = 0;
  int64_t mtime = 0;  // nanoseconds
  uint64_t hash = 0;
};

// Beside each copy: the source it came from and its files as they were copied.
struct Manifest {
  std::string source;
  std::map<std::string, Entry> files;  // generic relative paths
};

std::string Reason(const std::error_code& ec) {
  switch (ec.value()) {
    case ELOOP: return "ein Verweis im Kreis";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case ENOENT: return "gibt es nicht";
    case ENOTDIR: return "kein Ordner";
    case ENOSPC: return "der Datenträger ist voll";
    case EROFS: return "schreibgeschützt";
    case ENAMETOOLONG: return "der Name ist zu lang";
    default: return "Fehler " + std::to_string(ec.value());
  }
}

fs::path ManifestPath(const fs::path& state, char letter) {
  return state / (std::string(".") + letter + ".quelle");
}

std::optional<Manifest> ReadManifest(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line.rfind("source=", 0) != 0) return std::nullopt;
  Manifest m;
  m.source = line.substr(7);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string rel;
    if (!(fields >> e.size >> e.mtime >> std::hex >> e.hash)) return std::nullopt;
    fields.get();
    std::getline(fields, rel);
    if (rel.empty()) return std::nullopt;
    m.files[rel] = e;
  }
  return m;
}

// Written beside and renamed over, so that a killed start leaves the old one or the new one.
bool WriteManifest(const fs::path& path, const Manifest& m) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "source=" << m.source << "\n";
    for (const auto& [rel, e] : m.files) {
      out << e.size << ' ' << e.mtime << ' ' << std::hex << e.hash << std::dec << ' ' << rel << "\n";
    }
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

// FNV-1a over the content: enough to tell a file the user changed from the one we copied.
std::optional<uint64_t> HashOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  uint64_t h = 14695981039346656037ull;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h = (h ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    }
  }
  return h;
}

int64_t MtimeOf(const fs::path& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  return ec ? 0 : static_cast<int64_t>(t.time_since_epoch().count());
}

std::string DosName(char letter, const std::string& rel) {
  std::string out = std::string(1, letter) + ":\\";
  for (char c : rel) {
    out += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// A file copied with its time stamp, through a temporary name in the same folder.
bool CopyFile(const fs::path& from, const fs::path& to) {
  const fs::path temporary = to.parent_path() / (std::string(kTemporaryPrefix) + to.filename().string());
  std::error_code ec;
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::last_write_time(temporary, fs::last_write_time(from, ec), ec);
  if (!ec) fs::rename(temporary, to, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

class Copier {
 public:
  Copier(char letter, StateCopies& out) : letter_(letter), out_(out) {}

  // The whole tree; links are left out (they could lead anywhere, or round in a circle).
  bool CopyTree(const fs::path& from, const fs::path& to, const std::string& rel,
                Manifest& manifest) {
    std::error_code ec;
    fs::create_directory(to, ec);
    if (ec) return Failed(to, ec);
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path name = it->path().filename();
      const std::string sub = rel.empty() ? name.string() : rel + "/" + name.string();
      const fs::file_status status = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_symlink(status)) {
        ++linksLeftOut_;
      } else if (fs::is_directory(status)) {
        if (!CopyTree(it->path(), to / name, sub, manifest)) return false;
      } else if (fs::is_regular_file(status) && sub.find('\n') == std::string::npos) {
        const auto hash = HashOf(it->path());
        if (!hash || !CopyFile(it->path(), to / name)) {
          return Failed(it->path(), std::make_error_code(std::errc::io_error));
        }
        manifest.files[sub] = Entry{fs::file_size(it->path(), ec), MtimeOf(it->path()), *hash};
      }
    }
    return ec ? Failed(from, ec) : true;
  }

  // Brings an existing copy up to date with its source: a file the user left as copied takes
  // the source's new content; one the user changed stays and is named.
  void Refresh(const fs::path& source, const fs::path& copy, Manifest& manifest) {
    std::map<std::string, Entry> seen;
    Walk(source, "", [&](const fs::path& file, const std::string& rel) {
      seen[rel] = RefreshFile(file, copy / rel, rel, manifest);
    });
    for (const auto& [rel, e] : manifest.files) {
      if (seen.count(rel) != 0) continue;
      // Gone from the source: gone from the copy too, unless the user changed it there.
      if (const auto h = HashOf(copy / rel); h && *h == e.hash) {
        std::error_code ec;
        fs::remove(copy / rel, ec);
      }
    }
    manifest.files = std::move(seen);
  }

  void Report() {
    if (!refreshed_.empty()) {
      out_.notices.push_back("Laufwerk " + std::string(1, letter_) + ": neu aus der Vorlage: " +
                             Names(refreshed_));
    }
    if (!kept_.empty()) {
      out_.notices.push_back("Laufwerk " + std::string(1, letter_) +
                             ": von Ihnen geändert und behalten (die Vorlage hat eine neue "
                             "Fassung): " + Names(kept_));
    }
    if (linksLeftOut_ > 0) {
      out_.notices.push_back("Laufwerk " + std::string(1, letter_) + ": " +
                             std::to_string(linksLeftOut_) +
                             " Verweis(e) der Vorlage nicht kopiert");
    }
  }

 private:
  template <typename Fn>
  void Walk(const fs::path& folder, const std::string& rel, const Fn& fn) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string sub = rel.empty() ? it->path().filename().string()
                                          : rel + "/" + it->path().filename().string();
      const fs::file_status status = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_symlink(status)) {
        ++linksLeftOut_;
      } else if (fs::is_directory(status)) {
        Walk(it->path(), sub, fn);
      } else if (fs::is_regular_file(status) && sub.find('\n') == std::string::npos) {
        fn(it->path(), sub);
      }
    }
  }

  Entry RefreshFile(const fs::path& file, const fs::path& target, const std::string& rel,
                    const Manifest& manifest) {
    std::error_code ec;
    Entry now{fs::file_size(file, ec), MtimeOf(file), 0};
    const auto old = manifest.files.find(rel);
    if (old != manifest.files.end() && old->second.size == now.size &&
        old->second.mtime == now.mtime) {
      return old->second;  // the source did not change: whatever the copy holds stays
    }
    now.hash = HashOf(file).value_or(0);
    if (old != manifest.files.end() && old->second.hash == now.hash) return now;
    const auto inCopy = HashOf(target);
    if (inCopy && *inCopy == now.hash) return now;
    bool untouched = false;
    if (old != manifest.files.end()) {
      // Deleted in the copy counts as changed: the user's deletion stands.
      untouched = inCopy && *inCopy == old->second.hash;
    } else {
      untouched = !fs::exists(fs::symlink_status(target, ec));
    }
    if (!untouched) {
      kept_.push_back(rel);
      return now;
    }
    fs::create_directories(target.parent_path(), ec);
    if (!ec && CopyFile(file, target)) {
      refreshed_.push_back(rel);
    } else {
      kept_.push_back(rel);
    }
    return now;
  }

  bool Failed(const fs::path& where, const std::error_code& ec) {
    out_.error = "Laufwerk " + std::string(1, letter_) + ": " + where.string() +
                 " kann nicht kopiert werden (" + Reason(ec) + ")";
    return false;
  }

  std::string Names(std::vector<std::string> rels) const {
    std::sort(rels.begin(), rels.end());
    std::string out;
    for (const std::string& r : rels) out += (out.empty() ? "" : ", ") + DosName(letter_, r);
    return out;
  }

  char letter_;
  StateCopies& out_;
  std::vector<std::string> refreshed_, kept_;
  int linksLeftOut_ = 0;
};

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// The old copy under a name of its own beside the new one.
std::optional<fs::path> SetAside(const fs::path& state, char letter) {
  const std::string base = std::string(1, letter) + "-alt-" + Stamp();
  for (int n = 0; n < 100; ++n) {
    const fs::path aside = state / (n == 0 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(state / std::string(1, letter), aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

// The first copy is made under a temporary name and renamed into place when whole, so a
// start that is killed half-way leaves no half copy for the next one to boot from.
bool FreshCopy(const fs::path& state, const fs::path& source, char letter, StateCopies& out) {
  const fs::path temporary = state / (kTemporaryPrefix + std::string(1, letter));
  std::error_code ec;
  fs::remove_all(temporary, ec);
  Manifest manifest;
  manifest.source = source.string();
  Copier copier(letter, out);
  if (!copier.CopyTree(source, temporary, "", manifest)) {
    fs::remove_all(temporary, ec);
    return false;
  }
  // The manifest first: a copy without one is never taken for a finished copy.
  if (!WriteManifest(ManifestPath(state, letter), manifest)) {
    out.error = "Laufwerk " + std::string(1, letter) + ": " + state.string() +
                " kann nicht beschrieben werden";
    return false;
  }
  fs::rename(temporary, state / std::string(1, letter), ec);
  if (ec) {
    out.error = "Laufwerk " + std::string(1, letter) + ": die Kopie kann nicht nach " +
                (state / std::string(1, letter)).string() + " gelegt werden (" + Reason(ec) + ")";
    return false;
  }
  copier.Report();
  return true;
}

void CopyDrive(const fs::path& state, const fs::path& source, char letter, StateCopies& out) {
  const fs::path copy = state / std::string(1, letter);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(copy, ec))) {
    FreshCopy(state, source, letter, out);
    return;
  }
  std::optional<Manifest> manifest = ReadManifest(ManifestPath(state, letter));
  if (!manifest || manifest->source != source.string() || !fs::is_directory(fs::symlink_status(copy, ec))) {
    const auto aside = SetAside(state, letter);
    if (!aside) {
      out.error = "Laufwerk " + std::string(1, letter) + ": die alte Kopie " + copy.string() +
                  " kann nicht beiseitegelegt werden";
      return;
    }
    out.notices.push_back("Laufwerk " + std::string(1, letter) + ": die Kopie " +
                          (manifest ? "von " + manifest->source : std::string("unbekannter Herkunft")) +
                          " liegt jetzt in " + aside->string() + "; neu kopiert aus " +
                          source.string());
    FreshCopy(state, source, letter, out);
    return;
  }
  Copier copier(letter, out);
  copier.Refresh(source, copy, *manifest);
  if (!WriteManifest(ManifestPath(state, letter), *manifest)) {
    out.error = "Laufwerk " + std::string(1, letter) + ": " + state.string() +
                " kann nicht beschrieben werden";
    return;
  }
  copier.Report();
}

bool Inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

StateCopies UseStateCopies(WorkstationConfig& config) {
  StateCopies out;
  if (!config.stateFolder) return out;
  std::error_code ec;
  const fs::path given = *config.stateFolder;
  const fs::file_status status = fs::status(given, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    out.error = "state: " + given.string() + " ist kein Ordner";
    return out;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    out.error = "state: " + given.string() + " ist nicht erreichbar (" + Reason(ec) + ")";
    return out;
  }
  const fs::path state = fs::weakly_canonical(given, ec);
  std::vector<std::pair<dos::DriveConfig*, fs::path>> copied;
  for (dos::DriveConfig& d : config.session.drives) {
    const auto& cli = config.givenOnCommandLine;
    if (std::find(cli.begin(), cli.end(), d.letter) != cli.end()) continue;
    const fs::path source = fs::canonical(d.hostFolder, ec);
    if (ec) {
      out.error = "drives." + std::string(1, d.letter) + ": " + d.hostFolder.string() +
                  " ist nicht erreichbar (" + Reason(ec) + ")";
      return out;
    }
    // Copying a folder into itself would never end and would write into the user's folder.
    if (Inside(state, source) || Inside(source, state / std::string(1, d.letter))) {
      out.error = "state: der Ordner " + state.string() + " liegt im Laufwerksordner " +
                  source.string() + " (oder dieser in seiner Kopie); wählen Sie einen Ordner "
                  "außerhalb";
      return out;
    }
    copied.emplace_back(&d, source);
  }
  fs::create_directories(state, ec);
  if (ec) {
    out.error = "state: " + state.string() + " kann nicht angelegt werden (" + Reason(ec) + ")";
    return out;
  }
  // Sessions that start at once copy one after the other; the later ones find the copy made.
  const int lock = ::open((state / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    out.error = "state: " + (state / kLockName).string() + " kann nicht gesperrt werden";
    return out;
  }
  // Left by a start that was killed while copying; nobody else copies while we hold the lock.
  for (fs::directory_iterator it(state, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kTemporaryPrefix, 0) == 0) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  for (auto& [drive, source] : copied) {
    CopyDrive(state, source, drive->letter, out);
    if (out.error) break;
    drive->hostFolder = state / std::string(1, drive->letter);
  }
  ::close(lock);
  return out;
}

}  // namespace workstation
