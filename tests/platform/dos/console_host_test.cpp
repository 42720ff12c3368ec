// A session without a console: CON reads the host's standard input and writes its standard
// output. The machine runs on the test thread; no harness.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/harness/harness.h"

namespace {

constexpr uint16_t kDataSegment = 0x2000;

// A memory stream that collects what is written to it.
class MemoryFile {
 public:
  // Members are initialised in declaration order, so data_ and size_ have to stand before file_.
  // Otherwise their initialisers would run after the stream had already been given their
  // addresses.
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  // A copy would close the same stream and free the same buffer a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // The stream uses the buffer until it is closed, so closing comes first. The buffer came from
  // the C library and goes back with free.
  ~MemoryFile() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* Get() { return file_; }
  // The stream brings data_ and size_ up to date only when it is flushed or closed, so the flush
  // must come before they are read. The stream stays open, and more can be written afterwards.
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// A machine with BIOS, DOS and a console with host streams; INT 23h counts and returns.
struct Session {
  // The comma expression installs the BIOS before DOS, inside the initialiser of the `dos`
  // reference. The console comes last because it is installed on that DOS.
  explicit Session(const dos::ConsoleOptions& options)
      : machine(harness::DefaultMachineOptions(), clock, nullptr),
        dos((bios::InstallBios(machine), dos::Dos::Install(machine))),
        console(dos::DosConsole::Install(dos, options)) {
    machine.GetCpu().SetVector(0x23, machine.InstallRomRoutine("count Ctrl+C", [this](pc::Regs&) {
      ++ctrlC;
    }));
  }

  // The interrupt runs on the calling thread, so a ConsoleInputEnded thrown while DOS waits for
  // input comes out of this call and the test can catch it.
  pc::Regs Call(uint16_t ax, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.dx = dx;
    r.ds = kDataSegment;
    machine.GetCpu().Int(0x21, r);
    return r;
  }

  // Byte 0 of the 0Ah buffer holds its size, here 80 with the closing CR included. DOS puts the
  // count of characters without the CR in byte 1 and the text from byte 2 on.
  std::string ReadLine() {
    const uint32_t buffer = pc::Linear(kDataSegment, 0);
    machine.Mem().Write8(buffer, 80);
    Call(0x0A00, 0);
    std::string line(machine.Mem().Read8(buffer + 1), '\0');
    machine.Mem().ReadBlock(buffer + 2, line.data(), line.size());
    return line;
  }

  // Function 09h prints up to the first '$', so the text itself must not contain one. Offset 100h
  // keeps it clear of the line buffer at offset 0, which needs 82 bytes.
  void PutString(const std::string& cp437) {
    const std::string s = cp437 + "$";
    machine.Mem().WriteBlock(pc::Linear(kDataSegment, 0x100), s.data(), s.size());
    Call(0x0900, 0x100);
  }

  // The order of the members matters: the machine is built with the clock, DOS with the machine,
  // and the console with DOS.
  pc::VirtualClock clock;
  pc::Machine machine;
  dos::Dos& dos;
  dos::DosConsole& console;
  int ctrlC = 0;
};

// Host input from a string, host output to a string stream.
struct HostStreams {
  explicit HostStreams(std::string input, bool echo = false) : text(std::move(input)) {
    // The stream reads straight from the memory of `text`, so that string must stay unchanged and
    // alive until the stream is closed. The destructor closes it before the members go.
    file = fmemopen(text.data(), text.size(), "r");
    options.hostOutput = true;
    options.outputStream = &out;
    options.hostInput = true;
    options.inputFile = file;
    options.echoHostInput = echo;
    options.messageFile = messages.Get();
  }
  // The options point at this object's own stream and message file, so a copy would refer to the
  // members of the original.
  HostStreams(const HostStreams&) = delete;
  HostStreams& operator=(const HostStreams&) = delete;
  ~HostStreams() { std::fclose(file); }

  std::string text;
  std::FILE* file;
  std::ostringstream out;
  MemoryFile messages;
  dos::ConsoleOptions options;
};

struct OutputCase {
  const char* what;
  bool raw;
  std::string cp437;
  std::string expected;
};

TEST(HostConsole, OutputIsUtf8WithLineEndsAsWritten) {
  // The literals are split before "e" because a hex escape takes every hex digit that follows:
  // "\xE1e" would be one escape. In CP437, 94h is ö and E1h is ß.
  const OutputCase cases[] = {
      {"umlauts", false, "Gr\x94\xE1" "e\r\n", "Größe\r\n"},
      {"bare LF kept", false, "a\nb", "a\nb"},
      {"tab for the terminal", false, "a\tb", "a\tb"},
      {"box drawing", false, "\xC9\xCD\xBB", "╔═╗"},
      {"raw bytes", true, "Gr\x94\xE1" "e\r\n", "Gr\x94\xE1" "e\r\n"},
  };
  // Each case gets its own sink and its own session, so one case's output cannot show up in the
  // next.
  for (const OutputCase& c : cases) {
    std::ostringstream sink;
    dos::ConsoleOptions o;
    o.hostOutput = true;
    o.outputStream = &sink;
    o.rawOutput = c.raw;
    Session s(o);
    s.PutString(c.cp437);
    EXPECT_EQ(sink.str(), c.expected) << c.what;
  }
}

TEST(HostConsole, OutputGoesToAHostFile) {
  MemoryFile file;
  dos::ConsoleOptions o;
  o.hostOutput = true;
  o.outputFile = file.Get();
  Session s(o);
  // The cast keeps 84h from being sign-extended: DX becomes 0084h rather than FF84h where char is
  // signed.
  for (const char ch : std::string("\x84h\r\n")) s.Call(0x0200, static_cast<uint8_t>(ch));
  // A direct write to the console has to land in the same host file, behind what the 02h calls put
  // there.
  s.console.Write("CON\n");
  EXPECT_EQ(file.Text(), "äh\r\nCON\n");
}

struct InputCase {
  const char* what;
  std::string input;
  std::vector<std::string> lines;
  int ctrlC;
};

TEST(HostConsole, InputLinesComeFromTheHostAndItsEndEndsTheSession) {
  // In "\xe2r", E2h opens a three-byte character but r cannot continue it, so E2h becomes '?' and
  // r is kept. C3h BCh is ü, which is 81h in CP437. The euro sign has no CP437 code and also gives
  // '?'.
  const InputCase cases[] = {
      {"one line", "abc\n", {"abc"}, 0},
      {"CR LF is one Enter", "x\r\ny\n", {"x", "y"}, 0},
      {"empty lines", "\n\n", {"", ""}, 0},
      {"UTF-8 to CP437", "äb€\n", {"\x84" "b?"}, 0},
      {"a broken character before a line end", "a\xc3\nb\n", {"a?", "b"}, 0},
      {"a broken character keeps the next one", "\xe2r\xc3\xbc\n", {"?r\x81"}, 0},
      {"Ctrl+C starts the line again", "ab\x03" "cd\n", {"cd"}, 1},
      {"an unfinished last line is not a line", "ab\ncd", {"ab"}, 0},
  };
  for (const InputCase& c : cases) {
    HostStreams host(c.input);
    Session s(host.options);
    std::vector<std::string> lines;
    bool ended = false;
    try {
      // Ten reads are more than any case has lines, so the loop should end by the exception.
      // ReadLine throws before push_back runs: for "ab\ncd" the second read takes "cd", meets the
      // end and records nothing.
      for (int i = 0; i < 10; ++i) lines.push_back(s.ReadLine());
    } catch (const dos::ConsoleInputEnded&) {
      ended = true;
    }
    EXPECT_TRUE(ended) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(s.ctrlC, c.ctrlC) << c.what;
    // The exception leaves from the middle of a DOS call, and the InDOS count must still come back
    // to 0.
    EXPECT_EQ(s.dos.InDos(), 0) << c.what;
    EXPECT_NE(host.messages.Text().find("Ende der Eingabe"), std::string::npos) << c.what;
    // Nothing is echoed: the host's terminal showed the typing.
    EXPECT_EQ(host.out.str(), c.ctrlC > 0 ? "^C\r\n" : "") << c.what;
  }
}

TEST(HostConsole, EchoOnRequestShowsTheTyping) {
  HostStreams host("ab\n", true);
  Session s(host.options);
  EXPECT_EQ(s.ReadLine(), "ab");
  // Function 0Ah echoes Enter as a bare CR. The line feed is left to the program.
  EXPECT_EQ(host.out.str(), "ab\r");
}

TEST(HostConsole, HandleReadKeepsTheRestOfTheLine) {
  HostStreams host("hello\n");
  Session s(host.options);
  // The host's line feed arrives as CR LF, so the line has seven characters. Three are taken here
  // and four stay for the next read, which returns them without waiting to fill its ten.
  EXPECT_EQ(s.console.ReadCooked(3), "hel");
  EXPECT_TRUE(s.console.InputReady());
  EXPECT_EQ(s.console.ReadCooked(10), "lo\r\n");
  EXPECT_THROW(s.console.ReadCooked(10), dos::ConsoleInputEnded);
}

TEST(HostConsole, CharacterFunctionsReadTheHostAndEndWithIt) {
  HostStreams host("ab");
  Session s(host.options);
  EXPECT_EQ(s.Call(0x0B00).AL(), 0xFF);
  EXPECT_EQ(s.Call(0x0100).AL(), 'a');
  // With DL = FFh function 06h reads instead of writing, and a clear zero flag means that it got a
  // character.
  const pc::Regs direct = s.Call(0x0600, 0x00FF);
  EXPECT_FALSE(direct.Zero());
  EXPECT_EQ(direct.AL(), 'b');
  // At the end of input the status says a key is there, so that a waiting loop reads on
  // and the session ends.
  EXPECT_EQ(s.Call(0x0B00).AL(), 0xFF);
  // 0C08h empties the input buffer and then reads through 08h, so it has to meet the end like the
  // plain reads.
  for (const uint16_t ax : {0x0100, 0x0700, 0x0800, 0x0C08}) {
    EXPECT_THROW(s.Call(ax), dos::ConsoleInputEnded) << std::hex << ax;
  }
  // Function 06h normally returns at once when no key is there. At the end of input it throws all
  // the same, or a program polling with it would never stop.
  EXPECT_THROW(s.Call(0x0600, 0x00FF), dos::ConsoleInputEnded);
  EXPECT_EQ(s.dos.InDos(), 0);
  EXPECT_EQ(host.out.str(), "");
}

}  // namespace

namespace {

// A program that reads the BIOS keyboard itself (not DOS's console) in a session without
// a console gets the host's input typed as keys, and its end ends the session.
TEST(HostConsole, TheBiosKeyboardGetsTheHostInputAsTypedKeys) {
  HostStreams host("aÄ\n");
  Session s(host.options);
  // A PC's keyboard delivers its keys by interrupt, so interrupts are enabled before the first
  // read.
  s.machine.GetCpu().Sti();
  std::vector<uint16_t> words;
  bool ended = false;
  try {
    for (int i = 0; i < 10; ++i) {
      pc::Regs r;
      r.ax = 0x0000;
      s.machine.GetCpu().Int(0x16, r);
      words.push_back(r.ax);
    }
  } catch (const dos::ConsoleInputEnded&) {
    ended = true;
  }
  EXPECT_TRUE(ended);
  // INT 16h returns the scan code in the high byte and the character in the low byte: 1E61h is
  // scan code 1Eh with 'a'. Ä is 8Eh in CP437 and has scan code 0, as characters entered by number
  // do.
  EXPECT_EQ(words, (std::vector<uint16_t>{0x1E61, 0x008E, 0x1C0D}))
      << "a, Ä through Alt+keypad, Enter";
}

}  // namespace
