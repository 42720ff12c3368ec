#include "platform/harness/golden.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/pc/cp437.h"

namespace harness {

namespace {

constexpr size_t kRowsShown = 3;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A dump line splits at its last blank: the attributes hold none.
struct RowParts {
  std::string text;
  std::string attributes;
};
RowParts Split(const std::string& line) {
  const size_t blank = line.rfind(' ');
  if (blank == std::string::npos) return {line, ""};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// Position of the first difference in display columns: each cell is one glyph, so count
// UTF-8 lead bytes.
size_t FirstDifferentColumn(const std::string& a, const std::string& b) {
  size_t leads = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if ((static_cast<unsigned char>(a[i]) & 0xC0) != 0x80) ++leads;
    if (a[i] != b[i]) return leads > 0 ? leads - 1 : 0;
  }
  return leads;
}

void ShowPair(std::ostringstream& out, const char* what, int row, const std::string& golden,
              const std::string& screen, size_t columnScale) {
  const size_t column = FirstDifferentColumn(golden, screen);
  out << "row " << row << " " << what << ", from column " << column / columnScale + 1 << ":\n"
      << "  golden |" << golden << "|\n"
      << "  screen |" << screen << "|\n"
      << "          " << std::string(column, ' ') << "^\n";
}

}  // namespace

std::string DumpScreen(const pc::Screen& screen) {
  std::string out;
  for (int row = 0; row < screen.rows; ++row) {
    std::string chars;
    std::string attributes;
    for (int col = 0; col < screen.columns; ++col) {
      const size_t cell = (static_cast<size_t>(row) * screen.columns + col) * 2;
      chars += static_cast<char>(screen.cells[cell]);
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", screen.cells[cell + 1]);
      attributes += hex;
    }
    out += pc::Cp437ToUtf8(chars, pc::ControlBytes::kAsGlyphs);
    out += ' ';
    out += attributes;
    out += '\n';
  }
  return out;
}

::testing::AssertionResult MatchGolden(const std::string& dump, const std::filesystem::path& file,
                                       bool update) {
  if (update) {
    std::ofstream outFile(file, std::ios::binary | std::ios::trunc);
    outFile << dump;
    if (!outFile) return ::testing::AssertionFailure() << "cannot write golden file " << file;
    return ::testing::AssertionSuccess();
  }
  std::ifstream inFile(file, std::ios::binary);
  if (!inFile) {
    return ::testing::AssertionFailure()
           << "golden file " << file << " is missing; run with UPDATE_GOLDEN=1 to write it";
  }
  std::ostringstream content;
  content << inFile.rdbuf();
  const std::vector<std::string> golden = Lines(content.str());
  const std::vector<std::string> screen = Lines(dump);
  std::ostringstream diff;
  size_t differing = 0;
  for (size_t i = 0; i < std::max(golden.size(), screen.size()); ++i) {
    const std::string g = i < golden.size() ? golden[i] : "";
    const std::string s = i < screen.size() ? screen[i] : "";
    if (g == s) continue;
    if (++differing > kRowsShown) continue;
    const RowParts gp = Split(g);
    const RowParts sp = Split(s);
    const int row = static_cast<int>(i) + 1;
    if (gp.text != sp.text) ShowPair(diff, "text", row, gp.text, sp.text, 1);
    if (gp.attributes != sp.attributes) {
      ShowPair(diff, "attributes", row, gp.attributes, sp.attributes, 2);
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from golden file " << file << " in "
                                       << differing << " row(s); UPDATE_GOLDEN=1 rewrites it\n"
                                       << diff.str();
}

}  // namespace harness
