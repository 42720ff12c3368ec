#pragma once
// What the stations of the menu tests share: files written as DOS has them, keys typed by
// name, rows looked up on the screen.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/harness/harness.h"

namespace menu_station {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// LF lines as CR LF lines.
inline std::string Dos(const std::string& lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each one a key name ("Enter", "Alt+F4"), or after a leading quote a text to type.
inline void TypeKeys(harness::Harness& h, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (k.size() > 1 && k[0] == '\'') {
      h.TypeText(k.substr(1));
    } else {
      h.Type(k);
    }
  }
}

// The first row showing `text`, 0 when none does.
inline int RowWith(const harness::Harness& h, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (h.RowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// The names of the files in `folder`, sorted.
inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace menu_station
