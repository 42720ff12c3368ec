#include "apps/netprint/print_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/cp437.h"

namespace netprint {
namespace {

namespace fs = std::filesystem;

std::string SafeName(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x80 && (std::isalnum(u) || c == '_' || c == '-')) ? c : '_';
  }
  return out;
}

// What Print answers for a job deleted while it was being printed.
constexpr char kGone[] = "\x01gone";

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Syncs the folder so that a rename into it outlasts a crash.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Written under a hidden name; it gets its final name only once it is synced, so the final
// name never holds half a file (PlaceFiles).
std::string WritePart(const fs::path& part, const std::string& bytes) {
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Errno(part.string());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = Errno(part.string());
      close(fd);
      return why;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return Errno(part.string());
  return {};
}

std::string SyncFile(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno(file.string());
  const bool synced = fsync(fd) == 0;
  const std::string why = synced ? std::string() : Errno(file.string());
  close(fd);
  return why;
}

std::string Copies(std::string_view data, int copies) {
  std::string out;
  out.reserve(data.size() * static_cast<size_t>(copies));
  for (int i = 0; i < copies; ++i) out += data;
  return out;
}

}  // namespace

std::string PrintText(std::string_view cp437) {
  std::string lf;
  lf.reserve(cp437.size());
  for (size_t i = 0; i < cp437.size(); ++i) {
    if (cp437[i] == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    lf += cp437[i];
  }
  return pc::Cp437ToUtf8(lf);
}

std::string RunLp(const std::string& printer, const std::string& text) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return Errno("pipe");
  const pid_t child = fork();
  if (child < 0) {
    close(in[0]);
    close(in[1]);
    return Errno("fork");
  }
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    // The name was checked to be a plain printer name; no shell sees it.
    execlp("lp", "lp", "-s", "-d", printer.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  bool written = true;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(in[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(in[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "lp lässt sich nicht starten";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !written) {
    return "lp -d " + printer + " ist fehlgeschlagen (Status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
  }
  return {};
}

PrintServer::PrintServer(fileserver::FileServer& server,
                         const fileserver::ServerDefinition& definition, fs::path folder,
                         PrinterCommand printer)
    : server_(server), queues_(definition.queues), folder_(std::move(folder)),
      printer_(std::move(printer)) {}

void PrintServer::Settle(Served& served, const std::function<void(const std::string&)>& log) {
  const std::string holdReason = pc::Utf8ToCp437(kAtThePrinter);
  while (!atPrinter_.empty()) {
    const AtPrinter& a = atPrinter_.front();
    bool ours = false;
    for (const auto& j : server_.Jobs(a.queue)) {
      if (j.number == a.number) ours = j.token == a.token && j.held && j.error == holdReason;
    }
    const std::string job = "Auftrag " + a.queueName + " " + std::to_string(a.number);
    if (a.printed) {
      if (ours) server_.DeleteJobs(a.queue, {a.number});
      log(job + " gedruckt");
      ++served.printed;
    } else if (ours) {
      server_.SetJobState(a.queue, a.number, false, pc::Utf8ToCp437(a.error));
      if (!a.error.empty()) {
        log(job + " bleibt in der Warteschlange: " + a.error);
        ++served.failed;
      }
    }
    atPrinter_.erase(atPrinter_.begin());
  }
}

Served PrintServer::ServeOnce(const std::function<void(const std::string&)>& log) {
  Served served;
  Settle(served, log);
  const std::vector<fileserver::AdminObject> made = server_.AdminObjects();
  for (const auto& queue : server_.Objects(fileserver::object_type::kPrintQueue)) {
    const fileserver::QueueOutput output = OutputOf(queue.name, made);
    const std::string name = pc::Cp437ToUtf8(queue.name);
    // Jobs are finished together: their files synced one after the other once written, one
    // folder sync for the renames and one transaction for the lot, instead of one each.
    std::vector<Written> written;  // files not synced yet
    std::vector<uint32_t> ready;   // output complete and in place
    // Parts not placed yet are written again by the next round.
    struct PartsLeft {
      std::vector<Written>& written;
      ~PartsLeft() {
        for (const auto& w : written) RemoveParts(w);
      }
    } partsLeft{written};
    const auto fail = [&](uint32_t number, const std::string& why) {
      server_.SetJobError(queue.id, number, pc::Utf8ToCp437(why));
      log("Auftrag " + name + " " + std::to_string(number) + " bleibt in der Warteschlange: " + why);
      ++served.failed;
    };
    // False when a job's files could not be placed; that job has its error then.
    const auto place = [&] {
      const auto bad = PlaceFiles(written);
      for (const auto& w : written) {
        if (bad && w.number == bad->first) break;
        ready.push_back(w.number);
      }
      written.clear();
      if (bad) fail(bad->first, bad->second);
      return !bad;
    };
    const auto finish = [&] {
      if (ready.empty()) return;
      SyncFolder(folder_);
      server_.DeleteJobs(queue.id, ready);
      std::erase_if(atPrinter_, [&](const AtPrinter& a) {
        return a.queue == queue.id && std::find(ready.begin(), ready.end(), a.number) != ready.end();
      });
      for (const uint32_t number : ready) log("Auftrag " + name + " " + std::to_string(number) + " gedruckt");
      served.printed += static_cast<int>(ready.size());
      ready.clear();
    };
    for (const auto& listed : server_.Jobs(queue.id)) {
      if (listed.held) continue;
      const auto job = server_.ReadJob(queue.id, listed.number);
      if (!job.Ok()) continue;  // deleted since the list was read
      Written files{listed.number, {}};
      if (const std::string why = WriteFiles(*job.value, queue, output, files.files); !why.empty()) {
        RemoveParts(files);
        if (place()) fail(listed.number, why);
        break;  // the jobs behind it keep their order
      }
      written.push_back(std::move(files));
      if (!output.printer.empty()) {
        // The printer gets a job only once its files are in place: a file that fails after
        // the printout would leave a job that was printed but stays.
        const uint32_t number = written.back().number;
        const bool placed = place();
        if (placed) ready.pop_back();
        if (!placed) break;
        const std::string why = SendToPrinter(*job.value, queue, name, output);
        if (why == kGone) continue;
        if (!why.empty()) {
          fail(number, why);
          break;
        }
        ready.push_back(number);
      }
      if (written.size() + ready.size() >= kBatch && !place()) break;
      if (ready.size() >= kBatch) finish();
    }
    place();
    finish();
  }
  return served;
}

std::optional<std::pair<uint32_t, std::string>> PrintServer::PlaceFiles(
    const std::vector<Written>& written) {
  // All the data first: the disk writes them out together, and each sync finds less to do.
  for (size_t i = 0; i < written.size(); ++i) {
    for (const auto& f : written[i].files) {
      if (auto why = SyncFile(f.part); !why.empty()) {
        for (size_t j = i; j < written.size(); ++j) RemoveParts(written[j]);
        return std::make_pair(written[i].number, why);
      }
    }
  }
  for (size_t i = 0; i < written.size(); ++i) {
    for (const auto& f : written[i].files) {
      if (rename(f.part.c_str(), f.final.c_str()) != 0) {
        const std::string why = Errno(f.final.string());
        for (size_t j = i; j < written.size(); ++j) RemoveParts(written[j]);
        return std::make_pair(written[i].number, why);
      }
    }
  }
  return std::nullopt;
}

void PrintServer::RemoveParts(const Written& written) {
  for (const auto& f : written.files) {
    std::error_code ignored;
    fs::remove(f.part, ignored);
  }
}

fileserver::QueueOutput PrintServer::OutputOf(const std::string& queueName,
                                              const std::vector<fileserver::AdminObject>& made) const {
  for (const auto& q : queues_) {
    if (q.name == queueName) return q.output;
  }
  for (const auto& o : made) {
    if (o.type == fileserver::object_type::kPrintQueue && o.name == queueName) return o.output;
  }
  return {};
}

std::string PrintServer::WriteFiles(const fileserver::PrintJob& job, const fileserver::ObjectEntry& queue,
                                    const fileserver::QueueOutput& output, std::vector<PendingFile>& files) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", job.number);
  const std::string stem = SafeName(server_.Name()) + "-" + SafeName(queue.name) + "-" + number +
                           (job.token.empty() ? "" : "-" + job.token);
  const std::string data = Copies(job.data, std::max(1, static_cast<int>(job.copies)));
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return folder_.string() + ": " + ec.message();
  // What is already in place was written by an earlier run that ended before it could
  // finish the job: it is not written again.
  if (output.text && !fs::exists(folder_ / (stem + ".txt"))) {
    files.push_back({folder_ / ("." + stem + ".txt.part"), folder_ / (stem + ".txt")});
    if (auto why = WritePart(files.back().part, PrintText(data)); !why.empty()) return why;
  }
  if (output.pdf && !fs::exists(folder_ / (stem + ".pdf"))) {
    files.push_back({folder_ / ("." + stem + ".pdf.part"), folder_ / (stem + ".pdf")});
    if (auto why = WritePdf(files.back().part, data, output.pageLines); !why.empty()) return why;
  }
  return {};
}

std::string PrintServer::SendToPrinter(const fileserver::PrintJob& job, const fileserver::ObjectEntry& queue,
                                       const std::string& queueName,
                                       const fileserver::QueueOutput& output) {
  // The printer cannot be asked whether it has a job, so the job is held before it goes
  // there: a run that dies before the job is finished leaves it held with this reason, and
  // it is printed again only when someone releases it. A run that only lost the database
  // knows how far the job got, and settles it once the database is back.
  atPrinter_.push_back({queue.id, queueName, job.number, job.token, false, {}});
  if (server_.SetJobState(queue.id, job.number, true, pc::Utf8ToCp437(kAtThePrinter)) !=
      fileserver::Code::kOk) {
    atPrinter_.pop_back();
    return kGone;
  }
  const std::string data = Copies(job.data, std::max(1, static_cast<int>(job.copies)));
  const std::string why = printer_(output.printer, PrintText(data));
  atPrinter_.back().printed = why.empty();
  atPrinter_.back().error = why;
  if (!why.empty()) {
    server_.SetJobState(queue.id, job.number, false, pc::Utf8ToCp437(why));
    atPrinter_.pop_back();
  }
  return why;
}

}  // namespace netprint
