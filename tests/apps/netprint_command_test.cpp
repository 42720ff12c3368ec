// The demo's printing from end to end, as a user meets it: a captured print in a headless
// session becomes a job, and the real netprint and netadmin commands print and show it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/apps/host_command.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using host_command::Ended;
using host_command::Read;

// Standard input, output and errors are files in `folder`, so two processes that live at the same
// time need different folders. The tests that keep a server running give it "serve" for this
// reason.
pid_t Start(const fs::path& folder, const char* binary, const std::vector<std::string>& args,
            const std::string& input) {
  // The temporary stream closes at the end of this statement, so the input is complete on disk
  // before the child opens it.
  std::ofstream(folder / ".in", std::ios::binary) << input;
  return host_command::Start(binary, args, {folder / ".in", folder / ".out", folder / ".err", {}});
}

Ended Wait(const fs::path& folder, pid_t child) {
  // A braced list is evaluated from left to right, so the child has ended before its output files
  // are read.
  return Ended{host_command::Wait(child), Read(folder / ".out"), Read(folder / ".err")};
}

// Gives back standard output only. The exit status is dropped and a failed popen gives an empty
// string, so a tool that cannot run shows up as a failed check on the text.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

class DemoPrinting : public ::testing::Test {
 protected:
  DemoPrinting() {
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folder.
    root_ = fs::temp_directory_path() / ("netprint_command_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Run() puts these in front of each command. A test that needs another setting appends it
    // here, and it then holds for the workstation, netprint and netadmin alike.
    args_ = {"--config", (fs::path(SUITE_SOURCE_DIR) / "demo" / "workstation.toml").string(), "--set",
             "state=" + (root_ / "state").string()};
  }
  ~DemoPrinting() override { fs::remove_all(root_); }

  Ended Run(const char* binary, std::vector<std::string> args, const std::string& input = {}) {
    // The common options go before the caller's arguments, which may begin with a command word
    // such as "freigeben".
    args.insert(args.begin(), args_.begin(), args_.end());
    return Wait(root_, Start(root_, binary, args, input));
  }
  // A frame with umlauts, printed by COPY to LPT1 captured to the queue.
  Ended PrintFrame(const std::string& queue = "LASER_1") {
    fs::create_directories(root_ / "state" / "C");
    Run(WORKSTATION_BINARY, {"--headless", "-c", "VER"});  // makes the state copy
    // The bytes are in the DOS code page: \xC9, \xCD and \xBB make the top edge and \x81 is the ü.
    // The tests expect the same frame back as UTF-8, "╔════╗" and "Mühle".
    std::ofstream(root_ / "state" / "C" / "RAHMEN.TXT", std::ios::binary)
        << "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA M\x81hle \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n";
    // At the prompt: without ZMSTART=NEIN the demo boots into the menu.
    return Run(WORKSTATION_BINARY, {"--headless", "--set", "environment.ZMSTART=NEIN"},
               "F:\\MENU\\MENUDEMO CAPTURE 1 " + queue + "\r\nCOPY C:\\RAHMEN.TXT LPT1\r\n"
               "F:\\MENU\\MENUDEMO ENDCAPTURE 1\r\n");
  }

  // Waits until `done` holds (a safety limit, not a timing goal).
  template <typename F>
  static bool Eventually(F done) {
    // 600 rounds of 50 ms allow about 30 seconds, plus the time that the checks themselves take.
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more check after the last sleep, so that a condition that came true during it still
    // counts.
    return done();
  }
  std::vector<fs::path> Printed(const char* extension) {
    std::vector<fs::path> files;
    // The folder may not be there before the first print. That counts as nothing printed, where
    // the iterator would throw.
    if (!fs::exists(root_ / "state" / "DRUCK")) return files;
    for (const auto& e : fs::directory_iterator(root_ / "state" / "DRUCK")) {
      if (e.path().extension() == extension) files.push_back(e.path());
    }
    return files;
  }

  fs::path root_;
  std::vector<std::string> args_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DemoPrinting, ACapturedPrintComesOutAsTextAndPdf) {
  PrintFrame();
  // Asked before a print server has run, so the job must come from ENDCAPTURE alone.
  const Ended jobs = Run(NETADMIN_BINARY, {"--json", "auftraege"});
  EXPECT_THAT(jobs.out, HasSubstr("{\"warteschlange\": \"LASER_1\", \"nummer\": 1, \"besitzer\": \"ANNA\""));

  // With --once the command ends by itself, so the files are in place when Run() returns.
  const Ended printed = Run(NETPRINT_BINARY, {"--once"});
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_THAT(printed.err, HasSubstr("Auftrag LASER_1 1 gedruckt"));
  fs::path text, pdf;
  for (const auto& e : fs::directory_iterator(root_ / "state" / "DRUCK")) {
    if (e.path().extension() == ".txt") text = e.path();
    if (e.path().extension() == ".pdf") pdf = e.path();
  }
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(pdf.empty());
  // The job's CR LF line ends have become plain line feeds and its code page bytes UTF-8.
  EXPECT_EQ(Read(text), "╔════╗\n║ Mühle ║\n╚════╝\n");
  const std::string extracted = Shell("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_THAT(extracted, HasSubstr("╔════╗"));
  EXPECT_THAT(extracted, HasSubstr("║ Mühle ║"));
  // A count of 0 shows that the job was taken out of the queue, not merely printed.
  EXPECT_THAT(Run(NETADMIN_BINARY, {"--json", "warteschlangen"}).out,
              HasSubstr("{\"name\": \"LASER_1\", \"id\": \"05000010\", \"auftraege\": 0,"));
}

TEST_F(DemoPrinting, TheWaitingServerPrintsAJobThatComesLater) {
  fs::create_directories(root_ / "state");
  Run(WORKSTATION_BINARY, {"--headless", "-c", "VER"});
  std::vector<std::string> args = args_;
  // The server writes its output here while Run() goes on using the files in root_.
  const fs::path folder = root_ / "serve";
  fs::create_directories(folder);
  const pid_t server = Start(folder, NETPRINT_BINARY, args, "");
  // Started once it says so, after it took the folder's lock (a safety limit, not a timing goal).
  for (int i = 0; i < 200 && Read(folder / ".err").find("wartet") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A second server on the same folder is refused: it would print the same jobs.
  EXPECT_THAT(Run(NETPRINT_BINARY, {"--once"}).err, HasSubstr("ein anderer Druckserver"));
  PrintFrame();
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {  // a safety limit, not a timing goal
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& e : fs::directory_iterator(root_ / "state" / "DRUCK")) {
      seen = seen || e.path().extension() == ".pdf";
    }
  }
  EXPECT_TRUE(seen);
  kill(server, SIGTERM);
  // The log is read only after the process has ended, so its last lines are in it.
  const Ended ended = Wait(folder, server);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_THAT(ended.err, HasSubstr("Auftrag LASER_1 1 gedruckt"));
}

TEST_F(DemoPrinting, AServerKilledWhileTheJobIsAtThePrinterNeverPrintsItTwice) {
  // MATRIX_2 goes to a host printer here; `lp` is a stand-in that records what it gets and,
  // while the file `kill` exists, kills the print server before it can finish the job.
  std::string definition = Read(fs::path(SUITE_SOURCE_DIR) / "demo" / "network.toml");
  const std::string matrix = "name = \"MATRIX_2\"\nid = 0x05000020\n";
  // Without this check a changed demo definition would hand npos to replace(), which throws.
  ASSERT_NE(definition.find(matrix), std::string::npos);
  // The new keys follow directly after the id, inside the table of MATRIX_2.
  definition.replace(definition.find(matrix), matrix.size(),
                     matrix + "output = [\"printer\"]\nprinter = \"matrix\"\n");
  std::ofstream(root_ / "network.toml") << definition;
  args_.insert(args_.end(), {"--set", "network.definition=" + (root_ / "network.toml").string()});
  fs::create_directories(root_ / "bin");
  // The script appends, so a second print would show as a second frame in "printed". The sleep
  // keeps it from ending right after the kill.
  std::ofstream(root_ / "bin" / "lp") << "#!/bin/sh\ncat >> '" << (root_ / "printed").string()
                                      << "'\nif [ -e '" << (root_ / "kill").string()
                                      << "' ]; then kill -KILL $PPID; sleep 5; fi\n";
  fs::permissions(root_ / "bin" / "lp", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // The commands inherit this PATH and find the script before a real lp.
  setenv("PATH", ((root_ / "bin").string() + ":" + path).c_str(), 1);
  // Puts PATH back however the test is left, also when an ASSERT returns early, since later tests
  // run in the same process.
  struct RestorePath {
    std::string path;
    ~RestorePath() { setenv("PATH", path.c_str(), 1); }
  } restore{path};
  PrintFrame("MATRIX_2");
  const std::string frame = "╔════╗\n║ Mühle ║\n╚════╝\n";

  std::ofstream(root_ / "kill") << "";
  // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(Run(NETPRINT_BINARY, {"--once"}).status, 128 + SIGKILL);
  EXPECT_EQ(Read(root_ / "printed"), frame);
  const std::string held = Run(NETADMIN_BINARY, {"--json", "auftraege", "MATRIX_2"}).out;
  EXPECT_THAT(held, HasSubstr("\"nummer\": 1,"));
  // The job was marked as held before lp had finished, so the mark outlives the killed server.
  EXPECT_THAT(held, HasSubstr("\"angehalten\": true, \"fehler\": \"beim Drucker unterbrochen"));

  fs::remove(root_ / "kill");
  // A held job is passed over without being an error: the run still ends with status 0.
  const Ended again = Run(NETPRINT_BINARY, {"--once"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Read(root_ / "printed"), frame);  // not a second time on its own

  // Only this release allows another print. Whether the first one reached the paper is for a
  // person to decide.
  EXPECT_EQ(Run(NETADMIN_BINARY, {"freigeben", "MATRIX_2", "1"}).status, 0);
  const Ended released = Run(NETPRINT_BINARY, {"--once"});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(Read(root_ / "printed"), frame + frame);
  EXPECT_THAT(Run(NETADMIN_BINARY, {"--json", "warteschlangen"}).out,
              HasSubstr("{\"name\": \"MATRIX_2\", \"id\": \"05000020\", \"auftraege\": 0,"));
}

TEST_F(DemoPrinting, TheWaitingServerOutlastsALostPostgresServer) {
  std::string why;
  auto* postgres = fileserver::test::PostgresServer::Shared(&why);
  if (postgres == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
  // A schema of its own starts with empty queues, so the first job gets number 1.
  const std::string uri = postgres->NewSchema();
  ASSERT_FALSE(uri.empty());
  args_.insert(args_.end(), {"--set", "network.database=" + uri});
  PrintFrame();
  const fs::path folder = root_ / "serve";
  fs::create_directories(folder);
  const pid_t server = Start(folder, NETPRINT_BINARY, args_, "");
  EXPECT_TRUE(Eventually([&] { return Printed(".pdf").size() == 1; }));

  ASSERT_TRUE(postgres->Stop());
  // Waits until the server has noticed the loss. Restarted sooner, the database might be back
  // before the server asked for it.
  EXPECT_TRUE(Eventually([&] { return Read(folder / ".err").find("wartet auf sie") != std::string::npos; }));
  ASSERT_TRUE(postgres->Start());
  PrintFrame();
  EXPECT_TRUE(Eventually([&] { return Printed(".pdf").size() == 2; }));
  kill(server, SIGTERM);
  const Ended ended = Wait(folder, server);
  EXPECT_EQ(ended.status, 0) << ended.err;
  // Each job once, the loss said once, and no password.
  EXPECT_EQ(Count(ended.err, "Auftrag LASER_1 1 gedruckt"), 2u) << ended.err;
  EXPECT_EQ(Printed(".txt").size(), 2u);
  EXPECT_EQ(Count(ended.err, "wartet auf sie"), 1u) << ended.err;
  EXPECT_THAT(ended.err, HasSubstr("netprint: die Netzdatenbank: der PostgreSQL-Server postgresql://netware:***@"));
  EXPECT_THAT(ended.err, HasSubstr("die Netzdatenbank antwortet wieder"));
  EXPECT_EQ(ended.err.find(postgres->Password()), std::string::npos) << ended.err;
}

}  // namespace
