// PROSVATS at ANNA's prompt: installed, popped up over running programs, refused and
// removed; where its swap files go; and the faults it mends.

#include "src/prosva/prosvatsr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime_program.h"
#include "platform/xmem/ems.h"
#include "platform/xmem/xms.h"
#include "src/prosva/swap_storage.h"
#include "tests/src/prosva/tsr_station.h"

namespace {

using prosva_test::kImpossible;
using prosva_test::kInfoRow;
using prosva_test::kInstalled;
using prosva_test::kRefused;
using prosva_test::kRemoved;
using prosva_test::StationOptions;
using prosva_test::TestProgram;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

StationOptions Storing(uint32_t emsKiB, uint32_t xmsKiB, bool mouse = false) {
  StationOptions o;
  o.emsKiB = emsKiB;
  o.xmsKiB = xmsKiB;
  o.mouse = mouse;
  return o;
}

class Prosvatsr : public ::testing::Test, public prosva_test::TsrStation {};

const std::vector<std::string> kInstallLines = {"", "*** Prosva V1.12 ***", "", kInstalled};
const std::vector<std::string> kRemoveLines = {"", "*** Prosva V1.12 ***", "", kRemoved};

struct Storage {
  const char* name;
  uint32_t emsKiB, xmsKiB;
};
const Storage kStorages[] = {{"EMS", 1024, 4096}, {"XMS", 0, 4096}, {"disk", 0, 0}};

// MEM's lines without the one that names the amount of a storage kind.
std::vector<std::string> Without(std::vector<std::string> rows, const std::string& word) {
  std::erase_if(rows, [&](const std::string& r) { return r.find(word) != std::string::npos; });
  return rows;
}

TEST_F(Prosvatsr, InstallRemoveInstallInEachStorage) {
  for (const Storage& k : kStorages) {
    SCOPED_TRACE(k.name);
    Boot(Storing(k.emsKiB, k.xmsKiB));
    const std::vector<std::string> memBefore = Command("mem");
    const uint16_t emsFree = s->Ems() ? s->Ems()->FreePages() : 0;
    const uint32_t xmsFree = s->Xms() ? s->Xms()->FreeKiB() : 0;
    // The BIOS inter-application area, which the installation check borrows.
    pc::Memory& m = h->GetMachine().Mem();
    const uint32_t area = pc::Linear(0x40, 0xF0);
    m.Write32(area, 0x12345678);

    EXPECT_EQ(Command("prosvats"), kInstallLines);
    EXPECT_EQ(m.Read32(area), 0x12345678u) << "put back after the installation check";
    EXPECT_TRUE(Command("if errorlevel 1 echo Fehlerstatus").empty()) << "ERRORLEVEL 0";
    EXPECT_EQ(BlockOf("PROSVATS"), 422) << "6752 bytes";
    const std::vector<std::string> memResident = Command("mem");
    EXPECT_TRUE(std::any_of(memResident.begin(), memResident.end(), [](const std::string& r) {
      return r.find("6752   PROSVATS") != std::string::npos;
    })) << ::testing::PrintToString(memResident);
    EXPECT_TRUE(std::any_of(memResident.begin(), memResident.end(), [](const std::string& r) {
      return r.find("PROSVATS (Umgebung)") != std::string::npos;
    }));
    const uint32_t size = Control().size.Get();
    const bool onEms = k.emsKiB != 0, onXms = !onEms && k.xmsKiB != 0;
    if (s->Ems()) {
      EXPECT_EQ(s->Ems()->FreePages(), emsFree - (onEms ? prosva::EmsPages(size) : 0));
    }
    if (s->Xms()) {
      EXPECT_EQ(s->Xms()->FreeKiB(), xmsFree - (onXms ? prosva::XmsKilobytes(size) : 0));
    }
    EXPECT_NE(Without(memResident, "EMS"), Without(memBefore, "EMS"));
    if (!onEms && !onXms) {
      EXPECT_EQ(fs::file_size(root / "c" / "PROSVA.SW1"), size);
      EXPECT_FALSE(fs::exists(root / "c" / "PROSVA.SW2"));
      const std::vector<std::string> attrib = Command("attrib c:\\prosva.sw1");
      ASSERT_EQ(attrib.size(), 1u);
      EXPECT_EQ(attrib[0].substr(3, 2), "SH") << attrib[0];
      const std::vector<std::string> dir = Command("dir c:\\");
      EXPECT_TRUE(std::none_of(dir.begin(), dir.end(), [](const std::string& r) {
        return r.find("PROSVA") != std::string::npos;
      }));
    }

    EXPECT_EQ(Command("prosvats"), kRemoveLines);
    EXPECT_EQ(m.Read32(area), 0x12345678u);
    EXPECT_EQ(Command("mem"), memBefore) << "names and largest free block included";
    if (s->Ems()) {
      EXPECT_EQ(s->Ems()->FreePages(), emsFree);
    }
    if (s->Xms()) {
      EXPECT_EQ(s->Xms()->FreeKiB(), xmsFree);
    }
    EXPECT_FALSE(fs::exists(root / "c" / "PROSVA.SW1"));
    EXPECT_FALSE(fs::exists(root / "c" / "PROSVA.SW2"));

    EXPECT_EQ(Command("prosvats"), kInstallLines) << "a third start installs again";
    EXPECT_TRUE(PopsUp());
  }
}

// The top row's last ten cells, where the menu bar's clock runs.
constexpr size_t kClockCells = 2 * 70;

// The offset of the first byte that differs, or -1.
int FirstDifference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

// Each way a program can be busy when the hotkey comes: the window within one tick, and after
// Esc, Esc the screen, the cursor and the blink setting as before; the program goes on.
TEST_F(Prosvatsr, TheHotkeyOverRunningProgramsInEachStorage) {
  struct Case {
    const char* name;
    std::string start;                     // typed at the prompt
    std::string settle;                    // what the screen shows once the program waits
    std::function<void(Prosvatsr&)> goOn;  // after the pop-up
    std::string after;                     // what the screen then shows
    bool clock = false;
  };
  const Case cases[] = {
      {"the prompt with half a line typed", "echo hal", "C:\\>echo hal",
       [](Prosvatsr& f) { f.h->TypeText("lo\n"); }, "hallo"},
      {"a batch file at PAUSE", "warte\n", "Weiter mit beliebiger Taste",
       [](Prosvatsr& f) { f.h->Type("Space"); }, "weiter"},
      {"CRTDEMO", "crtdemo\n", "", [](Prosvatsr& f) { f.h->Type("Esc"); }, "C:\\>"},
      {"the menu shell", "f:\\menu\\zellmar\n", " Information ",
       [](Prosvatsr& f) {
         f.h->Type("Esc");
         f.h->Type("Esc");
         f.h->Type("Down");
         f.h->Type("Enter");
       },
       "C:\\>", true},
  };
  for (const Storage& storage : kStorages) {
    SCOPED_TRACE(storage.name);
    Boot(Storing(storage.emsKiB, storage.xmsKiB, true));
    fs::path bat = root / "c" / "WARTE.BAT";
    std::ofstream(bat) << "@ECHO OFF\r\nPAUSE\r\nECHO weiter\r\n";
    ASSERT_EQ(Command("prosvats"), kInstallLines);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      h->TypeText("cls\n");
      h->TypeText(k.start);
      h->RunFor(milliseconds(300));
      if (!k.settle.empty()) {
        ASSERT_TRUE(Shows(k.settle)) << h->Dump();
      }
      Display before = Look();
      const harness::CursorState cursor = h->Cursor();
      const std::vector<uint8_t> vectors = Vectors();
      ASSERT_TRUE(PopsUp());
      h->Type("Esc");
      h->Type("Esc");
      Display after = Look();
      if (k.clock) {
        // The menu's clock goes on by the second the pop-up took.
        before.page.replace(kClockCells, 2 * 10, 2 * 10, ' ');
        after.page.replace(kClockCells, 2 * 10, 2 * 10, ' ');
      }
      EXPECT_EQ(FirstDifference(after.page, before.page), -1) << h->Dump();
      EXPECT_TRUE(after == before) << "screen, cursor and blink as before\n" << h->Dump();
      EXPECT_EQ(Vectors(), vectors) << "the vector table byte for byte";
      EXPECT_EQ(h->Cursor().column, cursor.column);
      EXPECT_EQ(h->Cursor().row, cursor.row);
      EXPECT_EQ(h->Cursor().visible, cursor.visible);
      k.goOn(*this);
      h->RunFor(milliseconds(200));
      EXPECT_TRUE(Shows(k.after)) << h->Dump();
    }
  }
}

// Over CRTDEMO, its tick hook misses exactly the ticks during which the pop-up's vector
// table is in force, and afterwards sees every tick again: no tick made up for, none lost.
TEST_F(Prosvatsr, CrtdemosTickHookFallsBehindByThePopupsTicks) {
  for (const Storage& storage : kStorages) {
    SCOPED_TRACE(storage.name);
    Boot(Storing(storage.emsKiB, storage.xmsKiB));
    pc::Machine& m = h->GetMachine();
    // Shared with the hooks, which outlive the test body (see the floppy test).
    auto control = std::make_shared<const prosva::TsrControl*>(nullptr);
    auto popupTicks = std::make_shared<uint32_t>(0);
    auto crtdemoTicks = std::make_shared<uint32_t>(0);
    // Below PROSVATS on the timer, so in the pop-up's table too: it counts the ticks that
    // come while the copy's image and vectors are in.
    const pc::FarPtr timer = m.GetCpu().GetVector(0x08);
    m.GetCpu().SetVector(0x08, m.InstallRomRoutine("pop-up tick count", [&m, timer, control, popupTicks](pc::Regs& r) {
      if (*control != nullptr && (*control)->swappedIn != 0) ++*popupTicks;
      m.GetCpu().CallInterruptHandler(timer, r);
    }));
    ASSERT_EQ(Command("prosvats"), kInstallLines);
    *control = &Control();
    // Right below CRTDEMO's hook, which chains every tick on: what it counts, CRTDEMO saw.
    const pc::FarPtr user = m.GetCpu().GetVector(0x1C);
    const pc::FarPtr counter = m.InstallRomRoutine("CRTDEMO's ticks", [&m, user, crtdemoTicks](pc::Regs& r) {
      ++*crtdemoTicks;
      m.GetCpu().CallInterruptHandler(user, r);
    });
    m.GetCpu().SetVector(0x1C, counter);
    h->TypeText("cls\n");
    h->TypeText("crtdemo\n");
    h->RunFor(milliseconds(300));
    ASSERT_NE(h->Vector(0x1C), counter) << "CRTDEMO's hook above the count";
    const auto biosTicks = [&m] { return m.Mem().Read32(pc::Linear(0x40, 0x6C)); };

    const uint32_t bios0 = biosTicks(), crtdemo0 = *crtdemoTicks;
    ASSERT_TRUE(PopsUp());
    h->RunFor(milliseconds(1000));
    h->Type("Esc");
    h->Type("Esc");
    ASSERT_FALSE(Shows(kInfoRow));
    const uint32_t bios1 = biosTicks(), crtdemo1 = *crtdemoTicks;
    EXPECT_GE(*popupTicks, 18u) << "the pop-up stood for a second";
    EXPECT_LE(*popupTicks, 22u);
    EXPECT_EQ((bios1 - bios0) - (crtdemo1 - crtdemo0), *popupTicks) << "behind by the pop-up's ticks";

    const uint32_t popup = *popupTicks;
    h->RunFor(milliseconds(1000));
    EXPECT_EQ(biosTicks() - bios1, *crtdemoTicks - crtdemo1) << "every tick after the pop-up";
    EXPECT_GE(biosTicks() - bios1, 18u);
    EXPECT_EQ(*popupTicks, popup);
    h->Type("Esc");
    EXPECT_TRUE(Shows("C:\\>")) << h->Dump();
  }
}

// A program going resident after PROSVATS with its own INT 09h hook keeps the copy in
// memory; one hooking only INT 05h does not.
TEST_F(Prosvatsr, ARemovalIsRefusedOnlyWhileAnotherProgramHoldsOneOfItsVectors) {
  struct Case {
    const char* name;
    uint8_t vector;
    bool removed;
  };
  for (const Case k : {Case{"INT 09h", 0x09, false}, Case{"INT 05h", 0x05, true}}) {
    SCOPED_TRACE(k.name);
    auto previous = std::make_shared<pc::FarPtr>();
    programs["HOOK.EXE"] = TestProgram{[vector = k.vector, previous](dos::ProgramContext& c) {
                                         *previous = c.cpu.GetVector(vector);
                                         c.cpu.Cli();
                                         c.cpu.SetVector(vector, c.Stub("HOOK"));
                                         c.cpu.Sti();
                                         pc::Regs r;
                                         r.ax = 0x3100;
                                         r.dx = 0x20;
                                         c.cpu.Int(0x21, r);
                                         return 0;
                                       },
                                       {{"HOOK", [previous](dos::ProgramContext& c) {
                                           return [previous, &c](pc::Regs& r) {
                                             c.cpu.CallInterruptHandler(*previous, r);
                                           };
                                         }}}};
    Boot();
    ASSERT_EQ(Command("prosvats"), kInstallLines);
    Command("hook");
    EXPECT_EQ(Command("prosvats"), (std::vector<std::string>{"", "*** Prosva V1.12 ***", "",
                                                             k.removed ? kRemoved : kRefused}));
    EXPECT_EQ(BlockOf("PROSVATS") == 422, !k.removed);
    if (k.removed) continue;
    EXPECT_TRUE(PopsUp()) << "the copy that stayed still works";
    h->Type("Esc");
    h->Type("Esc");
  }
}

// Two programs on the kernel: each start finds its own copy along the chain, whichever went
// first; the older one can go only once the newer one has given its vectors back.
TEST_F(Prosvatsr, EachStartFindsItsOwnCopyBesideSwaptest) {
  session::Session::WriteProgramFile(root / "c", "SWAPTEST.EXE");
  const std::vector<std::string> swaptestRefused = {"SWAPTEST - Probe des Swap-Kerns",
                                                    "SWAPTEST kann nicht entfernt werden."};
  const std::vector<std::string> swaptestRemoved = {"SWAPTEST - Probe des Swap-Kerns",
                                                    "SWAPTEST vom Speicher entfernt."};
  const std::vector<std::string> prosvaRefused = {"", "*** Prosva V1.12 ***", "", kRefused};
  for (const bool prosvaFirst : {true, false}) {
    SCOPED_TRACE(prosvaFirst ? "PROSVATS first" : "SWAPTEST first");
    Boot();
    const std::string older = prosvaFirst ? "prosvats" : "swaptest";
    const std::string newer = prosvaFirst ? "swaptest" : "prosvats";
    h->TypeText(older + "\n");
    h->TypeText(newer + "\n");
    ASSERT_EQ(BlockOf("PROSVATS"), 422) << h->Dump();
    ASSERT_EQ(BlockOf("SWAPTEST"), 422);
    EXPECT_EQ(Command(older), prosvaFirst ? prosvaRefused : swaptestRefused)
        << "its own copy, behind the newer one";
    EXPECT_EQ(Command(newer), prosvaFirst ? swaptestRemoved : kRemoveLines);
    EXPECT_EQ(Command(older), prosvaFirst ? kRemoveLines : swaptestRemoved);
    EXPECT_EQ(BlockOf("PROSVATS"), -1);
    EXPECT_EQ(BlockOf("SWAPTEST"), -1);
  }
}

// No EMS or XMS and too little room on the swap drive: the padded line over the success
// line, and memory and vectors as before.
TEST_F(Prosvatsr, InstallationImpossibleLeavesMemoryAndVectorsAsBefore) {
  Boot(Storing(0, 0));
  s->Files().SetFreeSpaceReply('C', dos::FreeSpaceReply{1, 512, 100, 0xFFFF});
  const std::vector<std::string> mem = Command("mem");
  const std::vector<uint8_t> vectors = Vectors();
  EXPECT_EQ(Command("prosvats"),
            (std::vector<std::string>{"", "*** Prosva V1.12 ***", "", kImpossible}));
  EXPECT_TRUE(Command("if errorlevel 1 echo Fehlerstatus").empty());
  EXPECT_EQ(Command("mem"), mem);
  EXPECT_EQ(Vectors(), vectors);
}

// SWAPPATH: the folder of the swap files, made absolute when the copy goes resident.
TEST_F(Prosvatsr, SwapPathNamesTheFolderOfTheSwapFiles) {
  struct Case {
    const char* name;
    std::string value;
    fs::path file;  // under root; empty: nothing resident
  };
  const Case cases[] = {
      {"d:\\temp", "d:\\temp", "d/TEMP/PROSVA.SW1"},
      {"d:\\temp\\", "d:\\temp\\", "d/TEMP/PROSVA.SW1"},
      {"TEMP, then a CD elsewhere", "TEMP", "c/TEMP/PROSVA.SW1"},
      {"a missing folder", "d:\\fehlt", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Boot(Storing(0, 0));
    fs::create_directories(root / "d" / "TEMP");
    fs::create_directories(root / "c" / "TEMP");
    fs::create_directories(root / "c" / "ANDERS");
    h->TypeText("set swappath=" + k.value + "\n");
    const std::vector<uint8_t> vectors = Vectors();
    const std::vector<std::string> lines = Command("prosvats");
    if (k.file.empty()) {
      EXPECT_EQ(lines, (std::vector<std::string>{
                           "", "*** Prosva V1.12 ***", "", kInstalled,
                           "Fehler beim Swappen des Speichers - Program abgebrochen"}));
      EXPECT_EQ(Command("if errorlevel 1 echo Fehlerstatus"),
                std::vector<std::string>{"Fehlerstatus"});
      EXPECT_EQ(BlockOf("PROSVATS"), -1);
      EXPECT_EQ(Vectors(), vectors);
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_NE(entry.path().filename(), "PROSVA.SW1");
      }
      continue;
    }
    ASSERT_EQ(lines, kInstallLines);
    EXPECT_TRUE(fs::exists(root / k.file));
    h->TypeText("cd anders\n");
    EXPECT_TRUE(PopsUp());
    h->Type("Esc");
    h->Type("Esc");
    EXPECT_EQ(Command("prosvats"), kRemoveLines);
    EXPECT_FALSE(fs::exists(root / k.file));
  }
}

// The pop-up over a screen it could not give back (modes 1 and 2) only beeps; the
// information window is not opened then.
TEST_F(Prosvatsr, ThePopupInModesOneAndTwoOnlyBeeps) {
  programs["MODUS.EXE"] = TestProgram{[](dos::ProgramContext& c) {
                                        pc::Regs r;
                                        r.ax = static_cast<uint16_t>(std::stoi(c.tail));
                                        c.cpu.Int(0x10, r);
                                        for (const char ch : std::string("Text im Modus")) {
                                          pc::Regs t;
                                          t.SetAH(0x0E);
                                          t.SetAL(static_cast<uint8_t>(ch));
                                          c.cpu.Int(0x10, t);
                                        }
                                        pc::Regs key;
                                        c.cpu.Int(0x16, key);
                                        r.ax = 0x0003;
                                        c.cpu.Int(0x10, r);
                                        return 0;
                                      },
                                      {}};
  Boot();
  ASSERT_EQ(Command("prosvats"), kInstallLines);
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    h->TypeText("modus " + std::to_string(mode) + "\n");
    ASSERT_TRUE(Shows("Text im Modus")) << h->Dump();
    const Display before = Look();
    const size_t tones = h->Tones().size();
    h->Type("Ctrl+Alt+P");
    h->RunFor(milliseconds(200));
    EXPECT_EQ(h->Tones().size(), tones + 1) << "one beep";
    EXPECT_TRUE(Look() == before) << h->Dump();
    h->Type("Space");
  }
}

// Records a foreign resident program hands out on the installation check are not followed
// unless sound: the start installs normally. A sound record of our name without a removal
// entry cannot be removed.
TEST_F(Prosvatsr, AForeignAnswerToTheInstallationCheckIsNotFollowed) {
  struct Case {
    const char* name;
    uint16_t tag;
    bool olderIsItself;
    std::string recordName;
  };
  const Case cases[] = {{"a record of tag 0", 0x0000, false, "FREMD"},
                        {"an older link to itself", 0x0400, true, "FREMD"},
                        {"our name without a removal entry", 0x0400, false, "Prosva V1.12"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto previous = std::make_shared<pc::FarPtr>();
    auto record = std::make_shared<pc::FarPtr>();
    programs["FREMD.EXE"] = TestProgram{
        [k, previous, record](dos::ProgramContext& c) {
          // The record in the program's own block: 26 bytes, then the name.
          const pc::FarPtr at(static_cast<uint16_t>(c.psp + 0x18), 0);
          *record = at;
          c.mem.Fill(at.ToLinear(), 0, 64);
          c.mem.WriteFarPtr(at.ToLinear(), pc::FarPtr(at.Segment(), 32));
          c.mem.Write16(at.ToLinear() + 4, k.tag);
          if (k.olderIsItself) c.mem.WriteFarPtr(at.ToLinear() + 10, at);
          c.mem.Write8(at.ToLinear() + 32, static_cast<uint8_t>(k.recordName.size()));
          c.mem.WriteBlock(at.ToLinear() + 33, k.recordName.data(), k.recordName.size());
          *previous = c.cpu.GetVector(0x16);
          c.cpu.Cli();
          c.cpu.SetVector(0x16, c.Stub("ANSWER"));
          c.cpu.Sti();
          pc::Regs r;
          r.ax = 0x3100;
          r.dx = 0x20;
          c.cpu.Int(0x21, r);
          return 0;
        },
        {{"ANSWER", [previous, record](dos::ProgramContext& c) {
            return [previous, record, &c](pc::Regs& r) {
              if (r.ax != 0xF0F0) return c.cpu.CallInterruptHandler(*previous, r);
              r.ax = 0x0F0F;
              r.es = record->Segment();
              r.di = record->Offset();
            };
          }}}};
    Boot();
    Command("fremd");
    if (k.recordName == "Prosva V1.12") {
      EXPECT_EQ(Command("prosvats"),
                (std::vector<std::string>{"", "*** Prosva V1.12 ***", "", kRefused}));
      EXPECT_EQ(BlockOf("PROSVATS"), -1);
      continue;
    }
    EXPECT_EQ(Command("prosvats"), kInstallLines);
    EXPECT_TRUE(PopsUp());
    h->Type("Esc");
    h->Type("Esc");
    EXPECT_EQ(Command("prosvats"), kRemoveLines);
    EXPECT_EQ(Command("prosvats"), kInstallLines);
  }
}

// Through the pop-up at the prompt, LPT1 goes to LASER_1 and stays; after LOGOUT the pop-up
// says so and gives the screen back.
TEST_F(Prosvatsr, ThePopupAssignsAPortAndKnowsWhenTheUserHasLoggedOut) {
  Boot();
  ASSERT_EQ(Command("prosvats"), kInstallLines);
  h->TypeText("cls\n");
  ASSERT_TRUE(PopsUp());
  h->Type("Space");
  h->Type("Enter");
  h->Type("Down");
  h->Type("Enter");
  h->Type("Ctrl+Enter");
  h->Type("Esc");
  const netshell::CaptureRecord& lpt1 = s->NetShell()->Capture(0);
  const size_t at = netshell::capture::kQueueId;
  EXPECT_EQ(uint32_t{lpt1[at]} << 24 | uint32_t{lpt1[at + 1]} << 16 | uint32_t{lpt1[at + 2]} << 8 |
                lpt1[at + 3],
            0x05000010u);
  h->TypeText("prosva\n");
  h->Type("Space");
  EXPECT_TRUE(Shows(" LPT1 LASER_1 ")) << h->Dump();
  h->Type("Esc");

  h->TypeText("cls\n");
  h->TypeText("logout\n");
  const Display before = Look();
  h->Type("Ctrl+Alt+P");
  EXPECT_TRUE(Shows("Fehler: User ist nicht mehr eingeloggt!")) << h->Dump();
  EXPECT_TRUE(Shows("Weiter mit ESCAPE"));
  h->Type("Esc");
  EXPECT_TRUE(Look() == before) << h->Dump();
}

// The resident copy's own program object, caught as DOS makes it, so that a test can read
// the heap the copy's pop-ups allocate from.
std::shared_ptr<const runtime::RuntimeProgram*> CatchCopy(session::Session& s) {
  auto caught = std::make_shared<const runtime::RuntimeProgram*>(nullptr);
  dos::ProgramEntry entry = *s.Dos().Programs().Find(prosva::kTsrFileName);
  entry.make = [make = entry.make, caught] {
    std::shared_ptr<dos::Program> program = make();
    *caught = dynamic_cast<const runtime::RuntimeProgram*>(program.get());
    return program;
  };
  s.Dos().Programs().Register(std::move(entry));
  return caught;
}

// A few dozen pop-ups, each through the queue list and the form: the heap in the reserve
// is after the last as after the first, MEM is unchanged, and the next one still works.
TEST_F(Prosvatsr, RepeatedPopupsLeaveMemoryAsItWas) {
  Boot();
  const auto copy = CatchCopy(*s);
  ASSERT_EQ(Command("prosvats"), kInstallLines);
  ASSERT_NE(*copy, nullptr);
  const runtime::Runtime& heap = *(*copy)->InspectRuntime();
  const std::vector<std::string> mem = Command("mem");
  h->TypeText("cls\n");
  uint32_t memAvail = 0, maxAvail = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(PopsUp());
    h->Type("Space");
    h->Type("Enter");
    h->Type("Down");
    h->Type("Enter");
    ASSERT_TRUE(Shows("Banner")) << "the form\n" << h->Dump();
    const uint32_t inForm = heap.MemAvail();
    h->Type("Esc");
    h->Type("Esc");
    ASSERT_FALSE(Shows(kInfoRow));
    EXPECT_GT(heap.MemAvail(), inForm) << "the dialog gave its blocks back";
    if (round == 0) {
      memAvail = heap.MemAvail();
      maxAvail = heap.MaxAvail();
      continue;
    }
    ASSERT_EQ(heap.MemAvail(), memAvail);
    ASSERT_EQ(heap.MaxAvail(), maxAvail) << "and in one piece as before";
  }
  EXPECT_GE(memAvail, uint32_t{prosva::kSwapReserve} * 16) << "the whole reserve free between pop-ups";
  EXPECT_EQ(Command("mem"), mem);
  EXPECT_TRUE(PopsUp());
}

// A server with 800 print queues fills the pop-up's reserve with list items, and the
// program ends inside the pop-up: the dialog closes, the interrupted screen comes back
// whole, the report waits on the status line for a key; the copy goes, or stays with its
// hotkey doing nothing while another program holds one of its vectors.
TEST_F(Prosvatsr, TheProgramEndingInsideThePopupGivesTheScreenBack) {
  {
    std::string net(fs::file_size(root / "net.toml"), '\0');
    std::ifstream(root / "net.toml").read(net.data(), static_cast<std::streamsize>(net.size()));
    std::string queues;
    for (int i = 0; i < 800; ++i)
      queues += "[[server.queue]]\nname = \"Q" + std::to_string(1000 + i) + "\"\n\n";
    net.insert(net.find("# BERND works"), queues);
    std::ofstream(root / "net.toml") << net;
  }
  auto previous = std::make_shared<pc::FarPtr>();
  programs["HOOK.EXE"] = TestProgram{[previous](dos::ProgramContext& c) {
                                       *previous = c.cpu.GetVector(0x09);
                                       c.cpu.Cli();
                                       c.cpu.SetVector(0x09, c.Stub("HOOK"));
                                       c.cpu.Sti();
                                       pc::Regs r;
                                       r.ax = 0x3100;
                                       r.dx = 0x20;
                                       c.cpu.Int(0x21, r);
                                       return 0;
                                     },
                                     {{"HOOK", [previous](dos::ProgramContext& c) {
                                         return [previous, &c](pc::Regs& r) {
                                           c.cpu.CallInterruptHandler(*previous, r);
                                         };
                                       }}}};
  for (const bool foreignHook : {false, true}) {
    SCOPED_TRACE(foreignHook ? "with a foreign INT 09h hook" : "alone");
    Boot();
    ASSERT_EQ(Command("prosvats"), kInstallLines);
    if (foreignHook) Command("hook");
    h->TypeText("cls\n");
    h->TypeText("echo vorher\n");
    const Display before = Look();
    ASSERT_TRUE(PopsUp());
    h->Type("Space");
    h->Type("Enter");
    EXPECT_EQ(h->RowText(25).substr(0, 43), "  QZ_CRT Heap Error! PROSVATS abgebrochen! ")
        << h->Dump();
    EXPECT_EQ(h->Attribute(1, 25), 0x70);
    EXPECT_EQ(Page().substr(0, 3840), before.page.substr(0, 3840))
        << "the screen above the status line\n"
        << h->Dump();
    h->Type("Space");
    EXPECT_TRUE(Look() == before) << h->Dump();
    if (!foreignHook) {
      EXPECT_EQ(BlockOf("PROSVATS"), -1);
      const std::vector<std::string> mem = Command("mem");
      EXPECT_TRUE(std::none_of(mem.begin(), mem.end(), [](const std::string& r) {
        return r.find("PROSVATS") != std::string::npos;
      }));
      EXPECT_EQ(Command("prosvats"), kInstallLines) << "a new start installs again";
      continue;
    }
    EXPECT_EQ(BlockOf("PROSVATS"), 422);
    h->TypeText("cls\n");
    const Display prompt = Look();
    h->Queue("Ctrl+Alt+P");
    h->RunFor(milliseconds(300));
    EXPECT_TRUE(Look() == prompt) << "the hotkey swallowed, nothing opens\n" << h->Dump();
    EXPECT_EQ(Command("prosvats"),
              (std::vector<std::string>{"", "*** Prosva V1.12 ***", "", kRefused}))
        << "a second start still finds it";
  }
}

// A COPY on a floppy drive: the pop-up comes between two of its DOS calls (never inside
// one), and the copy is whole afterwards.
TEST_F(Prosvatsr, ACopyOnAFloppyIsInterruptedBetweenItsCalls) {
  std::string data(200 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (const Storage& storage : kStorages) {
    SCOPED_TRACE(storage.name);
    StationOptions o = Storing(storage.emsKiB, storage.xmsKiB);
    o.floppy = true;
    Boot(o);
    std::ofstream(root / "a" / "BIG.DAT", std::ios::binary) << data;
    pc::Machine& m = h->GetMachine();
    const pc::FarPtr dosEntry = m.GetCpu().GetVector(0x21);
    // Shared with the hook, which the machine unwinds through when the harness stops (the
    // prompt waits inside DOS), after this test's locals are gone.
    auto insideDos = std::make_shared<int>(0);
    // The caller's own work between its reads and writes, as a real processor takes time.
    m.GetCpu().SetVector(
        0x21, m.InstallRomRoutine("the caller's own work", [&m, dosEntry, insideDos](pc::Regs& r) {
          if (r.AH() == 0x3F || r.AH() == 0x40) {
            m.GetCpu().Sti();
            m.Wait(std::chrono::milliseconds(20));
          }
          struct Inside {
            int& depth;
            explicit Inside(int& d) : depth(d) { ++depth; }
            ~Inside() { --depth; }
          } inside(*insideDos);
          m.GetCpu().CallInterruptHandler(dosEntry, r);
        }));
    ASSERT_EQ(Command("prosvats"), kInstallLines);
    h->QueueText("copy a:\\big.dat a:\\copy.dat\n");
    h->RunFor(milliseconds(500));
    ASSERT_GT(fs::file_size(root / "a" / "COPY.DAT"), 0u) << "the copy has begun";
    h->Queue("Ctrl+Alt+P");
    bool shown = false;
    for (int step = 0; step < 60 && !shown; ++step) {
      h->RunFor(milliseconds(50));
      shown = Shows(kInfoRow);
    }
    ASSERT_TRUE(shown) << h->Dump();
    EXPECT_EQ(*insideDos, 0) << "between two calls";
    EXPECT_LT(fs::file_size(root / "a" / "COPY.DAT"), data.size()) << "in the middle of the copy";
    h->Queue("Esc");
    h->RunFor(milliseconds(100));
    h->Queue("Esc");
    h->RunUntilIdle();
    EXPECT_TRUE(Shows("1 Datei(en) kopiert")) << h->Dump();
    std::string copied(data.size() + 1, '\0');
    std::ifstream in(root / "a" / "COPY.DAT", std::ios::binary);
    in.read(copied.data(), static_cast<std::streamsize>(copied.size()));
    copied.resize(static_cast<size_t>(in.gcount()));
    EXPECT_TRUE(copied == data) << "the copy whole, " << copied.size() << " bytes";
  }
}

// The shift state must be exactly Ctrl and Alt: with Shift as well the key is the
// program's, as the BIOS makes it.
TEST_F(Prosvatsr, CtrlAltShiftPReachesTheProgram) {
  programs["TASTE.EXE"] = TestProgram{[](dos::ProgramContext& c) {
                                        pc::Regs key;
                                        c.cpu.Int(0x16, key);
                                        char text[8];
                                        std::snprintf(text, sizeof text, "%04X", key.ax);
                                        for (const char ch : std::string(text)) {
                                          pc::Regs r;
                                          r.SetAH(0x02);
                                          r.SetDL(static_cast<uint8_t>(ch));
                                          c.cpu.Int(0x21, r);
                                        }
                                        return 0;
                                      },
                                      {}};
  Boot();
  ASSERT_EQ(Command("prosvats"), kInstallLines);
  h->TypeText("cls\n");
  h->TypeText("taste\n");
  h->Type("Ctrl+Alt+Shift+P");
  EXPECT_FALSE(Shows(kInfoRow));
  EXPECT_TRUE(Shows("1900")) << "Alt+P's word\n" << h->Dump();
}

// The hooks taken at start: INT 10h, 14h and 17h only from DOS 10 on; another resident
// program of this kind found on the timer (SKBI before its handler) stops the installation.
TEST_F(Prosvatsr, TheHooksFollowTheDosVersionAndAForeignTimerStopsTheInstallation) {
  struct Case {
    const char* name;
    pc::DosVersion dos;
    std::string signature;  // the five bytes before a resident timer handler; empty: none loaded
    bool installs;
    bool biosHooks;
  };
  const Case cases[] = {
      {"DOS 5.00", {5, 0}, "", true, false},
      {"DOS 10.00", {10, 0}, "", true, true},
      {"SKBI before the timer handler", {5, 0}, std::string("\x00SKBI", 5), false, false},
      {"SKBI after a far return", {5, 0}, std::string("\xCBSKBI", 5), true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto previous = std::make_shared<pc::FarPtr>();
    // The timer handler at CODE:0008, with the signature in the five bytes before it.
    programs["TIMER.EXE"] = TestProgram{
        [k, previous](dos::ProgramContext& c) {
          const pc::FarPtr handler = c.Stub("TICK");
          *previous = c.cpu.GetVector(0x08);
          c.cpu.Cli();
          c.cpu.SetVector(0x08, handler);
          c.cpu.Sti();
          c.mem.WriteBlock(handler.ToLinear() - 5, k.signature.data(), 5);
          pc::Regs r;
          r.ax = 0x3100;
          r.dx = 0x20;
          c.cpu.Int(0x21, r);
          return 0;
        },
        {{"UNUSED", [](dos::ProgramContext&) { return [](pc::Regs&) {}; }},
         {"TICK", [previous](dos::ProgramContext& c) {
            return [previous, &c](pc::Regs& r) { c.cpu.CallInterruptHandler(*previous, r); };
          }}}};
    StationOptions o;
    o.dos = k.dos;
    Boot(o);
    if (!k.signature.empty()) Command("timer");
    const pc::FarPtr video = h->Vector(0x10), serial = h->Vector(0x14), printer = h->Vector(0x17);
    EXPECT_EQ(Command("prosvats"),
              (std::vector<std::string>{"", "*** Prosva V1.12 ***", "",
                                        k.installs ? kInstalled : kImpossible}));
    EXPECT_EQ(BlockOf("PROSVATS") == 422, k.installs);
    EXPECT_EQ(h->Vector(0x10) != video, k.biosHooks);
    EXPECT_EQ(h->Vector(0x14) != serial, k.biosHooks);
    EXPECT_EQ(h->Vector(0x17) != printer, k.biosHooks);
    if (k.installs) {
      EXPECT_TRUE(PopsUp());
    }
  }
}

// A vector slot already taken when the hooks go in (here by a resident program that marks
// the timer's slot in a starting PROSVATS's record as it asks for the timer vector): the
// start ends with its line and status 1, nothing resident, every vector as before.
TEST_F(Prosvatsr, ASlotThatCannotBeHookedEndsTheStart) {
  auto previous = std::make_shared<pc::FarPtr>();
  programs["BELEGT.EXE"] = TestProgram{
      [previous](dos::ProgramContext& c) {
        *previous = c.cpu.GetVector(0x21);
        c.cpu.Cli();
        c.cpu.SetVector(0x21, c.Stub("DOS"));
        c.cpu.Sti();
        pc::Regs r;
        r.ax = 0x3100;
        r.dx = 0x20;
        c.cpu.Int(0x21, r);
        return 0;
      },
      {{"DOS", [previous](dos::ProgramContext& c) {
          return [previous, &c](pc::Regs& r) {
            if (r.ax == 0x3508) {
              pc::Regs current;
              current.SetAH(0x51);
              c.cpu.CallInterruptHandler(*previous, current);
              const uint16_t psp = current.bx;
              const auto& mcb = c.mem.View<dos::Mcb>(pc::Linear(static_cast<uint16_t>(psp - 1), 0));
              if (std::string(reinterpret_cast<const char*>(mcb.name.data()), 8) == "PROSVATS") {
                const auto kernel = static_cast<uint16_t>(psp + 16 + prosva::layout::kEntryParagraphs);
                prosva::VectorSlot& slot =
                    c.mem.View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl)).vectorSlots[1];
                slot.vector = 0x08;
                slot.previous.Set(c.cpu.GetVector(0x08));
                slot.own.Set(c.cpu.GetVector(0x08));
                slot.active = 1;
              }
            }
            c.cpu.CallInterruptHandler(*previous, r);
          };
        }}}};
  Boot();
  Command("belegt");
  const std::vector<std::string> mem = Command("mem");
  const std::vector<uint8_t> vectors = Vectors();
  EXPECT_EQ(Command("prosvats"), std::vector<std::string>{"TSR-Manager kann nicht installiert werden"});
  EXPECT_EQ(Command("if errorlevel 1 echo Fehlerstatus"), std::vector<std::string>{"Fehlerstatus"});
  EXPECT_EQ(Command("if errorlevel 2 echo zu hoch"), std::vector<std::string>{});
  EXPECT_EQ(BlockOf("PROSVATS"), -1);
  EXPECT_EQ(Command("mem"), mem);
  EXPECT_EQ(Vectors(), vectors) << "the slots taken before the failed one given back";
}

// The pop-up resets the mouse driver for the dialog; the interrupted program gets its
// driver state back (here the pointer's position and its range).
TEST_F(Prosvatsr, TheInterruptedProgramGetsItsMouseDriverStateBack) {
  programs["MAUS.EXE"] =
      TestProgram{[](dos::ProgramContext& c) {
                    const auto mouse = [&c](uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
                      pc::Regs r;
                      r.ax = ax;
                      r.cx = cx;
                      r.dx = dx;
                      c.cpu.Int(0x33, r);
                      return r;
                    };
                    mouse(0x0007, 16, 400);  // the horizontal range
                    mouse(0x0004, 200, 96);
                    pc::Regs key;
                    c.cpu.Int(0x16, key);
                    mouse(0x0004, 639, 96);  // clamped by the range, if the driver still has it
                    const pc::Regs at = mouse(0x0003);
                    char text[16];
                    std::snprintf(text, sizeof text, "%u,%u", at.cx, at.dx);
                    for (const char ch : std::string(text)) {
                      pc::Regs r;
                      r.SetAH(0x02);
                      r.SetDL(static_cast<uint8_t>(ch));
                      c.cpu.Int(0x21, r);
                    }
                    return 0;
                  },
                  {}};
  Boot(Storing(1024, 4096, true));
  ASSERT_EQ(Command("prosvats"), kInstallLines);
  h->TypeText("cls\n");
  h->TypeText("maus\n");
  ASSERT_TRUE(PopsUp());
  h->Type("Esc");
  h->Type("Esc");
  h->Type("Space");
  EXPECT_TRUE(Shows("400,96")) << "the range the program set\n" << h->Dump();
}

}  // namespace
