// DIR: the directory listing, long or wide (/W), a screenful at a time with /P.

#include <cstdio>

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/shell.h"
#include "platform/command/text.h"

namespace command::internal {

namespace {
constexpr int kLinesPerPage = 23;
constexpr int kWideColumns = 5;

struct Listing {
  Shell& shell;
  bool paged = false;
  int lines = 0;

  void Line(std::string_view text = {}) {
    shell.Line(text);
    // Lines count only while paging. After 23 of them the pause text waits for a key; the line end
    // after it goes straight to the shell, so the next page starts from 0.
    if (paged && ++lines >= kLinesPerPage) {
      lines = 0;
      shell.Out(msg::kPause);
      shell.Dos().ReadKeyNoEcho();
      shell.Line();
    }
  }
};

// The day is in bits 0 to 4, the month in 5 to 8, the years since 1980 above them: 0x2A6F is day
// 15, month 3, year 21, and (21 + 80) % 100 = 1 gives "15.03.01".
std::string DateText(uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%02u", date & 0x1Fu, (date >> 5) & 0x0Fu,
                ((date >> 9) + 80u) % 100u);
  return text;
}

// Hours are in the top five bits and minutes in the next six; the seconds below them are dropped.
// 0x4BC0 gives " 9:30".
std::string TimeText(uint16_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%2u:%02u", time >> 11, (time >> 5) & 0x3Fu);
  return text;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A point goes in where the number of digits left is a multiple of three: 1234567 becomes
    // "1.234.567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string Padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}
}  // namespace

void Dir(Shell& shell, std::string_view args) {
  DosApi& dos = shell.Dos();
  bool wide = false;
  Listing out{shell};
  std::string path;
  for (const std::string& w : Words(args)) {
    if (w[0] == '/') {
      const std::string option = Upper(w);
      if (option == "/W") wide = true;
      if (option == "/P") out.paged = true;
    } else if (path.empty()) {
      path = Upper(w);
    }
  }
  std::string pattern = path;
  // A bare drive or directory stands for everything in it, and a name without a dot for every
  // extension. The directory test has to come before the dot test: the directory DOS must become
  // "DOS\*.*", not "DOS.*".
  if (pattern.empty() || pattern.back() == '\\' || pattern.back() == ':') {
    pattern += "*.*";
  } else if (const auto a = dos.Attributes(pattern); a && (*a & attr::kDirectory) != 0) {
    pattern += "\\*.*";
  } else if (NamePart(pattern).find('.') == std::string_view::npos) {
    pattern += ".*";
  }
  const std::string qualified = shell.Qualify(pattern);
  const int drive = qualified[0] - 'A';
  // Asked just to see whether the drive exists; the directory it returns is not used.
  if (!dos.CurrentDirectory(drive)) {
    shell.Line(msg::kInvalidDrive);
    return;
  }
  std::string directory(DirectoryPart(qualified));
  // Drops the closing backslash, but keeps that of a root such as "C:\", which is three characters
  // long.
  if (directory.size() > 3) directory.pop_back();

  char label[64];
  std::snprintf(label, sizeof label, std::string(msg::kNoLabel).c_str(), 'A' + drive);
  out.Line(label);
  out.Line(std::string(msg::kDirectoryOf) + directory);
  out.Line();

  std::vector<FoundFile> found;
  // With the directory bit set, 4Eh reports directories beside the ordinary files. The returned
  // error is not needed, as an empty list is the test.
  dos.FindAll(pattern, attr::kDirectory, found);
  if (found.empty()) {
    out.Line(msg::kFileNotFound);
    return;
  }
  uint64_t bytes = 0;
  std::string row;
  int column = 0;
  for (const FoundFile& f : found) {
    const bool isDir = (f.attributes & attr::kDirectory) != 0;
    if (!isDir) bytes += f.size;
    if (wide) {
      std::string name = isDir ? "[" + f.name + "]" : f.name;
      // Five columns of 16 fill 80 characters; an 8.3 name in brackets takes at most 14.
      name.resize(16, ' ');
      row += name;
      if (++column == kWideColumns) {
        out.Line(row);
        row.clear();
        column = 0;
      }
      continue;
    }
    const size_t dot = f.name.find('.');
    std::string base = f.name.substr(0, dot);
    std::string ext = dot == std::string::npos || f.name == "." || f.name == ".." ? "" : f.name.substr(dot + 1);
    // Splitting at the first dot would leave these two names with an empty base.
    if (f.name == "." || f.name == "..") base = f.name;
    base.resize(8, ' ');
    ext.resize(3, ' ');
    const std::string size = isDir ? std::string(msg::kDirMarker) + "    " : Padded(Grouped(f.size), 9);
    out.Line(base + " " + ext + " " + Padded(size, 13) + " " + DateText(f.date) + " " +
             TimeText(f.time));
  }
  if (!row.empty()) out.Line(row);
  // The count includes directories, while the bytes are those of files alone.
  out.Line(Padded(std::to_string(found.size()), 9) + std::string(msg::kFilesCount) +
           Padded(Grouped(bytes), 14) + std::string(msg::kBytes));
  const auto free = dos.FreeBytes(drive);
  out.Line(Padded(Grouped(free.value_or(0)), 34) + std::string(msg::kBytesFree));
}

}  // namespace command::internal
