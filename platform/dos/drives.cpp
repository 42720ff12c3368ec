/*
 * Keeps a table of drives by letter index and turns a program's path into DOS components and a
 * host path side by side. Resolve picks the drive, starts from the root or the drive's current
 * directory, and takes one component at a time through FindEntry, which maps a DOS name to a host
 * entry. The last component is treated apart, since it may be a device, a pattern or a name yet to
 * be created. A missing last name is therefore no error: callers have to look at `exists` as well
 * as `error`.
 */
#include "platform/dos/drives.h"

#include <algorithm>

#include "platform/dos/dos_types.h"

namespace dos {

namespace fs = std::filesystem;

namespace {

constexpr int kMinimumLastDrive = 5;  // DOS's LASTDRIVE default, E:
constexpr int kFloppyA = 0;
constexpr int kFloppyB = 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Empty parts are kept: "DIR\" gives "DIR" and "", and an empty path gives one empty part. Resolve
// reads an empty last part as the directory reached so far.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string ResolvedPath::DosPath() const {
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ":\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

Drives::Drives(std::vector<DriveConfig> configs, char currentDrive, bool singleFloppy)
    : singleFloppy_(singleFloppy) {
  for (DriveConfig& config : configs) {
    const int index = UpperCp437(config.letter) - 'A';
    // A letter outside A to Z is skipped; a letter configured twice keeps its last entry.
    if (index < 0 || index >= kLetters) continue;
    std::error_code ec;
    // The folder is made before its path is made canonical, so that links in it can be resolved;
    // Inside compares against this root.
    fs::create_directories(config.hostFolder, ec);
    Drive drive;
    drive.root = fs::weakly_canonical(config.hostFolder, ec);
    drive.folder = std::make_shared<const DriveFolder>(drive.root);
    drive.attributes = std::make_shared<AttributeStore>(drive.folder);
    drive.config = std::move(config);
    drives_[static_cast<size_t>(index)] = std::move(drive);
  }
  if (singleFloppy_ && drives_[kFloppyA] && !drives_[kFloppyB]) {
    // The copy shares A:'s folder and attribute store through their pointers but has a current
    // directory of its own.
    Drive other = *drives_[kFloppyA];
    other.config.letter = 'B';
    drives_[kFloppyB] = std::move(other);
  }
  // When the wanted drive does not exist, the lowest existing letter becomes current. With no
  // drives at all, current_ keeps its initial value and Get returns null for it.
  if (!SetCurrent(UpperCp437(currentDrive) - 'A')) {
    for (int i = 0; i < kLetters; ++i) {
      if (SetCurrent(i)) break;
    }
  }
}

Drive* Drives::Get(int drive) {
  if (drive < 0 || drive >= kLetters || !drives_[static_cast<size_t>(drive)]) return nullptr;
  return &*drives_[static_cast<size_t>(drive)];
}

bool Drives::SetCurrent(int drive) {
  if (Get(drive) == nullptr) return false;
  current_ = drive;
  return true;
}

int Drives::LastDrive() const {
  int last = kMinimumLastDrive;
  for (int i = 0; i < kLetters; ++i) {
    // Counts letters, not indexes: G: has index 6 and gives 7, while drives up to E: leave the
    // minimum of 5.
    if (drives_[static_cast<size_t>(i)]) last = std::max(last, i + 1);
  }
  return last;
}

int Drives::DriveOf(std::string_view path) const {
  // The result is not checked here: "1:X" gives a negative index, which Get rejects.
  if (path.size() >= 2 && path[1] == ':') return UpperCp437(path[0]) - 'A';
  return current_;
}

bool Drives::Inside(const Drive& drive, const fs::path& host) {
  std::error_code ec;
  // Only the entry itself is examined. Resolve comes down one component at a time, so the
  // directories above it have already passed this test.
  if (!fs::is_symlink(fs::symlink_status(host, ec))) return true;
  const fs::path target = fs::weakly_canonical(host, ec);
  if (ec) return false;
  // Compared by path component rather than by character, so /srv/cd does not count as inside
  // /srv/c.
  const auto [rootEnd, targetAt] =
      std::mismatch(drive.root.begin(), drive.root.end(), target.begin(), target.end());
  return rootEnd == drive.root.end();
}

std::optional<fs::path> Drives::FindEntry(const Drive& drive, const fs::path& dir,
                                          std::string_view dosName) const {
  std::error_code ec;
  const fs::path direct = dir / HostNameOf(dosName);
  // The link's own status is asked, so a dangling link counts as an entry too. If the direct
  // spelling leads outside, the search ends without trying other spellings.
  if (fs::exists(fs::symlink_status(direct, ec))) {
    return Inside(drive, direct) ? std::optional<fs::path>(direct) : std::nullopt;
  }
  // Host names that differ only in case are one DOS name: it means the first of them in
  // byte order (the upper-case spelling comes first), the others stay unseen.
  std::optional<fs::path> chosen;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> name = DosNameOfHost(it->path().filename().string());
    if (name && *name == dosName && (!chosen || it->path().filename() < chosen->filename())) {
      chosen = it->path();
    }
  }
  if (chosen && !Inside(drive, *chosen)) return std::nullopt;
  return chosen;
}

ResolvedPath Drives::Resolve(std::string_view path, LastComponent last) {
  ResolvedPath out;
  out.drive = DriveOf(path);
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  Drive* drive = Get(out.drive);
  if (drive == nullptr) {
    out.error = error::kPathNotFound;
    return out;
  }
  if (!path.empty() && IsSeparator(path.front())) {
    path.remove_prefix(1);
  } else {
    out.components = drive->current;
  }
  std::vector<std::string_view> parts = Split(path);
  fs::path dir = drive->root;
  for (const std::string& c : out.components) dir /= HostNameOf(c);
  const std::string_view final = parts.empty() ? std::string_view{} : parts.back();
  if (!parts.empty()) parts.pop_back();
  // Keeps `components` and `dir` in step: a name adds one element to both and ".." takes one from
  // both. As `dir` holds the link's own path and not its target, ".." after a linked directory
  // returns to where the link stands.
  const auto step = [&](std::string_view part) -> bool {
    if (part.empty() || part == ".") return true;
    if (part == "..") {
      if (!out.components.empty()) {
        out.components.pop_back();
        dir = dir.parent_path();
      }
      return true;
    }
    const ParsedName parsed = ParseComponent(part, false);
    if (parsed.problem != NameProblem::kNone) return false;
    const std::optional<fs::path> entry = FindEntry(*drive, dir, parsed.name);
    std::error_code ec;
    if (!entry || !fs::is_directory(*entry, ec)) return false;
    out.components.push_back(parsed.name);
    dir = *entry;
    return true;
  };
  // Rebuild the host path of the current directory from the names found on the host: its
  // spelling there may differ in case.
  if (!out.components.empty()) {
    std::vector<std::string> current = std::move(out.components);
    out.components.clear();
    dir = drive->root;
    for (const std::string& c : current) {
      // A current directory that has vanished from the host fails every relative path on the
      // drive, even "..".
      if (!step(c)) {
        out.error = error::kPathNotFound;
        return out;
      }
    }
  }
  for (std::string_view part : parts) {
    if (!step(part)) {
      out.error = error::kPathNotFound;
      return out;
    }
  }
  // "DIR\", "." and ".." name a directory already reached, so there is nothing to look up and
  // `step` cannot fail.
  if (final.empty() || final == "." || final == "..") {
    step(final);
    out.host = dir;
    out.exists = true;
    out.isDirectory = true;
    return out;
  }
  // Devices are tested before the host is searched, so a host file called CON stays hidden. The
  // directories in front must still have resolved.
  out.device = driverDevices_ != nullptr ? DeviceOf(final, *driverDevices_) : DeviceOf(final);
  if (out.device.kind != DeviceKind::kNone) {
    out.components.push_back(out.device.name);
    out.host = dir;
    out.exists = true;
    return out;
  }
  const ParsedName parsed = ParseComponent(final, last == LastComponent::kWildcards);
  if (parsed.problem != NameProblem::kNone) {
    out.error = last == LastComponent::kCreate ? error::kPathNotFound : error::kFileNotFound;
    return out;
  }
  out.components.push_back(parsed.name);
  if (last == LastComponent::kWildcards) {
    // For DIR\*.TXT the host path is that of DIR, the directory to search, while the pattern is
    // the last of `components`; `exists` stays false.
    out.host = dir;
    return out;
  }
  const std::optional<fs::path> entry = FindEntry(*drive, dir, parsed.name);
  std::error_code ec;
  // With no entry found, this is the path a create would use, in the upper-case spelling.
  out.host = entry ? *entry : dir / HostNameOf(parsed.name);
  out.exists = entry.has_value();
  out.isDirectory = out.exists && fs::is_directory(out.host, ec);
  return out;
}

std::string Drives::CurrentDirectory(int drive) const {
  std::string out;
  // An unknown drive gives the same empty string as a drive at its root.
  if (drive < 0 || drive >= kLetters || !drives_[static_cast<size_t>(drive)]) return out;
  for (const std::string& c : drives_[static_cast<size_t>(drive)]->current) {
    if (!out.empty()) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace dos
