// The print server over a real network database: what it writes, and that a job leaves its
// queue only once it is wholly printed.

#include "apps/netprint/print_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/apps/host_command.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using fileserver::PrintJobRequest;
using ::testing::HasSubstr;

// These must match the ids in the definition that the fixture parses.
constexpr fileserver::ObjectId kLaser = 0x05000010, kMatrix = 0x05000020;

using host_command::Read;

// An empty result means that the tool could not be started or printed nothing, and either one
// fails the checks on its text.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Builds a network with the server FS1, the user ANNA logged in, LASER_1 for text and PDF files,
// and MATRIX_2 for a printer that the function in Serve() plays.
class NetPrint : public ::testing::Test {
 protected:
  // `location`: the network database; an SQLite file of the test's own when empty.
  explicit NetPrint(const std::string& location = {}) {
    root_ = fs::temp_directory_path() / ("netprint_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The 20 lines per page of LASER_1 are what the page count in the first test rests on.
    auto parsed = fileserver::ParseNetworkDefinition(
        "[[server]]\nname = \"FS1\"\n[[server.user]]\nname = \"ANNA\"\n"
        "[[server.queue]]\nname = \"LASER_1\"\nid = 0x05000010\noutput = [\"text\", \"pdf\"]\n"
        "page_lines = 20\n"
        "[[server.queue]]\nname = \"MATRIX_2\"\nid = 0x05000020\noutput = [\"printer\"]\n"
        "printer = \"matrix\"\n",
        "net.toml");
    // std::get throws when the parser returned an error instead, so no test runs on a broken
    // definition.
    definition_ = std::get<fileserver::NetworkDefinition>(parsed);
    auto opened = fileserver::Network::Open(location.empty() ? (root_ / "network.db").string() : location,
                                            definition_);
    network_ = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    // A plain pointer into network_, valid only as long as that lives.
    fs1_ = network_->Servers().front().get();
    anna_ = *fs1_->Attach({}).value;
    fs1_->LoginAtBoot(anna_, fileserver::object_type::kUser, "ANNA");
    // The folder is only named here, not created. One test relies on this and puts a file in its
    // place.
    out_ = root_ / "DRUCK";
  }
  ~NetPrint() override {
    // The print server works on *fs1_, which belongs to network_, so it has to go first. The files
    // are removed after the database has been closed.
    server_.reset();
    network_.reset();
    fs::remove_all(root_);
  }

  // Reads the job back after making it, because the number and the token that Stem() needs are
  // given by the file server.
  fileserver::PrintJob Job(fileserver::ObjectId queue, const std::string& data, uint8_t copies = 1) {
    const uint32_t n = *fs1_->CreateJob(anna_, queue, PrintJobRequest{"ANNA", copies, 0, data}).value;
    return *fs1_->ReadJob(queue, n).value;
  }
  // The name under which the print server files a job: number 1 in LASER_1 gives
  // "FS1-LASER_1-0001-" and then the token. The token tells apart two jobs that had the same
  // number.
  std::string Stem(const fileserver::PrintJob& job, const char* queue) {
    char number[8];
    std::snprintf(number, sizeof number, "%04u", job.number);
    return std::string("FS1-") + queue + "-" + number + "-" + job.token;
  }
  // One print server for the test, as one run of netprint serves round after round.
  netprint::Served Serve() {
    // The object is kept between calls because it must remember an unsettled job. When a round
    // ends in a DatabaseError, the next round on the same object settles that job.
    if (!server_) {
      // Plays the printer: it gets the printer's name and the text, and answers with an error
      // message, empty when the print succeeded.
      server_.emplace(*fs1_, definition_.servers[0], out_, [&](const std::string& p, const std::string& t) {
        printed_.push_back(p + ":" + t);
        // The queue is looked at before duringPrint_ runs, since that may stop the database.
        for (const auto& j : fs1_->Jobs(kMatrix)) {
          if (!j.error.empty()) atPrinter_.push_back(j.held ? "angehalten: " + j.error : j.error);
        }
        // Runs before the answer is returned, so it can still set printerError_ for this very
        // print.
        if (duringPrint_) duringPrint_();
        return printerError_;
      });
    }
    // The log covers the latest round only, while printed_ and atPrinter_ go on collecting.
    log_.clear();
    return server_->ServeOnce([&](const std::string& line) { log_ += line + "\n"; });
  }

  fs::path root_, out_;
  fileserver::NetworkDefinition definition_;
  std::unique_ptr<fileserver::Network> network_;
  fileserver::FileServer* fs1_ = nullptr;
  fileserver::ConnectionNumber anna_ = 0;
  std::vector<std::string> printed_;
  std::vector<std::string> atPrinter_;  // the errors the printer's queue showed while it printed
  std::string printerError_, log_;
  std::function<void()> duringPrint_;
  std::optional<netprint::PrintServer> server_;
};

// On the tests' PostgreSQL server, which a test may stop while a job is at the printer.
class NetPrintOnPostgres : public NetPrint {
 protected:
  // Schema() runs before the base class is constructed, when no member of the object exists yet.
  // It is therefore static, and so are the fields it sets.
  NetPrintOnPostgres() : NetPrint(Schema()) {}
  void SetUp() override {
    // Without a PostgreSQL server the location was empty and the base opened its SQLite file, so
    // the test would not check what it is for.
    if (postgres_ == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why_;
    ASSERT_NE(network_, nullptr);
  }
  ~NetPrintOnPostgres() override {
    // The server is shared, so a test that ended while it was stopped must not leave it down for
    // the others.
    if (postgres_ != nullptr) postgres_->Start();
  }
  static std::string Schema() {
    postgres_ = fileserver::test::PostgresServer::Shared(&why_);
    return postgres_ != nullptr ? postgres_->NewSchema() : std::string();
  }

  static inline fileserver::test::PostgresServer* postgres_ = nullptr;
  static inline std::string why_;
};

TEST_F(NetPrint, WritesTextAndPdfAndEmptiesTheQueue) {
  // A frame, a form feed, and more lines than one page holds.
  std::string page2 = "Seite 2\r\n";
  // 25 lines and "Seite 2" make 26 after the form feed. At 20 to a page they fill one page and put
  // 6 lines on the next, which with the frame's page makes 3.
  for (int i = 0; i < 25; ++i) page2 += "Zeile " + std::to_string(i) + "\r\n";
  const auto job = Job(kLaser, "\xC9\xCD\xCD\xBB\r\n\xBA\x8E\x81\xBA\r\n\xC8\xCD\xCD\xBC\r\n\f" + page2);
  const auto second = Job(kLaser, "zwei\r\n", 2);
  const netprint::Served served = Serve();
  // Jobs are counted, not copies: the second job is printed twice and still counts once.
  EXPECT_EQ(served.printed, 2);
  EXPECT_EQ(served.failed, 0);
  EXPECT_TRUE(fs1_->Jobs(kLaser).empty());

  const std::string text = Read(out_ / (Stem(job, "LASER_1") + ".txt"));
  // The text file keeps the form feed as a character. Only the PDF turns it into a new page.
  const std::string start = "╔══╗\n║Äü║\n╚══╝\n\fSeite 2\nZeile 0\n";
  EXPECT_EQ(text.substr(0, start.size()), start);
  EXPECT_EQ(Read(out_ / (Stem(second, "LASER_1") + ".txt")), "zwei\nzwei\n");  // two copies

  const fs::path pdf = out_ / (Stem(job, "LASER_1") + ".pdf");
  const std::string extracted = Shell("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_THAT(extracted, HasSubstr("╔══╗"));
  EXPECT_THAT(extracted, HasSubstr("║Äü║"));
  EXPECT_THAT(extracted, HasSubstr("Zeile 24"));
  // The frame's page, the form feed's page and the overflow after 20 lines.
  EXPECT_THAT(Shell("pdfinfo '" + pdf.string() + "'"), HasSubstr("Pages:           3"));
  for (const auto& entry : fs::directory_iterator(out_)) {
    EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
  }
}

TEST_F(NetPrint, AFailedJobKeepsItsPlaceUntilItCanBePrinted) {
  // With a plain file of this name in the way, the output folder cannot be made and writing fails.
  std::ofstream(root_ / "DRUCK") << "a file where the folder should be";
  Job(kLaser, "eins\r\n");
  Job(kLaser, "zwei\r\n");
  // One failure, not two: the queue stops at the first job that fails, which keeps the jobs in
  // order.
  EXPECT_EQ(Serve().failed, 1);
  auto jobs = fs1_->Jobs(kLaser);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[0].error, "");
  EXPECT_EQ(jobs[1].error, "");  // waited behind it, not tried
  EXPECT_THAT(log_, HasSubstr("Auftrag LASER_1 1 bleibt in der Warteschlange"));

  fs::remove(root_ / "DRUCK");
  // The error noted on the first job does not hold it back, so both come out in the next round.
  EXPECT_EQ(Serve().printed, 2);
  EXPECT_TRUE(fs1_->Jobs(kLaser).empty());
}

TEST_F(NetPrint, ARunThatDiedHalfWayIsFinishedWithoutPrintingTwice) {
  const auto job = Job(kLaser, "neu\r\n");
  fs::create_directories(out_);
  // Died while writing the text: the half file never got the final name.
  std::ofstream(out_ / ("." + Stem(job, "LASER_1") + ".txt.part")) << "ha";
  // Died after the PDF was in place, before the job was finished.
  std::ofstream(out_ / (Stem(job, "LASER_1") + ".pdf")) << "earlier run";
  // The job counts as printed although one of its two files was there already.
  EXPECT_EQ(Serve().printed, 1);
  EXPECT_EQ(Read(out_ / (Stem(job, "LASER_1") + ".txt")), "neu\n");
  // A file under its final name is taken as complete and left alone. That holds because a file
  // gets this name only once it is wholly written.
  EXPECT_EQ(Read(out_ / (Stem(job, "LASER_1") + ".pdf")), "earlier run");
  EXPECT_FALSE(fs::exists(out_ / ("." + Stem(job, "LASER_1") + ".txt.part")));

  // A new job under the same number is another job: it is printed.
  const auto again = Job(kLaser, "wieder\r\n");
  // The queue was empty, so the number is given out again. If the names were equal too, the old
  // "neu" file would stand for the new job.
  EXPECT_EQ(again.number, job.number);
  EXPECT_EQ(Serve().printed, 1);
  EXPECT_EQ(Read(out_ / (Stem(again, "LASER_1") + ".txt")), "wieder\n");
}

TEST_F(NetPrint, PrinterQueuesAndHeldJobs) {
  const auto held = Job(kMatrix, "angehalten\r\n");
  // The held job comes first in the queue, so what follows also shows that it does not block the
  // job behind it.
  fs1_->SetJobHeld(kMatrix, held.number, true);
  Job(kMatrix, "\x84rger\r\n");
  printerError_ = "lp -d matrix ist fehlgeschlagen (Status 1)";
  EXPECT_EQ(Serve().failed, 1);
  EXPECT_EQ(fs1_->Jobs(kMatrix)[1].error, "lp -d matrix ist fehlgeschlagen (Status 1)");
  EXPECT_FALSE(fs1_->Jobs(kMatrix)[1].held);  // a refusal is tried again, not held
  // While the printer has it the job is held: a server that dies then does not print it twice.
  EXPECT_EQ(atPrinter_, std::vector<std::string>{std::string("angehalten: ") + netprint::kAtThePrinter});
  printerError_.clear();
  EXPECT_EQ(Serve().printed, 1);
  // The printer gets UTF-8 with plain line feeds, as the text file does: \x84 has become ä.
  EXPECT_EQ(printed_.back(), "matrix:ärger\n");
  // Two calls for one job, the refused one and the one that succeeded.
  EXPECT_EQ(printed_.size(), 2u);
  ASSERT_EQ(fs1_->Jobs(kMatrix).size(), 1u);  // the held one waits
  fs1_->SetJobHeld(kMatrix, held.number, false);
  EXPECT_EQ(Serve().printed, 1);
  EXPECT_EQ(printed_.back(), "matrix:angehalten\n");
  EXPECT_FALSE(fs::exists(out_ / (Stem(held, "MATRIX_2") + ".txt")));  // printer only
}

TEST_F(NetPrint, AQueueMadeByTheAdministrationPrintsAsItWasMade) {
  fileserver::QueueOutput printer;
  // Text output is switched off so that the printer is the only target.
  printer.text = false;
  printer.printer = "fax";
  const auto fax = fs1_->AddAdminObject(fileserver::object_type::kPrintQueue, "FAX_3", printer);
  ASSERT_TRUE(fax.Ok());
  const auto job = Job(*fax.value, "an Bernd\r\n");
  // The definition given to the print server does not know FAX_3, so its output settings must come
  // from the network itself.
  EXPECT_EQ(Serve().printed, 1);
  EXPECT_EQ(printed_, std::vector<std::string>{"fax:an Bernd\n"});
  EXPECT_FALSE(fs::exists(out_ / (Stem(job, "FAX_3") + ".txt")));
}

TEST_F(NetPrintOnPostgres, AJobAtThePrinterWhenTheServerWentAwayIsSettledOnceItIsBack) {
  // Printed: it leaves the queue without a second print. Refused by the printer: released
  // with its error and tried again.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "printed");
    printed_.clear();
    // Two jobs, so that the test also sees the queue go on after the unsettled one.
    Job(kMatrix, "eins\r\n");
    Job(kMatrix, "zwei\r\n");
    duringPrint_ = [&] {
      duringPrint_ = nullptr;
      printerError_ = refused ? "lp -d matrix ist fehlgeschlagen (Status 1)" : "";
      ASSERT_TRUE(postgres_->Stop());
    };
    // The print has been made or refused, but the result cannot be written to the database, so the
    // exception leaves the round with the job unsettled.
    EXPECT_THROW(Serve(), fileserver::DatabaseError);
    ASSERT_TRUE(postgres_->Start());
    printerError_.clear();
    const netprint::Served served = Serve();
    // Both ways give 2. A job that was already on paper is counted now, when it leaves the queue.
    // A refused one is first counted as failed and then printed in the same round.
    EXPECT_EQ(served.printed, 2);
    EXPECT_EQ(served.failed, refused ? 1 : 0);
    EXPECT_THAT(log_, HasSubstr("Auftrag MATRIX_2 1 gedruckt"));
    EXPECT_THAT(log_, HasSubstr("Auftrag MATRIX_2 2 gedruckt"));
    if (refused) {
      EXPECT_THAT(log_, HasSubstr("Auftrag MATRIX_2 1 bleibt in der Warteschlange: lp -d matrix"));
    }
    const std::vector<std::string> once{"matrix:eins\n", "matrix:zwei\n"};
    const std::vector<std::string> again{"matrix:eins\n", "matrix:eins\n", "matrix:zwei\n"};
    // If refused, "eins" reaches the printer twice, as the first attempt gave no paper. Otherwise
    // a second "eins" would be a double print.
    EXPECT_EQ(printed_, refused ? again : once);
    EXPECT_TRUE(fs1_->Jobs(kMatrix).empty());
  }
}

TEST(NetPrintDefinition, QueueOutputKeysAreChecked) {
  // Each case breaks one rule for the keys of a queue. The names "a; rm -rf /" and "-o" show that
  // shell characters and a leading dash are refused in a printer name.
  const struct {
    const char* keys;
    const char* error;
    int line;
  } cases[] = {
      {"output = \"pdf\"", "output muss eine Liste", 5},
      {"output = [\"fax\"]", "output kennt nur", 5},
      {"output = [\"printer\"]", "braucht printer =", 5},
      {"output = [\"printer\"]\nprinter = \"a; rm -rf /\"", "printer muss ein Druckername", 6},
      {"output = [\"printer\"]\nprinter = \"-o\"", "printer muss ein Druckername", 6},
      {"printer = \"laser\"", "printer gilt nur mit", 5},
      {"page_lines = 5", "page_lines muss eine ganze Zahl von 10 bis 200 sein", 5},
  };
  for (const auto& c : cases) {
    const auto parsed = fileserver::ParseNetworkDefinition(
        std::string("[[server]]\nname = \"FS1\"\n[[server.queue]]\nname = \"Q\"\n") + c.keys + "\n", "n.toml");
    const auto* error = std::get_if<fileserver::DefinitionError>(&parsed);
    // A null pointer means that the definition was accepted. The assertion stops here, before the
    // pointer is used.
    ASSERT_NE(error, nullptr) << c.keys;
    EXPECT_THAT(error->message, HasSubstr(c.error)) << c.keys;
    EXPECT_EQ(error->line, c.line) << c.keys;
  }
}

}  // namespace
