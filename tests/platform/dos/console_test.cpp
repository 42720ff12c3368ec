// The DOS console on a running machine: keys typed through the harness reach INT 21h
// 01h-0Ch through INT 16h, output reaches the screen through INT 10h.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/harness/harness.h"

namespace {

constexpr uint16_t kDataSegment = 0x2000;  // free memory for the program's buffers
constexpr uint8_t kDos = 0x21;

std::string Trimmed(std::string s) {
  // For a string of blanks, or an empty one, find_last_not_of gives npos, and npos + 1 wraps to 0.
  // The whole string is then erased, so a blank screen row compares equal to "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Each entry is a chord, or "text:" and text typed character by character.
void TypeAll(harness::Harness& h, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    // A prefix test: rfind may only match at position 0. The 5 below is the length of "text:".
    if (k.rfind("text:", 0) == 0) {
      h.TypeText(k.substr(5));
    } else {
      h.Type(k);
    }
  }
}

std::string Describe(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += "[" + k + "]";
  return out;
}

// The base of the tests here: a harness machine with DOS and its console. The program under test
// runs on the machine's thread and records what it sees in the members, which the test compares
// once the harness reports the machine idle.
class ConsoleSession : public ::testing::Test {
 protected:
  ConsoleSession() {
    pc::Machine& m = h.GetMachine();
    dos = &dos::Dos::Install(m);
    console = &dos::DosConsole::Install(*dos);
    // The handler returns to DOS, so after a Ctrl+C the interrupted function carries on and the
    // program stays alive.
    m.GetCpu().SetVector(0x23, m.InstallRomRoutine("count Ctrl+C", [this](pc::Regs&) {
      ++ctrlC;
    }));
  }

  // Runs `body` as the program and lets it reach its first wait.
  void Run(std::function<void(pc::Cpu&)> body) {
    // The body is copied into the program because it outlives this call: Run returns as soon as
    // the program waits for a key.
    h.Start([body](pc::Machine& m) {
      body(m.GetCpu());
      return 0;
    });
    h.RunUntilIdle();
  }

  // DS is fixed, so for functions that take a pointer `dx` is an offset into kDataSegment. For
  // 02h, 06h and the like its low byte is the character.
  static pc::Regs Call(pc::Cpu& cpu, uint16_t ax, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.dx = dx;
    r.ds = kDataSegment;
    cpu.Int(kDos, r);
    return r;
  }

  // Reads lines with 0Ah (buffer size `max`), each followed by a line feed.
  void RunLineReader(uint8_t max) {
    Run([this, max](pc::Cpu& cpu) {
      pc::Memory& mem = cpu.Mem();
      const uint32_t buffer = pc::Linear(kDataSegment, 0);
      // The loop has no end of its own. The program sits in 0Ah until the next key, and the
      // harness stops it when the test is over.
      for (;;) {
        mem.Write8(buffer, max);
        Call(cpu, 0x0A00, 0);
        const uint8_t count = mem.Read8(buffer + 1);
        std::string line(count, '\0');
        mem.ReadBlock(buffer + 2, line.data(), count);
        lines.push_back(line);
        // The count leaves out the closing CR, which DOS stores right behind the text. For "abc"
        // that is byte 5 of the buffer.
        terminators.push_back(mem.Read8(buffer + 2 + count));
        // After Enter the cursor is only back at the start of the row. Without this line feed the
        // next line would overwrite the one just typed, and the row checks would fail.
        Call(cpu, 0x020A, 0x000A);
      }
    });
  }

  // Recorded on the machine thread; declared before the harness, which stops that thread.
  std::vector<std::string> lines;
  std::vector<uint8_t> terminators;
  std::vector<uint8_t> chars;
  int ctrlC = 0;
  harness::Harness h;
  dos::Dos* dos = nullptr;
  dos::DosConsole* console = nullptr;
};

struct CharCase {
  uint8_t function;  // 01h, 06h (DL = FFh), 07h, 08h
  std::vector<std::string> keys;
  std::vector<uint8_t> chars;
  std::string row1;
  int ctrlC;
};

void PrintTo(const CharCase& c, std::ostream* os) {
  char fn[8];
  std::snprintf(fn, sizeof fn, "%02Xh ", c.function);
  *os << fn << Describe(c.keys);
}

class CharacterInput : public ConsoleSession, public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharacterInput, ReturnsKeysEchoesAndChecksCtrlCAsEachFunctionDoes) {
  const CharCase& c = GetParam();
  Run([this, c](pc::Cpu& cpu) {
    for (;;) {
      // DL = FFh turns 06h into an input call. The same value is passed to 01h, 07h and 08h, which
      // have no use for DX.
      const pc::Regs r = Call(cpu, static_cast<uint16_t>(c.function << 8), 0x00FF);
      // 06h does not wait. A set zero flag means there was no key, and recording AL then would
      // fill the list with characters nobody typed.
      if (c.function == 0x06 && r.Zero()) continue;
      // An extended key fills two entries, since DOS hands out the 0 and the scan code in two
      // separate calls.
      chars.push_back(r.AL());
    }
  });
  TypeAll(h, c.keys);
  EXPECT_EQ(chars, c.chars) << Describe(c.keys);
  EXPECT_EQ(Trimmed(h.RowText(1)), c.row1) << Describe(c.keys);
  EXPECT_EQ(ctrlC, c.ctrlC) << Describe(c.keys);
}

// In the Ctrl+C cases of 01h and 08h the handler returns and the same call goes on waiting, so the
// next character recorded is 'y'. 01h echoes that y on the row after ^C, which the row check shows
// as a fresh line; 08h echoes nothing.
INSTANTIATE_TEST_SUITE_P(
    Functions, CharacterInput,
    ::testing::Values(
        CharCase{0x01, {"x", "Shift+Y"}, {'x', 'Y'}, "xY", 0},
        CharCase{0x08, {"x"}, {'x'}, "", 0},
        CharCase{0x07, {"x"}, {'x'}, "", 0},
        CharCase{0x06, {"x"}, {'x'}, "", 0},
        // Extended keys come as 0 and then the scan code.
        CharCase{0x01, {"F3"}, {0x00, 0x3D}, "", 0},
        CharCase{0x07, {"Up"}, {0x00, 0x48}, "", 0},
        CharCase{0x06, {"Alt+E"}, {0x00, 0x12}, "", 0},
        // 01h and 08h check for Ctrl+C; 06h and 07h hand it over as a character.
        CharCase{0x01, {"Ctrl+C", "y"}, {'y'}, "^C", 1},
        CharCase{0x08, {"Ctrl+C", "y"}, {'y'}, "^C", 1},
        CharCase{0x08, {"Ctrl+Break"}, {}, "^C", 1},
        CharCase{0x07, {"Ctrl+C"}, {0x03}, "", 0},
        CharCase{0x07, {"Ctrl+Break"}, {0x03}, "", 0},
        CharCase{0x06, {"Ctrl+C"}, {0x03}, "", 0}));

struct LineCase {
  const char* what;
  // The size counts the closing CR, so 4 leaves room for three characters and 1 for none.
  uint8_t max;
  std::vector<std::string> keys;
  std::vector<std::string> lines;
  std::vector<std::string> rows;  // from row 1
  // Beeps, one for each key refused by a full line. With size 4, "abcde" loses d and e, which
  // gives 2.
  size_t tones;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class BufferedInput : public ConsoleSession, public ::testing::WithParamInterface<LineCase> {};

TEST_P(BufferedInput, EditsTheLineAsDosDoes) {
  const LineCase& c = GetParam();
  RunLineReader(c.max);
  TypeAll(h, c.keys);
  EXPECT_EQ(lines, c.lines) << c.what;
  for (const uint8_t t : terminators) EXPECT_EQ(t, 0x0D) << c.what;
  // Only the rows a case lists are compared. Rows below them are not looked at.
  for (size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(Trimmed(h.RowText(static_cast<int>(i + 1))), c.rows[i]) << c.what << ", row " << i + 1;
  }
  EXPECT_EQ(h.Tones().size(), c.tones) << c.what;
}

// F1 and F3 copy from the previous line at the current position: after "hello", typing j stands in
// for h and F3 adds "ello". A tab or a caret pair takes several columns but is one character, so a
// single Backspace has to clear all of its columns.
INSTANTIATE_TEST_SUITE_P(
    Keys, BufferedInput,
    ::testing::Values(
        LineCase{"plain", 20, {"text:abc", "Enter"}, {"abc"}, {"abc", ""}, 0},
        LineCase{"backspace", 20, {"text:abx", "Backspace", "text:c", "Enter"}, {"abc"}, {"abc"}, 0},
        LineCase{"backspace on empty line", 20, {"Backspace", "text:a", "Enter"}, {"a"}, {"a"}, 0},
        LineCase{"escape", 20, {"text:ab", "Esc", "text:cd", "Enter"}, {"cd"}, {"ab\\", "cd"}, 0},
        LineCase{"F3 copies the rest of the last line",
                 20,
                 {"text:hello", "Enter", "text:j", "F3", "Enter"},
                 {"hello", "jello"},
                 {"hello", "jello"},
                 0},
        LineCase{"F1 copies one character", 20,
                 {"text:abc", "Enter", "F1", "F1", "Enter"}, {"abc", "ab"}, {"abc", "ab"}, 0},
        LineCase{"F3 stops at the end of the buffer", 4,
                 {"text:abc", "Enter", "F3", "Enter"}, {"abc", "abc"}, {"abc", "abc"}, 0},
        LineCase{"full line beeps", 4, {"text:abcde", "Enter"}, {"abc"}, {"abc"}, 2},
        LineCase{"one byte holds only the CR", 1, {"text:a", "Enter"}, {""}, {""}, 1},
        LineCase{"tab to the next stop, erased whole", 20,
                 {"text:a\tb", "Backspace", "Backspace", "text:c", "Enter"},
                 {"ac"}, {"ac"}, 0},
        LineCase{"control character shown with a caret", 20,
                 {"Ctrl+A", "text:b", "Enter"}, {"\x01" "b"}, {"^Ab"}, 0},
        LineCase{"control character erased whole", 20,
                 {"Ctrl+A", "Backspace", "text:b", "Enter"}, {"b"}, {"b"}, 0}));

TEST_F(ConsoleSession, TabEchoInBufferedInputReachesTheNextStop) {
  RunLineReader(20);
  TypeAll(h, {"text:a\tb"});
  // The a fills column 0 and the next stop is column 8, so the tab shows as seven blanks.
  EXPECT_EQ(Trimmed(h.RowText(1)), "a       b");
}

TEST_F(ConsoleSession, CtrlCInBufferedInputEchoesCallsInt23AndStartsAFreshLine) {
  RunLineReader(20);
  TypeAll(h, {"text:ab", "Ctrl+C"});
  EXPECT_EQ(ctrlC, 1);
  EXPECT_EQ(Trimmed(h.RowText(1)), "ab^C");
  TypeAll(h, {"text:cd", "Enter"});
  // The "ab" typed before Ctrl+C is dropped, and the 0Ah call that was interrupted returns just
  // the new text.
  EXPECT_EQ(lines, std::vector<std::string>{"cd"});
  EXPECT_EQ(Trimmed(h.RowText(2)), "cd");
}

// A console wait calls INT 28h with InDOS at 1; a DOS call from there runs and the outer
// line is not disturbed. Hooks on INT 16h see every key DOS reads.
TEST_F(ConsoleSession, WaitCallsInt28WhereDosMayBeCalledAgain) {
  pc::Machine& m = h.GetMachine();
  pc::Cpu& cpu = m.GetCpu();
  std::vector<uint8_t> inDos;
  std::vector<uint16_t> years;
  int keyReads = 0;
  const pc::FarPtr bios16 = cpu.GetVector(0x16);
  // The hook passes each call on to the BIOS handler saved above, or DOS would get no keys. Only
  // AH = 00h is counted, since 01h merely looks at the buffer.
  cpu.SetVector(0x16, m.InstallRomRoutine("count key reads", [&, bios16](pc::Regs& r) {
    if (r.AH() == 0x00) ++keyReads;
    cpu.CallInterruptHandler(bios16, r);
  }));
  // The handler makes a DOS call of its own while 0Ah is still waiting. It asks for the date
  // because the year in CX is easy to check.
  cpu.SetVector(0x28, m.InstallRomRoutine("idle", [&](pc::Regs&) {
    inDos.push_back(dos->InDos());
    pc::Regs date;
    date.ax = 0x2A00;
    cpu.Int(kDos, date);
    years.push_back(date.cx);
  }));
  RunLineReader(20);
  TypeAll(h, {"text:ab"});
  // Without an idle call the loops below would have nothing to compare and would pass unnoticed.
  ASSERT_FALSE(inDos.empty());
  TypeAll(h, {"text:c", "Enter"});
  EXPECT_EQ(lines, std::vector<std::string>{"abc"});
  // One read for each of a, b, c and Enter. A key taken twice, or by a route that bypasses INT
  // 16h, would change the number.
  EXPECT_EQ(keyReads, 4);
  // The level counts just the outer 0Ah call, because the handler reads it before making its own.
  for (const uint8_t level : inDos) EXPECT_EQ(level, 1);
  for (const uint16_t year : years) EXPECT_EQ(year, 1994);
  EXPECT_EQ(Trimmed(h.RowText(1)), "abc");
}

TEST_F(ConsoleSession, LineReadInsideInt28LeavesTheOuterLineAlone) {
  pc::Machine& m = h.GetMachine();
  pc::Cpu& cpu = m.GetCpu();
  bool popUp = false;
  std::string inner;
  cpu.SetVector(0x28, m.InstallRomRoutine("pop-up", [&](pc::Regs&) {
    if (!popUp) return;
    // Cleared before the nested read, because that read waits too and calls INT 28h again. With
    // the flag still set the handler would enter itself without end.
    popUp = false;
    // A separate buffer at offset 100h. The outer read is still using the one at offset 0.
    const uint32_t buffer = pc::Linear(kDataSegment, 0x100);
    m.Mem().Write8(buffer, 10);
    Call(cpu, 0x0A00, 0x100);
    inner.assign(m.Mem().Read8(buffer + 1), '\0');
    m.Mem().ReadBlock(buffer + 2, inner.data(), inner.size());
  }));
  RunLineReader(20);
  TypeAll(h, {"text:ab"});
  // Set only while the outer read waits with "ab" already typed, so the nested read starts in the
  // middle of a line.
  popUp = true;
  h.RunFor(std::chrono::milliseconds(100));  // a tick ends the idle wait: INT 28h runs
  // These keys go to the inner read, which is now the one waiting. Its Enter ends that read alone,
  // and the outer line then goes on from "ab".
  TypeAll(h, {"text:xy", "Enter"});
  EXPECT_EQ(inner, "xy");
  TypeAll(h, {"text:c", "Enter"});
  EXPECT_EQ(lines, std::vector<std::string>{"abc"});
}

struct OutputCase {
  const char* what;
  uint8_t function;  // 02h (one call per byte), 06h (likewise), 09h, or 40h (the CON device)
  std::string text;
  std::string row1;
  int ctrlC;  // a Ctrl+C waits in the buffer when the output is made
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.what; }

class ConsoleOutput : public ConsoleSession, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ConsoleOutput, ReachesTheScreenWithTabsExpandedAndChecksCtrlC) {
  const OutputCase& c = GetParam();
  Run([this, c](pc::Cpu& cpu) {
    // Waits for a key without taking it, then writes.
    for (;;) {
      pc::Regs peek;
      peek.ax = 0x0100;
      cpu.Int(0x16, peek);
      if (!peek.Zero()) break;
    }
    switch (c.function) {
      case 0x02:
      case 0x06:
        for (const char ch : c.text) {
          Call(cpu, static_cast<uint16_t>(c.function << 8), static_cast<uint8_t>(ch));
        }
        break;
      case 0x09: {
        const std::string s = c.text + "$";
        cpu.Mem().WriteBlock(pc::Linear(kDataSegment, 0x40), s.data(), s.size());
        // 09h leaves the '$' that ended the string in AL.
        EXPECT_EQ(Call(cpu, 0x0900, 0x40).AL(), '$');
        break;
      }
      default:
        // 40h stands for output by way of the CON device: the case calls the console's Write
        // directly and not a DOS function.
        console->Write(c.text);
        break;
    }
    // Marks that the output calls came back. The test asserts exactly one mark before it compares
    // anything.
    chars.push_back(1);
    // 07h does not check for Ctrl+C, so a Ctrl+C that the output left in the buffer is taken here
    // without raising INT 23h and spoiling the count.
    for (;;) Call(cpu, 0x0700);
  });
  h.Type("Ctrl+C");
  ASSERT_EQ(chars.size(), 1u) << c.what;
  EXPECT_EQ(ctrlC, c.ctrlC) << c.what;
  // Where the Ctrl+C is noticed, "^C" takes row 1 and the text starts on row 2.
  EXPECT_EQ(Trimmed(h.RowText(c.ctrlC == 1 ? 2 : 1)), c.row1) << c.what;
}

// Eight characters end exactly on a tab stop, so the tab behind "12345678" moves a full eight
// columns to the next stop at 16. After "Hi" it moves six.
INSTANTIATE_TEST_SUITE_P(
    Functions, ConsoleOutput,
    ::testing::Values(OutputCase{"02h", 0x02, "a\tb", "a       b", 1},
                      OutputCase{"09h", 0x09, "Hi\tthere\tx", "Hi      there   x", 1},
                      OutputCase{"09h with a full tab", 0x09, "12345678\tx", "12345678        x", 1},
                      OutputCase{"06h does not check", 0x06, "a\tb", "a       b", 0},
                      OutputCase{"CON does not check", 0x40, "ab\tc\r\nd", "ab      c", 0}));

TEST_F(ConsoleSession, InputStatusSeesKeysAndFlushDropsThem) {
  Run([this](pc::Cpu& cpu) {
    while (Call(cpu, 0x0B00).AL() != 0xFF) {
    }
    h.GetMachine().Wait(std::chrono::milliseconds(500));  // both keys reach the buffer
    // 0Ch drops a and b and then reads through 08h, which has to wait for a new key.
    chars.push_back(Call(cpu, 0x0C08).AL());
  });
  // The two keys are queued without running the machine in between, so both are on their way when
  // the program starts its half-second wait.
  h.Queue("a");
  h.Queue("b");
  h.RunUntilIdle();
  EXPECT_TRUE(chars.empty());
  h.Type("c");
  EXPECT_EQ(chars, std::vector<uint8_t>{'c'});
}

TEST_F(ConsoleSession, InputStatusTakesCtrlCAndCallsInt23) {
  std::vector<uint8_t> status;
  Run([&](pc::Cpu& cpu) {
    for (;;) {
      const uint8_t s = Call(cpu, 0x0B00).AL();
      // The program polls without pause, so only changes of the status are recorded.
      if (status.empty() || status.back() != s) status.push_back(s);
      if (s == 0xFF) {
        // Had the status call left Ctrl+C in the buffer, it would be read here as 03h and appear
        // in `chars` before the x.
        chars.push_back(Call(cpu, 0x0700).AL());
      }
    }
  });
  h.Type("Ctrl+C");
  EXPECT_EQ(ctrlC, 1);
  h.Type("x");
  EXPECT_EQ(chars, std::vector<uint8_t>{'x'});
  EXPECT_EQ(status.front(), 0x00);
}

TEST_F(ConsoleSession, HandleReadGivesTheLineWithCrLfAndKeepsTheRest) {
  std::vector<std::string> reads;
  Run([&](pc::Cpu&) {
    // "hello" with CR LF is seven characters, so reads of four give "hell" and then the remaining
    // three.
    for (;;) reads.push_back(console->ReadCooked(4));
  });
  TypeAll(h, {"text:hello", "Enter"});
  EXPECT_EQ(reads, (std::vector<std::string>{"hell", "o\r\n"}));
  EXPECT_EQ(Trimmed(h.RowText(1)), "hello");
  EXPECT_EQ(h.Cursor().row, 2);
  EXPECT_EQ(h.Cursor().column, 1);
}

TEST_F(ConsoleSession, BreakCheckTakesOnlyCtrlC) {
  std::vector<uint16_t> left;
  Run([&](pc::Cpu& cpu) {
    for (;;) {
      pc::Regs peek;
      peek.ax = 0x0100;
      cpu.Int(0x16, peek);
      if (peek.Zero()) continue;
      console->CheckCtrlC();
      pc::Regs again;
      again.ax = 0x0100;
      cpu.Int(0x16, again);
      // FFFFh stands for an empty buffer. An x left in place shows as 2D78h, its scan code 2Dh and
      // character 78h.
      left.push_back(again.Zero() ? 0xFFFF : again.ax);
      // Takes the key that was left, or the peek at the top would find the same x again on the
      // next round.
      if (!again.Zero()) Call(cpu, 0x0700);
    }
  });
  h.Type("x");
  h.Type("Ctrl+C");
  EXPECT_EQ(left, (std::vector<uint16_t>{0x2D78, 0xFFFF}));
  EXPECT_EQ(ctrlC, 1);
}

}  // namespace
