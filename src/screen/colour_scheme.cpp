/*
 * Finds at most one scheme file beside the program and overwrites slots of the colour table from
 * its lines. LoadColourScheme gets a path from ChooseFile and hands it to ReadColourFile, which
 * splits each line and passes key and name on to SetColourSlot. Slots that no line sets keep their
 * present colour, so a missing or unreadable file changes nothing.
 */
#include "src/screen/colour_scheme.h"

#include "platform/runtime/text_file.h"
#include "src/screen/program_file.h"
#include "src/support/config_file.h"
#include "src/support/string_helpers.h"

namespace screen {

namespace {
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kGetVideoMode = 0x0F;
constexpr uint8_t kModeBw80 = 2;
constexpr uint8_t kModeMono = 7;

std::string Cut(std::string s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}
}  // namespace

ColourScheme::ColourScheme(runtime::Runtime& runtime, Crt& crt) : runtime_(runtime), crt_(crt) {
  // Upper-cased once here rather than in LoadColourScheme, so that a SetColourSlot made
  // before the load matches as well.
  for (size_t i = 0; i < kColourSlots; ++i) keys_[i] = support::UpperCased(kColourKeys[i]);
  for (size_t i = 0; i < ColourNames.size(); ++i) names_[i] = support::UpperCased(ColourNames[i]);
}

uint8_t ColourScheme::BiosVideoMode() {
  pc::Regs regs;
  regs.SetAH(kGetVideoMode);
  runtime_.Cpu().Int(kVideoVector, regs);
  return regs.AL();
}

std::string ColourScheme::ChooseFile() {
  const std::string dir = crt_.ProgramDir();
  // A value here ends the search: it is taken as a name inside the program's directory, and if
  // that file does not exist the result is empty, with no fall back to the .DEF, .COL or .MON
  // files.
  const std::string named =
      Cut(EnvironmentValue(runtime_.Mem(), runtime_.Psp(), "COLORFILENAME"), kPathMax);
  if (!named.empty()) {
    const std::string path = Cut(dir + named, kPathMax);
    return support::FileExists(runtime_, path) ? path : std::string();
  }
  const uint8_t mode = BiosVideoMode();
  // Modes 2 and 7 choose the mono files; every other mode, such as 0, 1 or 3, chooses the colour
  // ones.
  const bool mono = mode == kModeBw80 || mode == kModeMono;
  std::string chosen;
  const std::string common = Cut(dir + (mono ? "MONO.DEF" : "COLOR.DEF"), kPathMax);
  if (support::FileExists(runtime_, common)) chosen = common;
  const std::string own = Cut(dir + crt_.ProgramBaseName() + (mono ? ".MON" : ".COL"), kPathMax);
  // Tested last so that the program's own file replaces the common one; the two are never merged.
  if (support::FileExists(runtime_, own)) chosen = own;
  return chosen;
}

void ColourScheme::LoadColourScheme() {
  const std::string path = ChooseFile();
  if (!path.empty()) ReadColourFile(path);
}

void ColourScheme::ReadColourFile(std::string_view path) {
  support::QuietIo io(runtime_);
  runtime::TextFile file(runtime_);
  file.Assign(path);
  file.Reset();
  if (io.Error() != 0) return;
  std::string key;
  std::string name;
  support::ReadConfigLines(file, io, [&](const std::string& line) {
    if (support::ConfigFile::SplitLine(line, key, name)) {
      support::RemoveBlanks(name);
      SetColourSlot(key, name);
    }
    return true;
  });
  file.Close();
}

void ColourScheme::SetColourSlot(std::string_view key, std::string_view name) {
  const std::string k = support::UpperCased(key);
  const std::string n = support::UpperCased(name);
  // The two indices found are the stored values: "MenuText" with "Yellow" puts 14 into slot 0.
  for (size_t slot = 0; slot < kColourSlots; ++slot) {
    if (keys_[slot] != k) continue;
    for (size_t colour = 0; colour < names_.size(); ++colour) {
      if (names_[colour] != n) continue;
      table_.Set(static_cast<ColourSlot>(slot), static_cast<uint8_t>(colour));
      return;
    }
    // The key is known but the name is no colour, so the slot keeps its value and the line ends in
    // the beep.
    break;
  }
  crt_.Beep();
}

}  // namespace screen
