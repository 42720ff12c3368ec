#pragma once
// The print server: takes the jobs of a file server's queues in order and writes each out as
// its queue's output says. A job leaves its queue only after all of its output is complete
// (files renamed into place, the printer command ended well); a job that fails keeps its
// place with its error, and the jobs behind it wait.

#include <filesystem>
#include <functional>
#include <map>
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

struct Served {
  int printed = 0;
  int failed = 0;  // jobs left with an error this round
};

class PrintServer {
 public:
  PrintServer(fileserver::FileServer& server, const fileserver::ServerDefinition& definition,
              std::filesystem::path folder, PrinterCommand printer = RunLp);

  // One round over every queue; `log` gets a German line per job.
  Served ServeOnce(const std::function<void(const std::string&)>& log);

 private:
  std::string Print(const fileserver::PrintJob& job, const std::string& queueName,
                    const fileserver::QueueOutput& output);

  fileserver::FileServer& server_;
  std::vector<fileserver::QueueDefinition> queues_;
  std::filesystem::path folder_;
  PrinterCommand printer_;
};

}  // namespace netprint
