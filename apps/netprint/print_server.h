#pragma once
// The print server: takes the jobs of a file server's queues in order and writes each out as
// its queue's output says. A job leaves its queue only after all of its output is complete
// (files renamed into place, the printer command ended well); a job that fails keeps its
// place with its error, and the jobs behind it wait.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileserver/network.h"
#include "platform/fileserver/network_definition.h"

namespace netprint {

// CP437 printer output as UTF-8 text: CR LF becomes LF, form feeds stay.
std::string PrintText(std::string_view cp437);

// Pages of 80-column text in a monospaced font; a page ends at a form feed and after
// `pageLines` lines. Returns the error, empty when the file was written.
std::string WritePdf(const std::filesystem::path& file, std::string_view cp437, int pageLines);

// Runs the host printer command with the text on its standard input; the error or empty.
using PrinterCommand = std::function<std::string(const std::string& printer, const std::string& text)>;
std::string RunLp(const std::string& printer, const std::string& text);

// The reason a job stands held with when the print server ended while it was at the printer.
inline constexpr char kAtThePrinter[] =
    "beim Drucker unterbrochen, vielleicht schon gedruckt; netadmin freigeben druckt ihn noch einmal";

struct Served {
  int printed = 0;
  int failed = 0;  // jobs left with an error this round
};

class PrintServer {
 public:
  PrintServer(fileserver::FileServer& server, const fileserver::ServerDefinition& definition,
              std::filesystem::path folder, PrinterCommand printer = RunLp);

  // One round over every queue; `log` gets a German line per job. A fault of the database
  // (DatabaseError) ends the round; the next one settles first what it left behind.
  Served ServeOnce(const std::function<void(const std::string&)>& log);

 private:
  // Jobs finished together at most; bounds what a crash leaves to be found again.
  static constexpr size_t kBatch = 256;

  // A job at the printer whose end the database may not show: the server was lost after its
  // hold. Printed: it leaves the queue; otherwise its hold is released (with the printer's
  // error, if any). Only while it still stands held for the printer under the same token.
  struct AtPrinter {
    fileserver::ObjectId queue = 0;
    std::string queueName;  // UTF-8, for the log
    uint32_t number = 0;
    std::string token;
    bool printed = false;
    std::string error;
  };
  void Settle(Served& served, const std::function<void(const std::string&)>& log);

  struct PendingFile {
    std::filesystem::path part, final;
  };
  struct Written {
    uint32_t number = 0;
    std::vector<PendingFile> files;
  };

  // The parts of the job's files that are not in place yet; the error or empty.
  std::string WriteFiles(const fileserver::PrintJob& job, const fileserver::ObjectEntry& queue,
                         const fileserver::QueueOutput& output, std::vector<PendingFile>& files);
  // Syncs the parts and renames them into place; the first job that failed and why. The
  // parts of that job and the ones after it are removed.
  std::optional<std::pair<uint32_t, std::string>> PlaceFiles(const std::vector<Written>& written);
  static void RemoveParts(const Written& written);
  std::string SendToPrinter(const fileserver::PrintJob& job, const fileserver::ObjectEntry& queue,
                            const std::string& queueName, const fileserver::QueueOutput& output);
  // The definition's queues first, then those the administration command made.
  fileserver::QueueOutput OutputOf(const std::string& queueName,
                                   const std::vector<fileserver::AdminObject>& made) const;

  fileserver::FileServer& server_;
  std::vector<fileserver::QueueDefinition> queues_;
  std::filesystem::path folder_;
  PrinterCommand printer_;
  std::vector<AtPrinter> atPrinter_;
};

}  // namespace netprint
