// SWAPTEST on a workstation prompt: going resident, the pop-up over the prompt and over
// waiting programs, the exchange through each kind of storage, and removal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/crt_demo/crt_demo.h"
#include "platform/bios/bios.h"
#include "platform/command/command_interpreter.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/psp.h"
#include "platform/harness/harness.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "platform/xmem/ems.h"
#include "platform/xmem/xms.h"
#include "src/prosva/swap_storage.h"
#include "src/prosva/swap_kernel.h"
#include "tests/platform/dos/dos_fixture.h"
#include "src/prosva/swaptest.h"

namespace {

namespace fs = std::filesystem;

// Builds a whole machine on a temporary folder: a test first fills the members that describe it
// (programs, routines, floppy, mouse), because Boot reads them once, then types keys and lets
// machine time pass through the harness, and judges by screen rows, MCBs and files on the host.
// The members below "public" are there because the case tables reach them through a plain
// SwapTestFixture reference, for which protected access from a derived test would not compile.
class SwapTestFixture : public ::testing::Test {
 protected:
  // Can be called several times in one test. The folder name holds the process id and the test
  // name, so tests running side by side do not share it, while a second Boot in the same test gets
  // the same folder and has to empty it first.
  void Boot(uint32_t emsKiB = 0, uint32_t xmsKiB = 0, pc::DosVersion version = {}) {
    root = fs::temp_directory_path() /
           ("swaptest_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c");
    harness::HarnessOptions options;
    options.machine.emsKiB = emsKiB;
    options.machine.xmsKiB = xmsKiB;
    // Major version 0 stands for "no wish" and leaves the DOS version at the default of the
    // machine options.
    if (version.major != 0) options.machine.dos = version;
    if (floppy) options.machine.floppyDrives = 1;
    options.machine.mouse = mouse;
    h = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = root / "c";
    config.drives = {c};
    if (floppy) {
      fs::create_directories(root / "a");
      dos::DriveConfig a;
      a.letter = 'A';
      a.hostFolder = root / "a";
      a.kind = dos::DriveConfig::kFloppy;
      config.drives.push_back(a);
    }
    config.stateFolder = root / "state";
    config.machine = options.machine;
    s = &session::Session::Boot(h->GetMachine(), config);
    command::RegisterCommandInterpreter(s->Dos().Programs());
    utilities::RegisterUtilities(s->Dos().Programs());
    s->Dos().Programs().Register(prosva::SwapTestEntry());
    s->Dos().Programs().Register(crt_demo::Entry());
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root / "c", crt_demo::kFileName);
    session::Session::WriteProgramFile(root / "c", prosva::kSwapTestFileName);
    // Each test program is registered as a nearly empty image whose behaviour is the C++ body. The
    // file in the folder makes the name findable at the prompt, and the registration ties that
    // name to the body.
    for (const auto& [name, body] : programs) {
      session::Session::WriteProgramFile(root / "c", name);
      dos::ProgramImage image;
      image.segments = {{"CODE", 0x10}};
      // 1000h paragraphs are 64 KB behind the image. FOREGND.EXE needs this room, as it writes up
      // to offset FFFFh counted from its PSP.
      image.maxExtraParagraphs = 0x1000;
      uint16_t offset = 0;
      // Every program gets the stubs of all routines, in the order of the map's keys: the first
      // name at CODE:0000, the second at CODE:0008. Adding a routine whose name sorts earlier
      // therefore moves the others.
      for (const auto& [stub, routine] : routines) {
        image.stubs.push_back(dos::StubSlot{0, offset, stub, farRoutines.count(stub) != 0 ? pc::StubKind::kFar : pc::StubKind::kInterrupt});
        offset = static_cast<uint16_t>(offset + 8);
      }
      // Body and routines are captured as copies, so later changes to the maps do not reach a
      // machine already booted. The lambdas inside them still refer to variables of the test,
      // which must live as long as the programs can run.
      s->Dos().Programs().Register(dos::ProgramEntry{name, image, [b = body, r = routines] {
        return std::make_shared<dos_test::LambdaProgram>(b, r);
      }});
    }
    // The interpreter runs as the machine's main program. Waiting until idle brings it to its
    // prompt, so a test can type as soon as Boot returns.
    h->Start([this](pc::Machine&) { return s->RunCommand("C:\\COMMAND.COM /P"); });
    h->RunUntilIdle();
  }
  // The harness goes first, so that the machine has ended before the folder behind its drives is
  // deleted.
  ~SwapTestFixture() override {
    h.reset();
    fs::remove_all(root);
  }

  // Cuts blanks at the end of each row and empty rows at the end of the screen, so that two
  // screens compare equal whatever their padding. Empty rows in between stay: text on row 3 alone
  // gives three entries, and screen row 11 is index 10.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
      std::string text = h->RowText(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  // Searches row by row, so a text that wraps onto the next row is not found. It looks at the
  // whole screen, including output of earlier commands, which is why several loops type "cls"
  // between their rounds.
  bool Shows(const std::string& text) const {
    for (const std::string& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The resident copy's control record (its PSP follows the MCB that names it).
  const prosva::TsrControl& Control() const {
    // The PSP takes 16 paragraphs (256 bytes), the entry part follows, and then the kernel's
    // segment. Call it only while SWAPTEST is resident: with McbOf at -1 the PSP would come out as
    // 0 and the view would lie over unrelated memory. The result refers to machine memory itself,
    // so a later read sees later values.
    const uint16_t psp = static_cast<uint16_t>(McbOf("SWAPTEST") + 1);
    const uint16_t kernel = static_cast<uint16_t>(psp + 16 + prosva::layout::kEntryParagraphs);
    return h->GetMachine().Mem().View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl));
  }
  // The size in paragraphs without the MCB itself, or -1 when no such block exists. SWAPTEST's 422
  // paragraphs are 422 x 16 = 6752 bytes, the number MEM shows.
  int BlockOf(const std::string& name) const {
    const int mcb = McbOf(name);
    return mcb < 0 ? -1 : h->GetMachine().Mem().View<dos::Mcb>(pc::Linear(static_cast<uint16_t>(mcb), 0)).size.Get();
  }
  // The MCB of the block the named program owns (DOS 4+ names in MCBs), or -1.
  int McbOf(const std::string& name) const {
    const pc::Memory& mem = h->GetMachine().Mem();
    uint16_t mcb = dos::kFirstMcbSegment;
    // Bounds the walk at 100 blocks, so a damaged chain ends in -1 instead of looping for good.
    for (int guard = 0; guard < 100; ++guard) {
      const auto& m = mem.View<dos::Mcb>(pc::Linear(mcb, 0));
      // Compares as many characters as the wanted name has, so a shorter name matches as a prefix.
      // A name must not be longer than the eight bytes an MCB keeps.
      const std::string owner(reinterpret_cast<const char*>(m.name.data()), name.size());
      // A program's own block starts with its PSP, right behind the MCB, so its owner is the MCB's
      // segment plus one. Other blocks the program owns, such as an environment, carry the same
      // owner but lie elsewhere and fail this test.
      if (m.owner.Get() == mcb + 1 && owner == name) return mcb;
      if (m.type == dos::kMcbLast) return -1;
      // The size does not count the MCB's own paragraph: behind a block of 422 paragraphs the next
      // MCB is 423 paragraphs further on.
      mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    }
    return -1;
  }


 public:
  // File name to body. Fill it before Boot, which writes the files and registers the programs; an
  // entry added later is unknown until the next Boot.
  std::map<std::string, dos_test::LambdaProgram::Body> programs;
  bool floppy = false;  // a floppy drive A: (the only one) when set
  // Stubs of every test program, 8 bytes apart from CODE:0000; interrupt handlers unless
  // named in farRoutines.
  dos_test::LambdaProgram::Routines routines;
  std::set<std::string> farRoutines;
  bool mouse = false;
  fs::path root;
  std::unique_ptr<harness::Harness> h;
  // Not owned here. Each Boot points it at the session of the new machine, so a pointer or
  // reference taken from it before a further Boot must not be used afterwards.
  session::Session* s = nullptr;
};

// The text includes the pop-up's verdict on its pattern ("Muster in Ordnung", pattern in order),
// so finding it says more than that some box is on the screen.
const std::string kBox = "SWAPTEST: Muster in Ordnung - weiter mit Esc";

// Follows one copy from start to end on disk storage: the first start installs, the hotkey opens
// and Esc closes the pop-up, and the second start finds the resident copy and removes it. Between
// pop-ups SWAPTEST.SW1 must exist and SWAPTEST.SW2 must not; after the removal both must be gone.
TEST_F(SwapTestFixture, GoesResidentPopsUpAtThePromptAndIsRemovedByASecondStart) {
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen, HotKey: <CTRL> <ALT> <T>")) << h->Dump();
  EXPECT_EQ(BlockOf("SWAPTEST"), 422) << "6752 bytes with the PSP";
  ASSERT_TRUE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  h->TypeText("mem\n");
  EXPECT_TRUE(Shows("      6752   SWAPTEST")) << h->Dump();
  h->TypeText("cls\n");
  const std::vector<std::string> before = Rows();
  // "echo weiter" is typed in two parts with the pop-up between them, so DOS's line input is
  // interrupted with three letters already taken and has to go on from there.
  h->TypeText("ech");
  h->Type("Ctrl+Alt+T");
  EXPECT_TRUE(Shows(kBox)) << h->Dump();
  h->Type("Esc");
  std::vector<std::string> typed = before;
  typed.back() += "ech";
  EXPECT_EQ(Rows(), typed) << "the screen as it was";
  h->TypeText("o weiter\n");
  EXPECT_TRUE(Shows("weiter")) << h->Dump();
  EXPECT_TRUE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
  h->TypeText("swaptest\n");
  EXPECT_TRUE(Shows("SWAPTEST vom Speicher entfernt.")) << h->Dump();
  EXPECT_EQ(BlockOf("SWAPTEST"), -1);
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
}

// F10 ends the program from inside its pop-up. The screen must return, and the block and
// SWAPTEST.SW1 must go, just as with a removal from the prompt. The next start then has to
// install; had the old copy still answered, that start would have been taken as a request to
// remove it.
TEST_F(SwapTestFixture, EndingInsideThePopupFinishesItAndReleasesTheCopy) {
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  const std::vector<std::string> before = Rows();
  h->Type("Ctrl+Alt+T");
  ASSERT_TRUE(Shows(kBox));
  h->Type("F10");
  EXPECT_EQ(Rows(), before) << h->Dump();
  EXPECT_EQ(BlockOf("SWAPTEST"), -1);
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  h->TypeText("swaptest\n");
  EXPECT_TRUE(Shows("SWAPTEST resident geladen")) << "a new start installs again\n" << h->Dump();
  h->Type("Ctrl+Alt+T");
  EXPECT_TRUE(Shows(kBox));
}

// INT 16h function 00h waits for a key and returns the scan code in AH and the character in AL, so
// a plain "x" is 2D78h.
int ReadKey(dos::ProgramContext& c) {
  pc::Regs r;
  r.ax = 0x0000;
  c.cpu.Int(0x16, r);
  return r.ax;
}

// Ends with a word on standard output: whether the key read was the one typed after the pop-up.
int ReportKey(dos::ProgramContext& c) {
  // Tells the key typed after the pop-up ("eigene Taste", own key) from a foreign one ("fremde
  // Taste"). If the hotkey or the Esc meant for the pop-up were left in the buffer, the program
  // would read that first and report it as foreign.
  for (char ch : std::string(ReadKey(c) == 0x2D78 ? "eigene Taste" : "fremde Taste")) {
    pc::Regs r;
    r.SetAH(0x02);
    r.SetDL(static_cast<uint8_t>(ch));
    c.cpu.Int(0x21, r);
  }
  return 0;
}

// Waits in INT 15h 86h delays of 10 ms until a key is in the buffer, then reports it.
int DelaysUntilAKey(dos::ProgramContext& c) {
  // Head and tail of the BIOS keyboard buffer at 0040:001A and 0040:001C; equal means empty.
  // Reading them directly keeps INT 16h out of the wait, so that the program is found in INT 15h
  // and not in a keyboard call.
  const auto head = [&] { return c.mem.Read16(pc::Linear(0x40, 0x1A)); };
  const auto tail = [&] { return c.mem.Read16(pc::Linear(0x40, 0x1C)); };
  while (head() == tail()) {
    pc::Regs r;
    // The delay is given in microseconds in CX:DX, so 0:10000 is 10 ms.
    r.ax = 0x8600;
    r.cx = 0;
    r.dx = 10000;
    c.cpu.Int(0x15, r);
  }
  return ReportKey(c);
}

// The hotkey over a program that is doing something: the box within one tick, and after Esc
// the program goes on where it was.
TEST_F(SwapTestFixture, ThePopupComesOverWaitingAndPollingPrograms) {
  // Three ways to wait for a key: blocked in INT 16h, polling INT 16h without a pause, and in INT
  // 15h delays. Each leaves the processor in a different place when the hotkey comes, and each
  // must show the box equally soon.
  programs["WAITKEY.EXE"] = [](dos::ProgramContext& c) { return ReportKey(c); };
  programs["POLLER.EXE"] = [](dos::ProgramContext& c) {
    for (;;) {
      pc::Regs r;
      r.ax = 0x0100;
      c.cpu.Int(0x16, r);
      if (!r.Zero()) break;
    }
    return ReportKey(c);
  };
  programs["DELAYS.EXE"] = DelaysUntilAKey;
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  for (const char* program : {"waitkey", "poller", "delays"}) {
    SCOPED_TRACE(program);
    h->QueueText(std::string(program) + "\n");
    h->RunFor(std::chrono::milliseconds(200));
    const std::vector<std::string> before = Rows();
    h->Queue("Ctrl+Alt+T");
    // A timer tick comes about every 54.9 ms, so 55 ms hold one tick: the request has to be served
    // at the first chance.
    h->RunFor(std::chrono::milliseconds(55));
    EXPECT_TRUE(Shows(kBox)) << "within one tick\n" << h->Dump();
    h->Queue("Esc");
    h->RunFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Rows(), before);
    h->QueueText("x");
    h->RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(Shows("eigene Taste")) << h->Dump();
    // Clears "eigene Taste" and the rows above, which would otherwise satisfy the check for the
    // next program.
    h->TypeText("cls\n");
  }
  {
    SCOPED_TRACE("crtdemo");
    h->QueueText("crtdemo\n");
    h->RunFor(std::chrono::milliseconds(300));
    const std::vector<std::string> before = Rows();
    h->Queue("Ctrl+Alt+T");
    h->RunFor(std::chrono::milliseconds(55));
    EXPECT_TRUE(Shows(kBox)) << "within one tick\n" << h->Dump();
    h->Queue("Esc");
    h->RunFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Rows(), before);
    // The demo shows the code of the key it read; "q" is character 113. Any key left over from the
    // pop-up would show another number.
    h->TypeText("q");
    EXPECT_TRUE(Shows("Taste 113")) << "its own key\n" << h->Dump();
    h->Type("Esc");
  }
}

// A request waits while the disk is busy, and runs out after 36 busy ticks.
TEST_F(SwapTestFixture, ADiskReadDelaysThePopupUntilTheRequestRunsOut) {
  // Reads as many sectors as the command tail says in a single INT 13h call, then waits for a key,
  // so that the program is still there when the pop-up comes after the read.
  programs["DISKREAD.EXE"] = [](dos::ProgramContext& c) {
    pc::Regs r;
    r.SetAH(0x02);
    r.SetAL(static_cast<uint8_t>(std::stoi(c.tail)));
    c.cpu.Int(0x13, r);
    return ReadKey(c) == 0x2D78 ? 0 : 1;
  };
  struct Case {
    int sectors;  // 12 ms each
    bool popsUp;
  };
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  // 137 sectors take 137 x 12 = 1644 ms, about 30 ticks, and the request is still alive when the
  // read ends. 229 sectors take 2748 ms, about 50 ticks, which is past the 36 busy ticks a request
  // lasts. The count must fit in a byte, as it goes into AL.
  for (const Case k : {Case{137, true}, Case{229, false}}) {
    SCOPED_TRACE(k.sectors);
    h->TypeText("diskread " + std::to_string(k.sectors));
    h->Queue("Enter");
    // Lets the read begin, so that the hotkey falls inside it.
    h->RunFor(std::chrono::milliseconds(20));
    const pc::Nanos pressed = h->Now();
    h->Type("Ctrl+Alt+T");
    EXPECT_EQ(Shows(kBox), k.popsUp) << h->Dump();
    if (k.popsUp) {
      // For 137 sectors at least 1644 - 100 = 1544 ms must pass from the press. The 100 ms allow
      // for the part of the read that was over before it.
      EXPECT_GE(h->Now() - pressed, std::chrono::milliseconds(12 * k.sectors - 100)) << "after the read";
    } else {
      h->Type("Ctrl+Alt+T");
      EXPECT_TRUE(Shows(kBox)) << "a new press works\n" << h->Dump();
    }
    h->Type("Esc");
    h->TypeText("x");
  }
}

// COPY on a floppy: every read and write is in INT 13h with InDOS set, so a request made
// during it counts down there and never pops up inside DOS. With time of the caller's own
// between its calls (a real processor's), the pop-up comes there, and the copy goes on.
TEST_F(SwapTestFixture, ACopyOnAFloppyIsInterruptedOnlyBetweenItsCalls) {
  floppy = true;
  std::string data(200 * 1024, '\0');
  // i * 131 alone repeats every 256 bytes and would make all sectors alike. Mixing in the sector
  // number (i >> 9) makes each differ from its neighbours, so a sector lost, doubled or swapped
  // with the next one shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (const bool ownTime : {true, false}) {
    SCOPED_TRACE(ownTime ? "time between the calls" : "no time between the calls");
    Boot();
    std::ofstream(root / "a" / "BIG.DAT", std::ios::binary) << data;
    pc::Machine& m = h->GetMachine();
    const pc::FarPtr dosEntry = m.GetCpu().GetVector(0x21);
    int insideDos = 0;
    // Set before SWAPTEST starts, so it is in place for every call COPY makes. In the first round
    // each read (3Fh) and write (40h) is preceded by 20 ms of waiting outside DOS, which gives the
    // request moments to be served; in the second round the calls follow each other without a gap.
    m.GetCpu().SetVector(0x21, m.InstallRomRoutine("the caller's own work", [&](pc::Regs& r) {
      if (ownTime && (r.AH() == 0x3F || r.AH() == 0x40)) {
        // An interrupt call enters with interrupts off. Without switching them on, no tick would
        // arrive during the wait and the request could not be served there.
        m.GetCpu().Sti();
        m.Wait(std::chrono::milliseconds(20));
      }
      // However the call ends: a program's end unwinds through here.
      struct Inside {
        int& depth;
        explicit Inside(int& d) : depth(d) { ++depth; }
        ~Inside() { --depth; }
      } inside(insideDos);
      // The counter covers just this passage into DOS. The wait above happens before it is raised,
      // so a pop-up there still finds it at 0.
      m.GetCpu().CallInterruptHandler(dosEntry, r);
    }));
    h->TypeText("swaptest\n");
    ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
    const uint32_t inDos = pc::Linear(dos::kDosSegment, dos::dosdata::kInDos);
    h->QueueText("copy a:\\big.dat a:\\copy.dat\n");
    h->RunFor(std::chrono::milliseconds(500));
    ASSERT_GT(fs::file_size(root / "a" / "COPY.DAT"), 0u) << "the copy has begun";
    h->Queue("Ctrl+Alt+T");
    bool shown = false;
    // Up to 60 x 50 = 3000 ms, longer than the 36 ticks (about 2 s) of a request. A box that has
    // not come by then is not merely late.
    for (int step = 0; step < 60 && !shown; ++step) {
      h->RunFor(std::chrono::milliseconds(50));
      shown = Shows(kBox);
    }
    EXPECT_EQ(shown, ownTime) << h->Dump();
    if (shown) {
      EXPECT_EQ(insideDos, 0) << "between two calls ";
      EXPECT_EQ(m.Mem().Read8(inDos), 0);
      const auto written = fs::file_size(root / "a" / "COPY.DAT");
      EXPECT_GT(written, 0u);
      EXPECT_LT(written, data.size()) << "in the middle of the copy";
      h->Queue("Esc");
    }
    // Lets the copy finish. In the round without gaps this also shows that the expired request
    // does not come up at the prompt afterwards.
    h->RunUntilIdle();
    EXPECT_TRUE(Shows("1 Datei(en) kopiert")) << h->Dump();
    EXPECT_FALSE(Shows(kBox)) << "an expired request stays expired";
    // One byte more than the original, so that a copy that is too long is seen: reading it would
    // give more bytes than the data has, and the comparison would fail.
    std::string copied(data.size() + 1, '\0');
    std::ifstream in(root / "a" / "COPY.DAT", std::ios::binary);
    in.read(copied.data(), static_cast<std::streamsize>(copied.size()));
    copied.resize(static_cast<size_t>(in.gcount()));
    EXPECT_TRUE(copied == data) << "the copy identical, " << copied.size() << " bytes";
    h->Type("Ctrl+Alt+T");
    EXPECT_TRUE(Shows(kBox)) << "a new press works";
    h->Type("Esc");
    // The machine unwinds through the hook (the prompt waits inside DOS) while the
    // counter still lives.
    h.reset();
  }
}

// Only the kernel is in memory while the image is out, and the interrupted program's
// memory, vectors, tick handler and mapped EMS page come back as they were.
TEST_F(SwapTestFixture, TheInterruptedProgramFindsEverythingAsItWas) {
  // FOREGND.EXE fills its memory, takes over the tick vector and maps an EMS page, then waits for
  // a key. The test photographs its block and the vector table, opens and closes the pop-up, and
  // compares before the program runs on. EMS is present, so SWAPTEST's own image goes there too
  // and competes for the page frame.
  int ticks = 0;
  routines["TICK"] = [&ticks](dos::ProgramContext&) { return [&ticks](pc::Regs&) { ++ticks; }; };
  uint16_t foregroundPsp = 0;
  programs["FOREGND.EXE"] = [&](dos::ProgramContext& c) {
    foregroundPsp = c.psp;
    // Starts at 200h, above the 100h bytes of the PSP and the CODE segment behind it, so that the
    // stub of TICK is not overwritten.
    for (uint32_t i = 0x200; i < 0x10000; ++i) c.mem.Write8(pc::Linear(c.psp, 0) + i, static_cast<uint8_t>(i * 13));
    c.cpu.Cli();
    c.cpu.SetVector(0x1C, c.Stub("TICK"));
    c.cpu.Sti();
    pc::Regs r;
    // EMS function 43h allocates one page and returns its handle in DX; function 44h then maps
    // logical page 0 to physical page 0. The frame at D000h filled with 5Ah shows afterwards
    // whether the same page is mapped again.
    r.SetAH(0x43);
    r.bx = 1;
    c.cpu.Int(0x67, r);
    const uint16_t handle = r.dx;
    r = {};
    r.ax = 0x4400;
    r.bx = 0;
    r.dx = handle;
    c.cpu.Int(0x67, r);
    c.mem.Fill(pc::Linear(0xD000, 0), 0x5A, 16384);
    ReadKey(c);
    c.cpu.Cli();
    // F000:FF53 is the BIOS's bare IRET, the usual target of INT 1Ch. The handler has to be out of
    // the vector before the program ends, as its stub goes with the program's memory; the last
    // check of the test looks for this value.
    c.cpu.SetVector(0x1C, pc::FarPtr(0xF000, 0xFF53));
    c.cpu.Sti();
    return 0;
  };
  Boot(1024, 0);
  const pc::FarPtr iret = h->Vector(0x1C);
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  h->TypeText("foregnd\n");
  h->RunFor(std::chrono::milliseconds(300));
  ASSERT_NE(foregroundPsp, 0);
  const pc::Memory& mem = h->GetMachine().Mem();
  std::string block(0x10000, '\0'), vectors(1024, '\0');
  mem.ReadBlock(pc::Linear(foregroundPsp, 0), block.data(), block.size());
  mem.ReadBlock(0, vectors.data(), vectors.size());
  const int ticksBefore = ticks;
  h->Queue("Ctrl+Alt+T");
  h->RunFor(std::chrono::milliseconds(55));
  ASSERT_TRUE(Shows(kBox)) << h->Outcome().message << h->Dump();
  h->RunFor(std::chrono::milliseconds(550));  // ten ticks inside the pop-up
  h->Queue("Esc");
  // Long enough for the pop-up to close, and short so that few ticks are counted. The limit of 2
  // below leaves room for ticks between the press and the box and after Esc, while the ten ticks
  // inside the pop-up would exceed it.
  h->RunFor(std::chrono::milliseconds(1));
  std::string blockAfter(0x10000, '\0'), vectorsAfter(1024, '\0');
  mem.ReadBlock(pc::Linear(foregroundPsp, 0), blockAfter.data(), blockAfter.size());
  mem.ReadBlock(0, vectorsAfter.data(), vectorsAfter.size());
  EXPECT_TRUE(block == blockAfter) << "the program's block byte for byte";
  EXPECT_TRUE(vectors == vectorsAfter) << "the vector table byte for byte";
  EXPECT_LE(ticks - ticksBefore, 2) << "its tick handler did not run during the pop-up";
  EXPECT_EQ(mem.Read8(pc::Linear(0xD000, 100)), 0x5A) << "the frame shows its page";
  h->TypeText("x");
  EXPECT_EQ(h->Vector(0x1C), iret);
}

// Mended safe moments: DOS 6's critical-error flag is seen, and an idle call made inside
// a disk call does not start a pop-up there.
TEST_F(SwapTestFixture, NoPopupDuringACriticalErrorOrInsideADiskCall) {
  {
    SCOPED_TRACE("DOS 6.22 with a critical error pending");
    Boot(0, 0, pc::DosVersion{6, 22});
    h->TypeText("swaptest\n");
    ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
    const uint32_t flag = pc::Linear(dos::kDosSegment, dos::dosdata::kCriticalError);
    // The flag is set by hand in DOS's data, so no failing disk is needed. The 200 ms are fewer
    // than four ticks, so a request that waits cannot have run out by the time the flag is
    // cleared.
    h->GetMachine().Mem().Write8(flag, 1);
    h->Queue("Ctrl+Alt+T");
    h->RunFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(Shows(kBox));
    h->GetMachine().Mem().Write8(flag, 0);
    h->RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(Shows(kBox)) << "the request waited\n" << h->Dump();
  }
  {
    SCOPED_TRACE("INT 28h inside INT 13h");
    programs["DISKREAD.EXE"] = [](dos::ProgramContext& c) {
      pc::Regs r;
      r.SetAH(0x02);
      r.SetAL(100);
      c.cpu.Int(0x13, r);
      return ReadKey(c) == 0x2D78 ? 0 : 1;
    };
    Boot();
    pc::Machine& m = h->GetMachine();
    const pc::FarPtr bios = m.GetCpu().GetVector(0x13);
    // Splits the program's read of 100 sectors into 20 parts of 5, with DOS's idle interrupt INT
    // 28h before each. Resident programs take INT 28h as a moment when they may start, but here it
    // comes from inside a disk call. The whole takes 20 x 60 = 1200 ms, about 22 ticks, so the
    // request outlives it.
    m.GetCpu().SetVector(0x13, m.InstallRomRoutine("idle inside the disk", [&m, bios](pc::Regs& r) {
      for (int i = 0; i < 20; ++i) {
        pc::Regs idle;
        m.GetCpu().Int(0x28, idle);
        // Works on a copy, so that the caller's count and buffer address stay the same for every
        // part.
        pc::Regs part = r;
        part.SetAL(5);
        m.GetCpu().CallInterruptHandler(bios, part);
      }
    }));
    h->TypeText("swaptest\n");
    ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
    h->TypeText("diskread");
    h->Queue("Enter");
    h->RunFor(std::chrono::milliseconds(20));
    const pc::Nanos pressed = h->Now();
    h->Type("Ctrl+Alt+T");
    EXPECT_TRUE(Shows(kBox)) << h->Dump();
    // 1200 ms less the 20 ms before the press leave 1180 ms, so 1100 is a lower bound that a
    // pop-up started from one of the idle calls would miss.
    EXPECT_GE(h->Now() - pressed, std::chrono::milliseconds(1100)) << "only after the disk call";
  }
}

// Inside a pop-up DOS never asks: a write to a write-protected drive fails with 150 + the
// critical-error code; Ctrl+Break, and Ctrl+C waiting while DOS is called with BREAK on,
// neither end the pop-up nor reach the screen, and BREAK is as it was afterwards.
TEST_F(SwapTestFixture, InsideAPopupCriticalErrorsFailTheCallAndBreakKeysChangeNothing) {
  floppy = true;
  Boot();
  s->Files().SetWriteProtected('A', true);
  h->TypeText("break on\n");
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  struct Case {
    const char* drive;  // typed at the prompt first
    const char* box;
  };
  // A file of the probe's name that is there already is the user's and stays.
  fs::create_directories(root / "c" / "SUB");
  std::ofstream(root / "c" / "SUB" / "SWAPTEST.TXT") << "meins";
  // Each command builds on the one before. On A: the write protection has critical-error code 0,
  // hence 150 + 0. In the root of C: the probe file can be written and must be gone afterwards. In
  // SUB a file of that name exists, and DOS answers with error 80, "file exists".
  for (const Case k : {Case{"a:", "SWAPTEST: Schreiben ergab Fehler 150 - weiter mit Esc"},
                       Case{"c:", "SWAPTEST: Schreiben in Ordnung - weiter mit Esc"},
                       Case{"cd \\sub", "SWAPTEST: Schreiben ergab Fehler 80 - weiter mit Esc"}}) {
    SCOPED_TRACE(k.drive);
    h->TypeText(std::string(k.drive) + "\n");
    const std::vector<std::string> before = Rows();
    h->Type("Ctrl+Alt+T");
    ASSERT_TRUE(Shows(kBox)) << h->Dump();
    h->Type("Ctrl+Break");
    h->Type("Ctrl+C");
    EXPECT_TRUE(Shows(kBox)) << "the pop-up goes on\n" << h->Dump();
    // "s" makes the pop-up write its probe file, and the Ctrl+C queued behind it is waiting while
    // those DOS calls run.
    h->Queue("s");
    h->Queue("Ctrl+C");  // in the buffer while the file calls run
    h->RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(Shows(k.box)) << h->Dump();
    std::vector<std::string> rows = Rows();
    ASSERT_GE(rows.size(), 11u);
    // Row 11, index 10, holds the box. Putting back what was there before lets the rest of the
    // screen be compared whole, so a DOS prompt or ^C on another row would show. The check for 11
    // rows above protects this index.
    rows[10] = before.size() > 10 ? before[10] : "";
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_EQ(rows, before) << "no prompt, no ^C\n" << h->Dump();
    h->Type("Esc");
    EXPECT_EQ(Rows(), before) << h->Dump();
    EXPECT_EQ(BlockOf("SWAPTEST"), 422) << "still resident";
    EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.TXT"));
  }
  // Still the five bytes of "meins": the pop-up neither overwrote nor deleted the user's file.
  EXPECT_EQ(fs::file_size(root / "c" / "SUB" / "SWAPTEST.TXT"), 5u);
  h->TypeText("break\n");
  EXPECT_TRUE(Shows("BREAK ist eingeschaltet")) << h->Dump();
  h->Type("Ctrl+Alt+T");
  EXPECT_TRUE(Shows(kBox)) << "a new press works";
  h->Type("Esc");
}

// A request made during a DOS call that takes 100 ticks with no monitored service busy is
// not counted down: the pop-up comes as soon as the call is over.
TEST_F(SwapTestFixture, ARequestOutlastsALongDosCallWithNoServiceBusy) {
  constexpr uint8_t kLongCall = 0xE0;
  pc::Nanos callEnded{0};
  programs["DOSWAIT.EXE"] = [](dos::ProgramContext& c) {
    pc::Regs r;
    r.SetAH(kLongCall);
    c.cpu.Int(0x21, r);
    return ReportKey(c);
  };
  Boot();
  pc::Machine& m = h->GetMachine();
  // A DOS function of the test's own that takes 100 ticks, about 5.5 s. It calls no disk or other
  // BIOS service, so DOS is busy and nothing else is. At 36 ticks a counted request would have run
  // out long before the end.
  s->Dos().RegisterFunction(kLongCall, [&m, &callEnded](pc::Regs&) {
    m.Wait(pc::TickTime(100) - pc::TickTime(0));
    callEnded = m.GetClock().Now();
  });
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  h->QueueText("doswait\n");
  h->RunFor(std::chrono::milliseconds(300));
  h->Queue("Ctrl+Alt+T");
  pc::Nanos shownAt{0};
  // 400 x 20 ms are 8 s, enough for the 5.5 s of the call. A time of 0 means the box has not been
  // seen yet.
  for (int step = 0; step < 400 && shownAt == pc::Nanos{0}; ++step) {
    h->RunFor(std::chrono::milliseconds(20));
    if (Shows(kBox)) shownAt = h->Now();
  }
  ASSERT_NE(callEnded, pc::Nanos{0}) << h->Dump();
  ASSERT_NE(shownAt, pc::Nanos{0}) << "the request outlasted 100 ticks\n" << h->Dump();
  EXPECT_GE(shownAt, callEnded) << "not inside DOS";
  // One tick of 55 ms plus the 20 ms step in which the screen is looked at.
  EXPECT_LE(shownAt - callEnded, std::chrono::milliseconds(55 + 20)) << "at the first tick after it";
  h->Queue("Esc");
  h->QueueText("x");
  h->RunFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(Shows("eigene Taste")) << h->Dump();
}

// Ticks that come while the keyboard interrupt is being handled (IRQ 1 in service) never
// start the pop-up there, where it could never read a key; it comes after, and reads Esc.
TEST_F(SwapTestFixture, ATickInsideTheKeyboardInterruptDoesNotStartThePopupThere) {
  programs["DELAYS.EXE"] = DelaysUntilAKey;
  Boot();
  pc::Machine& m = h->GetMachine();
  const pc::FarPtr bios = m.GetCpu().GetVector(0x09);
  int insideKeyboard = 0;
  int ticksInside = 0;
  const pc::FarPtr timer = m.GetCpu().GetVector(0x08);
  // Counts the ticks that arrive while the slow keyboard handler is running. The timer's IRQ 0 has
  // priority over IRQ 1, so they get through once interrupts are on.
  m.GetCpu().SetVector(0x08, m.InstallRomRoutine("count ticks", [&](pc::Regs& r) {
    if (insideKeyboard > 0) ++ticksInside;
    m.GetCpu().CallInterruptHandler(timer, r);
  }));
  // A slow keyboard handler below the kernel: two ticks pass inside each key it handles.
  m.GetCpu().SetVector(0x09, m.InstallRomRoutine("slow keyboard", [&](pc::Regs& r) {
    ++insideKeyboard;
    m.GetCpu().Sti();
    m.Wait(std::chrono::milliseconds(120));
    m.GetCpu().CallInterruptHandler(bios, r);
    --insideKeyboard;
  }));
  // The pop-up begins by asking DOS for the current PSP: what holds at that moment.
  bool armed = false;
  std::optional<std::pair<int, bool>> atStart;  // inside INT 09h, IRQ 1 in service
  const pc::FarPtr dosEntry = m.GetCpu().GetVector(0x21);
  // Takes its sample at the first function 51h after the hotkey and then disarms itself, so later
  // calls do not overwrite it. The waiting program makes no DOS call before it has its key, so
  // this call is not from there.
  m.GetCpu().SetVector(0x21, m.InstallRomRoutine("pop-up start", [&](pc::Regs& r) {
    if (armed && r.AH() == 0x51) {
      armed = false;
      atStart = std::make_pair(insideKeyboard, m.GetPic().InService(1));
    }
    m.GetCpu().CallInterruptHandler(dosEntry, r);
  }));
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  h->QueueText("delays\n");
  // Each keyboard interrupt now costs 120 ms, so typing the seven keys of the command and starting
  // the program takes far longer than elsewhere.
  h->RunFor(std::chrono::milliseconds(3000));
  const int ticksBefore = ticksInside;
  armed = true;
  h->Queue("Ctrl+Alt+T");
  bool shown = false;
  for (int step = 0; step < 100 && !shown; ++step) {
    h->RunFor(std::chrono::milliseconds(20));
    shown = Shows(kBox);
  }
  ASSERT_TRUE(shown) << h->Dump();
  // Without a tick inside INT 09h the checks below would pass without having tried anything.
  EXPECT_GT(ticksInside, ticksBefore) << "ticks came inside INT 09h with the request made";
  ASSERT_TRUE(atStart.has_value());
  EXPECT_EQ(atStart->first, 0) << "the pop-up is not inside INT 09h";
  EXPECT_FALSE(atStart->second) << "IRQ 1 was not in service";
  h->Queue("Esc");
  h->RunFor(std::chrono::milliseconds(1000));
  EXPECT_FALSE(Shows(kBox)) << "the pop-up reads its keys\n" << h->Dump();
  h->QueueText("x");
  h->RunFor(std::chrono::milliseconds(1000));
  EXPECT_TRUE(Shows("eigene Taste")) << h->Dump();
}

// A port the interrupted program receives on is quiet during the pop-up and gets what
// arrived after it; a port already enabled when SWAPTEST went resident is never written.
TEST_F(SwapTestFixture, SerialPortsAreQuietedAndRestoredAndAPortInUseAtInstallationIsLeftAlone) {
  constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;
  std::string received;
  // Empties the port completely before ending the interrupt, so several bytes that waited are
  // taken in one call.
  routines["COM2"] = [&received](dos::ProgramContext& c) {
    return [&received, &c](pc::Regs&) {
      while (c.cpu.In(kCom2 + pc::uart_reg::kLineStatus) & pc::uart_bits::kLsrDataReady) {
        received += static_cast<char>(c.cpu.In(kCom2 + pc::uart_reg::kData));
      }
      c.cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
    };
  };
  programs["SERIAL.EXE"] = [](dos::ProgramContext& c) {
    c.cpu.Cli();
    // COM2 uses IRQ 3: vector 8 + 3 = 0Bh and bit 3 (08h) in the controller's mask. On a PC the
    // port's OUT2 line must be on too, or its interrupts do not reach the controller.
    c.cpu.SetVector(0x0B, c.Stub("COM2"));
    c.cpu.Out(pc::pic_port::kData, static_cast<uint8_t>(c.cpu.In(pc::pic_port::kData) & ~0x08));
    c.cpu.Out(kCom2 + pc::uart_reg::kModemControl, pc::uart_bits::kMcrOut2);
    c.cpu.Out(kCom2 + pc::uart_reg::kInterruptEnable, pc::uart_bits::kIerReceive);
    c.cpu.Sti();
    ReadKey(c);
    c.cpu.Out(kCom2 + pc::uart_reg::kInterruptEnable, 0);
    c.cpu.Out(pc::pic_port::kData, static_cast<uint8_t>(c.cpu.In(pc::pic_port::kData) | 0x08));
    return 0;
  };
  Boot();
  pc::Machine& m = h->GetMachine();
  // Done before SWAPTEST starts, so COM1 counts as in use at installation while COM2 is still off.
  m.GetCpu().Out(kCom1 + pc::uart_reg::kInterruptEnable, pc::uart_bits::kIerReceive);
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  pc::Uart& com1 = m.Uarts()[0];
  pc::Uart& com2 = m.Uarts()[1];
  // Taken after the installation, so it counts writes made by pop-ups and not those made while
  // going resident.
  const uint64_t com1Writes = com1.RegisterWrites();
  h->QueueText("serial\n");
  h->RunFor(std::chrono::milliseconds(200));
  com2.Receive('a');
  com2.Receive('b');
  h->RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(received, "ab");
  h->Type("Ctrl+Alt+T");
  ASSERT_TRUE(Shows(kBox)) << h->Dump();
  EXPECT_EQ(com2.InterruptEnable(), 0) << "quiet during the pop-up";
  com2.Receive('c');
  com2.Receive('d');
  // With its interrupt off the port holds "c" and "d". They must reach the program after Esc, when
  // the old interrupt enable value is back.
  h->RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(received, "ab");
  h->Type("Esc");
  h->RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(com2.InterruptEnable(), pc::uart_bits::kIerReceive);
  EXPECT_EQ(received, "abcd") << "what arrived meanwhile";
  EXPECT_EQ(com1.RegisterWrites(), com1Writes) << "COM1 was in use at installation";
  EXPECT_EQ(com1.InterruptEnable(), pc::uart_bits::kIerReceive);
  h->TypeText("x");
}

// The interrupted program's mouse event handler is out of the driver while its code is out
// of memory, and back afterwards.
TEST_F(SwapTestFixture, TheMouseHandlerIsSetAsideForThePopupAndComesBack) {
  mouse = true;
  int clicks = 0;
  routines["CLICK"] = [&clicks](dos::ProgramContext&) { return [&clicks](pc::Regs&) { ++clicks; }; };
  // A mouse driver calls the event handler with a far call and expects a far return; an interrupt
  // return would take one word too many from the stack.
  farRoutines = {"CLICK"};
  programs["MOUSER.EXE"] = [](dos::ProgramContext& c) {
    pc::Regs r;
    c.cpu.Int(0x33, r);
    r = {};
    // Function 000Ch sets the handler at ES:DX for the events in CX. The same call at the end of
    // the program has CX = 0 and takes the handler out again before its code leaves memory.
    r.ax = 0x000C;
    r.cx = 0x0002;  // left button pressed
    r.es = c.Stub("CLICK").Segment();
    r.dx = c.Stub("CLICK").Offset();
    c.cpu.Int(0x33, r);
    ReadKey(c);
    r = {};
    r.ax = 0x000C;
    c.cpu.Int(0x33, r);
    return 0;
  };
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  // If SWAPTEST had not noticed the driver, it would have no handler to set aside, and the rest of
  // the test would say nothing.
  ASSERT_NE(Control().flags.Get() & prosva::kflag::kMouse, 0) << "the driver answered";
  h->QueueText("mouser\n");
  h->RunFor(std::chrono::milliseconds(200));
  h->Click(10, 5);
  h->RunFor(std::chrono::milliseconds(100));
  ASSERT_EQ(clicks, 1);
  h->Type("Ctrl+Alt+T");
  ASSERT_TRUE(Shows(kBox)) << h->Dump();
  h->Click(10, 5);
  h->RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(clicks, 1) << "not called while its code is out";
  h->Type("Esc");
  h->Click(10, 5);
  h->RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(clicks, 2) << "its handler is back";
  h->TypeText("x");
}

// On the real clock a machine waiting for a key with SWAPTEST resident still sleeps over
// several ticks while no request counts down; while one does, every tick comes on time.
class LongestPollWait final : public pc::Console {
 public:
  explicit LongestPollWait(pc::RealClock& clock) : clock_(clock) {}
  // Records how long the machine asks to sleep, taken as the deadline minus the present time, and
  // only for waits that come from keyboard polling. It then really sleeps and returns no input, so
  // the machine wakes at the deadline alone.
  std::vector<pc::InputEvent> WaitForInput(pc::Nanos deadline, pc::WaitKind kind) override {
    if (kind == pc::WaitKind::kKeyboardPoll) longest = std::max(longest, deadline - clock_.Now());
    clock_.SleepUntil(deadline);
    return {};
  }
  void Present(const pc::Screen&) override {}
  void Tone(unsigned, pc::Nanos) override {}
  pc::Nanos longest{0};

 private:
  pc::RealClock& clock_;
};

TEST(SwapKernelIdle, ItsTicksWaitOnlyWhileNoRequestCountsDown) {
  const fs::path root = fs::temp_directory_path() / ("swaptest_idle_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "c");
  pc::RealClock clock;
  LongestPollWait console(clock);
  pc::Machine machine(pc::MachineOptions{}, clock, &console);
  bios::InstallBios(machine);
  session::SessionConfig config;
  dos::DriveConfig c;
  c.letter = 'C';
  c.hostFolder = root / "c";
  config.drives = {c};
  config.stateFolder = root / "state";
  session::Session& s = session::Session::Boot(machine, config);
  s.Dos().Programs().Register(prosva::SwapTestEntry());
  session::Session::WriteProgramFile(root / "c", prosva::kSwapTestFileName);
  // Polls the keyboard for ten ticks; with "request" a request that cannot start yet (pop-ups
  // held off, as while one is being started) counts down meanwhile.
  bool request = false;
  dos::ProgramImage image;
  image.segments = {{"CODE", 0x10}};
  s.Dos().Programs().Register(dos::ProgramEntry{"POLL.EXE", image, [&request, &machine] {
    return std::make_shared<dos_test::LambdaProgram>(
        [&request, &machine](dos::ProgramContext& ctx) {
          prosva::TsrControl* control = nullptr;
          // Finds the resident control record from inside the machine by walking the MCBs. If
          // SWAPTEST is not there, the program ends with 1 and the exit code check fails.
          for (uint16_t mcb = dos::kFirstMcbSegment;;) {
            const auto& m = ctx.mem.View<dos::Mcb>(pc::Linear(mcb, 0));
            if (std::string(reinterpret_cast<const char*>(m.name.data()), 8) == "SWAPTEST") {
              const auto kernel = static_cast<uint16_t>(mcb + 1 + 16 + prosva::layout::kEntryParagraphs);
              control = &ctx.mem.View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl));
              break;
            }
            if (m.type == dos::kMcbLast) return 1;
            mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
          }
          if (request) {
            // With pop-ups disabled the request stays pending instead of opening a box that nobody
            // could close, as the console delivers no keys. Both fields are put back at the end,
            // so the resident copy is left idle.
            control->popupEnabled = 0;
            control->requestCountdown.Set(prosva::kPopupCountdown);
          }
          const pc::Nanos end = machine.GetClock().Now() + pc::TickTime(10);
          while (machine.GetClock().Now() < end) {
            pc::Regs r;
            r.ax = 0x0100;
            ctx.cpu.Int(0x16, r);
          }
          control->requestCountdown.Set(0);
          control->popupEnabled = 1;
          return 0;
        },
        dos_test::LambdaProgram::Routines{});
  }});
  session::Session::WriteProgramFile(root / "c", "POLL.EXE");
  machine.GetCpu().Sti();
  ASSERT_EQ(s.RunCommand("C:\\SWAPTEST.EXE"), 0);
  for (const bool counting : {false, true}) {
    SCOPED_TRACE(counting ? "a request counts down" : "no request");
    request = counting;
    // Reset for each run; the long sleep of the first would otherwise be reported for the second
    // as well.
    console.longest = pc::Nanos{0};
    EXPECT_EQ(s.RunCommand("C:\\POLL.EXE"), 0);
    if (counting) {
      EXPECT_LE(console.longest, pc::TickTime(1)) << "every tick on time";
    } else {
      EXPECT_GE(console.longest, pc::TickTime(2)) << "a sleep over several ticks";
    }
  }
  fs::remove_all(root);
}

// Going resident: which storage is refused, and a first filling that fails leaves nothing.
TEST_F(SwapTestFixture, GoingResidentTakesOnlyStorageThatFitsAndLeavesNothingWhenItFails) {
  // 55 and 56 characters. With the 12 of "SWAPTEST.SW1" the full names have 67 and 68, the longest
  // that is accepted and the first that is refused.
  const std::string dirs55 = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFF\\";
  const std::string dirs56 = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFF\\";
  struct Case {
    const char* name;
    uint32_t emsKiB, xmsKiB;
    std::string before;  // a command typed first
    std::function<void(SwapTestFixture&)> arm;
    std::string message;
    bool resident;
  };
  const Case cases[] = {
      {"2 x S free", 0, 0, "", [](SwapTestFixture& f) {
         // 22062 clusters of one 2-byte sector are 44124 bytes, exactly 2 x S for the standard S
         // of 22062, and that is refused. One cluster more, 44126 bytes, is enough: the free space
         // must be greater than both files together.
         f.s->Files().SetFreeSpaceReply('C', dos::FreeSpaceReply{1, 22062, 2, 0xFFFF});
       }, "Residente Installation nicht m\u00f6glich!", false},
      {"one cluster more", 0, 0, "", [](SwapTestFixture& f) {
         f.s->Files().SetFreeSpaceReply('C', dos::FreeSpaceReply{1, 22063, 2, 0xFFFF});
       }, "SWAPTEST resident geladen", true},
      {"file names of 67 characters", 0, 0, "set swappath=" + dirs55, {}, "SWAPTEST resident geladen", true},
      {"file names of 68 characters", 0, 0, "set swappath=" + dirs56, {}, "Residente Installation nicht m\u00f6glich!", false},
      {"EMS filling fails", 1024, 0, "", [](SwapTestFixture& f) { f.s->Ems()->ArmFault(0x44, 1, 0x80); },
       "Fehler beim Swappen des Speichers - Programm abgebrochen", false},
      {"XMS filling fails", 0, 1024, "", [](SwapTestFixture& f) { f.s->Xms()->ArmFault(0x0B, 1, 0xA7); },
       "Fehler beim Swappen des Speichers - Programm abgebrochen", false},
      {"disk filling fails", 0, 0, "", [](SwapTestFixture& f) {
         // Reports 65535 x 512 bytes free, about 32 MB, so the check of the free space passes and
         // the failure comes during the filling itself.
         f.s->Files().SetFreeSpaceReply('C', dos::FreeSpaceReply{1, 0xFFFF, 512, 0xFFFF});
         f.s->Files().SetDiskFull('C', 1000);
       },
       "Fehler beim Swappen des Speichers - Program abgebrochen", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Boot(k.emsKiB, k.xmsKiB);
    // Both folder chains exist in every case, so the two long paths differ in length alone and
    // neither fails for a missing folder.
    fs::create_directories(root / "c" / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" / "EEEEEEEE" / "FFFFFF");
    fs::create_directories(root / "c" / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" / "EEEEEEEE" / "FFFFFFF");
    if (!k.before.empty()) h->TypeText(k.before + "\n");
    // Noted before the start, to be compared after a failed one: pages or kilobytes taken for the
    // image must have been given back.
    const uint16_t emsFree = s->Ems() ? s->Ems()->FreePages() : 0;
    const uint32_t xmsFree = s->Xms() ? s->Xms()->FreeKiB() : 0;
    const pc::FarPtr keyboard = h->Vector(0x09);
    if (k.arm) k.arm(*this);
    h->TypeText("swaptest\n");
    EXPECT_TRUE(Shows(k.message)) << h->Dump();
    EXPECT_EQ(BlockOf("SWAPTEST") == 422, k.resident);
    if (k.resident) continue;
    EXPECT_EQ(BlockOf("SWAPTEST"), -1);
    EXPECT_EQ(h->Vector(0x09), keyboard) << "unhooked";
    if (s->Ems()) {
      EXPECT_EQ(s->Ems()->FreePages(), emsFree);
    }
    if (s->Xms()) {
      EXPECT_EQ(s->Xms()->FreeKiB(), xmsFree);
    }
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "c")) {
      // True for names that begin with "SWAPTEST.SW", so either swap file is counted in whichever
      // folder it was left.
      if (entry.path().filename().string().rfind("SWAPTEST.SW", 0) == 0) ++files;
    }
    EXPECT_EQ(files, 0u);
  }
}

// /RESERVE= sizes the free heap kept in the image; anything but 1 to 512 KB is refused
// before anything is taken.
TEST_F(SwapTestFixture, TheReserveOptionSizesTheImage) {
  struct Case {
    const char* tail;
    uint32_t size;  // S; 0: refused
  };
  // S is 16 x (776 + 64 x KB) - 6738, with 64 paragraphs to a kilobyte. For 64 KB that is 16 x
  // 4872 - 6738 = 71214, for 1 KB 6702. The standard 22062 equals a reserve of 16 KB. The refused
  // tails are both values next to the range, an empty number, and a number with a letter behind
  // it.
  const Case cases[] = {
      {"", 22062}, {" /reserve=64", 16 * (776 + 64 * 64) - 6738}, {" /RESERVE=1 /NOEMS", 16 * (776 + 64) - 6738},
      {" /RESERVE=0", 0}, {" /RESERVE=513", 0}, {" /RESERVE=", 0}, {" /RESERVE=1x", 0},
  };
  Boot();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tail);
    h->TypeText(std::string("swaptest") + k.tail + "\n");
    if (k.size == 0) {
      EXPECT_TRUE(Shows("/RESERVE= erwartet 1 bis 512 (KB freier Speicher f\u00fcr das Pop-up).")) << h->Dump();
      EXPECT_EQ(BlockOf("SWAPTEST"), -1);
      EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW1"));
    } else {
      ASSERT_EQ(BlockOf("SWAPTEST"), 422) << h->Dump();
      EXPECT_EQ(Control().size.Get(), k.size);
      h->Type("Ctrl+Alt+T");
      EXPECT_TRUE(Shows(kBox)) << h->Dump();
      h->Type("Esc");
      h->TypeText("swaptest\n");
      EXPECT_EQ(BlockOf("SWAPTEST"), -1);
    }
    // Takes the message of this case off the screen, so that the next case cannot pass on it.
    h->TypeText("cls\n");
  }
}

// The hotkey exactly: one request for two presses, nothing for Ctrl+Alt+Shift+T, and the
// installation check passed on once the copy is gone.
TEST_F(SwapTestFixture, TheHotkeyAndTheInstallationCheck) {
  Boot();
  // The installation check: INT 16h with AX = F0F0h returns 0F0Fh when a copy is resident, and
  // ES:DI then points to its identification, a far pointer to the name followed at offset 4 by a
  // tag.
  const auto check = [this] {
    pc::Regs r;
    r.ax = 0xF0F0;
    h->GetMachine().GetCpu().Int(0x16, r);
    return r;
  };
  EXPECT_NE(check().ax, 0x0F0F);
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  const pc::Regs found = check();
  ASSERT_EQ(found.ax, 0x0F0F);
  const pc::Memory& mem = h->GetMachine().Mem();
  const uint32_t id = pc::Linear(found.es, found.di);
  EXPECT_EQ(mem.Read16(id + 4), prosva::kResidentIdTag);
  const pc::FarPtr name = mem.ReadFarPtr(id);
  // The name is stored with its length in the first byte and the characters behind it.
  EXPECT_EQ(mem.ReadString(name.ToLinear() + 1, mem.Read8(name.ToLinear())), "SWAPTEST");

  const std::vector<std::string> before = Rows();
  h->Type("Ctrl+Alt+Shift+T");
  EXPECT_EQ(Rows(), before) << "the shift state must be exact";
  h->Queue("Ctrl+Alt+T");
  h->Queue("Ctrl+Alt+T");
  h->RunFor(std::chrono::milliseconds(100));
  ASSERT_TRUE(Shows(kBox));
  h->Type("Ctrl+Alt+T");  // reaches nobody
  h->Type("Esc");
  EXPECT_EQ(Rows(), before) << "one pop-up for two presses\n" << h->Dump();
  h->TypeText("swaptest\n");
  EXPECT_TRUE(Shows("SWAPTEST vom Speicher entfernt."));
  EXPECT_NE(check().ax, 0x0F0F) << "passed on once it is gone";
}

// While the image is out the kernel needs nothing above its resident part.
TEST_F(SwapTestFixture, FreeMemoryFilledWithCchBetweenPopupsHarmsNothing) {
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
  const auto fill = [this] {
    pc::Memory& mem = h->GetMachine().Mem();
    // The block behind the resident part: 422 paragraphs after the PSP, which is one paragraph
    // after its MCB. The fill starts behind the free block's own MCB, so the chain stays whole. On
    // x86 CCh is also the breakpoint instruction, so code run from there would not go on
    // unnoticed.
    const auto free = static_cast<uint16_t>(McbOf("SWAPTEST") + 1 + 422);
    const auto& mcb = mem.View<dos::Mcb>(pc::Linear(free, 0));
    ASSERT_EQ(mcb.owner.Get(), dos::kOwnerFree);
    mem.Fill(pc::Linear(static_cast<uint16_t>(free + 1), 0), 0xCC, mcb.size.Get() * 16u);
  };
  for (int popup = 0; popup < 2; ++popup) {
    fill();
    h->Type("Ctrl+Alt+T");
    EXPECT_TRUE(Shows(kBox)) << h->Dump();
    h->Type("Esc");
  }
  // Removal starts from the same state as a pop-up, with nothing of the old image left in free
  // memory.
  fill();
  h->TypeText("swaptest\n");
  EXPECT_TRUE(Shows("SWAPTEST vom Speicher entfernt.")) << h->Dump();
}

// Goes through the order of choice: EMS if it has enough pages, then XMS, then files. S = 22062
// needs two EMS pages, so 16 KB with its one page falls through to XMS. After two pop-ups and the
// removal, the free amounts, handles and files must be as they were at the start.
TEST_F(SwapTestFixture, TheImageGoesToEmsThenXmsThenTheDiskAndEverythingComesBack) {
  struct Case {
    const char* name;
    uint32_t emsKiB, xmsKiB;
    const char* tail;
    prosva::SwapKernel::Kind kind;
  };
  const Case cases[] = {
      {"both drivers", 1024, 1024, "", prosva::SwapKernel::Kind::kEms},
      {"one EMS page too few", 16, 1024, "", prosva::SwapKernel::Kind::kXms},
      {"EMS not wanted", 1024, 1024, " /NOEMS", prosva::SwapKernel::Kind::kXms},
      {"neither", 1024, 1024, " /NOEMS /NOXMS", prosva::SwapKernel::Kind::kDisk},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Boot(k.emsKiB, k.xmsKiB);
    xmem::Ems* ems = s->Ems();
    xmem::Xms* xms = s->Xms();
    const uint16_t emsFree = ems->FreePages();
    const uint32_t xmsFree = xms->FreeKiB();
    h->TypeText(std::string("swaptest") + k.tail + "\n");
    ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
    const uint32_t size = Control().size.Get();
    const uint16_t flags = Control().flags.Get();
    const bool onEms = (flags & prosva::kflag::kEms) != 0;
    const bool onXms = (flags & prosva::kflag::kXms) != 0;
    EXPECT_EQ(onEms, k.kind == prosva::SwapKernel::Kind::kEms);
    EXPECT_EQ(onXms, k.kind == prosva::SwapKernel::Kind::kXms);
    EXPECT_EQ(ems->FreePages(), emsFree - (onEms ? prosva::EmsPages(size) : 0));
    EXPECT_EQ(xms->FreeKiB(), xmsFree - (onXms ? prosva::XmsKilobytes(size) : 0));
    EXPECT_EQ(fs::exists(root / "c" / "SWAPTEST.SW1"), k.kind == prosva::SwapKernel::Kind::kDisk);
    // Drops the moves made while going resident, so the list below holds those of the two pop-ups
    // alone.
    xms->ClearMoves();
    for (int popup = 0; popup < 2; ++popup) {
      h->Type("Ctrl+Alt+T");
      EXPECT_TRUE(Shows(kBox)) << h->Dump();
      h->Type("Esc");
      EXPECT_FALSE(Shows(kBox));
    }
    if (k.kind == prosva::SwapKernel::Kind::kXms) {
      // Out of memory, the two images trade slots at every exchange.
      std::vector<uint32_t> slots;
      for (const xmem::XmsMove& m : xms->Moves()) {
        // Handle 0 means conventional memory, so the offset in extended memory is the one on the
        // other side of the move.
        slots.push_back(m.sourceHandle == 0 ? m.destinationOffset : m.sourceOffset);
        // Rounded up to an even number, as XMS moves whole words.
        EXPECT_EQ(m.length, (size + 1) & ~1u);
      }
      // Two pop-ups with two exchanges of two moves each make eight offsets. Opening uses size + 1
      // and then 0, closing uses 0 and then size + 1, so what one exchange puts into a slot is
      // what the other takes out. The second pop-up repeats the pattern from the same state.
      EXPECT_EQ(slots, (std::vector<uint32_t>{size + 1, 0, 0, size + 1, size + 1, 0, 0, size + 1}));
    }
    if (k.kind == prosva::SwapKernel::Kind::kDisk) {
      EXPECT_EQ(fs::file_size(root / "c" / "SWAPTEST.SW1"), size);
      // Drives count from A: = 0, so 2 is C:. The attributes are asked from the drive because the
      // host file does not show them.
      const dos::Drive& c = *s->Files().GetDrives().Get(2);
      EXPECT_EQ(c.attributes->Get(c.root / "SWAPTEST.SW1"), dos::attr::kHidden | dos::attr::kSystem);
      EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
    }
    h->TypeText("swaptest\n");
    EXPECT_TRUE(Shows("SWAPTEST vom Speicher entfernt.")) << h->Dump();
    EXPECT_EQ(ems->FreePages(), emsFree);
    EXPECT_EQ(xms->FreeKiB(), xmsFree);
    EXPECT_TRUE(ems->Handles().empty());
    EXPECT_TRUE(xms->Handles().empty());
    EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW1"));
    EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
  }
}

// What a failure on the way into a pop-up does: nothing lost is a beep and no pop-up (the
// next press works); memory half exchanged halts the machine with the message on row 25.
TEST_F(SwapTestFixture, AFailedExchangeCostsThePopupOrHaltsOnlyWhenMemoryChanged) {
  // The line is drawn at the first change to memory. A failure before it leaves the interrupted
  // program whole, so a beep is enough; after it, memory holds parts of two images and the program
  // cannot go on.
  enum class Then { kBeep, kHalt };
  struct Case {
    const char* name;
    uint32_t emsKiB, xmsKiB;
    const char* tail;
    std::function<void(SwapTestFixture&)> arm;
    Then then;
  };
  const Case cases[] = {
      {"EMS map fails at the first page", 1024, 0, "",
       [](SwapTestFixture& f) { f.s->Ems()->ArmFault(0x44, 1, 0x80); }, Then::kBeep},
      {"EMS map fails at a later page", 1024, 0, "",
       [](SwapTestFixture& f) { f.s->Ems()->ArmFault(0x44, 2, 0x80); }, Then::kHalt},
      {"XMS's first move fails", 0, 1024, "",
       [](SwapTestFixture& f) { f.s->Xms()->ArmFault(0x0B, 1, 0xA7); }, Then::kBeep},
      {"XMS's second move fails", 0, 1024, "",
       [](SwapTestFixture& f) { f.s->Xms()->ArmFault(0x0B, 2, 0xA7); }, Then::kHalt},
      {"file 1 deleted", 0, 0, "",
       [](SwapTestFixture& f) { fs::remove(f.root / "c" / "SWAPTEST.SW1"); }, Then::kBeep},
      {"the disk full for file 2", 0, 0, "",
       [](SwapTestFixture& f) { f.s->Files().SetDiskFull('C', 100); }, Then::kBeep},
      {"file 1 cut short", 0, 0, "",
       [](SwapTestFixture& f) { fs::resize_file(f.root / "c" / "SWAPTEST.SW1", 100); }, Then::kHalt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Boot(k.emsKiB, k.xmsKiB);
    h->TypeText(std::string("swaptest") + k.tail + "\n");
    ASSERT_TRUE(Shows("SWAPTEST resident geladen")) << h->Dump();
    const std::vector<std::string> before = Rows();
    const size_t tones = h->Tones().size();
    // Armed after the installation, so the first filling is not hit and the count of calls starts
    // with the pop-up's own exchange.
    k.arm(*this);
    h->Type("Ctrl+Alt+T");
    EXPECT_FALSE(Shows(kBox));
    if (k.then == Then::kHalt) {
      EXPECT_EQ(h->Outcome().end, pc::RunEnd::kHalted);
      EXPECT_EQ(h->RowText(25).substr(0, 80),
                "  Fatal error swapping between file and memory. Restart with <Ctrl>,<Alt><Del>. ");
      // 70h is black on light grey, the reverse of normal text.
      EXPECT_EQ(h->Attribute(1, 25), 0x70);
      continue;
    }
    EXPECT_EQ(h->Tones().size(), tones + 1) << "one beep";
    EXPECT_EQ(Rows(), before) << h->Dump();
    EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
    if (!fs::exists(root / "c" / "SWAPTEST.SW1") && k.emsKiB == 0 && k.xmsKiB == 0) {
      // Without its file the copy stays as it is and still goes when asked.
      h->TypeText("swaptest\n");
      EXPECT_TRUE(Shows("SWAPTEST")) << h->Dump();
      continue;
    }
    // A full disk would also stop the next pop-up, so the limit is lifted first; in the EMS and
    // XMS cases this changes nothing.
    s->Files().SetDiskFull('C', std::nullopt);
    h->Type("Ctrl+Alt+T");
    EXPECT_TRUE(Shows(kBox)) << "the next press works\n" << h->Dump();
    h->Type("Esc");
  }
}

}  // namespace
