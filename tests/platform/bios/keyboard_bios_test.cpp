/*
 * Feeds raw scan code bytes to an emulated PC and checks what the keyboard BIOS makes of them.
 * AcceptInput queues the bytes, a service point raises the keyboard interrupt, and its handler
 * updates the flags in the BIOS data area and puts words into a ring buffer. INT 16h takes the
 * words out, through the old functions (00h, 01h) or the enhanced ones (10h, 11h). Lock state and
 * buffered words last as long as a Pc, so the table tests build a new one for each case.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/pc/bios_data_area.h"

namespace {

using pc::bda::At;
namespace sh = pc::bda::shift;
namespace sh2 = pc::bda::shift2;
namespace kbd3 = pc::bda::kbd3;
using Bytes = std::vector<uint8_t>;

// A key's break code is its make code with bit 7 set: 0x1E goes down, 0x9E comes up.
constexpr uint8_t kRelease = 0x80;
constexpr uint8_t kE0 = 0xE0;

// Takes `a` by value and appends to the copy, so shared constants such as kShift can be passed
// without being changed.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Tap(uint8_t scan) { return {scan, static_cast<uint8_t>(scan | kRelease)}; }
// The prefix comes before the make and again before the break: grey Up is E0 48 E0 C8.
Bytes GreyTap(uint8_t scan) { return {kE0, scan, kE0, static_cast<uint8_t>(scan | kRelease)}; }
// The break of a make code (with its E0 prefix, if any).
Bytes Released(const Bytes& make) {
  // Only the last byte gets the release bit; what stands before it is prefix and is copied: E0 1D
  // becomes E0 9D. `make` must not be empty, since its last byte is read.
  Bytes up(make.begin(), make.end() - 1);
  up.push_back(static_cast<uint8_t>(make.back() | kRelease));
  return up;
}
// The make of `modifier`, then `keys`, then the modifier's break.
Bytes Hold(const Bytes& modifier, const Bytes& keys) {
  // Calls nest, with the inner modifier released first: Ctrl+Alt+q comes out as 1D 38 10 90 B8 9D.
  return Cat(Cat(modifier, keys), Released(modifier));
}

const Bytes kShift{0x2A};
const Bytes kRightShift{0x36};
const Bytes kCtrl{0x1D};
const Bytes kRightCtrl{kE0, 0x1D};
const Bytes kAlt{0x38};
const Bytes kRightAlt{kE0, 0x38};
// These three are scan codes. The constants of the same names in `sh` are bits of the shift flags,
// so the two must not be mixed up.
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;

class KeyboardBiosTest : public testing::Test {
 protected:
  // One emulated PC with the BIOS installed and interrupts on. It is a nested type and not the
  // fixture itself so that a test can build several, with options of its own.
  struct Pc {
    explicit Pc(pc::MachineOptions options = {}) : machine(options, clock, nullptr) {
      bios::InstallBios(machine);
      machine.GetCpu().Sti();
    }
    // Tests look at flags and words right after this call, so they rely on the one service point
    // to deliver the whole sequence. `releaseWhenTaken` holds breaks that stay back until a later
    // keyboard read.
    void Type(Bytes bytes, Bytes releaseWhenTaken = {}) {
      machine.AcceptInput(pc::KeyInput{std::move(bytes), std::move(releaseWhenTaken)});
      machine.ServicePoint();
    }
    pc::Regs Int16(uint16_t ax, uint16_t cx = 0) {
      pc::Regs r;
      r.ax = ax;
      r.cx = cx;
      machine.GetCpu().Int(0x16, r);
      return r;
    }
    // The next word through a read function (00h or 10h), looked at first with its peek
    // function so that a test never waits on an empty buffer.
    std::optional<uint16_t> Next(uint8_t readFunction) {
      // The peek function is the read function plus one: 00h goes with 01h and 10h with 11h. The
      // zero flag means that there is no word, which keeps a stored 0x0000 apart from an empty
      // buffer.
      const pc::Regs peek = Int16(static_cast<uint16_t>((readFunction + 1) << 8));
      if (peek.Zero()) return std::nullopt;
      const pc::Regs read = Int16(static_cast<uint16_t>(readFunction << 8));
      EXPECT_EQ(read.ax, peek.ax) << "the peek showed another word than the read took";
      return read.ax;
    }
    // Reads until the peek finds nothing. Drained through 00h, the words that only enhanced
    // callers may see are gone as well, though they are not in the result.
    std::vector<uint16_t> Drain(uint8_t readFunction) {
      std::vector<uint16_t> words;
      while (const auto w = Next(readFunction)) words.push_back(*w);
      return words;
    }
    uint8_t Byte(uint16_t offset) const { return machine.Mem().Read8(At(offset)); }
    uint16_t Word(uint16_t offset) const { return machine.Mem().Read16(At(offset)); }
    // Installs a routine on `vector` that counts its calls.
    int& CountCalls(uint8_t vector) {
      // The routine keeps a reference into the map, which stays valid when other vectors are added
      // because std::map does not move its elements. The routine replaces the old handler and does
      // not call it.
      int& count = calls[vector];
      machine.GetCpu().SetVector(
          vector, machine.InstallRomRoutine("test counter", [&count](pc::Regs&) { ++count; }));
      return count;
    }

    // Has to stand before `machine`, whose constructor is given the clock; members are built in
    // declaration order.
    pc::VirtualClock clock;
    pc::Machine machine;
    std::map<uint8_t, int> calls;
  };

  static constexpr uint8_t kRead = 0x00;
  static constexpr uint8_t kReadEnhanced = 0x10;
};

// What INT 16h 00h gives compared with 10h.
constexpr int kSame = -1;
// The markers are negative so that no 16-bit word can be taken for one; this is why KeyCase keeps
// its words as int.
constexpr int kDropped = -2;
constexpr int kNoWord = -3;  // the key stores nothing at all

// One key sequence with the word that INT 16h 10h returns for it and, where 00h differs, the word
// or marker for that function.
struct KeyCase {
  const char* keys;
  Bytes bytes;
  int enhanced;
  int standard = kSame;
};

// Typed after every case: a digit, which neither CapsLock nor NumLock changes.
const Bytes kSentinel = Tap(0x02);
// Scan code 02 and '1' (0x31). It also shows that the case let go of its modifiers: a Shift still
// down would make it 0x0221, Alt 0x7800, and Ctrl would store nothing.
constexpr uint16_t kSentinelWord = 0x0231;

// The words are those a caller receives, not those in the buffer: Alt+Backspace is 0x0E00 here
// although it is stored as 0x0EF0. The fourth column cannot be worked out from the third, since
// 00h returns Alt+q (0x1000) but drops Alt+[ (0x1A00).
const std::vector<KeyCase>& KeyCases() {
  // F1 to F10 shift as a block: Shift adds 0x19 to the scan code, Ctrl 0x23 and Alt 0x2D, so F1
  // (0x3B) gives 0x54, 0x5E and 0x68. F11 and F12 have codes of their own outside that block.
  static const std::vector<KeyCase> cases = {
      {"a", Tap(0x1E), 0x1E61},
      {"Shift+a", Hold(kShift, Tap(0x1E)), 0x1E41},
      {"RightShift+z", Hold(kRightShift, Tap(0x2C)), 0x2C5A},
      {"CapsLock a", Cat(Tap(kCapsLock), Tap(0x1E)), 0x1E41},
      {"CapsLock Shift+a", Cat(Tap(kCapsLock), Hold(kShift, Tap(0x1E))), 0x1E61},
      {"CapsLock ;", Cat(Tap(kCapsLock), Tap(0x27)), 0x273B},
      {"Ctrl+y", Hold(kCtrl, Tap(0x15)), 0x1519},
      {"RightCtrl+y", Hold(kRightCtrl, Tap(0x15)), 0x1519},
      {"Alt+q", Hold(kAlt, Tap(0x10)), 0x1000},
      {"RightAlt+m", Hold(kRightAlt, Tap(0x32)), 0x3200},
      {"Ctrl+Alt+q", Hold(kCtrl, Hold(kAlt, Tap(0x10))), 0x1000},
      {"1", Tap(0x02), 0x0231},
      {"Shift+1", Hold(kShift, Tap(0x02)), 0x0221},
      {"Shift+2", Hold(kShift, Tap(0x03)), 0x0340},
      {"Ctrl+2", Hold(kCtrl, Tap(0x03)), 0x0300},
      {"Ctrl+6", Hold(kCtrl, Tap(0x07)), 0x071E},
      {"Ctrl+1", Hold(kCtrl, Tap(0x02)), kNoWord},
      {"Alt+1", Hold(kAlt, Tap(0x02)), 0x7800},
      {"Alt+0", Hold(kAlt, Tap(0x0B)), 0x8100},
      {"Alt+-", Hold(kAlt, Tap(0x0C)), 0x8200},
      {"Alt+=", Hold(kAlt, Tap(0x0D)), 0x8300},
      {"Ctrl+-", Hold(kCtrl, Tap(0x0C)), 0x0C1F},
      {"Shift+=", Hold(kShift, Tap(0x0D)), 0x0D2B},
      {"[", Tap(0x1A), 0x1A5B},
      {"Ctrl+[", Hold(kCtrl, Tap(0x1A)), 0x1A1B},
      {"Alt+[", Hold(kAlt, Tap(0x1A)), 0x1A00, kDropped},
      {"Ctrl+\\", Hold(kCtrl, Tap(0x2B)), 0x2B1C},
      {"Shift+`", Hold(kShift, Tap(0x29)), 0x297E},
      {"Shift+'", Hold(kShift, Tap(0x28)), 0x2822},
      {"Shift+/", Hold(kShift, Tap(0x35)), 0x353F},
      {"Ctrl+;", Hold(kCtrl, Tap(0x27)), kNoWord},
      {"Alt+;", Hold(kAlt, Tap(0x27)), 0x2700, kDropped},
      {"Enter", Tap(0x1C), 0x1C0D},
      {"Shift+Enter", Hold(kShift, Tap(0x1C)), 0x1C0D},
      {"Ctrl+Enter", Hold(kCtrl, Tap(0x1C)), 0x1C0A},
      {"Alt+Enter", Hold(kAlt, Tap(0x1C)), 0x1C00, kDropped},
      {"KPEnter", GreyTap(0x1C), 0xE00D, 0x1C0D},
      {"Ctrl+KPEnter", Hold(kCtrl, GreyTap(0x1C)), 0xE00A, 0x1C0A},
      {"Alt+KPEnter", Hold(kAlt, GreyTap(0x1C)), 0xA600, kDropped},
      {"KP/", GreyTap(0x35), 0xE02F, 0x352F},
      {"Ctrl+KP/", Hold(kCtrl, GreyTap(0x35)), 0x9500, kDropped},
      {"Tab", Tap(0x0F), 0x0F09},
      {"Shift+Tab", Hold(kShift, Tap(0x0F)), 0x0F00},
      {"Ctrl+Tab", Hold(kCtrl, Tap(0x0F)), 0x9400, kDropped},
      {"Alt+Tab", Hold(kAlt, Tap(0x0F)), 0xA500, kDropped},
      {"Esc", Tap(0x01), 0x011B},
      {"Ctrl+Esc", Hold(kCtrl, Tap(0x01)), 0x011B},
      {"Alt+Esc", Hold(kAlt, Tap(0x01)), 0x0100, kDropped},
      {"Backspace", Tap(0x0E), 0x0E08},
      {"Shift+Backspace", Hold(kShift, Tap(0x0E)), 0x0E08},
      {"Ctrl+Backspace", Hold(kCtrl, Tap(0x0E)), 0x0E7F},
      {"Alt+Backspace", Hold(kAlt, Tap(0x0E)), 0x0E00, kDropped},
      {"Space", Tap(0x39), 0x3920},
      {"Ctrl+Space", Hold(kCtrl, Tap(0x39)), 0x3920},
      {"Alt+Space", Hold(kAlt, Tap(0x39)), 0x3920},
      {"F1", Tap(0x3B), 0x3B00},
      {"Shift+F1", Hold(kShift, Tap(0x3B)), 0x5400},
      {"Ctrl+F1", Hold(kCtrl, Tap(0x3B)), 0x5E00},
      {"Alt+F1", Hold(kAlt, Tap(0x3B)), 0x6800},
      {"F10", Tap(0x44), 0x4400},
      {"Shift+F10", Hold(kShift, Tap(0x44)), 0x5D00},
      {"Ctrl+F10", Hold(kCtrl, Tap(0x44)), 0x6700},
      {"Alt+F10", Hold(kAlt, Tap(0x44)), 0x7100},
      {"F11", Tap(0x57), 0x8500, kDropped},
      {"F12", Tap(0x58), 0x8600, kDropped},
      {"Shift+F11", Hold(kShift, Tap(0x57)), 0x8700, kDropped},
      {"Shift+F12", Hold(kShift, Tap(0x58)), 0x8800, kDropped},
      {"Ctrl+F11", Hold(kCtrl, Tap(0x57)), 0x8900, kDropped},
      {"Ctrl+F12", Hold(kCtrl, Tap(0x58)), 0x8A00, kDropped},
      {"Alt+F11", Hold(kAlt, Tap(0x57)), 0x8B00, kDropped},
      {"Alt+F12", Hold(kAlt, Tap(0x58)), 0x8C00, kDropped},
      {"Home", GreyTap(0x47), 0x47E0, 0x4700},
      {"Up", GreyTap(0x48), 0x48E0, 0x4800},
      {"PgUp", GreyTap(0x49), 0x49E0, 0x4900},
      {"Left", GreyTap(0x4B), 0x4BE0, 0x4B00},
      {"Right", GreyTap(0x4D), 0x4DE0, 0x4D00},
      {"End", GreyTap(0x4F), 0x4FE0, 0x4F00},
      {"Down", GreyTap(0x50), 0x50E0, 0x5000},
      {"PgDn", GreyTap(0x51), 0x51E0, 0x5100},
      {"Ins", GreyTap(0x52), 0x52E0, 0x5200},
      {"Del", GreyTap(0x53), 0x53E0, 0x5300},
      // The keyboard undoes Shift around a grey key (E0 B6 ... E0 36) and adds one under
      // NumLock (E0 2A ... E0 AA); the word stays the plain grey key's.
      {"RightShift+Up", Hold(kRightShift, {kE0, 0xB6, kE0, 0x48, kE0, 0xC8, kE0, 0x36}), 0x48E0,
       0x4800},
      {"NumLock Up", Cat(Tap(kNumLock), {kE0, 0x2A, kE0, 0x48, kE0, 0xC8, kE0, 0xAA}), 0x48E0,
       0x4800},
      {"Shift+Ins", Hold(kShift, {kE0, 0xAA, kE0, 0x52, kE0, 0xD2, kE0, 0x2A}), 0x52E0, 0x5200},
      {"Shift+Del", Hold(kShift, {kE0, 0xAA, kE0, 0x53, kE0, 0xD3, kE0, 0x2A}), 0x53E0, 0x5300},
      {"Ctrl+Left", Hold(kCtrl, GreyTap(0x4B)), 0x73E0, 0x7300},
      {"Ctrl+Home", Hold(kCtrl, GreyTap(0x47)), 0x77E0, 0x7700},
      {"Ctrl+PgUp", Hold(kCtrl, GreyTap(0x49)), 0x84E0, 0x8400},
      {"Ctrl+Up", Hold(kCtrl, GreyTap(0x48)), 0x8DE0, kDropped},
      {"Ctrl+Ins", Hold(kCtrl, GreyTap(0x52)), 0x92E0, kDropped},
      {"Ctrl+Del", Hold(kCtrl, GreyTap(0x53)), 0x93E0, kDropped},
      {"Alt+Left", Hold(kAlt, GreyTap(0x4B)), 0x9B00, kDropped},
      {"Alt+Del", Hold(kAlt, GreyTap(0x53)), 0xA300, kDropped},
      {"KP7", Tap(0x47), 0x4700},
      {"KP8", Tap(0x48), 0x4800},
      {"KP5", Tap(0x4C), 0x4C00, kDropped},
      {"KP0", Tap(0x52), 0x5200},
      {"KP.", Tap(0x53), 0x5300},
      {"NumLock KP7", Cat(Tap(kNumLock), Tap(0x47)), 0x4737},
      {"NumLock KP5", Cat(Tap(kNumLock), Tap(0x4C)), 0x4C35},
      {"NumLock KP.", Cat(Tap(kNumLock), Tap(0x53)), 0x532E},
      {"NumLock Shift+KP7", Cat(Tap(kNumLock), Hold(kShift, Tap(0x47))), 0x4700},
      {"Shift+KP0", Hold(kShift, Tap(0x52)), 0x5230},
      {"Shift+KP.", Hold(kShift, Tap(0x53)), 0x532E},
      {"Ctrl+KP4", Hold(kCtrl, Tap(0x4B)), 0x7300},
      {"Ctrl+KP8", Hold(kCtrl, Tap(0x48)), 0x8D00, kDropped},
      {"Ctrl+KP0", Hold(kCtrl, Tap(0x52)), 0x9200, kDropped},
      {"Ctrl+KP.", Hold(kCtrl, Tap(0x53)), 0x9300, kDropped},
      {"KP-", Tap(0x4A), 0x4A2D},
      {"KP+", Tap(0x4E), 0x4E2B},
      {"KP*", Tap(0x37), 0x372A},
      {"Shift+KP*", Hold(kShift, Tap(0x37)), 0x372A},
      {"Ctrl+KP*", Hold(kCtrl, Tap(0x37)), 0x9600, kDropped},
      {"Alt+KP-", Hold(kAlt, Tap(0x4A)), 0x4A00, kDropped},
      {"Ctrl+PrtSc", Hold(kCtrl, GreyTap(0x37)), 0x7200},
  };
  return cases;
}

TEST_F(KeyboardBiosTest, EachKeyStoresThePcWordAndOldCallersGetTheOldKeyboardsWord) {
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.keys);
    // Each read function gets a machine of its own, because draining empties the buffer and a
    // CapsLock or NumLock tap in the case leaves the lock on.
    Pc enhanced;
    enhanced.Type(Cat(c.bytes, kSentinel));
    std::vector<uint16_t> expected;
    if (c.enhanced != kNoWord) expected.push_back(static_cast<uint16_t>(c.enhanced));
    expected.push_back(kSentinelWord);
    EXPECT_EQ(enhanced.Drain(kReadEnhanced), expected) << "INT 16h 10h";

    Pc standard;
    standard.Type(Cat(c.bytes, kSentinel));
    expected.clear();
    // kSame takes over the enhanced value, which can itself be kNoWord. The sign test below
    // therefore covers both markers: for Ctrl+1 `old` is -3 and only the sentinel is expected.
    const int old = c.standard == kSame ? c.enhanced : c.standard;
    if (old >= 0) expected.push_back(static_cast<uint16_t>(old));
    expected.push_back(kSentinelWord);
    EXPECT_EQ(standard.Drain(kRead), expected) << "INT 16h 00h";
  }
}

TEST_F(KeyboardBiosTest, ReadDropsEnhancedOnlyWordsThatPeekAlsoSkips) {
  Pc p;
  p.Type(Tap(0x57));      // F11
  p.Type(GreyTap(0x48));  // Up
  p.Type(Tap(0x1E));
  // To reach a word it may show, the standard peek throws F11 away; it then shows grey Up (stored
  // as 48E0) as 4800. The 'a' behind it is left for the enhanced read.
  pc::Regs peek = p.Int16(0x0100);
  EXPECT_FALSE(peek.Zero());
  EXPECT_EQ(peek.ax, 0x4800);
  EXPECT_EQ(p.Int16(0x0000).ax, 0x4800);
  EXPECT_EQ(p.Int16(0x1000).ax, 0x1E61);

  Pc q;
  q.Type(Cat(Tap(0x57), GreyTap(0x48)));
  // The enhanced peek shows F11 and leaves it in place, so the drain still finds both words.
  EXPECT_EQ(q.Int16(0x1100).ax, 0x8500);
  EXPECT_EQ(q.Drain(kReadEnhanced), (std::vector<uint16_t>{0x8500, 0x48E0}));

  Pc lone;
  lone.Type(Tap(0x58));  // F12 alone: a standard peek finds nothing and throws it away
  EXPECT_TRUE(lone.Int16(0x0100).Zero());
  EXPECT_TRUE(lone.Int16(0x1100).Zero());
}

TEST_F(KeyboardBiosTest, PeekLeavesTheWordAndReadTakesIt) {
  Pc p;
  p.Type(Tap(0x30));
  // Two peeks in a row must show the same word; only the read after them may empty the buffer.
  for (int i = 0; i < 2; ++i) {
    const pc::Regs r = p.Int16(0x1100);
    EXPECT_FALSE(r.Zero());
    EXPECT_EQ(r.ax, 0x3062);
  }
  EXPECT_EQ(p.Int16(0x1000).ax, 0x3062);
  EXPECT_TRUE(p.Int16(0x1100).Zero());
}

struct Letter {
  uint8_t scan;
  uint16_t word;
};
// Sixteen letters, one more than the buffer can hold, which is what the full-buffer test needs.
// The wrap test goes round the same table.
constexpr Letter kLetters[] = {{0x10, 0x1071}, {0x11, 0x1177}, {0x12, 0x1265}, {0x13, 0x1372},
                               {0x14, 0x1474}, {0x15, 0x1579}, {0x16, 0x1675}, {0x17, 0x1769},
                               {0x18, 0x186F}, {0x19, 0x1970}, {0x1E, 0x1E61}, {0x1F, 0x1F73},
                               {0x20, 0x2064}, {0x21, 0x2166}, {0x22, 0x2267}, {0x23, 0x2368}};

TEST_F(KeyboardBiosTest, WordsComeOutInOrderAcrossTheBufferWrap) {
  Pc p;
  bool wrapped = false;
  size_t next = 0;
  for (int round = 0; round < 6; ++round) {  // 42 words through 16 slots
    std::vector<uint16_t> expected;
    for (int i = 0; i < 7; ++i, next = (next + 1) % std::size(kLetters)) {
      p.Type(Tap(kLetters[next].scan));
      expected.push_back(kLetters[next].word);
    }
    // Looked at before the drain, which makes head and tail equal again. The third round is the
    // first to wrap: it starts at slot 14 (offset 0x3A) and its seven words leave the tail at slot
    // 5 (0x28).
    wrapped |= p.Word(pc::bda::kBufferTail) < p.Word(pc::bda::kBufferHead);
    EXPECT_EQ(p.Drain(kReadEnhanced), expected) << "round " << round;
  }
  EXPECT_TRUE(wrapped);
  // Equal pointers mean an empty buffer, wherever in the ring they stand.
  EXPECT_EQ(p.Word(pc::bda::kBufferHead), p.Word(pc::bda::kBufferTail));
}

// Equal head and tail already mean empty, so one of the 16 slots has to stay free and 15 words are
// the most that fit.
TEST_F(KeyboardBiosTest, AFullBufferHoldsFifteenWordsAndDropsTheSixteenth) {
  Pc p;
  std::vector<uint16_t> expected;
  for (const Letter& l : kLetters) {
    p.Type(Tap(l.scan));
    expected.push_back(l.word);
  }
  expected.pop_back();
  // Function 05h stores the word in CX as if it had been typed and reports in AL: 1 when there is
  // no room, 0 when it went in.
  EXPECT_EQ(p.Int16(0x0500, 0x1234).AL(), 1) << "INT 16h 05h into the full buffer";
  EXPECT_EQ(p.Drain(kReadEnhanced), expected);
  // Room again: the next key and a word stored by 05h go in.
  p.Type(Tap(0x1E));
  EXPECT_EQ(p.Int16(0x0500, 0x1234).AL(), 0);
  EXPECT_EQ(p.Drain(kReadEnhanced), (std::vector<uint16_t>{0x1E61, 0x1234}));
}

// Keys from a terminal (a type-ahead limit set): a key waits while the buffer is full instead
// of being lost, and of a burst beyond the limit the rest is dropped.
TEST_F(KeyboardBiosTest, TerminalKeysWaitForRoomAndABurstPastTheLimitIsDropped) {
  struct Case {
    const char* what;
    size_t typed;
    size_t kept;
  } const cases[] = {
      {"more than the buffer holds", 40, 40},
      {"more than the limit", 200, 127},
  };
  for (const Case& c : cases) {
    Pc p;
    p.machine.SetTypeAheadLimit(127);
    // Nothing is read while the keys are typed. Of 40 keys 15 fit into the buffer and 25 wait
    // outside; of 200 only 127 survive, the buffered ones included.
    for (size_t i = 0; i < c.typed; ++i) p.Type(Tap(0x1E));
    // A program that keeps reading: the poll that finds the buffer empty lets the waiting
    // keys in, so it polls once more before it stops.
    size_t words = 0;
    // `got` starts at 1 only to enter the loop and is overwritten before it is added. The loop
    // ends at the first drain that returns nothing.
    for (size_t got = 1; got > 0; words += got) got = p.Drain(kReadEnhanced).size();
    EXPECT_EQ(words, c.kept) << c.what;
  }
}

// What one shift key shows while it is down: the two flag bytes, the right-hand bits of the third
// status byte, and AH of function 12h, which tells left from right.
struct ShiftCase {
  const char* key;
  Bytes make;
  uint8_t flags17;
  uint8_t flags18;
  uint8_t status96;
  uint8_t extended;  // INT 16h 12h AH
};

TEST_F(KeyboardBiosTest, EachShiftKeySetsItsFlagsWhileDownAndClearsThemWhenReleased) {
  const ShiftCase kCases[] = {
      {"LeftShift", {0x2A}, sh::kLeftShift, 0, 0, 0},
      {"RightShift", {0x36}, sh::kRightShift, 0, 0, 0},
      {"LeftCtrl", {0x1D}, sh::kCtrl, sh2::kLeftCtrl, 0, 0x01},
      {"RightCtrl", {kE0, 0x1D}, sh::kCtrl, 0, kbd3::kRightCtrl, 0x04},
      {"LeftAlt", {0x38}, sh::kAlt, sh2::kLeftAlt, 0, 0x02},
      {"RightAlt", {kE0, 0x38}, sh::kAlt, 0, kbd3::kRightAlt, 0x08},
      {"SysReq", {0x54}, 0, sh2::kSysReq, 0, 0x80},
  };
  // The third status byte also says whether the keyboard is an enhanced one, and that bit stays
  // set, so only the two right-hand key bits are compared.
  constexpr uint8_t kSides = kbd3::kRightCtrl | kbd3::kRightAlt;
  for (const ShiftCase& c : kCases) {
    SCOPED_TRACE(c.key);
    Pc p;
    p.Type(c.make);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), c.flags17);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags2), c.flags18);
    EXPECT_EQ(p.Byte(pc::bda::kKeyboardStatus3) & kSides, c.status96);
    EXPECT_EQ(p.Int16(0x0200).AL(), c.flags17);
    const pc::Regs extended = p.Int16(0x1200);
    EXPECT_EQ(extended.AL(), c.flags17);
    EXPECT_EQ(extended.AH(), c.extended);
    const Bytes release = Released(c.make);
    p.Type(release);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), 0);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags2), 0);
    EXPECT_EQ(p.Byte(pc::bda::kKeyboardStatus3) & kSides, 0);
    // The whole of AX is compared, so both the shift flags in AL and the extended ones in AH must
    // be clear.
    EXPECT_EQ(p.Int16(0x1200).ax, 0);
    EXPECT_TRUE(p.Int16(0x1100).Zero()) << "a shift key stores no word";
  }
}

TEST_F(KeyboardBiosTest, CtrlAndAltStayOnWhileTheOtherSideIsDown) {
  Pc p;
  p.Type({0x1D, kE0, 0x1D, 0x38, kE0, 0x38});
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), sh::kCtrl | sh::kAlt);
  // Right Ctrl and left Alt come up. The common flags stay set for the keys still down, and AH
  // keeps left Ctrl (0x01) and right Alt (0x08).
  p.Type({kE0, 0x9D, 0xB8});
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), sh::kCtrl | sh::kAlt);
  EXPECT_EQ(p.Int16(0x1200).AH(), 0x01 | 0x08);
  p.Type({0x9D, kE0, 0xB8});
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), 0);
}

TEST_F(KeyboardBiosTest, FakeShiftsAroundGreyKeysLeaveTheShiftStateAlone) {
  Pc p;
  // The bare 36 is the real right Shift going down. E0 B6 and E0 36 are the keyboard's own release
  // and press around grey Up; the prefix tells them from the real key.
  p.Type({0x36, kE0, 0xB6, kE0, 0x48, kE0, 0xC8, kE0, 0x36});
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), sh::kRightShift);
  p.Type({kE0, 0x2A, kE0, 0x50, kE0, 0xD0, kE0, 0xAA});
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), sh::kRightShift);
}

// `lock` is the toggled state and outlives the key press; `down` and `extended` are set only while
// the key is held. Function 12h has no bit for Insert in AH, hence the zeros for both Insert keys.
struct LockCase {
  const char* key;
  Bytes make;
  uint8_t lock;
  uint8_t down;
  uint8_t extended;
};

TEST_F(KeyboardBiosTest, LockKeysToggleOnceAtTheirMakeAndShowWhileDown) {
  const LockCase kCases[] = {
      {"CapsLock", {kCapsLock}, sh::kCapsLock, sh2::kCapsLockDown, 0x40},
      {"NumLock", {kNumLock}, sh::kNumLock, sh2::kNumLockDown, 0x20},
      {"ScrollLock", {kScrollLock}, sh::kScrollLock, sh2::kScrollLockDown, 0x10},
      {"grey Ins", {kE0, 0x52}, sh::kInsert, sh2::kInsertDown, 0},
      {"keypad Ins", {0x52}, sh::kInsert, sh2::kInsertDown, 0},
  };
  for (const LockCase& c : kCases) {
    SCOPED_TRACE(c.key);
    Pc p;
    const Bytes release = Released(c.make);
    p.Type(Cat(c.make, c.make));  // held: the repeat does not toggle again
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), c.lock);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags2), c.down);
    EXPECT_EQ(p.Int16(0x1200).AH(), c.extended);
    // The release clears the down bit but not the lock; only the next make turns the lock off.
    p.Type(release);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), c.lock);
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags2), 0);
    p.Type(Cat(c.make, release));
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), 0);
  }
}

TEST_F(KeyboardBiosTest, InsertTypesItsWordOncePerPressAndNotAsADigit) {
  Pc p;
  // Two makes before the break are a held key repeating. Insert gives one word for them, and since
  // it toggles only once it ends up on.
  p.Type({0x52, 0x52, 0xD2});
  EXPECT_EQ(p.Drain(kReadEnhanced), (std::vector<uint16_t>{0x5200}));
  p.Type(Cat(Tap(kNumLock), Tap(0x52)));  // NumLock: keypad 0 is the digit, Insert stays on
  EXPECT_EQ(p.Drain(kReadEnhanced), (std::vector<uint16_t>{0x5230}));
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), sh::kInsert | sh::kNumLock);
}

struct BreakCase {
  const char* keys;
  Bytes bytes;
};

// Fixes the order of the steps: the buffer is emptied, INT 1Bh is called, and only then is the
// zero word stored. Ctrl with ScrollLock counts as Break with or without the E0 prefix.
TEST_F(KeyboardBiosTest, CtrlBreakEmptiesTheBufferCallsInt1BAndStoresAZeroWord) {
  const BreakCase kCases[] = {
      {"Ctrl+Break", Hold(kCtrl, GreyTap(kScrollLock))},
      {"Ctrl+ScrollLock", Hold(kCtrl, Tap(kScrollLock))},
      {"RightCtrl+Break", Hold(kRightCtrl, GreyTap(kScrollLock))},
  };
  for (const BreakCase& c : kCases) {
    SCOPED_TRACE(c.keys);
    Pc p;
    int calls = 0;
    // Taken inside the handler, because afterwards the buffer holds the zero word and no longer
    // shows whether it was empty at the call.
    bool emptyAtCall = false;
    p.machine.GetCpu().SetVector(
        0x1B, p.machine.InstallRomRoutine("test break handler", [&](pc::Regs&) {
          ++calls;
          emptyAtCall = p.Word(pc::bda::kBufferHead) == p.Word(pc::bda::kBufferTail);
        }));
    // Two words go in first, so that there is something to throw away.
    p.Type(Cat(Tap(0x1E), Tap(0x30)));
    p.Type(c.bytes);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(emptyAtCall);
    EXPECT_EQ(p.Byte(pc::bda::kBreakFlag) & 0x80, 0x80);
    // The same key alone would toggle ScrollLock; with Ctrl it must not.
    EXPECT_EQ(p.Byte(pc::bda::kShiftFlags) & sh::kScrollLock, 0);
    EXPECT_EQ(p.Drain(kRead), (std::vector<uint16_t>{0x0000}));
  }
}

struct PrintScreenCase {
  const char* keys;
  bool enhancedKeyboard;
  Bytes bytes;
  int int05Calls;
  std::vector<uint16_t> words;
};

TEST_F(KeyboardBiosTest, PrintScreenCallsInt05) {
  // With 84 keys Shift and keypad * stand for PrtSc; an enhanced keyboard has a key of its own for
  // that, sent as E0 37, and there Shift+* types a plain '*'. Ctrl+PrtSc stores a word and makes
  // no INT 05h call.
  const PrintScreenCase kCases[] = {
      {"PrtSc", true, GreyTap(0x37), 1, {}},
      {"Shift+PrtSc", true, Hold(kShift, {kE0, 0x37, kE0, 0xB7}), 1, {}},
      {"Shift+KP* (enhanced)", true, Hold(kShift, Tap(0x37)), 0, {0x372A}},
      {"Shift+KP* (84 keys)", false, Hold(kShift, Tap(0x37)), 1, {}},
      {"KP* (84 keys)", false, Tap(0x37), 0, {0x372A}},
      {"Ctrl+PrtSc", true, Hold(kCtrl, GreyTap(0x37)), 0, {0x7200}},
  };
  for (const PrintScreenCase& c : kCases) {
    SCOPED_TRACE(c.keys);
    pc::MachineOptions options;
    options.enhancedKeyboard = c.enhancedKeyboard;
    Pc p(options);
    EXPECT_EQ((p.Byte(pc::bda::kKeyboardStatus3) & kbd3::kEnhanced) != 0, c.enhancedKeyboard);
    // Has to be a reference: the count goes up later, while the keys are typed, and a copy would
    // stay at zero.
    const int& calls = p.CountCalls(0x05);
    p.Type(c.bytes);
    EXPECT_EQ(calls, c.int05Calls);
    EXPECT_EQ(p.Drain(kReadEnhanced), c.words);
  }
}

struct AltKeypadCase {
  const char* digits;
  Bytes keys;
  std::vector<uint16_t> words;
};

TEST_F(KeyboardBiosTest, AltWithKeypadDigitsTypesTheCodeWhenAltIsReleased) {
  // Keypad scan codes 4F, 50, 51 and 52 are the digits 1, 2, 3 and 0. Each digit makes the code
  // ten times the old one plus itself, in one byte: 1, 13, 132 = 0x84, and 300 - 256 = 44 = 0x2C.
  // A letter or grey key in between clears it, so 1, a, 2 ends as 2 and not 12.
  const AltKeypadCase kCases[] = {
      {"132", Cat(Cat(Tap(0x4F), Tap(0x51)), Tap(0x50)), {0x0084}},
      {"300 wraps to 44", Cat(Cat(Tap(0x51), Tap(0x52)), Tap(0x52)), {0x002C}},
      {"0 types nothing", Tap(0x52), {}},
      {"a letter in between restarts", Cat(Cat(Tap(0x4F), Tap(0x1E)), Tap(0x50)), {0x1E00, 0x0002}},
      {"grey keys are not digits", Cat(GreyTap(0x4F), Tap(0x50)), {0x9F00, 0x0002}},
  };
  for (const AltKeypadCase& c : kCases) {
    SCOPED_TRACE(c.digits);
    Pc p;
    // Alt goes down with the digits and its break is sent on its own, since it is the break that
    // stores the code and sets the byte in the data area back to zero.
    p.Type(Cat(kAlt, c.keys));
    p.Type({0xB8});
    EXPECT_EQ(p.Byte(pc::bda::kAltKeypad), 0);
    EXPECT_EQ(p.Drain(kReadEnhanced), c.words);
  }
  Pc p;
  p.Type(Cat(kAlt, Cat(Tap(0x4F), Tap(0x51))));
  // After 1 and 3 the unfinished code can be seen in the data area, but no word is in the buffer
  // until Alt comes up.
  EXPECT_EQ(p.Byte(pc::bda::kAltKeypad), 13);
  EXPECT_TRUE(p.Int16(0x1100).Zero());
  p.Type(Cat(Tap(0x50), {0xB8}));
  EXPECT_EQ(p.Drain(kRead), (std::vector<uint16_t>{0x0084}));
}

TEST_F(KeyboardBiosTest, AProgramsHandlerReadsPort60AndTheBiosItChainsToSeesTheSameByte) {
  Pc p;
  pc::Cpu& cpu = p.machine.GetCpu();
  // The old vector has to be fetched before it is replaced, or the hook would chain to itself.
  const pc::FarPtr bios = cpu.GetVector(0x09);
  std::vector<uint8_t> seen;
  cpu.SetVector(0x09, p.machine.InstallRomRoutine("test keyboard hook", [&](pc::Regs& r) {
    const uint8_t byte = cpu.In(0x60);
    seen.push_back(byte);
    // Keys that are not passed on never reach the BIOS handler, so the hook has to end the
    // interrupt itself by sending 0x20 to port 0x20; otherwise the next byte would not be
    // delivered.
    if (byte == 0x3B || byte == 0xBB) {  // the program keeps F1 for itself
      cpu.Out(0x20, 0x20);
      return;
    }
    cpu.CallInterruptHandler(bios, r);
  }));
  p.Type(Hold(kShift, Tap(0x1E)));
  p.Type(Tap(0x3B));
  p.Type(GreyTap(0x48));
  // One interrupt for each byte, prefixes included. F1 appears here but not among the words below,
  // because the hook kept it.
  EXPECT_EQ(seen, (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0x3B, 0xBB, kE0, 0x48, kE0, 0xC8}));
  EXPECT_EQ(p.Drain(kReadEnhanced), (std::vector<uint16_t>{0x1E41, 0x48E0}));
  EXPECT_EQ(p.Byte(pc::bda::kShiftFlags), 0);
}

// A program often reads a key and then asks for the shift flags. The held-back break must not
// arrive in between, or the program would see 'A' without Shift.
TEST_F(KeyboardBiosTest, ModifiersHeldForAKeyComeUpAtTheNextKeyboardReadNotAtAShiftFlagsCall) {
  Pc p;
  p.Type({0x2A, 0x1E, 0x9E}, {0xAA});
  EXPECT_EQ(p.Int16(0x1000).ax, 0x1E41);
  EXPECT_EQ(p.Int16(0x0200).AL(), sh::kLeftShift);
  p.machine.ServicePoint();
  EXPECT_EQ(p.Int16(0x1200).AL(), sh::kLeftShift);
  // This peek is the next keyboard read and lets the break AA in. The flags call before it and the
  // bare service point did not.
  EXPECT_TRUE(p.Int16(0x1100).Zero());
  EXPECT_EQ(p.Int16(0x0200).AL(), 0);
}

TEST_F(KeyboardBiosTest, ThePeekEnablesInterruptsSoThatAKeyCanArrive) {
  Pc p;
  pc::Cpu& cpu = p.machine.GetCpu();
  cpu.Cli();
  // Only queued, without the service point that Type adds: the key is to come in through the peek
  // itself.
  p.machine.AcceptInput(pc::KeyInput{Tap(0x1E), {}});
  // The result is not checked; this call only has to let the key in. The second peek shows that it
  // arrived.
  p.Int16(0x0100);
  EXPECT_FALSE(cpu.InterruptsEnabled()) << "the caller's IF comes back";
  const pc::Regs r = p.Int16(0x0100);
  EXPECT_FALSE(r.Zero());
  EXPECT_EQ(r.ax, 0x1E61);
}

TEST_F(KeyboardBiosTest, AnUnknownFunctionLeavesEveryRegisterAndFlagAsItWas) {
  // One pattern has the arithmetic flags clear and the other has them set, so a call that clears
  // or sets one of them shows up in either case.
  constexpr uint16_t kFlagPatterns[] = {
      pc::flag::kReserved1 | pc::flag::kInterrupt,
      pc::flag::kReserved1 | pc::flag::kInterrupt | pc::flag::kCarry | pc::flag::kZero |
          pc::flag::kSign | pc::flag::kParity | pc::flag::kAux | pc::flag::kOverflow};
  Pc p;
  p.Type(Tap(0x1E));  // a word waiting must not leak into the registers either
  for (uint8_t function : {0x04, 0x06, 0x13, 0x55, 0xFF}) {
    for (uint16_t flags : kFlagPatterns) {
      // Each register gets a value of its own, so that a swap of two registers is noticed as well
      // as a change.
      pc::Regs in;
      in.ax = static_cast<uint16_t>((function << 8) | 0x5A);
      in.bx = 0x1111;
      in.cx = 0x2222;
      in.dx = 0x3333;
      in.si = 0x4444;
      in.di = 0x5555;
      in.bp = 0x6666;
      in.ds = 0x7777;
      in.es = 0x8888;
      in.ss = 0x9999;
      in.sp = 0xAAAA;
      in.flags = flags;
      pc::Regs out = in;
      p.machine.GetCpu().Int(0x16, out);
      SCOPED_TRACE(testing::Message() << "AH " << int{function} << " flags " << flags);
      EXPECT_EQ(out.ax, in.ax);
      EXPECT_EQ(out.bx, in.bx);
      EXPECT_EQ(out.cx, in.cx);
      EXPECT_EQ(out.dx, in.dx);
      EXPECT_EQ(out.si, in.si);
      EXPECT_EQ(out.di, in.di);
      EXPECT_EQ(out.bp, in.bp);
      EXPECT_EQ(out.ds, in.ds);
      EXPECT_EQ(out.es, in.es);
      EXPECT_EQ(out.ss, in.ss);
      EXPECT_EQ(out.sp, in.sp);
      EXPECT_EQ(out.flags, in.flags);
    }
  }
  // The unknown functions must not have taken the waiting word either.
  EXPECT_EQ(p.Drain(kReadEnhanced), (std::vector<uint16_t>{0x1E61}));
}

TEST(KeyboardBiosInstall, SetsTheBufferAndKeyboardKindInTheDataArea) {
  for (bool enhancedKeyboard : {true, false}) {
    pc::VirtualClock clock;
    pc::MachineOptions options;
    options.enhancedKeyboard = enhancedKeyboard;
    pc::Machine m(options, clock, nullptr);
    // Filling the data area with 0xCC first makes sure that the zeros checked below were written
    // by the installation. Pc could not be used, since it installs the BIOS in its constructor.
    m.Mem().Fill(pc::bda::kBase, 0xCC, 0x100);
    bios::InstallKeyboardBios(m);
    const pc::Memory& mem = m.Mem();
    EXPECT_EQ(mem.Read16(At(pc::bda::kBufferHead)), 0x1E);
    EXPECT_EQ(mem.Read16(At(pc::bda::kBufferTail)), 0x1E);
    EXPECT_EQ(mem.Read16(At(pc::bda::kBufferStart)), 0x1E);
    // The buffer runs from 0x1E up to, but not including, 0x3E: 32 bytes, or 16 words.
    EXPECT_EQ(mem.Read16(At(pc::bda::kBufferEnd)), 0x3E);
    EXPECT_EQ(mem.Read8(At(pc::bda::kShiftFlags)), 0);
    EXPECT_EQ(mem.Read8(At(pc::bda::kShiftFlags2)), 0);
    EXPECT_EQ(mem.Read8(At(pc::bda::kKeyboardStatus3)), enhancedKeyboard ? kbd3::kEnhanced : 0);
    // Before an installation replaces it, a vector may lead to a dummy handler that just returns;
    // INT 09h and INT 16h must no longer do so.
    EXPECT_NE(m.GetCpu().GetVector(0x09), pc::kDummyIret);
    EXPECT_NE(m.GetCpu().GetVector(0x16), pc::kDummyIret);
  }
}

}  // namespace
