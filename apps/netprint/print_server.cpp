#include "apps/netprint/print_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Syncs the folder so that a rename into it outlasts a crash.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Written under a hidden name and renamed into place: the final name never holds half a file.
std::string WriteWhole(const fs::path& file, const std::string& bytes) {
  const fs::path part = file.parent_path() / ("." + file.filename().string() + ".part");
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Errno(part.string());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = Errno(part.string());
      close(fd);
      unlink(part.c_str());
      return why;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    const std::string why = Errno(part.string());
    unlink(part.c_str());
    return why;
  }
  if (rename(part.c_str(), file.c_str()) != 0) {
    const std::string why = Errno(file.string());
    unlink(part.c_str());
    return why;
  }
  SyncFolder(file.parent_path());
  return {};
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

Served PrintServer::ServeOnce(const std::function<void(const std::string&)>& log) {
  Served served;
  for (const auto& queue : server_.Objects(fileserver::object_type::kPrintQueue)) {
    fileserver::QueueOutput output;
    for (const auto& q : queues_) {
      if (q.name == queue.name) output = q.output;
    }
    for (const auto& listed : server_.Jobs(queue.id)) {
      if (listed.held) continue;
      const auto job = server_.ReadJob(queue.id, listed.number);
      if (!job.Ok()) continue;  // deleted since the list was read
      const std::string where = pc::Cp437ToUtf8(queue.name) + " " + std::to_string(listed.number);
      const std::string error = Print(*job.value, queue.name, output);
      if (!error.empty()) {
        server_.SetJobError(queue.id, listed.number, pc::Utf8ToCp437(error));
        log("Auftrag " + where + " bleibt in der Warteschlange: " + error);
        ++served.failed;
        break;  // the jobs behind it keep their order
      }
      server_.DeleteJob(queue.id, listed.number);
      for (const char* marker : {".lp"}) {
        std::error_code ignored;
        fs::remove(folder_ / ("." + SafeName(server_.Name()) + "-" + SafeName(queue.name) + "-" +
                              job.value->token + marker),
                   ignored);
      }
      log("Auftrag " + where + " gedruckt");
      ++served.printed;
    }
  }
  return served;
}

std::string PrintServer::Print(const fileserver::PrintJob& job, const std::string& queueName,
                               const fileserver::QueueOutput& output) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", job.number);
  const std::string stem = SafeName(server_.Name()) + "-" + SafeName(queueName) + "-" + number +
                           (job.token.empty() ? "" : "-" + job.token);
  const std::string data = Copies(job.data, std::max(1, static_cast<int>(job.copies)));
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return folder_.string() + ": " + ec.message();
  // What is already in place was written by an earlier run that ended before it could
  // finish the job: it is not written again.
  if (output.text && !fs::exists(folder_ / (stem + ".txt"))) {
    if (auto why = WriteWhole(folder_ / (stem + ".txt"), PrintText(data)); !why.empty()) return why;
  }
  if (output.pdf && !fs::exists(folder_ / (stem + ".pdf"))) {
    const fs::path part = folder_ / ("." + stem + ".pdf.part");
    if (auto why = WritePdf(part, data, output.pageLines); !why.empty()) {
      fs::remove(part, ec);
      return why;
    }
    const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    if (rename(part.c_str(), (folder_ / (stem + ".pdf")).c_str()) != 0) {
      const std::string why = Errno((folder_ / (stem + ".pdf")).string());
      fs::remove(part, ec);
      return why;
    }
    SyncFolder(folder_);
  }
  if (!output.printer.empty()) {
    // The marker keeps a job that went to the printer from going again after a crash.
    const fs::path marker = folder_ / ("." + SafeName(server_.Name()) + "-" + SafeName(queueName) +
                                       "-" + job.token + ".lp");
    if (job.token.empty() || !fs::exists(marker)) {
      if (auto why = printer_(output.printer, PrintText(data)); !why.empty()) return why;
      if (!job.token.empty()) WriteWhole(marker, "");
    }
  }
  return {};
}

}  // namespace netprint
