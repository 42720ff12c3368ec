/*
 * Checks text files on the fake disk: how lines are split and joined, where the text ends, and
 * what happens when an operation fails. A TextFile needs Assign first, then Reset, Rewrite or
 * Append to open it, and it can be reopened under the same name after Close. Failures take one of
 * two paths: with I/O checking on they end the program with a report, with it off they wait in the
 * Runtime until IoResult collects them.
 */
#include "platform/runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/report.h"
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using runtime::Runtime;
using runtime::TextFile;

// Needs a file open for reading. Eof is asked before each line, so an empty file gives no lines
// instead of one empty line.
std::vector<std::string> ReadAll(TextFile& f) {
  std::vector<std::string> lines;
  while (!f.Eof()) lines.push_back(f.ReadLine());
  return lines;
}

using TextFiles = RuntimeTest;

TEST_F(TextFiles, WrittenLinesEndInCrLfAndReadBackAcrossBufferEdges) {
  // 127 characters put the CR at the last byte of the first 128-byte buffer.
  const std::string longLine(127, 'L');
  // 300 characters reach over more than two 128-byte buffers, so one line has to be assembled from
  // several fills.
  const std::string veryLong(300, 'V');
  std::vector<std::string> lines;
  const uint16_t exit = Run([&](Runtime& rt) {
    TextFile f(rt);
    f.Assign("OUT.TXT");
    f.Rewrite();
    f.WriteLine(longLine);
    // Write adds no line end, so "be" and "ta" form one line.
    f.Write("be");
    f.WriteLine("ta");
    f.WriteLine();
    f.WriteLine(veryLong);
    f.Close();
    f.Reset();
    lines = ReadAll(f);
    f.Close();
    return 0;
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(disk.files["OUT.TXT"], longLine + "\r\nbeta\r\n\r\n" + veryLong + "\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{longLine, "beta", "", veryLong}));
}

TEST_F(TextFiles, CtrlZEndsTheTextAndLoneLineEndsCount) {
  // A lone LF, a lone CR and a CR LF pair each end one line, the pair without an empty line in
  // between. Text before 1Ah counts as a line even without a line end.
  disk.files["IN.TXT"] = std::string("one\ntwo\rthree\r\nfour\x1Ajunk\r\n");
  std::vector<std::string> lines;
  std::string afterEnd = "?";
  Run([&](Runtime& rt) {
    TextFile f(rt);
    f.Assign("IN.TXT");
    f.Reset();
    lines = ReadAll(f);
    // Reading past the end is not an error even with checking on: it gives an empty string, and
    // the "?" set before shows that it was really assigned.
    afterEnd = f.ReadLine();
    return 0;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(afterEnd, "");
}

TEST_F(TextFiles, AppendWritesOverTheCtrlZ) {
  struct Case {
    std::string before;
    std::string after;
  };
  // New text starts at the first 1Ah, or at the end if there is none. In the last case that is
  // offset 200, beyond the first 128 bytes, and the new line covers both 1Ah bytes.
  const Case cases[] = {
      {"x\r\n\x1A", "x\r\ny\r\n"},
      {"x\r\n", "x\r\ny\r\n"},
      {"", "y\r\n"},
      {std::string(200, 'a') + "\x1A\x1A", std::string(200, 'a') + "y\r\n"},
  };
  for (const Case& c : cases) {
    disk.files["LOG.TXT"] = c.before;
    Run([](Runtime& rt) {
      TextFile f(rt);
      f.Assign("LOG.TXT");
      f.Append();
      f.WriteLine("y");
      f.Close();
      return 0;
    });
    EXPECT_EQ(disk.files["LOG.TXT"], c.after) << c.before.size();
  }
}

TEST_F(TextFiles, EmptyNameIsStandardOutput) {
  Run([](Runtime& rt) {
    TextFile out(rt);
    out.Assign("");
    out.Rewrite();
    out.WriteLine("hello");
    out.Close();
    return 0;
  });
  EXPECT_EQ(disk.standardOutput, "hello\r\n");
}

TEST_F(TextFiles, WithCheckingOnAnIoErrorIsARunTimeError) {
  disk.files["IN.TXT"] = "text";
  struct Case {
    const char* what;
    std::function<void(TextFile&)> act;
    uint16_t exit;
  };
  // The missing file gives 2, DOS's own file-not-found number passed on unchanged; the others are
  // errors the runtime finds from the file's state.
  const Case cases[] = {
      {"missing file", [](TextFile& f) { f.Assign("NONE.TXT"); f.Reset(); }, 2},
      {"not assigned", [](TextFile& f) { f.Reset(); }, runtime::rte::kFileNotAssigned},
      {"not open", [](TextFile& f) { f.Assign("IN.TXT"); f.WriteLine("x"); }, runtime::rte::kFileNotOpen},
      {"read from output", [](TextFile& f) { f.Assign("NEW.TXT"); f.Rewrite(); f.ReadLine(); },
       runtime::rte::kNotOpenForInput},
      {"write to input", [](TextFile& f) { f.Assign("IN.TXT"); f.Reset(); f.Write("x"); },
       runtime::rte::kNotOpenForOutput},
  };
  for (const Case& c : cases) {
    disk.standardOutput.clear();
    bool ranOn = false;
    const uint16_t exit = Run([&](Runtime& rt) {
      TextFile f(rt);
      c.act(f);
      ranOn = true;
      return 0;
    });
    EXPECT_FALSE(ranOn) << c.what;
    EXPECT_EQ(exit, c.exit) << c.what;
    EXPECT_EQ(disk.standardOutput, runtime::FormatRunErrorReport(c.exit, pc::FarPtr())) << c.what;
  }
}

TEST_F(TextFiles, WithCheckingOffTheErrorWaitsInIoResultAndStopsLaterOperations) {
  std::vector<uint16_t> results;
  bool createdWhilePending = true;
  const uint16_t exit = Run([&](Runtime& rt) {
    rt.SetIoChecking(false);
    TextFile missing(rt);
    missing.Assign("NONE.TXT");
    missing.Reset();
    TextFile made(rt);
    made.Assign("NEW.TXT");
    // Error 2 from the Reset is still waiting, so this does nothing, although it concerns another
    // file: the pending error belongs to the Runtime, not to one TextFile.
    made.Rewrite();
    createdWhilePending = disk.files.count("NEW.TXT") != 0;
    // Reading the result also clears it: the first call gives 2, the second 0, and from then on
    // operations work again.
    results.push_back(rt.IoResult());
    results.push_back(rt.IoResult());
    made.Rewrite();
    made.WriteLine("ok");
    results.push_back(rt.IoResult());
    return 0;
  });
  EXPECT_EQ(exit, 0);
  EXPECT_FALSE(createdWhilePending);
  EXPECT_EQ(results, (std::vector<uint16_t>{2, 0, 0}));
  EXPECT_EQ(disk.files["NEW.TXT"], "ok\r\n");
}

TEST_F(TextFiles, CriticalErrorThroughTheRuntimeHandlerIs150PlusCode) {
  disk.writeProtected = true;
  uint16_t unchecked = 0;
  Run([&](Runtime& rt) {
    rt.SetIoChecking(false);
    TextFile f(rt);
    f.Assign("OUT.TXT");
    f.Rewrite();
    f.WriteLine("x");
    unchecked = rt.IoResult();
    return 0;
  });
  EXPECT_EQ(unchecked, runtime::rte::kCriticalBase + dos::critical::kWriteProtect);

  // A new program starts with checking on, so the same failure now ends it. 150 is kCriticalBase
  // plus 0, the code for write protection.
  const uint16_t exit = Run([](Runtime& rt) {
    TextFile f(rt);
    f.Assign("OUT.TXT");
    f.Rewrite();
    f.WriteLine("x");
    return 0;
  });
  EXPECT_EQ(exit, 150);
}

}  // namespace
}  // namespace runtime_test
