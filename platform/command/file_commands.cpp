// CD, MD, RD, TYPE, COPY, DEL, REN and ATTRIB.

#include <cstdio>

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/shell.h"
#include "platform/command/text.h"
#include "platform/dos/dos_types.h"

namespace command::internal {

namespace {
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kFromEnd = 2;
constexpr char kCtrlZ = '\x1A';
constexpr uint16_t kChunk = 0x800;
constexpr uint8_t kFindFiles = 0;  // normal files only: hidden and system ones stay unseen
constexpr uint8_t kFindAll = attr::kHidden | attr::kSystem;

// The first word that is no switch.
std::string PathArgument(std::string_view args) {
  for (const std::string& w : Words(args)) {
    if (w[0] != '/') return w;
  }
  return {};
}

void PathError(Shell& shell, uint16_t error, std::string_view otherwise) {
  if (error == dos::error::kInvalidDrive) {
    shell.Line(msg::kInvalidDrive);
  } else if (error == dos::error::kAccessDenied) {
    shell.Line(msg::kAccessDenied);
  } else {
    shell.Line(otherwise);
  }
}

bool IsDirectory(Shell& shell, std::string_view path) {
  const auto a = shell.Dos().Attributes(path);
  return a && (*a & attr::kDirectory) != 0;
}

// Copies one file; appends to the target instead of replacing it when `append`.
bool CopyFile(Shell& shell, const std::string& from, const std::string& to, bool append) {
  DosApi& dos = shell.Dos();
  const HandleResult in = dos.Open(from, kOpenRead);
  if (in.error != 0) {
    shell.Line(msg::kFileNotFound);
    return false;
  }
  HandleResult out{1, 0};
  if (append) {
    out = dos.Open(to, kOpenWrite);
    if (out.error == 0) dos.Seek(out.handle, kFromEnd, 0);
  } else {
    out = dos.Create(to);
  }
  if (out.error != 0) {
    dos.Close(in.handle);
    shell.Line(msg::kAccessDenied);
    return false;
  }
  bool ok = true;
  while (true) {
    const ReadResult chunk = dos.Read(in.handle, kChunk);
    if (chunk.error != 0 || chunk.data.empty()) break;
    if (dos.Write(out.handle, chunk.data) != 0) {
      shell.Line(msg::kWriteError);
      ok = false;
      break;
    }
  }
  dos.Close(in.handle);
  dos.Close(out.handle);
  // A copy that could not be completed is no copy: DOS takes the destination away.
  if (!ok) dos.Delete(to);
  return ok;
}
}  // namespace

void Cd(Shell& shell, std::string_view args) {
  DosApi& dos = shell.Dos();
  const std::string path = PathArgument(args);
  if (path.empty() || (path.size() == 2 && path[1] == ':')) {
    const int drive = path.empty() ? dos.CurrentDrive() : Upper(path)[0] - 'A';
    const auto dir = dos.CurrentDirectory(drive);
    if (!dir) {
      shell.Line(msg::kInvalidDrive);
      return;
    }
    shell.Line(std::string(1, static_cast<char>('A' + drive)) + ":\\" + *dir);
    return;
  }
  if (const uint16_t e = dos.ChangeDirectory(path); e != 0) PathError(shell, e, msg::kInvalidDirectory);
}

void Md(Shell& shell, std::string_view args) {
  const std::string path = PathArgument(args);
  if (path.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  if (const uint16_t e = shell.Dos().MakeDirectory(path); e != 0) {
    PathError(shell, e == dos::error::kAccessDenied ? 0 : e, msg::kCannotMakeDirectory);
  }
}

void Rd(Shell& shell, std::string_view args) {
  const std::string path = PathArgument(args);
  if (path.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  if (const uint16_t e = shell.Dos().RemoveDirectory(path); e != 0) {
    PathError(shell, e == dos::error::kAccessDenied ? 0 : e, msg::kCannotRemoveDirectory);
  }
}

void Type(Shell& shell, std::string_view args) {
  const std::string path = PathArgument(args);
  if (path.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  DosApi& dos = shell.Dos();
  const HandleResult file = dos.Open(path, kOpenRead);
  if (file.error != 0) {
    PathError(shell, file.error, msg::kFileNotFound);
    return;
  }
  while (true) {
    const ReadResult chunk = dos.Read(file.handle, kChunk);
    if (chunk.error != 0 || chunk.data.empty()) break;
    const size_t end = chunk.data.find(kCtrlZ);
    shell.Out(std::string_view(chunk.data).substr(0, end));
    if (end != std::string::npos) break;
  }
  dos.Close(file.handle);
}

void Copy(Shell& shell, std::string_view args) {
  std::vector<std::string> names;
  for (const std::string& w : Words(args)) {
    if (w[0] != '/') names.push_back(Upper(w));
  }
  if (names.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  const std::string source = names[0];
  std::string target = names.size() > 1 ? names[1] : "";
  std::vector<FoundFile> found;
  std::string sourceDir(DirectoryPart(source));
  std::string pattern = source;
  if (IsDirectory(shell, source)) {
    sourceDir = source + "\\";
    pattern = sourceDir + "*.*";
  }
  shell.Dos().FindAll(pattern, kFindFiles, found);
  if (found.empty()) {
    shell.Line(msg::kFileNotFound);
    shell.Line("        0" + std::string(msg::kFilesCopied));
    return;
  }
  const bool intoDirectory = target.empty() || target.back() == '\\' || target.back() == ':' ||
                             IsDirectory(shell, target);
  std::string targetDir = target;
  if (intoDirectory && !target.empty() && target.back() != '\\' && target.back() != ':') {
    targetDir += '\\';
  }
  const bool concatenate = !intoDirectory && !HasWildcards(target) && found.size() > 1;
  int copied = 0;
  for (const FoundFile& f : found) {
    const std::string from = sourceDir + f.name;
    std::string to;
    if (intoDirectory) {
      to = targetDir + f.name;
    } else if (HasWildcards(NamePart(target))) {
      to = std::string(DirectoryPart(target)) + ApplyTemplate(f.name, NamePart(target));
    } else {
      to = target;
    }
    if (shell.Qualify(from) == shell.Qualify(to)) {
      shell.Line(msg::kCopyOntoItself);
      continue;
    }
    if (found.size() > 1) shell.Line(from);
    if (CopyFile(shell, from, to, concatenate && copied > 0)) ++copied;
  }
  char count[16];
  std::snprintf(count, sizeof count, "%9d", concatenate && copied > 0 ? 1 : copied);
  shell.Line(count + std::string(msg::kFilesCopied));
}

void Del(Shell& shell, std::string_view args) {
  std::string pattern = Upper(PathArgument(args));
  if (pattern.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  if (IsDirectory(shell, pattern)) pattern += "\\*.*";
  if (pattern.back() == '\\' || pattern.back() == ':') pattern += "*.*";
  if (NamePart(pattern) == "*.*" && !shell.AskYesNo(msg::kDeleteAll)) return;
  std::vector<FoundFile> found;
  const uint16_t e = shell.Dos().FindAll(pattern, kFindFiles, found);
  if (found.empty()) {
    PathError(shell, e == dos::error::kPathNotFound ? 0 : e, msg::kFileNotFound);
    return;
  }
  const std::string dir(DirectoryPart(pattern));
  for (const FoundFile& f : found) {
    if (shell.Dos().Delete(dir + f.name) == dos::error::kAccessDenied) shell.Line(msg::kAccessDenied);
  }
}

void Ren(Shell& shell, std::string_view args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() < 2) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  const std::string source = Upper(words[0]);
  const std::string target = Upper(words[1]);
  if (!DirectoryPart(target).empty()) {
    shell.Line(msg::kInvalidParameter);
    return;
  }
  std::vector<FoundFile> found;
  shell.Dos().FindAll(source, kFindFiles, found);
  if (found.empty()) {
    shell.Line(msg::kDuplicateOrNotFound);
    return;
  }
  const std::string dir(DirectoryPart(source));
  for (const FoundFile& f : found) {
    const std::string to = HasWildcards(target) ? ApplyTemplate(f.name, target) : target;
    if (shell.Dos().Rename(dir + f.name, dir + to) != 0) shell.Line(msg::kDuplicateOrNotFound);
  }
}

void Attrib(Shell& shell, std::string_view args) {
  uint8_t set = 0, clear = 0;
  std::string pattern;
  for (const std::string& w : Words(args)) {
    if ((w[0] == '+' || w[0] == '-') && w.size() == 2) {
      uint8_t bit = 0;
      switch (Upper(w.substr(1))[0]) {
        case 'R': bit = attr::kReadOnly; break;
        case 'H': bit = attr::kHidden; break;
        case 'S': bit = attr::kSystem; break;
        case 'A': bit = attr::kArchive; break;
        default:
          shell.Line(msg::kInvalidParameter);
          return;
      }
      (w[0] == '+' ? set : clear) |= bit;
    } else if (pattern.empty()) {
      pattern = Upper(w);
    }
  }
  if (pattern.empty()) pattern = "*.*";
  std::vector<FoundFile> found;
  shell.Dos().FindAll(pattern, kFindAll, found);
  if (found.empty()) {
    shell.Line(std::string(msg::kFileNotFound) + " - " + pattern);
    return;
  }
  const std::string dir(DirectoryPart(pattern));
  for (const FoundFile& f : found) {
    const std::string path = dir + f.name;
    if (set != 0 || clear != 0) {
      const uint8_t now = static_cast<uint8_t>((f.attributes | set) & ~clear);
      if (shell.Dos().SetAttributes(path, now) != 0) shell.Line(msg::kAccessDenied);
      continue;
    }
    std::string flags = "      ";
    if ((f.attributes & attr::kArchive) != 0) flags[0] = 'A';
    if ((f.attributes & attr::kSystem) != 0) flags[3] = 'S';
    if ((f.attributes & attr::kHidden) != 0) flags[4] = 'H';
    if ((f.attributes & attr::kReadOnly) != 0) flags[5] = 'R';
    shell.Line(flags + "     " + shell.Qualify(path));
  }
}

}  // namespace command::internal
