// The interactive prompt on the harness: lines typed at it, the line editor's keys, EXIT,
// the idle interrupt while it waits, and the critical-error question.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "tests/platform/session/station_config.h"

namespace {

namespace fs = std::filesystem;

// Boots a session on the harness machine with a temporary folder as its drives' root, and reads
// results from the screen rows and not from an output stream.
class PromptOnHarness : public ::testing::Test {
 protected:
  PromptOnHarness() {
    // Process id and test name keep tests that run at the same time in separate folders; what an
    // earlier run left under the same name is removed first.
    root = fs::temp_directory_path() /
           ("command_prompt_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c");
    s = &session::Session::Boot(h.GetMachine(), session_test::DriveC(root));
    // The interpreter's code is registered as a program, and a COMMAND.COM file is put on the
    // drive so that the path given to Start exists there.
    command::RegisterCommandInterpreter(s->Dos().Programs());
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
  }
  ~PromptOnHarness() override { fs::remove_all(root); }

  void Start(const std::string& command) {
    // The command is captured by value because the interpreter goes on running after Start has
    // returned. Waiting for idle means the prompt already stands when a test reads the screen.
    h.Start([this, command](pc::Machine&) { return s->RunCommand(command); });
    h.RunUntilIdle();
  }
  // The rows that hold text, from the top.
  std::vector<std::string> Rows() const {
    // Trailing blanks and the empty rows at the bottom are dropped, but empty rows between texts
    // stay, so rows[i] is screen row i + 1.
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
      std::string text = h.RowText(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  fs::path root;
  harness::Harness h;
  session::Session* s = nullptr;
};

TEST_F(PromptOnHarness, ThePermanentPromptRunsAutoexecAndTypedLinesAndIgnoresExit) {
  // $N$G gives the drive letter and >, so the prompt "C>" in place of "C:\>" proves that
  // AUTOEXEC.BAT was run.
  std::ofstream(root / "c" / "AUTOEXEC.BAT", std::ios::binary) << "@PROMPT $N$G\r\n";
  Start("C:\\COMMAND.COM /P");
  EXPECT_EQ(Rows(), std::vector<std::string>({"C>"}));
  h.TypeText("echo eins\n");
  h.TypeText("exit\n");
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kRunning);
  // F3 repeats the last line; Esc drops what was typed.
  h.TypeText("echo zwei\n");
  h.Type("F3");
  h.TypeText("\n");
  h.TypeText("weg");
  h.Type("Esc");
  h.TypeText("echo drei\n");
  const std::vector<std::string> rows = Rows();
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[0], "C>echo eins");
  EXPECT_EQ(rows[1], "eins");
  EXPECT_EQ(rows[3], "C>exit");
  EXPECT_EQ(rows[5], "C>echo zwei");
  EXPECT_EQ(rows[6], "zwei");
  EXPECT_EQ(rows[8], "C>echo zwei");
  EXPECT_EQ(rows[9], "zwei");
  EXPECT_EQ(rows.back(), "C>");
  // Counted from the end, with the blank line and the prompt below it, so the test does not depend
  // on how many rows the line dropped by Esc takes up.
  EXPECT_EQ(rows[rows.size() - 3], "drei");
}

TEST_F(PromptOnHarness, ASecondaryInterpreterEndsWithExitAndRunsNoAutoexec) {
  // If the file were run, its "autoexec" would stand above the prompt and the comparison of all
  // rows would fail.
  std::ofstream(root / "c" / "AUTOEXEC.BAT", std::ios::binary) << "@ECHO autoexec\r\n";
  Start("C:\\COMMAND.COM");
  EXPECT_EQ(Rows(), std::vector<std::string>({"C:\\>"}));
  h.TypeText("exit\n");
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited);
}

TEST_F(PromptOnHarness, TheIdleInterruptRunsWhileThePromptWaits) {
  int idleCalls = 0;
  pc::Machine& m = h.GetMachine();
  const pc::FarPtr previous = m.GetCpu().GetVector(0x28);
  // Hooks INT 28h before the interpreter starts, counts each call and passes it on to the previous
  // handler, so whatever that one does still happens.
  m.GetCpu().SetVector(0x28, m.InstallRomRoutine("test idle", [&, previous](pc::Regs& r) {
    ++idleCalls;
    m.GetCpu().CallInterruptHandler(previous, r);
  }));
  Start("C:\\COMMAND.COM /P");
  h.RunFor(pc::TickTime(5));
  const int waiting = idleCalls;
  EXPECT_GT(waiting, 0);
  // The count has to rise again after a command, so the interrupt must resume once the prompt is
  // back and not just run during the first wait.
  h.TypeText("echo x\n");
  h.RunFor(pc::TickTime(5));
  EXPECT_GT(idleCalls, waiting);
}

TEST_F(PromptOnHarness, ACriticalErrorAsksInGermanAndTakesTheAnswer) {
  s->Files().SetDriveNotReady('C', true);
  Start("C:\\COMMAND.COM /P");
  s->Files().SetDriveNotReady('C', false);
  h.TypeText("type x.txt\n");
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kRunning);
  s->Files().SetDriveNotReady('C', true);
  h.TypeText("dir\n");
  std::vector<std::string> rows = Rows();
  // The question ends in a blank on the screen, which Rows strips.
  EXPECT_EQ(rows.back(), "Abbrechen, Wiederholen, Ignorieren, Fehler?");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Nicht bereit beim Lesen von Laufwerk C"), rows.end());
  // The drive must answer again before w is typed; otherwise the retry would fail and the same
  // question would return in place of the prompt.
  s->Files().SetDriveNotReady('C', false);
  h.TypeText("w");
  rows = Rows();
  EXPECT_EQ(rows.back(), "C:\\>");
}

// Abbrechen ends the command, not the permanent interpreter.
TEST_F(PromptOnHarness, AbortAtACriticalErrorKeepsThePermanentPrompt) {
  Start("C:\\COMMAND.COM /P");
  // Set after Start, so the prompt comes up without an error and the first access to the drive is
  // the one made by TYPE.
  s->Files().SetDriveNotReady('C', true);
  h.TypeText("type x.txt\n");
  EXPECT_EQ(Rows().back(), "Abbrechen, Wiederholen, Ignorieren, Fehler?");
  h.TypeText("a");
  h.TypeText("echo weiter\n");
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kRunning);
  // The whole screen is compared: after a the command prints nothing more, and a blank row and the
  // prompt follow as after any other command.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"C:\\>type x.txt", "",
                                              "Nicht bereit beim Lesen von Laufwerk C",
                                              "Abbrechen, Wiederholen, Ignorieren, Fehler? a", "",
                                              "C:\\>echo weiter", "weiter", "", "C:\\>"}));
}

TEST_F(PromptOnHarness, AfterClsThePromptStandsOnTheTopRow) {
  std::ofstream(root / "c" / "AUTOEXEC.BAT") << "@ECHO OFF\r\nPROMPT $P$G\r\n";
  Start("C:\\COMMAND.COM /P");
  h.TypeText("ECHO eins\n");
  h.TypeText("CLS\n");
  // Everything above is gone, and the blank line that otherwise precedes a prompt is left out;
  // with it the prompt would stand in row 2, since rows count from 1.
  EXPECT_EQ(Rows(), std::vector<std::string>{"C:\\>"});
  EXPECT_EQ(h.Cursor().row, 1);
  h.TypeText("ECHO zwei\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"C:\\>ECHO zwei", "zwei", "", "C:\\>"}))
      << "other commands keep the blank line before the prompt";
}

}  // namespace
