/*
 * Tests the INT 21h file calls from the caller's side: sharing between processes and machines,
 * network rights, critical errors, floppy transfers through INT 13h, redirected output and IOCTL.
 * Most tests set up host folders and a Session on them, bring about a fault or a conflict, make
 * the call, and compare carry and AX, the host file and s.criticalCalls. That list holds the
 * registers of the INT 24h calls the session's handler saw, and s.answers supplies its replies;
 * with no answer queued the call fails. Tests that need a handler to do more put their own on
 * vector 24h.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/dos/dos_console.h"
#include "platform/dos/file_system.h"
#include "tests/platform/dos/file_system_fixture.h"

namespace {

using fs_test::Fixed;
using fs_test::ReadHostFile;
using fs_test::Session;
using fs_test::TempFolder;
using fs_test::WriteHostFile;
namespace error = dos::error;
namespace critical = dos::critical;

// Open modes are made by OR: access in the low bits, sharing in bits 4 to 6. kReadWrite | kDenyAll
// is 12h.
constexpr uint8_t kRead = 0x00, kWrite = 0x01, kReadWrite = 0x02;
constexpr uint8_t kDenyAll = 0x10, kDenyWrite = 0x20, kDenyNone = 0x40;

// The letter is fixed as F:, which the network tests use in their paths. Left out, rights is a
// default DriveRights, which grants the calls these tests make.
dos::DriveConfig Network(const std::filesystem::path& folder, dos::DriveRights rights = {}) {
  dos::DriveConfig c = Fixed('F', folder);
  c.kind = dos::DriveConfig::kNetwork;
  c.rights = rights;
  return c;
}

// DOS's sharing table: the first open across, the second open down each column group
// (compatibility, deny all, deny write, deny read, deny none; read, write, both in each).
// Y: the second open works, N: error 5, C: error 32 (sharing violation).
constexpr const char* kSharing[] = {
    //          compat deny-all deny-wr deny-rd deny-no
    /* C  R  */ "YCC" "NNN" "NNN" "NNN" "NNN",
    /* C  W  */ "CCC" "NNN" "NNN" "NNN" "NNN",
    /* C  RW */ "CCC" "NNN" "NNN" "NNN" "NNN",
    /* DA R  */ "CCC" "NNN" "NNN" "NNN" "NNN",
    /* DA W  */ "CCC" "NNN" "NNN" "NNN" "NNN",
    /* DA RW */ "CCC" "NNN" "NNN" "NNN" "NNN",
    /* DW R  */ "CCC" "NNN" "YNN" "NNN" "YNN",
    /* DW W  */ "CCC" "NNN" "NNN" "YNN" "YNN",
    /* DW RW */ "CCC" "NNN" "NNN" "NNN" "YNN",
    /* DR R  */ "CCC" "NNN" "NYN" "NNN" "NYN",
    /* DR W  */ "CCC" "NNN" "NNN" "NYN" "NYN",
    /* DR RW */ "CCC" "NNN" "NNN" "NNN" "NYN",
    /* DN R  */ "CCC" "NNN" "YYY" "NNN" "YYY",
    /* DN W  */ "CCC" "NNN" "NNN" "YYY" "YYY",
    /* DN RW */ "CCC" "NNN" "NNN" "NNN" "YYY",
};
// In the order of kSharing's rows and column groups, which ModeAt relies on; 30h is deny read.
constexpr uint8_t kShares[] = {0x00, kDenyAll, kDenyWrite, 0x30, kDenyNone};
// Takes a row or a column index of kSharing, 0 to 14; the five strings of a row are adjacent
// literals and join into one of 15 characters. Index 7 gives kShares[2] | 1, which is 21h, deny
// write with write access.
constexpr uint8_t ModeAt(int i) { return static_cast<uint8_t>(kShares[i / 3] | (i % 3)); }

uint16_t Expected(char cell) {
  return cell == 'Y' ? 0 : cell == 'N' ? error::kAccessDenied : error::kSharingViolation;
}

// Two processes of one machine, and two sessions on one network drive, meet the same table.
TEST(ShareModes, TheSharingTableBetweenProcessesAndBetweenSessions) {
  TempFolder shared;
  Session one{{Network(shared.path)}};
  Session two{{Network(shared.path)}};
  WriteHostFile(shared.path / "DATA.DBF", "records");
  const uint16_t firstProcess = one.psp;
  const uint16_t secondProcess = one.NewProcess(firstProcess);
  struct Opener {
    const char* what;
    Session& second;
    uint16_t firstPsp, secondPsp;
  } openers[] = {{"two processes", one, firstProcess, secondProcess},
                 {"two sessions", two, firstProcess, two.psp}};
  // All 225 pairs of modes run for both kinds of opener. Both handles are closed in each round, or
  // the next first open would meet a file still held.
  for (const Opener& o : openers) {
    for (int first = 0; first < 15; ++first) {
      for (int second = 0; second < 15; ++second) {
        one.dos->SetCurrentPsp(o.firstPsp);
        const pc::Regs a = one.Open("F:\\DATA.DBF", ModeAt(first));
        ASSERT_FALSE(a.Carry()) << std::hex << int(ModeAt(first));
        o.second.dos->SetCurrentPsp(o.secondPsp);
        const pc::Regs b = o.second.Open("F:\\DATA.DBF", ModeAt(second));
        // AX is a handle after a good open and an error code when carry is set, so it is compared
        // only with carry. The row of kSharing is the first open, the column the second: 20h then
        // 20h is row 6, column 6, a Y.
        EXPECT_EQ(b.Carry() ? b.ax : 0, Expected(kSharing[first][second]))
            << o.what << ": " << std::hex << int(ModeAt(first)) << " then " << int(ModeAt(second));
        if (!b.Carry()) o.second.Close(b.ax);
        // The handle belongs to the first process, so that one has to be current again before the
        // close.
        one.dos->SetCurrentPsp(o.firstPsp);
        one.Close(a.ax);
      }
    }
  }
  EXPECT_TRUE(two.criticalCalls.empty()) << "a refused open on a network drive asks nobody";
}

// The parent makes the first open; the second comes from the parent again or from its child. For
// an ordinary file the table refuses a compatibility read followed by another process's deny-none
// read (row 0, column 12, an N). FIXED.DAT is read-only, so the same pair works.
TEST(ShareModes, AProcessReopensItsOwnCompatibilityFileAndReadOnlyFilesShareReads) {
  TempFolder c;
  Session s{{Fixed('C', c.path)}};
  s.MakeFile("C:\\OWN.DAT", "x");
  s.MakeFile("C:\\FIXED.DAT", "x", dos::attr::kReadOnly);
  struct Case {
    const char* file;
    uint8_t first, second;
    bool sameProcess;
    uint16_t expected;
  } cases[] = {
      {"C:\\OWN.DAT", kReadWrite, kReadWrite, true, 0},
      {"C:\\OWN.DAT", kRead, kReadWrite, true, 0},
      {"C:\\OWN.DAT", kReadWrite, kRead, true, 0},
      {"C:\\OWN.DAT", kReadWrite, kRead | kDenyNone, true, error::kAccessDenied},
      // A compatibility read of a read-only file shares as a deny-write read.
      {"C:\\FIXED.DAT", kRead, kRead | kDenyWrite, false, 0},
      {"C:\\FIXED.DAT", kRead, kRead | kDenyNone, false, 0},
      {"C:\\FIXED.DAT", kRead | kDenyWrite, kRead, false, 0},
      {"C:\\FIXED.DAT", kRead | kDenyNone, kRead, false, 0},
      {"C:\\FIXED.DAT", kRead | kDenyNone, kRead | kDenyAll, false, error::kAccessDenied},
  };
  const uint16_t parent = s.psp;
  const uint16_t child = s.NewProcess(parent);
  for (const Case& k : cases) {
    s.dos->SetCurrentPsp(parent);
    const pc::Regs a = s.Open(k.file, k.first);
    ASSERT_FALSE(a.Carry()) << k.file;
    s.dos->SetCurrentPsp(k.sameProcess ? parent : child);
    const pc::Regs b = s.Open(k.file, k.second);
    EXPECT_EQ(b.Carry() ? b.ax : 0, k.expected)
        << k.file << " " << std::hex << int(k.first) << " then " << int(k.second);
    if (!b.Carry()) s.Close(b.ax);
    s.dos->SetCurrentPsp(parent);
    s.Close(a.ax);
  }
}

TEST(ShareModes, ARetryGetsTheFileOnceTheHolderLetsGo) {
  TempFolder shared;
  Session one{{Network(shared.path)}};
  Session two{{Network(shared.path)}};
  WriteHostFile(shared.path / "DATA.DBF", "records");
  const pc::Regs holder = one.Open("F:\\DATA.DBF", kReadWrite | kDenyAll);
  // Deny all with read-write is row 5 of kSharing and a deny-none read is column 12, an N, so
  // error 5. The delete gets the same error without opening anything itself.
  EXPECT_EQ(two.Open("F:\\DATA.DBF", kRead | kDenyNone).ax, error::kAccessDenied);
  EXPECT_EQ(two.PathCall(0x4100, "F:\\DATA.DBF").ax, error::kAccessDenied)
      << "an open file is not deleted under its holder";
  one.Close(holder.ax);
  const pc::Regs again = two.Open("F:\\DATA.DBF", kRead | kDenyNone);
  EXPECT_FALSE(again.Carry());
  two.Close(again.ax);
  EXPECT_FALSE(two.PathCall(0x4100, "F:\\DATA.DBF").Carry());
}

TEST(NetworkRights, EachMissingRightRefusesItsCallsWithError5) {
  struct Case {
    const char* what;
    // A pointer to member, so that one loop can switch off a different right for each case.
    bool dos::DriveRights::*right;
    std::function<pc::Regs(Session&)> call;
  } cases[] = {
      {"open for write", &dos::DriveRights::write,
       [](Session& s) { return s.Open("F:\\OLD.TXT", kWrite); }},
      {"open for read", &dos::DriveRights::read,
       [](Session& s) { return s.Open("F:\\OLD.TXT", kRead); }},
      {"create", &dos::DriveRights::create, [](Session& s) { return s.Create("F:\\NEW.TXT"); }},
      {"create new", &dos::DriveRights::create,
       [](Session& s) { return s.PathCall(0x5B00, "F:\\NEW.TXT"); }},
      {"delete", &dos::DriveRights::erase,
       [](Session& s) { return s.PathCall(0x4100, "F:\\OLD.TXT"); }},
      {"set attributes", &dos::DriveRights::modify,
       [](Session& s) { return s.PathCall(0x4301, "F:\\OLD.TXT", 1); }},
      {"rename", &dos::DriveRights::modify,
       [](Session& s) { return s.PathCall(0x5600, "F:\\OLD.TXT", 0, "F:\\R.TXT"); }},
  };
  for (const Case& k : cases) {
    TempFolder f;
    WriteHostFile(f.path / "OLD.TXT", "old");
    dos::DriveRights granted;
    // A control run with full rights shows that the call itself works, so the refusal further down
    // comes from the missing right.
    Session all{{Network(f.path, granted)}};
    const pc::Regs allowed = k.call(all);
    EXPECT_FALSE(allowed.Carry()) << k.what << " with every right";
    // Ending the process lets go of the handles the call left open, before the folder is put back
    // for the second run.
    all.files->ProcessEnded(all.psp);
    granted.*(k.right) = false;
    // Back to the first state: delete and rename take OLD.TXT away, the creates leave NEW.TXT, and
    // a .dosattr file could carry attributes over. The error_code form keeps a failed remove from
    // throwing.
    WriteHostFile(f.path / "OLD.TXT", "old");
    std::error_code ec;
    std::filesystem::remove(f.path / "NEW.TXT", ec);
    std::filesystem::remove(f.path / ".dosattr", ec);
    Session s{{Network(f.path, granted)}};
    const pc::Regs r = k.call(s);
    EXPECT_TRUE(r.Carry()) << k.what;
    EXPECT_EQ(r.ax, error::kAccessDenied) << k.what;
  }
}

class WriteProtectedFloppy : public ::testing::Test {
 protected:
  // The file and the folder are made before the protection goes on; afterwards these calls would
  // themselves raise the critical error.
  WriteProtectedFloppy() {
    s.MakeFile("A:\\OLD.TXT", "old");
    s.PathCall(0x3900, "A:\\DIR");
    s.files->SetWriteProtected('A', true);
  }
  static dos::DriveConfig Floppy(const std::filesystem::path& folder) {
    dos::DriveConfig c = Fixed('A', folder);
    c.kind = dos::DriveConfig::kFloppy;
    return c;
  }
  TempFolder a;
  Session s{{Floppy(a.path)}};
};

TEST_F(WriteProtectedFloppy, EveryWritingCallRaisesTheCriticalErrorInTheCallItself) {
  // Protection is met when something is written, not at the open, so this handle is good and
  // serves the write and set stamp cases.
  const pc::Regs readWrite = s.Open("A:\\OLD.TXT", kReadWrite);
  ASSERT_FALSE(readWrite.Carry()) << "a read-write open writes nothing";
  const uint16_t h = readWrite.ax;
  struct Case {
    const char* what;
    std::function<pc::Regs()> call;
    uint8_t area;
  } cases[] = {
      {"create", [&] { return s.Create("A:\\NEW.TXT"); }, critical::kAreaDirectory},
      {"write", [&] { return s.Write(h, "x"); }, critical::kAreaData},
      {"delete", [&] { return s.PathCall(0x4100, "A:\\OLD.TXT"); }, critical::kAreaDirectory},
      {"rename", [&] { return s.PathCall(0x5600, "A:\\OLD.TXT", 0, "A:\\R.TXT"); },
       critical::kAreaDirectory},
      {"mkdir", [&] { return s.PathCall(0x3900, "A:\\NEWDIR"); }, critical::kAreaDirectory},
      {"rmdir", [&] { return s.PathCall(0x3A00, "A:\\DIR"); }, critical::kAreaDirectory},
      {"set attributes", [&] { return s.PathCall(0x4301, "A:\\OLD.TXT", 1); },
       critical::kAreaDirectory},
      {"set stamp", [&] { return s.Call(0x5701, h, 0, 0x2021); }, critical::kAreaDirectory},
  };
  // Unit 0 is drive A:. The handler gets the address of this device header in BP:SI.
  const pc::FarPtr header = s.dos->BlockDeviceHeader(0);
  for (const Case& k : cases) {
    s.criticalCalls.clear();
    const pc::Regs r = k.call();
    // One INT 24h per call: the fail answer ends the call and it is not asked again. AH tells the
    // handler that it was a write, which disk area it hit and which answers are allowed; AL is the
    // drive and DI the error code.
    ASSERT_EQ(s.criticalCalls.size(), 1u) << k.what;
    const pc::Regs& c = s.criticalCalls[0];
    EXPECT_EQ(c.AH(), critical::kWrite | k.area | critical::kAllowAll) << k.what;
    EXPECT_EQ(c.AL(), 0) << k.what;
    EXPECT_EQ(c.di, critical::kWriteProtect) << k.what;
    EXPECT_EQ(c.bp, header.Segment()) << k.what;
    EXPECT_EQ(c.si, header.Offset()) << k.what;
    EXPECT_TRUE(r.Carry()) << k.what;
    EXPECT_EQ(r.ax, error::kFailOnInt24) << k.what << ": the default answer fails";
  }
  EXPECT_EQ(ReadHostFile(a.path / "OLD.TXT"), "old");
  EXPECT_TRUE(std::filesystem::exists(a.path / "DIR"));

  s.criticalCalls.clear();
  // This gets the whole file from its start, so the failed write has not moved the file pointer
  // either.
  EXPECT_EQ(s.Read(h, 10), "old");
  s.Close(h);
  const pc::Regs ro = s.Open("A:\\OLD.TXT", kRead);
  EXPECT_FALSE(ro.Carry());
  EXPECT_FALSE(s.PathCall(0x4E00, "A:\\*.*", 0).Carry());
  // The archive bit alone: the refused set attributes call has left no read-only bit.
  EXPECT_EQ(s.Attributes("A:\\OLD.TXT"), dos::attr::kArchive);
  EXPECT_TRUE(s.criticalCalls.empty()) << "reads never ask";
}

TEST_F(WriteProtectedFloppy, EachAnswerHasItsEffect) {
  const uint16_t h = s.Open("A:\\OLD.TXT", kReadWrite).ax;
  // Retry repeats the I/O: the handler is called again until the disk is writable.
  s.answers = {dos::CriticalAnswer::kRetry, dos::CriticalAnswer::kRetry};
  // Lifts the protection inside the third call, before answering retry, so the write that follows
  // this answer is the first to succeed. The two earlier retries meet the same error, which makes
  // three critical calls for one write.
  s.machine.GetCpu().SetVector(
      0x24, s.machine.InstallRomRoutine("unprotect on third", [this](pc::Regs& r) {
        s.criticalCalls.push_back(r);
        if (s.criticalCalls.size() == 3) s.files->SetWriteProtected('A', false);
        r.SetAL(static_cast<uint8_t>(dos::CriticalAnswer::kRetry));
      }));
  pc::Regs w = s.Write(h, "new");
  EXPECT_EQ(s.criticalCalls.size(), 3u);
  EXPECT_FALSE(w.Carry());
  EXPECT_EQ(w.ax, 3);
  EXPECT_EQ(ReadHostFile(a.path / "OLD.TXT"), "new");

  s.files->SetWriteProtected('A', true);
  s.criticalCalls.clear();
  s.machine.GetCpu().SetVector(0x24, s.machine.InstallRomRoutine("ignore", [this](pc::Regs& r) {
    s.criticalCalls.push_back(r);
    r.SetAL(static_cast<uint8_t>(dos::CriticalAnswer::kIgnore));
  }));
  // AX reports all 4 bytes and carry is clear, though the file still holds "new". The delete after
  // it likewise reports success and leaves the file, with one critical error for each of the two
  // calls.
  w = s.Write(h, "more");
  EXPECT_FALSE(w.Carry()) << "ignore pretends success";
  EXPECT_EQ(w.ax, 4);
  EXPECT_EQ(s.PathCall(0x4100, "A:\\OLD.TXT").Carry(), false);
  EXPECT_TRUE(std::filesystem::exists(a.path / "OLD.TXT")) << "ignored: nothing happened";
  EXPECT_EQ(ReadHostFile(a.path / "OLD.TXT"), "new");
  EXPECT_EQ(s.criticalCalls.size(), 2u);
}

// A floppy's data moves through the disk BIOS by the vector, one call per read or write
// with the sectors it spans, and takes the BIOS's time; a fixed drive never calls it.
class FloppyThroughBios : public ::testing::Test {
 protected:
  struct Call {
    uint8_t ah, al, dl;
    pc::FarPtr buffer;
  };
  // Puts a recorder in front of the BIOS. The old vector is read before it is replaced, or the
  // recorder would call itself.
  FloppyThroughBios() {
    pc::Cpu& cpu = s.machine.GetCpu();
    const pc::FarPtr bios = cpu.GetVector(0x13);
    cpu.SetVector(0x13, s.machine.InstallRomRoutine("disk recorder", [this, &cpu, bios](pc::Regs& r) {
      calls.push_back(Call{r.AH(), r.AL(), r.DL(), pc::FarPtr(r.es, r.bx)});
      // A queued status goes back in AH with carry set, the way the BIOS reports a failure. The
      // BIOS itself is not called, so that transfer does not happen.
      if (!failures.empty()) {
        r.SetAH(failures.front());
        failures.pop_front();
        r.SetCarry(true);
        return;
      }
      cpu.CallInterruptHandler(bios, r);
    }));
  }
  static dos::DriveConfig Floppy(const std::filesystem::path& folder) {
    dos::DriveConfig c = Fixed('A', folder);
    c.kind = dos::DriveConfig::kFloppy;
    return c;
  }
  TempFolder a, c;
  Session s{{Floppy(a.path), Fixed('C', c.path)}};
  std::vector<Call> calls;
  std::deque<uint8_t> failures;  // BIOS status bytes the next calls fail with
};

TEST_F(FloppyThroughBios, EachReadAndWriteCallsInt13hWithTheSectorsItSpans) {
  const uint16_t h = s.Create("A:\\DATA.BIN").ax;
  const std::string data(5000, 'x');
  // 5000 bytes span 10 sectors of 512, as 9 hold only 4608. The time is read from the machine's
  // virtual clock, not from the host's.
  const pc::Nanos before = s.clock.Now();
  ASSERT_EQ(s.Write(h, data).ax, 5000);
  EXPECT_GE(s.clock.Now() - before, std::chrono::milliseconds(12 * 10)) << "the BIOS's time";
  struct Case {
    const char* what;
    uint32_t seek;
    std::function<void()> io;
    std::vector<std::pair<uint8_t, uint8_t>> expected;  // AH, AL
  };
  // The order matters: the first case adds byte 5000, so the file ends at 5001, where the last two
  // cases seek. The sector counts come from the offsets: byte 5000 lies in sector 9, which starts
  // at 4608; bytes 500 to 529 touch sectors 0 and 1 (12 bytes, then 18); bytes 512 to 2047 are
  // sectors 1 to 3.
  const Case cases[] = {
      {"a write of 1 byte in sector 9", 5000, [&] { s.Write(h, "y"); }, {{0x03, 1}}},
      {"a read across a sector's end", 500, [&] { EXPECT_EQ(s.Read(h, 30), std::string(12, 'x') + std::string(18, 'x')); }, {{0x02, 2}}},
      {"a read of three whole sectors", 512, [&] { s.Read(h, 1536); }, {{0x02, 3}}},
      {"a read at the end reads nothing", 5001, [&] { EXPECT_EQ(s.Read(h, 100), ""); }, {}},
      {"a write of nothing only truncates", 5001, [&] { s.Write(h, ""); }, {}},
  };
  for (const Case& k : cases) {
    calls.clear();
    // 4200h takes the offset in CX:DX, and CX is 0 here, so a case's seek has to stay below 65536.
    ASSERT_FALSE(s.Call(0x4200, h, 0, static_cast<uint16_t>(k.seek)).Carry());
    k.io();
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    for (const Call& call : calls) {
      seen.emplace_back(call.ah, call.al);
      EXPECT_EQ(call.dl, 0) << k.what << ": drive A:";
      EXPECT_EQ(call.buffer, pc::FarPtr(Session::kScratch, Session::kBuffer)) << k.what;
    }
    EXPECT_EQ(seen, k.expected) << k.what;
  }
  s.Close(h);
  calls.clear();
  s.MakeFile("C:\\FIXED.BIN", data);
  EXPECT_TRUE(calls.empty()) << "a fixed disk is no floppy";
}

// The BIOS's failure is DOS's critical error: a retry sends the sectors again, a failure
// fails the call with nothing written.
TEST_F(FloppyThroughBios, AFailingDiskCallRaisesACriticalError) {
  struct Case {
    uint8_t status;
    dos::CriticalAnswer answer;
    uint8_t code;
    bool written;
  };
  const Case cases[] = {
      {0x80, dos::CriticalAnswer::kRetry, critical::kDriveNotReady, true},
      {0x03, dos::CriticalAnswer::kFail, critical::kWriteProtect, false},
      {0x04, dos::CriticalAnswer::kFail, critical::kSectorNotFound, false},
      {0x40, dos::CriticalAnswer::kFail, critical::kWriteFault, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.status);
    // Create cuts OUT.TXT to nothing, so "abc" from the first round cannot show up in a later one.
    // It comes before failures is filled, and both lists are cleared after it, so that what is
    // counted belongs to the write.
    const uint16_t h = s.Create("A:\\OUT.TXT").ax;
    s.criticalCalls.clear();
    calls.clear();
    failures = {k.status};
    s.answers = {k.answer};
    const pc::Regs w = s.Write(h, "abc");
    s.Close(h);
    ASSERT_EQ(s.criticalCalls.size(), 1u);
    EXPECT_EQ(s.criticalCalls[0].di, k.code);
    EXPECT_EQ(s.criticalCalls[0].AH(), critical::kWrite | critical::kAreaData | critical::kAllowAll);
    EXPECT_EQ(s.criticalCalls[0].AL(), 0) << "drive A:";
    EXPECT_EQ(w.Carry(), !k.written);
    // A retry sends the request a second time; failures is empty by then and the BIOS takes it. A
    // fail answer leaves it at one call.
    EXPECT_EQ(calls.size(), k.written ? 2u : 1u);
    EXPECT_EQ(ReadHostFile(a.path / "OUT.TXT"), k.written ? "abc" : "");
  }
  s.MakeFile("A:\\IN.TXT", "hello");
  failures = {0x10};
  s.answers = {dos::CriticalAnswer::kFail};
  s.criticalCalls.clear();
  // The queued failure is still there when the read comes, so the open makes no INT 13h call.
  const uint16_t h = s.Open("A:\\IN.TXT", kRead).ax;
  pc::Regs r;
  EXPECT_EQ(s.Read(h, 10, &r), "");
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, error::kFailOnInt24);
  ASSERT_EQ(s.criticalCalls.size(), 1u);
  EXPECT_EQ(s.criticalCalls[0].di, critical::kReadFault);
}

TEST(MediaErrors, DriveNotReadyFailsReadsAndWrites) {
  TempFolder a;
  Session s{{Fixed('A', a.path)}};
  s.MakeFile("A:\\F.TXT", "x");
  // Opened while the drive is still ready, because the read and write cases need a handle.
  const uint16_t h = s.Open("A:\\F.TXT", kReadWrite).ax;
  s.files->SetDriveNotReady('A', true);
  struct Case {
    const char* what;
    std::function<pc::Regs()> call;
    bool write;
  } cases[] = {
      {"open", [&] { return s.Open("A:\\F.TXT", kRead); }, false},
      {"read",
       [&] {
         pc::Regs r;
         s.Read(h, 1, &r);
         return r;
       },
       false},
      {"find", [&] { return s.PathCall(0x4E00, "A:\\*.*"); }, false},
      {"write", [&] { return s.Write(h, "y"); }, true},
  };
  for (const Case& k : cases) {
    s.criticalCalls.clear();
    const pc::Regs r = k.call();
    ASSERT_EQ(s.criticalCalls.size(), 1u) << k.what;
    EXPECT_EQ(s.criticalCalls[0].di, critical::kDriveNotReady) << k.what;
    EXPECT_EQ((s.criticalCalls[0].AH() & critical::kWrite) != 0, k.write) << k.what;
    EXPECT_EQ(r.ax, error::kFailOnInt24) << k.what;
  }
}

// The INT 24h contract on a real call, made through a program's INT 21h hook that chains to
// DOS: the handler runs with InDOS lowered and the flag set, and when the program resumes
// after its call both are clear, whatever the answer.
TEST(MediaErrors, ANotReadyDriveAsksThroughAChainingHookAndTheCallerResumesOutsideDos) {
  TempFolder a;
  Session s{{Fixed('A', a.path)}};
  s.MakeFile("A:\\F.TXT", "abc");
  const uint16_t h = s.Open("A:\\F.TXT", kRead).ax;
  s.files->SetDriveNotReady('A', true);
  pc::Cpu& cpu = s.machine.GetCpu();
  // Taken before the hook goes in, so that the hook can pass each call on to DOS.
  const pc::FarPtr dos = cpu.GetVector(0x21);
  int hooked = 0;
  cpu.SetVector(0x21, s.machine.InstallRomRoutine("a program's INT 21h hook", [&](pc::Regs& r) {
    ++hooked;
    cpu.CallInterruptHandler(dos, r);
  }));
  struct Case {
    dos::CriticalAnswer answer;
    bool carry;
    std::string read;
  } cases[] = {{dos::CriticalAnswer::kRetry, false, "a"},
               {dos::CriticalAnswer::kFail, true, ""},
               {dos::CriticalAnswer::kIgnore, false, "b"}};
  for (const Case& k : cases) {
    // Start values that the checks do not expect, so a handler that never ran is noticed.
    uint8_t inDos = 0xFF, flag = 0xFF;
    int hookedInHandler = -1;
    // Each round installs a new handler, since it refers to locals that end with the round. It
    // runs inside the hooked read, so it sees hooked at 1.
    cpu.SetVector(0x24, s.machine.InstallRomRoutine("INT 24h", [&](pc::Regs& r) {
      inDos = s.dos->InDos();
      flag = s.dos->CriticalErrorFlag();
      hookedInHandler = hooked;
      // A retry finds the drive closed again.
      if (k.answer == dos::CriticalAnswer::kRetry) s.files->SetDriveNotReady('A', false);
      r.SetAL(static_cast<uint8_t>(k.answer));
    }));
    hooked = 0;
    pc::Regs r;
    // The file is "abc" and its pointer carries over between rounds: retry reads "a", fail leaves
    // the pointer at 1, and ignore gives "b" as if the read had been good.
    const std::string got = s.Read(h, 1, &r);
    EXPECT_EQ(hookedInHandler, 1) << "the call came through the hook";
    EXPECT_EQ(inDos, 0) << int(k.answer);
    EXPECT_EQ(flag, 1) << int(k.answer);
    EXPECT_EQ(r.Carry(), k.carry) << int(k.answer);
    if (k.carry) {
      EXPECT_EQ(r.ax, error::kFailOnInt24);
    }
    EXPECT_EQ(got, k.read) << int(k.answer);
    EXPECT_EQ(s.dos->InDos(), 0) << "resumed outside DOS";
    EXPECT_EQ(s.dos->CriticalErrorFlag(), 0) << "and out of the critical state";
    // The retry round made the drive ready, and the next round needs the fault again.
    s.files->SetDriveNotReady('A', true);
  }
}

TEST(MediaErrors, ReadFaultAfterNBytes) {
  TempFolder c;
  Session s{{Fixed('C', c.path)}};
  s.MakeFile("C:\\DATA.BIN", "0123456789");
  // The first read takes bytes 0 to 3 and just reaches the limit; the second starts at 4 and
  // fails.
  s.files->FailReadAfter("C:\\DATA.BIN", 4);
  const uint16_t h = s.Open("C:\\DATA.BIN", kRead).ax;
  EXPECT_EQ(s.Read(h, 4), "0123");
  pc::Regs r;
  s.Read(h, 4, &r);
  EXPECT_EQ(r.ax, error::kFailOnInt24);
  ASSERT_EQ(s.criticalCalls.size(), 1u);
  EXPECT_EQ(s.criticalCalls[0].di, critical::kReadFault);
  EXPECT_EQ(s.criticalCalls[0].AH() & critical::kWrite, 0);
}

TEST(MediaErrors, AnArmedCriticalErrorComesOnceAtTheNextAccessWithItsCodeAndFlags) {
  TempFolder a;
  Session s{{Fixed('A', a.path)}};
  s.MakeFile("A:\\F.TXT", "x");
  const pc::FarPtr header = s.dos->BlockDeviceHeader(0);
  struct Case {
    uint8_t code;
    bool notDisk;
    dos::CriticalAnswer answer;
    bool openWorks;
  } cases[] = {
      {critical::kDataError, false, dos::CriticalAnswer::kFail, false},
      {critical::kSeekError, true, dos::CriticalAnswer::kFail, false},
      {critical::kGeneralFailure, false, dos::CriticalAnswer::kRetry, true},
  };
  for (const Case& k : cases) {
    s.criticalCalls.clear();
    s.answers = {k.answer};
    // The drive letter may be in lower case. The armed error is spent once it is raised, so a
    // retry goes through and the open works, while a fail answer ends that open and leaves the
    // next one to succeed.
    s.files->RaiseAtNextAccess('a', k.code, k.notDisk);
    const pc::Regs r = s.Open("A:\\F.TXT", kRead);
    ASSERT_EQ(s.criticalCalls.size(), 1u) << int(k.code);
    EXPECT_EQ(s.criticalCalls[0].di, k.code);
    EXPECT_EQ((s.criticalCalls[0].AH() & critical::kNotDisk) != 0, k.notDisk);
    EXPECT_EQ(s.criticalCalls[0].AL(), 0) << "drive A:";
    EXPECT_EQ(s.criticalCalls[0].bp, header.Segment());
    EXPECT_EQ(s.criticalCalls[0].si, header.Offset());
    EXPECT_EQ(!r.Carry(), k.openWorks) << int(k.code);
    if (!k.openWorks) {
      EXPECT_EQ(r.ax, error::kFailOnInt24);
    }
    if (!r.Carry()) s.Close(r.ax);
    const pc::Regs again = s.Open("A:\\F.TXT", kRead);
    EXPECT_FALSE(again.Carry()) << "armed once";
    EXPECT_EQ(s.criticalCalls.size(), 1u);
    s.Close(again.ax);
  }

  // The same from the drive's configuration, at the first access after boot.
  dos::DriveConfig configured = Fixed('A', a.path);
  configured.firstAccessError = critical::kSectorNotFound;
  configured.firstAccessNotDisk = true;
  // F.TXT is there from the session above, in the same host folder. Making a file here would be
  // the first access and use up the configured error.
  Session booted{{configured}};
  EXPECT_EQ(booted.Open("A:\\F.TXT", kRead).ax, error::kFailOnInt24);
  ASSERT_EQ(booted.criticalCalls.size(), 1u);
  EXPECT_EQ(booted.criticalCalls[0].di, critical::kSectorNotFound);
  EXPECT_NE(booted.criticalCalls[0].AH() & critical::kNotDisk, 0);
  EXPECT_FALSE(booted.Open("A:\\F.TXT", kRead).Carry());
}

// What a configuration arms at boot behaves as the same fault armed later.
TEST(MediaErrors, FaultsArmedAtBootRaiseTheirCriticalErrors) {
  TempFolder c, d, printers;
  dos::DriveConfig failing = Fixed('D', d.path);
  // The limit is counted for each file on its own: D:'s A.BIN gives 6 bytes and fails on the next
  // read, and B.BIN can still give 4 and then 2 after that. C: has no limit and shows the plain
  // result.
  failing.readFailsAfter = 6;
  dos::FileSystemOptions options;
  options.printerFolder = printers.path;
  options.printers = {dos::PrinterState::kReady, dos::PrinterState::kOffline,
                      dos::PrinterState::kOutOfPaper};
  Session s{{Fixed('C', c.path), failing}, {}, options};
  s.MakeFile("C:\\A.BIN", "0123456789");
  s.MakeFile("D:\\A.BIN", "0123456789");
  s.MakeFile("D:\\B.BIN", "0123456789");
  struct Read {
    const char* path;
    uint16_t first, second;  // bytes asked; what the second read gives (0: it failed)
    size_t critical;
  } reads[] = {{"C:\\A.BIN", 6, 4, 0}, {"D:\\A.BIN", 6, 0, 1}, {"D:\\B.BIN", 4, 2, 0}};
  for (const Read& k : reads) {
    s.criticalCalls.clear();
    const uint16_t h = s.Open(k.path, kRead).ax;
    ASSERT_EQ(s.Read(h, k.first).size(), k.first) << k.path;
    pc::Regs r;
    const std::string rest = s.Read(h, k.first == 6 ? 4 : 2, &r);
    EXPECT_EQ(r.Carry() ? 0u : rest.size(), k.second) << k.path;
    ASSERT_EQ(s.criticalCalls.size(), k.critical) << k.path;
    if (k.critical != 0) {
      EXPECT_EQ(s.criticalCalls[0].di, critical::kReadFault) << k.path;
    }
    s.Close(h);
  }
  struct Port {
    const char* device;
    uint8_t code;  // 0: ready
  } ports[] = {{"LPT1", 0}, {"LPT2", critical::kDriveNotReady}, {"LPT3", critical::kOutOfPaper}};
  for (const Port& k : ports) {
    s.criticalCalls.clear();
    // The open works whatever state the printer is in; the write is what meets it. The entries of
    // options.printers stand for LPT1 to LPT3 in order.
    const uint16_t h = s.Open(k.device, kWrite).ax;
    const pc::Regs r = s.Write(h, "page");
    EXPECT_EQ(r.Carry(), k.code != 0) << k.device;
    EXPECT_EQ(s.criticalCalls.empty() ? 0 : s.criticalCalls[0].di, k.code) << k.device;
    s.Close(h);
  }
}

TEST(MediaErrors, PrinterOutOfPaperAndOffline) {
  TempFolder c, printers;
  dos::FileSystemOptions options;
  options.printerFolder = printers.path;
  Session s{{Fixed('C', c.path)}, {}, options};
  const pc::FarPtr prn = s.dos->DeviceHeader("PRN");
  struct Case {
    dos::PrinterState state;
    uint8_t code;
  } cases[] = {{dos::PrinterState::kOutOfPaper, critical::kOutOfPaper},
               {dos::PrinterState::kOffline, critical::kDriveNotReady}};
  for (const Case& k : cases) {
    s.criticalCalls.clear();
    s.files->SetPrinterState(1, k.state);
    EXPECT_EQ(s.Call(0x4407, 4).AL(), 0) << "output status: not ready";
    // Handle 4 is the standard printer that DOS opens for a program, here LPT1. BP:SI then points
    // to the PRN device header, and the not-disk bit is set because no drive is involved.
    const pc::Regs r = s.Write(4, "page");
    ASSERT_EQ(s.criticalCalls.size(), 1u);
    EXPECT_EQ(s.criticalCalls[0].di, k.code);
    EXPECT_NE(s.criticalCalls[0].AH() & critical::kNotDisk, 0);
    EXPECT_EQ(s.criticalCalls[0].bp, prn.Segment());
    EXPECT_EQ(s.criticalCalls[0].si, prn.Offset());
    EXPECT_EQ(r.ax, error::kFailOnInt24);
  }
  s.files->SetPrinterState(1, dos::PrinterState::kReady);
  EXPECT_EQ(s.Write(4, "page").ax, 4);
  // A single "page": the two failed writes have left nothing in the printer's file.
  EXPECT_EQ(ReadHostFile(printers.path / "LPT1.TXT"), "page");
}

// 02h and 09h write to handle 1, so a program's plain output follows `>` like its 40h output.
TEST(StandardOutput, CharacterAndStringOutputFollowHandleOne) {
  TempFolder c;
  Session s{{Fixed('C', c.path)}};
  std::ostringstream screen;
  dos::ConsoleOptions options;
  options.hostOutput = true;
  options.outputStream = &screen;
  options.rawOutput = true;
  dos::DosConsole::Install(*s.dos, options);
  // Neither call names a handle. 09h prints up to the $ and leaves it out, and 02h adds the
  // character in DL, so the pair gives "Hallo!".
  const auto writeBoth = [&] {
    s.Put(0, "Hallo$");
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = Session::kScratch;
    r.dx = 0;
    s.Call(r);
    s.Call(0x0200, 0, 0, '!');
  };
  writeBoth();
  EXPECT_EQ(screen.str(), "Hallo!");

  const uint16_t file = s.Create("C:\\OUT.TXT").ax;
  // 46h makes handle 1 refer to the open file, which is how a shell redirects output.
  ASSERT_FALSE(s.Call(0x4600, file, 1).Carry());
  writeBoth();
  s.Close(1);
  s.Close(file);
  EXPECT_EQ(screen.str(), "Hallo!") << "nothing more reaches the console";
  EXPECT_EQ(ReadHostFile(c.path / "OUT.TXT"), "Hallo!");

  writeBoth();  // handle 1 is closed now: DOS drops the output
  EXPECT_EQ(screen.str(), "Hallo!");
}

TEST(Ioctl, DeviceInformationAndRemoteHandles) {
  TempFolder c, f;
  Session s{{Fixed('C', c.path), Network(f.path)}};
  s.MakeFile("C:\\L.TXT", "x");
  s.MakeFile("F:\\N.TXT", "x");
  const uint16_t local = s.Open("C:\\L.TXT", kRead).ax;
  const uint16_t remote = s.Open("F:\\N.TXT", kRead).ax;
  // In 0042h the low bits hold the drive, 2 for C:, and bit 6 says not yet written. Bit 7 is clear
  // for a file and set for a device, as in 80D3h for handle 1.
  EXPECT_EQ(s.Call(0x4400, local).dx, 0x0042) << "drive C, not written";
  EXPECT_EQ(s.Call(0x4400, 1).dx, 0x80D3);
  // 440Ah reports a handle on a network drive by bit 15 of DX.
  EXPECT_EQ(s.Call(0x440A, local).dx & 0x8000, 0);
  EXPECT_EQ(s.Call(0x440A, remote).dx & 0x8000, 0x8000);
  // FFh means ready for input: nothing has been read yet, so the file is not at its end.
  EXPECT_EQ(s.Call(0x4406, local).AL(), 0xFF);
  EXPECT_EQ(s.Call(0x4400, 40).ax, error::kInvalidHandle);
}

}  // namespace
