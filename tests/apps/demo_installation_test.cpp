// The demo's installation as its menu files use it: every folder an entry changes to is on the
// demo station's drives, and every program an entry starts lies where DOS looks for it and is
// one the workstation knows.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "apps/workstation/programs.h"
#include "apps/workstation/workstation_config.h"
#include "tests/apps/host_command.h"

namespace {

namespace fs = std::filesystem;

using host_command::Read;

// The lambda takes unsigned char because toupper is undefined for the negative values that a plain
// char can have above 127.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A DOS path below a drive's host folder ("\APPS\TEXT").
fs::path Below(const fs::path& drive, const std::string& dosPath) {
  fs::path p = drive;
  std::stringstream parts(dosPath);
  for (std::string part; std::getline(parts, part, '\\');) {
    // A leading backslash yields an empty first part, which is skipped. "\APPS\TEXT" thus becomes
    // APPS/TEXT below the drive's folder, and "\" alone is that folder itself.
    if (!part.empty()) p /= part;
  }
  return p;
}

class DemoInstallation : public ::testing::Test {
 protected:
  // Keeps what a path lookup needs from the demo's configuration: the host folder of each drive
  // letter and the PATH folders in their order.
  DemoInstallation() {
    const auto loaded = workstation::LoadConfig(SUITE_SOURCE_DIR "/demo/workstation.toml", {});
    EXPECT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded));
    const auto& config = std::get<workstation::WorkstationConfig>(loaded);
    for (const dos::DriveConfig& d : config.session.drives) drives_[d.letter] = d.hostFolder;
    for (const std::string& v : config.session.environment) {
      if (v.rfind("PATH=", 0) != 0) continue;
      std::stringstream dirs(v.substr(5));
      for (std::string dir; std::getline(dirs, dir, ';');) path_.push_back(dir);
    }
    workstation::RegisterPrograms(registry_);
  }

  // Where DOS finds `word` run in `folder` (a host folder), by the demo's PATH after it; empty
  // when nowhere.
  fs::path Find(const std::string& word, const fs::path& folder) const {
    std::vector<fs::path> places{folder};
    // A PATH entry is a letter, a colon and a path: of "F:\PUBLIC", dir[0] picks the drive and
    // substr(2) leaves "\PUBLIC". A drive that is not configured makes at() throw.
    for (const std::string& dir : path_) places.push_back(Below(drives_.at(dir[0]), dir.substr(2)));
    for (const fs::path& place : places) {
      // The extensions are tried within one folder before the next folder is looked at, so a .BAT
      // in the current folder wins over a .EXE further along PATH.
      for (const char* ext : {".COM", ".EXE", ".BAT"}) {
        if (fs::is_regular_file(place / (word + ext))) return place / (word + ext);
      }
    }
    return {};
  }

  std::map<char, fs::path> drives_;
  std::vector<std::string> path_;
  dos::ProgramRegistry registry_;
};

TEST_F(DemoInstallation, EveryEntryFindsItsFoldersAndItsPrograms) {
  ASSERT_EQ(path_.size(), 3u) << "C:\\, F:\\PUBLIC and F:\\MENU";
  // These words are passed over without looking for a file.
  const std::set<std::string> internal{"DIR", "PAUSE", "MEM", "VER", "SET", "IF", "ECHO"};
  std::set<std::string> started;
  for (const char* file : {"ZELLMAR.MEN", "1B2C3D4E.MEN"}) {
    std::stringstream lines(Read(fs::path(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU") / file));
    bool inBlock = false;
    char drive = 'F';
    // DOS keeps a current folder for each drive, so a CD changes only that of the selected one. A
    // drive without an entry gives an empty path, its root.
    std::map<char, std::string> current;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // For a line of blanks alone the search gives npos, the whole line is erased, and the test
      // for an empty line below skips it.
      line.erase(0, line.find_first_not_of(' '));
      const std::string upper = Upper(line);
      if (line.empty() || line[0] == ';' || line[0] == '?' || line[0] == '$') continue;
      if (line[0] == '#' || line[0] == '&' || upper == "MENUEND") {
        // Each launch's batch file runs where ZM.BAT left it: F:\MENU.
        inBlock = line[0] == '#';
        drive = 'F';
        current = {{'F', "\\MENU"}};
        continue;
      }
      if (!inBlock) continue;
      if (upper.size() == 2 && upper[1] == ':') {
        drive = upper[0];
        ASSERT_TRUE(drives_.count(drive)) << file << ": " << line;
        continue;
      }
      if (upper.rfind("CD ", 0) == 0) {
        // The rest of the line is taken as a path from the drive's root, not from the folder that
        // was current before.
        current[drive] = upper.substr(3);
        EXPECT_TRUE(fs::is_directory(Below(drives_.at(drive), current[drive]))) << file << ": " << line;
        continue;
      }
      // The command word ends at a blank or a slash, so "DIR/W" counts as DIR.
      const std::string word = upper.substr(0, upper.find_first_of(" /"));
      if (internal.count(word) != 0) continue;
      const fs::path found = Find(word, Below(drives_.at(drive), current[drive]));
      ASSERT_FALSE(found.empty()) << file << ": " << line;
      const std::string name = found.filename().string();
      EXPECT_NE(registry_.Find(name), nullptr) << name << " is registered";
      // The file on the demo drive must hold byte for byte what the registry gives for its name.
      EXPECT_EQ(Read(found), dos::ProgramRegistry::FileContents(name)) << found;
      started.insert(name);
    }
  }
  // The sets must be equal, so a program that the menus stop starting fails the test just as a new
  // one does.
  EXPECT_EQ(started, (std::set<std::string>{"CALC.EXE", "DM.EXE", "FIBU.EXE", "LOGIN.EXE", "PROSVA.EXE",
                                            "SCAN.EXE", "STAVIN.EXE", "TEXT.EXE"}));
}

}  // namespace
