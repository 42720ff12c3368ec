/*
 * Runs UseStateCopies on small drive folders in a temporary directory and checks what stands on
 * disk afterwards. Config() names the source folders of C: and F:, and the call changes these
 * entries to copies below the state folder, so the same object then tells where a session would
 * work. Tree() turns a folder into a map from names to contents, which lets whole folders be
 * compared at once. Besides plain starts, the tests cover changes on both sides, unusable state
 * paths, and child processes that are killed or start together.
 */
#include "apps/workstation/state_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/apps/host_command.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using host_command::Read;
using host_command::Write;

// Every file below a folder with its content, links and all.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A folder that is missing or cannot be read ends the loop without an exception, and what was
  // found so far is returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The status of the link itself, not of its target: following a link back to a parent folder
    // would never end.
    const fs::file_status status = fs::symlink_status(it->path());
    if (fs::is_symlink(status)) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      // An entry for the folder itself makes empty folders count in a comparison. A folder DOS
      // with one file gives "DOS" and "DOS/MENU.DAT".
      out[name] = "<dir>";
      for (const auto& [rel, content] : Tree(it->path())) out[name + "/" + rel] = content;
    } else {
      out[name] = Read(it->path());
    }
  }
  return out;
}

// Each notice ends with a line break, so a test can also check where a notice stops.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class StateCopyTest : public ::testing::Test {
 protected:
  StateCopyTest() {
    root = fs::temp_directory_path() / ("state_copy_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    Write(root / "c" / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
    Write(root / "c" / "COMMAND.COM", "REGISTERED PROGRAM COMMAND.COM\r\n");
    Write(root / "c" / "DOS" / "MENU.DAT", "eins\r\n");
    Write(root / "sys" / "PUBLIC" / "STAVIN.EXE", "REGISTERED PROGRAM STAVIN.EXE\r\n");
  }
  ~StateCopyTest() override { fs::remove_all(root); }

  // A configuration whose file names C: and F:, with its state folder.
  workstation::WorkstationConfig Config(const fs::path& c = {}, const fs::path& state = {}) {
    workstation::WorkstationConfig config;
    // An empty argument stands for the usual folder, so a test names only what it changes.
    config.stateFolder = state.empty() ? root / "state" : state;
    dos::DriveConfig drive;
    drive.letter = 'C';
    drive.hostFolder = c.empty() ? root / "c" : c;
    config.session.drives.push_back(drive);
    drive.letter = 'F';
    drive.hostFolder = root / "sys";
    config.session.drives.push_back(drive);
    return config;
  }

  // For starts that must succeed. The configuration is changed in place: its drives point to the
  // copies afterwards.
  workstation::StateCopies Start(workstation::WorkstationConfig& config) {
    workstation::StateCopies result = workstation::UseStateCopies(config);
    EXPECT_FALSE(result.error) << *result.error;
    return result;
  }

  fs::path root;
};

TEST_F(StateCopyTest, TheFirstStartCopiesTheDrivesAndLeavesLinksOut) {
  // This link leads back to the folder that holds it, so a copy that followed links would not come
  // to an end. The second link leads out of the drive.
  fs::create_directory_symlink(root / "c", root / "c" / "LOOP");
  Write(root / "outside.txt", "geheim");
  fs::create_symlink(root / "outside.txt", root / "c" / "LINK.TXT");
  auto config = Config();
  const auto result = Start(config);
  EXPECT_EQ(config.session.drives[0].hostFolder, root / "state" / "C");
  EXPECT_EQ(config.session.drives[1].hostFolder, root / "state" / "F");
  auto expected = Tree(root / "c");
  expected.erase("LOOP");
  expected.erase("LINK.TXT");
  EXPECT_EQ(Tree(root / "state" / "C"), expected);
  EXPECT_EQ(Tree(root / "state" / "F"), Tree(root / "sys"));
  // The 2 counts both links, the one to a folder and the one to a file.
  EXPECT_NE(Joined(result.notices).find("Laufwerk C: 2 Verweis(e) der Vorlage nicht kopiert"),
            std::string::npos)
      << Joined(result.notices);
}

TEST_F(StateCopyTest, ACopyFollowsItsSourceAndKeepsWhatTheUserChanged) {
  auto first = Config();
  Start(first);
  const fs::path copy = root / "state" / "C";
  Write(copy / "AUTOEXEC.BAT", "@ECHO OFF\r\nREM meine Zeile\r\n");  // the user's work
  Write(copy / "EIGEN.TXT", "von mir");
  // Deleting counts as a change by the user, just as editing does.
  fs::remove(copy / "DOS" / "MENU.DAT");
  // A later version of the tracked folder: every kind of change.
  std::this_thread::sleep_for(10ms);  // a new time stamp on coarse file systems
  Write(root / "c" / "AUTOEXEC.BAT", "@ECHO OFF\r\nECHO neu\r\n");
  Write(root / "c" / "COMMAND.COM", "REGISTERED PROGRAM COMMAND.COM\r\nneu\r\n");
  Write(root / "c" / "DOS" / "MENU.DAT", "zwei\r\n");
  Write(root / "c" / "NEU" / "ZM.BAT", "@ECHO neu\r\n");

  auto second = Config();
  // The next start has to tell three states apart: the file as it was copied, as it is in the copy
  // now, and as it is in the source.
  const auto result = Start(second);
  EXPECT_EQ(Read(copy / "AUTOEXEC.BAT"), "@ECHO OFF\r\nREM meine Zeile\r\n") << "the user's file stays";
  EXPECT_EQ(Read(copy / "COMMAND.COM"), Read(root / "c" / "COMMAND.COM")) << "an untouched file follows";
  EXPECT_EQ(Read(copy / "NEU" / "ZM.BAT"), "@ECHO neu\r\n") << "a new file arrives";
  EXPECT_EQ(Read(copy / "EIGEN.TXT"), "von mir");
  EXPECT_FALSE(fs::exists(copy / "DOS" / "MENU.DAT")) << "what the user deleted stays deleted";
  const std::string notices = Joined(result.notices);
  EXPECT_NE(notices.find("von Ihnen geändert und behalten"), std::string::npos) << notices;
  EXPECT_NE(notices.find("C:\\AUTOEXEC.BAT"), std::string::npos) << notices;
  EXPECT_NE(notices.find("C:\\DOS\\MENU.DAT"), std::string::npos) << notices;
  // The line break after the last name shows that the list ends there, so neither AUTOEXEC.BAT nor
  // MENU.DAT is reported as renewed.
  EXPECT_NE(notices.find("neu aus der Vorlage: C:\\COMMAND.COM, C:\\NEU\\ZM.BAT\n"), std::string::npos)
      << notices;

  auto third = Config();
  // The files that were kept still differ from the source, but they are named only once for each
  // change there.
  EXPECT_TRUE(Start(third).notices.empty()) << "nothing new: nothing to say";
}

TEST_F(StateCopyTest, ACopyOfAnotherFolderIsSetAsideAndTheNewFolderCopied) {
  auto first = Config();
  Start(first);
  // Exists only in the old copy, so it later proves that the folder set aside is really that one.
  Write(root / "state" / "C" / "ARBEIT.TXT", "wichtig");
  Write(root / "other" / "COMMAND.COM", "REGISTERED PROGRAM COMMAND.COM\r\n");
  auto second = Config(root / "other");
  const auto result = Start(second);
  EXPECT_EQ(Tree(root / "state" / "C"), Tree(root / "other"));
  fs::path aside;
  for (const auto& e : fs::directory_iterator(root / "state")) {
    // The rest of the name is left open by the test. Searching backwards from position 0 matches
    // at the very start only.
    if (e.path().filename().string().rfind("C-alt-", 0) == 0) aside = e.path();
  }
  ASSERT_FALSE(aside.empty()) << "the old copy is kept";
  EXPECT_EQ(Read(aside / "ARBEIT.TXT"), "wichtig");
  const std::string notices = Joined(result.notices);
  EXPECT_NE(notices.find(aside.string()), std::string::npos) << notices;
  EXPECT_NE(notices.find((root / "c").string()), std::string::npos) << notices;
}

TEST_F(StateCopyTest, ADriveGivenOnTheCommandLineIsTheFolderItself) {
  auto config = Config();
  // Only F: is marked, so C: is still copied in the same start.
  config.givenOnCommandLine = {'F'};
  Start(config);
  EXPECT_EQ(config.session.drives[1].hostFolder, root / "sys");
  EXPECT_FALSE(fs::exists(root / "state" / "F"));
}

TEST_F(StateCopyTest, StatePathsThatCannotHoldACopyAreRefusedBeforeAnythingIsWritten) {
  Write(root / "a-file", "x");
  fs::create_symlink(root / "a-file", root / "link-to-file");
  // Two links that point at each other, so the path can never be resolved.
  fs::create_symlink(root / "loop-b", root / "loop-a");
  fs::create_symlink(root / "loop-a", root / "loop-b");
  struct Case {
    fs::path state;
    std::string says;
  };
  // A state folder inside a drive's folder would make the copy part of its own source. The last
  // case does not exist yet and lies two levels down, so the check cannot rest on existing folders
  // or direct children.
  const Case cases[] = {
      {root / "a-file", "ist kein Ordner"},
      {root / "link-to-file", "ist kein Ordner"},
      {root / "loop-a", "ist nicht erreichbar (ein Verweis im Kreis)"},
      {root / "c" / "state", "liegt im Laufwerksordner"},
      {root / "c", "liegt im Laufwerksordner"},
      {root / "sys" / "PUBLIC" / "x", "liegt im Laufwerksordner"},
  };
  // Taken after the links are made and compared after each case, so even an empty folder left by a
  // refused start is noticed.
  const auto before = Tree(root);
  for (const Case& c : cases) {
    auto config = Config({}, c.state);
    const auto result = workstation::UseStateCopies(config);
    ASSERT_TRUE(result.error) << c.state;
    EXPECT_NE(result.error->find(c.says), std::string::npos) << *result.error;
    EXPECT_EQ(Tree(root), before) << c.state;
  }
}

TEST_F(StateCopyTest, AStartKilledWhileCopyingLeavesNoHalfCopy) {
  // Enough files to keep the child busy until the parent has seen the copy begin and killed it.
  for (int i = 0; i < 3000; ++i) Write(root / "c" / "VIELE" / ("D" + std::to_string(i) + ".TXT"), std::string(512, 'x'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto config = Config();
    (void)workstation::UseStateCopies(config);
    // Leaves at once, without destructors. Otherwise the child would run the fixture's cleanup and
    // delete the folder that the parent still works in.
    _exit(0);
  }
  // Killed as soon as the copy has begun.
  const auto end = std::chrono::steady_clock::now() + 20s;
  // The copy grows under the name ".neu-C" and stands as "C" only when it is complete. The time
  // limit ends the loop if the child never gets that far.
  while (!fs::exists(root / "state" / ".neu-C" / "VIELE") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that finished first exited normally, and the checks below would then prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be killed";
  EXPECT_FALSE(fs::exists(root / "state" / "C")) << "no copy stands that was not finished";

  auto config = Config();
  // The next start has to cope with the remains of the killed one and still make a whole copy.
  Start(config);
  EXPECT_EQ(Tree(root / "state" / "C"), Tree(root / "c"));
  EXPECT_FALSE(fs::exists(root / "state" / ".neu-C"));
}

TEST_F(StateCopyTest, SessionsStartingTogetherEachFindOneWholeCopy) {
  for (int i = 0; i < 300; ++i) Write(root / "c" / "VIELE" / ("D" + std::to_string(i) + ".TXT"), std::to_string(i));
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto config = Config();
      const auto result = workstation::UseStateCopies(config);
      // Each session must find every file where its drive points.
      const bool whole = !result.error && Tree(config.session.drives[0].hostFolder) == Tree(root / "c");
      // A failed expectation in a child would not reach the parent, so the result travels as the
      // exit status.
      _exit(whole ? 0 : 1);
    }
    children.push_back(child);
  }
  // The children are waited for only after all have been started. Waiting inside the first loop
  // would run them one by one.
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(root / "state")) entries.insert(e.path().filename().string());
  // The exact set of names is compared, so a "C-alt-" folder or a ".neu-" remainder from a session
  // that got in another's way would fail here.
  EXPECT_EQ(entries, (std::set<std::string>{".C.quelle", ".F.quelle", ".sperre", "C", "F"}))
      << "no copy set aside, nothing left over";
}

}  // namespace
