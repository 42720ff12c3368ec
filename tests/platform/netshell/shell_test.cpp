// IPX, the absent shell, the capture records, print jobs, the call log and the fault hook.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fileserver/sqlite_store.h"
#include "platform/pc/bios_data_area.h"

#include "tests/platform/netshell/shell_fixture.h"

namespace netshell::test {
namespace {

// Offset of the capture record in the buffer segment, behind the area that Call prefills, which
// ends at 0602h.
constexpr uint16_t kRecord = 0x0800;

// INT 2Fh with AX=7A00h answers AL=FFh and the IPX entry point in ES:DI. Calling that entry with
// BX=0009h writes ten bytes to ES:SI: four of the network number, then six of the node, as Boot
// set them.
TEST_F(ShellTest, IpxCheckGivesTheEntryThatReturnsNetworkAndNode) {
  Boot();
  pc::Regs check;
  check.ax = 0x7A00;
  check = Int(0x2F, check);
  ASSERT_EQ(check.AL(), 0xFF);
  pc::Regs address;
  address.bx = 0x0009;
  address.es = kBufferSegment;
  address.si = 0x10;
  machine_->GetCpu().CallFar(pc::FarPtr(check.es, check.di), address);
  std::vector<uint8_t> bytes(10);
  Mem().ReadBlock(pc::Linear(kBufferSegment, 0x10), bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0xAB, 0x01, 0x00, 0x00, 0x1B, 0x2C, 0x3D,
                                         0x4E}));
}

TEST_F(ShellTest, WithoutIpxTheCheckAnswersNothing) {
  Boot(false, true);
  pc::Regs check;
  check.ax = 0x7A00;
  EXPECT_NE(Int(0x2F, check).AL(), 0xFF);
}

// AL=00h is also the shell's success code, so AL alone can't show that the shell is absent. The
// proof is in the buffers, which keep their prefill.
TEST_F(ShellTest, AnAbsentShellAnswersAsDosDoesAnUnknownFunction) {
  Boot(true, false);
  const Answer status = Call(0xE3, {0x46}, 5);
  EXPECT_EQ(status.al, 0x00);
  EXPECT_EQ(status.reply, std::vector<uint8_t>(5, kUntouched));
  pc::Regs r;
  r.ax = 0xDC00;
  EXPECT_EQ(Int(0x21, r).AL(), 0x00);
  r.ax = 0xB802;
  r.cx = 63;
  r.es = kBufferSegment;
  r.bx = kRecord;
  Mem().Fill(pc::Linear(kBufferSegment, kRecord), kUntouched, 63);
  EXPECT_EQ(Int(0x21, r).AL(), 0x00);
  // Byte 2 would read 08h if a default record had been written here.
  EXPECT_EQ(Mem().Read8(kBufferSegment, kRecord + 2), kUntouched);
}

// The capture calls as a program makes them. DH carries the port, counted from 0, so LPT1 is port
// 0 and 2 is the highest that the tests find valid. Each helper returns AL and leaves the check to
// the test.
class Capture : public ShellTest {
 protected:
  // Copies the record out whatever AL says; after a failure `out` holds what was in memory before,
  // so check the result first.
  uint8_t Get(uint8_t port, CaptureRecord& out) {
    pc::Regs r;
    r.ax = 0xB802;
    r.cx = 63;
    r.es = kBufferSegment;
    r.bx = kRecord;
    r.SetDH(port);
    r = Int(0x21, r);
    Mem().ReadBlock(pc::Linear(kBufferSegment, kRecord), out.data(), out.size());
    return r.AL();
  }
  uint8_t Set(uint8_t port, const CaptureRecord& in) {
    Mem().WriteBlock(pc::Linear(kBufferSegment, kRecord), in.data(), in.size());
    pc::Regs r;
    r.ax = 0xB803;
    r.cx = 63;
    r.es = kBufferSegment;
    r.bx = kRecord;
    r.SetDH(port);
    return Int(0x21, r).AL();
  }
  // The id is passed high byte first through BL, BH, CL, CH: queue 05000010h needs BX=0005h and
  // CX=1000h.
  uint8_t SetQueue(uint8_t port, uint16_t bx, uint16_t cx) {
    pc::Regs r;
    r.ax = 0xB806;
    r.bx = bx;
    r.cx = cx;
    r.SetDH(port);
    return Int(0x21, r).AL();
  }
  // DL=04h starts the capture of the port, DL=05h ends it and closes its job.
  uint8_t Control(uint8_t port, uint8_t dl) {
    pc::Regs r;
    r.SetAH(0xDF);
    r.SetDL(dl);
    r.SetDH(port);
    return Int(0x21, r).AL();
  }
};

TEST_F(Capture, ANeverCapturedPortReadsAsDefaults) {
  BootLoggedIn();
  CaptureRecord record;
  ASSERT_EQ(Get(2, record), 0x00);
  CaptureRecord expected{};
  expected[2] = 8;
  expected[4] = 1;
  EXPECT_EQ(record, expected);
}

TEST_F(Capture, SetReadBackAndEndKeepsBytesAndResetsTheQueue) {
  BootLoggedIn();
  CaptureRecord record;
  // Every byte gets its own value, 80h to BEh, so one that lands in the wrong place is noticed.
  // Bytes 22 and 23 are then replaced by 540 = 021Ch, low byte first.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x80 + i);
  record[22] = 540 & 0xFF;
  record[23] = 540 >> 8;
  ASSERT_EQ(Set(0, record), 0x00);
  // The queue id 00012345h travels as BL, BH, CL, CH = 00 01 23 45.
  ASSERT_EQ(SetQueue(0, 0x0100, 0x4523), 0x00);
  CaptureRecord back;
  ASSERT_EQ(Get(0, back), 0x00);
  EXPECT_EQ(back[22], 0x1C);
  EXPECT_EQ(back[23], 0x02);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 42, record.begin()));
  // The record passed in had ADh here, so a 0 shows that the shell ignored this part of it.
  EXPECT_EQ(back[45], 0x00) << "only bytes 0-41 are settable";
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 57, back.begin() + 61),
            (std::vector<uint8_t>{0x00, 0x01, 0x23, 0x45}));
  // The shell's own view of the port has to match what the program reads through the interrupt,
  // queue id included.
  EXPECT_EQ(shell_->Capture(0), back);

  EXPECT_EQ(Control(0, 0x04), 0x00);
  EXPECT_EQ(Control(0, 0x04), 0x00) << "start on an active port";
  EXPECT_EQ(SetQueue(0, 0x0005, 0x1000), 0x00) << "set queue on an active port";
  // Ending the capture clears the queue id in bytes 57-60 but leaves the settable bytes alone, so
  // a program has to set the queue again before its next start.
  EXPECT_EQ(Control(0, 0x05), 0x00);
  ASSERT_EQ(Get(0, back), 0x00);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 57, back.begin() + 61),
            (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(back[22], 0x1C);
}

// Each refusal has its own code: FFh for a port that does not exist or a station that is not
// logged in, FCh for an id that is no print queue, D0h for a start without a queue. After them the
// record must still be the default one.
TEST_F(Capture, FailuresChangeNothing) {
  BootLoggedIn();
  CaptureRecord record;
  EXPECT_EQ(Get(3, record), 0xFF);
  EXPECT_EQ(Control(3, 0x04), 0xFF);
  EXPECT_EQ(SetQueue(1, 0x0005, 0x0300), 0xFC) << "05000003 is no print queue";
  EXPECT_EQ(SetQueue(1, 0x0000, 0x0000), 0xFC);
  EXPECT_EQ(Control(1, 0x04), 0xD0) << "no queue set";
  EXPECT_EQ(shell_->Capture(1), DefaultCaptureRecord());
  ASSERT_EQ(shell_->Logout(), Code::kOk);
  EXPECT_EQ(Get(0, record), 0xFF);
  EXPECT_EQ(SetQueue(0, 0x0005, 0x1000), 0xFF);
  EXPECT_EQ(shell_->Capture(0), DefaultCaptureRecord());
}

TEST_F(ShellTest, TheLogMasksPasswordsAndAFaultAnswersItsCode) {
  BootLoggedIn();
  // Subfunction 14h takes the object type, high byte first, then name and password, each with a
  // length byte.
  Call(0xE3, Cat({{0x14, 0x00, 0x01}, Text("ANNA"), Text("anna")}), 0);
  ASSERT_FALSE(shell_->Calls().empty());
  // This refers into the log itself, so it is used up before the next Call adds an entry.
  const CallRecord& login = shell_->Calls().back();
  EXPECT_EQ(login.key, (CallKey{0xE3, 0x14}));
  // The logged request starts with its length word: 3 + 5 + 5 = 13, low byte first. The mask
  // replaces each password character but keeps the length byte, so the length stays right.
  EXPECT_EQ(Cat({{13, 0, 0x14, 0x00, 0x01}, Text("ANNA"), Text("****")}), login.request);
  EXPECT_EQ(login.exit.AL(), 0x00);

  // A fault is keyed by AH and the first request byte. The faulted call answers only its code and
  // leaves the reply area alone, while other subfunctions of E3h go on working.
  shell_->SetFault({0xE3, 0x16}, 0x89);
  const Answer a = Call(0xE3, {0x16, 0x01}, 62);
  EXPECT_EQ(a.al, 0x89);
  EXPECT_EQ(a.reply, std::vector<uint8_t>(62, kUntouched));
  EXPECT_EQ(Call(0xE3, {0x46}, 5).al, 0x00) << "other calls answer as before";
  shell_->ClearFaults();
  EXPECT_EQ(Call(0xE3, {0x16, 0x01}, 62).al, 0x00);
}

// An existing connection is refused before the server name is looked up: FS9 gives F8h while
// attached to FS1, and FCh only once the station is detached.
TEST_F(ShellTest, OneConnectionAtATime) {
  Shell& s = Boot();
  ASSERT_EQ(s.Attach("FS1"), Code::kOk);
  EXPECT_EQ(static_cast<uint8_t>(s.Attach("FS2")), 0xF8);
  EXPECT_EQ(static_cast<uint8_t>(s.Attach("FS9")), 0xF8);
  ASSERT_EQ(s.Detach(), Code::kOk);
  EXPECT_EQ(static_cast<uint8_t>(s.Attach("FS9")), 0xFC);
  ASSERT_EQ(s.Attach("FS2"), Code::kOk);
  EXPECT_EQ(s.Server()->Name(), "FS2");
  // Detach has to free the slot on the server too, not only in the shell.
  EXPECT_EQ(network_->Server("FS1")->Connection(1).state, fileserver::ConnectionState::kFree);
}


// Another session holds the database past the wait: every call that writes answers that
// the server did not answer, the machine goes on, and the calls work once it is free.
TEST_F(ShellTest, ALockedDatabaseAnswersNoAnswerAndTheNextCallTriesAgain) {
  fileserver::NetworkOptions options;
  options.busyTimeoutMs = 20;
  // Replaces the network from SetUp and must come before the boot, which hands the network to the
  // shell. The wait of 20 ms keeps each locked call short.
  network_ = std::shared_ptr<fileserver::Network>(
      Open(fileserver::test::Parse(fileserver::test::TestDefinitionText()), options).release());
  BootLoggedIn();
  // The same calls run twice, first against the lock and then without it. As none succeeds in the
  // first round, the station is still logged in when the second begins.
  struct Case {
    const char* name;
    std::function<uint8_t()> call;
  } const cases[] = {
      {"login", [&] { return Call(0xE3, Cat({{0x14, 0x00, 0x01}, Text("ANNA"), Text("anna")}), 0).al; }},
      {"refuse messages", [&] { return Call(0xE1, {0x02, 0x01}, 0).al; }},
      {"logout", [&] { return Int(0x21, [] { pc::Regs r; r.SetAH(0xD7); return r; }()).AL(); }},
  };
  {
    // A second SQLite connection to the same file; BEGIN IMMEDIATE takes the write lock, so other
    // writers wait until their timeout runs out. COMMIT has to come before the second round.
    fileserver::SqliteStore holder(dbPath_);
    holder.Exec("BEGIN IMMEDIATE");
    for (const Case& k : cases) EXPECT_EQ(k.call(), kNoAnswer) << k.name;
    holder.Exec("COMMIT");
  }
  for (const Case& k : cases) EXPECT_EQ(k.call(), 0x00) << k.name;
}

}  // namespace
}  // namespace netshell::test

namespace netshell::test {
namespace {

// LPT1 captured to LASER_1 (05000010h) with banner "ANNA", 2 copies, form 4 and a flush
// timeout of `ticks`, then "HALLO" printed; the jobs that reached the queue.
class PrintJobs : public Capture {
 protected:
  // Record, queue and start have to come in this order, as a start without a queue is refused with
  // D0h. The text arrives in two pieces to show that they are joined into one job. The calls name
  // LPT1 as port 0, PrinterOutput as 1.
  void CaptureAndPrint(uint16_t ticks) {
    CaptureRecord record = DefaultCaptureRecord();
    record[capture::kPrintFlags] = capture::kPrintBannerFlag;
    record[capture::kCopies] = 2;
    record[capture::kFormType] = 4;
    std::copy_n("ANNA", 4, record.begin() + capture::kBannerText);
    record[capture::kFlushTimeout] = static_cast<uint8_t>(ticks);
    record[capture::kFlushTimeout + 1] = static_cast<uint8_t>(ticks >> 8);
    ASSERT_EQ(Set(0, record), 0x00);
    ASSERT_EQ(SetQueue(0, 0x0005, 0x1000), 0x00);
    ASSERT_EQ(Control(0, 0x04), 0x00);
    ASSERT_TRUE(shell_->PrinterOutput(1, "HAL"));
    ASSERT_TRUE(shell_->PrinterOutput(1, "LO"));
  }
  // Asks the server, not the shell, so output that is still being collected does not appear here,
  // and the check also works once the machine is gone.
  std::vector<fileserver::PrintJob> Jobs() { return network_->Server("FS1")->Jobs(0x05000010); }
  // Moves the BIOS tick count forward in guest memory, which is enough to make the port look
  // silent for that long.
  void AddTicks(uint32_t n) {
    const uint32_t at = pc::bda::At(pc::bda::kTimerTicks);
    Mem().Write32(at, Mem().Read32(at) + n);
  }
};

TEST_F(PrintJobs, PrintOutputOnACapturedPortBecomesOneJobWhenItEnds) {
  struct Case {
    const char* name;
    uint16_t ticks;
    std::function<void()> end;
  };
  // Declared outside the cases because the last lambda keeps a reference to it and runs later, in
  // the loop.
  CaptureRecord r;
  const Case cases[] = {
      {"end specific capture", 0, [this] { EXPECT_EQ(Control(0, 0x05), 0x00); }},
      {"another queue", 0, [this] { EXPECT_EQ(SetQueue(0, 0x0005, 0x2000), 0x00); }},
      {"detach", 0, [this] { EXPECT_EQ(shell_->Detach(), Code::kOk); }},
      {"the shell goes", 0, [this] { machine_.reset(); }},
      {"the flush timeout of silence, at the next call", 18,
       [&, this] {
         // The timeout is 18 ticks: after 17 the job stays open, and one more makes it due. It is
         // sent by the next shell call, here one for a different port, not by the tick itself.
         AddTicks(17);
         EXPECT_EQ(Get(1, r), 0x00);
         EXPECT_TRUE(Jobs().empty()) << "17 ticks are not yet silence";
         AddTicks(1);
         EXPECT_EQ(Get(1, r), 0x00);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on a fresh network, so SetUp and TearDown run here as well as around the
    // whole test and must bear being called twice in a row.
    SetUp();
    BootLoggedIn();
    CaptureAndPrint(c.ticks);
    EXPECT_TRUE(Jobs().empty()) << "the job is still open";
    c.end();
    const std::vector<fileserver::PrintJob> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].banner, "ANNA");
    EXPECT_EQ(jobs[0].copies, 2);
    EXPECT_EQ(jobs[0].form, 4);
    EXPECT_EQ(network_->Server("FS1")->ReadJob(0x05000010, jobs[0].number).value->data, "HALLO");
    TearDown();
  }
}

// Another session holds the database while the job ends: the server does not answer, and the
// job waits, with any that end after it, for the next chance to be sent.
TEST_F(PrintJobs, AJobTheServerDidNotTakeIsSentAtTheNextChance) {
  struct Case {
    const char* name;
    // True ends the second job under the lock too, so both wait and only `chance` can send them.
    // False ends it after the lock is gone, and its own end takes the first job along.
    bool lockedForTheSecond;
    std::function<void()> chance;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"the next job's end", false, [] {}, {"HALLO", "ZWEI"}},
      {"logout", true, [this] { EXPECT_EQ(shell_->Logout(), Code::kOk); }, {"HALLO", "ZWEI"}},
      {"the shell goes", true, [this] { machine_.reset(); }, {"HALLO", "ZWEI"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fileserver::NetworkOptions impatient;
    impatient.busyTimeoutMs = 20;
    network_ = std::shared_ptr<fileserver::Network>(
        Open(fileserver::test::Parse(fileserver::test::TestDefinitionText()), impatient).release());
    BootLoggedIn();
    CaptureAndPrint(0);
    const auto printSecond = [this] {
      // The queue is set again because the end of the first capture cleared it; the other settings
      // are still in the record.
      ASSERT_EQ(SetQueue(0, 0x0005, 0x1000), 0x00);
      ASSERT_EQ(Control(0, 0x04), 0x00);
      ASSERT_TRUE(shell_->PrinterOutput(1, "ZWEI"));
      EXPECT_EQ(Control(0, 0x05), 0x00);
    };
    {
      fileserver::SqliteStore holder(dbPath_);
      holder.Exec("BEGIN IMMEDIATE");
      // The program gets 00h although the server did not take the job; from here on the shell
      // holds it.
      EXPECT_EQ(Control(0, 0x05), 0x00);
      if (c.lockedForTheSecond) printSecond();
      holder.Exec("COMMIT");
    }
    // Releasing the lock sends nothing by itself; the shell has to be called or ended.
    EXPECT_TRUE(Jobs().empty());
    if (!c.lockedForTheSecond) printSecond();
    c.chance();
    std::vector<std::string> sent;
    for (const fileserver::PrintJob& job : Jobs()) {
      sent.push_back(network_->Server("FS1")->ReadJob(0x05000010, job.number).value->data);
    }
    EXPECT_EQ(sent, c.sent) << "every job once, in the order printed";
    TearDown();
  }
}

// Still not answering when the connection ends: the job is kept in the job folder, and the
// user is told where; without a folder the user is told that it is lost.
TEST_F(PrintJobs, AJobStillUnsentAtTheEndIsKeptAndTheUserTold) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("print_jobs_" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::filesystem::path jobFolder;
    const char* told;
  };
  const Case cases[] = {
      {"with a job folder", folder, "gespeichert in"},
      {"without one", {}, "verloren"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without old files the kept job gets number 0001, which the path below expects. It also means
    // that the shell has to create the folder.
    std::filesystem::remove_all(folder);
    SetUp();
    fileserver::NetworkOptions impatient;
    impatient.busyTimeoutMs = 20;
    network_ = std::shared_ptr<fileserver::Network>(
        Open(fileserver::test::Parse(fileserver::test::TestDefinitionText()), impatient).release());
    // Folder and message file are passed on at boot, so both have to be set before it. An empty
    // path means no job folder.
    jobFolder_ = c.jobFolder;
    std::FILE* told = std::tmpfile();
    ASSERT_NE(told, nullptr);
    messageFile_ = told;
    BootLoggedIn();
    CaptureAndPrint(0);
    {
      fileserver::SqliteStore holder(dbPath_);
      holder.Exec("BEGIN IMMEDIATE");
      // The machine ends while the lock is held, so the last try to send fails as well.
      machine_.reset();
      holder.Exec("COMMIT");
    }
    EXPECT_TRUE(Jobs().empty());
    // C needs a reposition between writing and reading the same stream; this also goes back to the
    // start of the message.
    std::rewind(told);
    std::string message(512, '\0');
    // Cuts the buffer to the bytes read, so the searches below don't run over NULs.
    message.resize(std::fread(message.data(), 1, message.size(), told));
    std::fclose(told);
    messageFile_ = stderr;
    EXPECT_NE(message.find("FS1/LASER_1"), std::string::npos) << message;
    EXPECT_NE(message.find(c.told), std::string::npos) << message;
    if (!c.jobFolder.empty()) {
      const std::filesystem::path kept = folder / "FS1-LASER_1-UNGESENDET-0001.TXT";
      EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
      ASSERT_TRUE(std::filesystem::is_regular_file(kept));
      std::string text(static_cast<size_t>(std::filesystem::file_size(kept)), '\0');
      std::ifstream(kept, std::ios::binary)
          .read(text.data(), static_cast<std::streamsize>(text.size()));
      EXPECT_EQ(text,
                "Nicht gesendet an FS1/LASER_1: Banner \"ANNA\", 2 Kopien, Form 4\r\n\r\nHALLO");
    }
    TearDown();
  }
  std::filesystem::remove_all(folder);
}

// PrinterOutput answers false when the shell does not take the text. It takes it only while the
// port is captured, which needs both a queue and a start; logging out ends that. Port 2 here is
// port 1 in the capture calls. Of the four attempts only the third becomes a job.
TEST_F(PrintJobs, UncapturedPortsAndAStationNotLoggedInKeepTheirPrinter) {
  BootLoggedIn();
  EXPECT_FALSE(shell_->PrinterOutput(2, "X")) << "never captured";
  ASSERT_EQ(SetQueue(1, 0x0005, 0x1000), 0x00);
  EXPECT_FALSE(shell_->PrinterOutput(2, "X")) << "a queue, but not started";
  ASSERT_EQ(Control(1, 0x04), 0x00);
  EXPECT_TRUE(shell_->PrinterOutput(2, "X"));
  ASSERT_EQ(shell_->Logout(), Code::kOk);
  EXPECT_FALSE(shell_->PrinterOutput(2, "X"));
  EXPECT_EQ(Jobs().size(), 1u) << "the logout sent what was printed before it";
}

}  // namespace
}  // namespace netshell::test
