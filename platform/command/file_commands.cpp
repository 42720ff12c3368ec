// CD, MD, RD, TYPE, COPY, DEL, REN and ATTRIB.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/shell.h"
#include "platform/command/text.h"
#include "platform/dos/dos_types.h"

namespace command::internal {

namespace {
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kFromStart = 0;
constexpr char kCtrlZ = '\x1A';
constexpr uint16_t kChunk = 0x800;
constexpr uint8_t kFindFiles = 0;  // normal files only: hidden and system ones stay unseen
// ATTRIB has to find hidden and system files, or it could never take those bits off again.
constexpr uint8_t kFindAll = attr::kHidden | attr::kSystem;

// The first word that is no switch.
std::string PathArgument(std::string_view args) {
  for (const std::string& w : Words(args)) {
    if (w[0] != '/') return w;
  }
  return {};
}

// A bad drive and a denied access have messages of their own; any other code gets the caller's
// `otherwise`. A caller that wants `otherwise` for one of those two as well passes 0 in its place,
// as Md and Rd do.
void PathError(Shell& shell, uint16_t error, std::string_view otherwise) {
  if (error == dos::error::kInvalidDrive) {
    shell.Line(msg::kInvalidDrive);
  } else if (error == dos::error::kAccessDenied) {
    shell.Line(msg::kAccessDenied);
  } else {
    shell.Line(otherwise);
  }
}

// False also when the attributes cannot be read, so a name that does not exist counts as no
// directory.
bool IsDirectory(Shell& shell, std::string_view path) {
  const auto a = shell.Dos().Attributes(path);
  return a && (*a & attr::kDirectory) != 0;
}

// The count is right-aligned in nine columns: 3 prints as eight blanks and the digit.
void CopiedLine(Shell& shell, int copied) {
  char count[16];
  std::snprintf(count, sizeof count, "%9d", copied);
  shell.Line(count + std::string(msg::kFilesCopied));
}

// Copies what is left of `in` to `out`: in text mode (/A) up to the first Ctrl+Z. False
// after a write error, which it reports.
bool CopyData(Shell& shell, uint16_t in, uint16_t out, bool text) {
  DosApi& dos = shell.Dos();
  while (true) {
    const ReadResult chunk = dos.Read(in, kChunk);
    if (chunk.error != 0 || chunk.data.empty()) return true;
    // Without a Ctrl+Z `end` is npos, and substr(0, npos) takes the whole chunk. With one, the
    // bytes before it are still written and the loop ends after them.
    const size_t end = text ? chunk.data.find(kCtrlZ) : std::string::npos;
    if (dos.Write(out, std::string_view(chunk.data).substr(0, end)) != 0) {
      shell.Line(msg::kWriteError);
      return false;
    }
    if (end != std::string::npos) return true;
  }
}

// Copies one file; in text mode the copy ends at the source's Ctrl+Z and gets one of its own.
bool CopyFile(Shell& shell, const std::string& from, const std::string& to, bool text) {
  DosApi& dos = shell.Dos();
  const HandleResult in = dos.Open(from, kOpenRead);
  if (in.error != 0) {
    shell.Line(msg::kFileNotFound);
    return false;
  }
  // Made only once the source is open: creating empties an existing file, so a missing source must
  // be noticed before this.
  const HandleResult out = dos.Create(to);
  if (out.error != 0) {
    dos.Close(in.handle);
    shell.Line(msg::kAccessDenied);
    return false;
  }
  bool ok = CopyData(shell, in.handle, out.handle, text);
  if (ok && text && dos.Write(out.handle, std::string_view(&kCtrlZ, 1)) != 0) ok = false;
  // Both handles are closed before the delete below, so the target is not removed while it is
  // still open.
  dos.Close(in.handle);
  dos.Close(out.handle);
  // A copy that could not be completed is no copy: DOS takes the destination away.
  if (!ok) dos.Delete(to);
  return ok;
}

// What COPY's words come to once the switches are out and the + lists are joined. Names after the
// second are kept, but Copy reads only two. `binary` stays empty when neither switch was given,
// because the default depends on the case: binary for a plain copy, text for a joined one.
struct CopyArguments {
  std::vector<std::string> names;  // the source (with its + parts joined) and the target
  std::optional<bool> binary;      // /B or /A, the last one given
};

// "A.TXT + B.TXT C.TXT /B": a + with or without blanks around it joins two sources.
CopyArguments ParseCopyArguments(std::string_view args) {
  CopyArguments out;
  bool join = false;  // the word before ended with +
  // For the line above: A.TXT starts the first name, + is added to it and sets `join`, B.TXT is
  // added too, C.TXT starts the second name, and /B leaves an empty word. The names are
  // A.TXT+B.TXT and C.TXT, with `binary` true.
  for (const std::string& w : Words(args)) {
    std::string word = Upper(w);
    // Switches stand alone or follow a name: /A text, /B binary; others (/V) change nothing.
    for (size_t slash = word.find('/'); slash != std::string::npos; slash = word.find('/')) {
      // The flag runs to the next slash or, as substr clips the length, to the end of the word.
      // C.TXT/A/B yields A, then B, and leaves C.TXT; the later B wins.
      const std::string flag = word.substr(slash + 1, word.find('/', slash + 1) - slash - 1);
      if (flag == "B") out.binary = true;
      if (flag == "A") out.binary = false;
      word.erase(slash, flag.size() + 1);
    }
    // A word made only of switches has no front() or back() to look at. It also leaves `join`
    // alone, so A + /B C still joins C to A.
    if (word.empty()) continue;
    if (!out.names.empty() && (join || word.front() == '+')) {
      out.names.back() += word;
    } else {
      out.names.push_back(word);
    }
    join = word.back() == '+';
  }
  return out;
}

// The files a + list names, each part's matches in name order; parts that match nothing drop out.
std::vector<std::string> SourcesOf(Shell& shell, const std::vector<std::string>& parts) {
  std::vector<std::string> sources;
  for (const std::string& part : parts) {
    std::vector<FoundFile> found;
    shell.Dos().FindAll(part, kFindFiles, found);
    // A match is a bare name, so the directory of its part goes in front; each part may have a
    // different one.
    for (const FoundFile& f : found) sources.push_back(std::string(DirectoryPart(part)) + f.name);
  }
  return sources;
}

// Joins the sources into the target, as COPY A+B C does: text mode unless /B, a Ctrl+Z at
// the end. A target that is the first source is added to; one that is a later source was
// emptied when the target was made, and says so.
void Concatenate(Shell& shell, const std::vector<std::string>& sources, const std::string& target,
                 bool binary) {
  DosApi& dos = shell.Dos();
  if (sources.empty()) {
    shell.Line(msg::kFileNotFound);
    CopiedLine(shell, 0);
    return;
  }
  const bool text = !binary;
  const std::string targetPath = shell.Qualify(target);
  // Qualified paths are compared, so two spellings of the same file count as one.
  const bool ontoFirst = shell.Qualify(sources[0]) == targetPath;
  HandleResult out{1, 0};
  if (ontoFirst) {
    // Opened, not created, since creating would empty the file whose content is to be kept.
    // Writing alone is not enough: the loop below reads it to find its end.
    out = dos.Open(target, kOpenReadWrite);
    if (out.error == 0) {
      // Added after the first file's own end: its Ctrl+Z in text mode.
      uint32_t end = 0;
      bool ended = false;
      // Example in text mode with the Ctrl+Z at offset 3000: the first chunk adds 2048, the second
      // finds it at 952, and `end` is 3000. The seek then puts the first added byte over the old
      // Ctrl+Z. In binary mode nothing is searched for and `end` becomes the file's size.
      while (!ended) {
        const ReadResult chunk = dos.Read(out.handle, kChunk);
        if (chunk.error != 0 || chunk.data.empty()) break;
        const size_t z = text ? chunk.data.find(kCtrlZ) : std::string::npos;
        ended = z != std::string::npos;
        end += static_cast<uint32_t>(ended ? z : chunk.data.size());
      }
      dos.Seek(out.handle, kFromStart, static_cast<int32_t>(end));
    }
  } else {
    out = dos.Create(target);
  }
  if (out.error != 0) {
    shell.Line(msg::kAccessDenied);
    CopiedLine(shell, 0);
    return;
  }
  bool ok = true;
  for (size_t i = 0; i < sources.size() && ok; ++i) {
    shell.Line(sources[i]);
    // Its content already stands in the target before the position set above, so it is listed but
    // not copied.
    if (i == 0 && ontoFirst) continue;
    // Reading the target while writing to it could chase its own growing end, so such a source is
    // passed over after the message.
    if (shell.Qualify(sources[i]) == targetPath) {
      shell.Line(msg::kTargetContentLost);
      continue;
    }
    const HandleResult in = dos.Open(sources[i], kOpenRead);
    // A source that cannot be opened is skipped and the join goes on; only a write error clears
    // `ok`.
    if (in.error != 0) continue;
    ok = CopyData(shell, in.handle, out.handle, text);
    dos.Close(in.handle);
  }
  if (ok && text && dos.Write(out.handle, std::string_view(&kCtrlZ, 1)) != 0) {
    shell.Line(msg::kWriteError);
    ok = false;
  }
  dos.Close(out.handle);
  // However many sources went in, one file was made.
  CopiedLine(shell, ok ? 1 : 0);
}
}  // namespace

// Shows a directory when given nothing or a bare drive such as C:, and changes it otherwise. The
// current drive stays as it is in the first case.
void Cd(Shell& shell, std::string_view args) {
  DosApi& dos = shell.Dos();
  const std::string path = PathArgument(args);
  if (path.empty() || (path.size() == 2 && path[1] == ':')) {
    // Drives count from 0 for A, so C: gives 'C' - 'A' = 2; adding 'A' below turns the number back
    // into the letter.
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
    // DOS answers access denied for a name that already exists too, so that code is passed as 0 to
    // get the message about the directory.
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
    // As in Md: access denied is also what DOS answers for a directory that is not empty, and this
    // message names that cause.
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
    // Ctrl+Z marks the end of a text file, so nothing from it onwards is shown, even if the file
    // is longer.
    const size_t end = chunk.data.find(kCtrlZ);
    shell.Out(std::string_view(chunk.data).substr(0, end));
    if (end != std::string::npos) break;
  }
  dos.Close(file.handle);
}

// Sorts the request into three cases: a + list is joined, several matches bound for one plain file
// name are joined as well, and the rest is copied file by file. Joining is in text mode unless /B
// is given, copying file by file in binary unless /A is.
void Copy(Shell& shell, std::string_view args) {
  const CopyArguments parsed = ParseCopyArguments(args);
  const std::vector<std::string>& names = parsed.names;
  if (names.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  const std::string source = names[0];
  std::string target = names.size() > 1 ? names[1] : "";
  if (source.find('+') != std::string::npos) {
    std::vector<std::string> parts;
    // Splits at each + and skips empty parts. For A+B, `at` 0 finds the + at 1 and takes A; `at` 2
    // finds none, stops at the size 3 and takes B; `at` 4 ends the loop.
    for (size_t at = 0; at <= source.size();) {
      const size_t plus = std::min(source.find('+', at), source.size());
      if (plus > at) parts.push_back(source.substr(at, plus - at));
      at = plus + 1;
    }
    // Without a target the first part takes its place; when it names a single file, Concatenate
    // adds the others to it.
    Concatenate(shell, SourcesOf(shell, parts), target.empty() ? parts[0] : target,
                parsed.binary.value_or(false));
    return;
  }
  std::vector<FoundFile> found;
  std::string sourceDir(DirectoryPart(source));
  std::string pattern = source;
  // A directory as the source stands for the files in it. `sourceDir` has to change along with the
  // pattern, because the names found are bare and go behind it.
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
  if (!intoDirectory && !HasWildcards(target) && found.size() > 1) {
    // Many files into one: they are joined, as with +.
    std::vector<std::string> sources;
    for (const FoundFile& f : found) sources.push_back(sourceDir + f.name);
    Concatenate(shell, sources, target, parsed.binary.value_or(false));
    return;
  }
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
    // Has to come before CopyFile, whose Create would empty the file before anything was read from
    // it.
    if (shell.Qualify(from) == shell.Qualify(to)) {
      shell.Line(msg::kCopyOntoItself);
      continue;
    }
    if (found.size() > 1) shell.Line(from);
    if (CopyFile(shell, from, to, !parsed.binary.value_or(true))) ++copied;
  }
  CopiedLine(shell, copied);
}

void Del(Shell& shell, std::string_view args) {
  std::string pattern = Upper(PathArgument(args));
  if (pattern.empty()) {
    shell.Line(msg::kRequiredParameter);
    return;
  }
  // Both rewrites come before the question, so that DEL BAK on a directory asks just as DEL *.*
  // does: the pattern becomes BAK\*.* and its name part *.*.
  if (IsDirectory(shell, pattern)) pattern += "\\*.*";
  if (pattern.back() == '\\' || pattern.back() == ':') pattern += "*.*";
  if (NamePart(pattern) == "*.*" && !shell.AskYesNo(msg::kDeleteAll)) return;
  // The list is complete before the first delete, so deleting cannot disturb the search.
  std::vector<FoundFile> found;
  const uint16_t e = shell.Dos().FindAll(pattern, kFindFiles, found);
  if (found.empty()) {
    PathError(shell, e == dos::error::kPathNotFound ? 0 : e, msg::kFileNotFound);
    return;
  }
  const std::string dir(DirectoryPart(pattern));
  for (const FoundFile& f : found) {
    // Fehler at a critical error fails the delete too, and must not pass for one that worked.
    if (const uint16_t failed = shell.Dos().Delete(dir + f.name); failed != 0) {
      PathError(shell, failed, msg::kAccessDenied);
    }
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
  // The new name may carry no directory. Both names get the source's directory below, so REN does
  // not move files to another one.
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
    // Without wildcards each match gets the same new name, so from the second one on the rename
    // meets a name already taken.
    const std::string to = HasWildcards(target) ? ApplyTemplate(f.name, target) : target;
    if (shell.Dos().Rename(dir + f.name, dir + to) != 0) shell.Line(msg::kDuplicateOrNotFound);
  }
}

void Attrib(Shell& shell, std::string_view args) {
  uint8_t set = 0, clear = 0;
  std::string pattern;
  for (const std::string& w : Words(args)) {
    // Only a sign with exactly one letter is a change. Of the other words the first is the pattern
    // and later ones are ignored.
    if ((w[0] == '+' || w[0] == '-') && w.size() == 2) {
      uint8_t bit = 0;
      switch (Upper(w.substr(1))[0]) {
        case 'R': bit = attr::kReadOnly; break;
        case 'H': bit = attr::kHidden; break;
        case 'S': bit = attr::kSystem; break;
        case 'A': bit = attr::kArchive; break;
        default:
          shell.Line(msg::kInvalidParameter);
          // Leaves before any file is touched, even if earlier words were valid.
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
      // Clearing comes last, so a bit both set and cleared ends up cleared. With DOS's bits, +H -R
      // on a file with 21h gives (21h | 02h) & ~01h = 22h.
      const uint8_t now = static_cast<uint8_t>((f.attributes | set) & ~clear);
      if (shell.Dos().SetAttributes(path, now) != 0) shell.Line(msg::kAccessDenied);
      continue;
    }
    // Each flag has a fixed column and stays blank when unset, so the paths line up.
    std::string flags = "      ";
    if ((f.attributes & attr::kArchive) != 0) flags[0] = 'A';
    if ((f.attributes & attr::kSystem) != 0) flags[3] = 'S';
    if ((f.attributes & attr::kHidden) != 0) flags[4] = 'H';
    if ((f.attributes & attr::kReadOnly) != 0) flags[5] = 'R';
    shell.Line(flags + "     " + shell.Qualify(path));
  }
}

}  // namespace command::internal
