// Print output on captured ports, collected into jobs of the port's print queue.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/netshell/shell.h"
#include "platform/pc/bios_data_area.h"

namespace netshell {

namespace {

constexpr uint8_t kCapturingFlag = 0xFF;
// Files of jobs not sent that one state folder keeps per server and queue.
constexpr unsigned kMaxKeptJobs = 9999;

ObjectId QueueOf(const CaptureRecord& r) {
  ObjectId id = 0;
  for (size_t i = 0; i < 4; ++i) id = (id << 8) | r[capture::kQueueId + i];
  return id;
}

// Low byte first, unlike the queue id: bytes 2C 01 give 012Ch, or 300 timer ticks, about 16
// seconds.
uint16_t FlushTicks(const CaptureRecord& r) {
  return static_cast<uint16_t>(r[capture::kFlushTimeout] | (r[capture::kFlushTimeout + 1] << 8));
}

// What the record says about the job's banner page, copies and form, as it stands when the
// job begins.
fileserver::PrintJobRequest JobFrom(const CaptureRecord& r) {
  fileserver::PrintJobRequest job;
  if ((r[capture::kPrintFlags] & capture::kPrintBannerFlag) != 0) {
    // The text ends at a zero byte or at the end of its field, so a banner that fills the field
    // needs no terminator.
    for (size_t i = 0; i < capture::kBannerTextSize && r[capture::kBannerText + i] != 0; ++i) {
      job.banner += static_cast<char>(r[capture::kBannerText + i]);
    }
  }
  job.copies = r[capture::kCopies];
  job.form = r[capture::kFormType];
  return job;
}

// The first line of a job file: what became of the job, its banner, copies and form.
std::string Head(const char* what, const std::string& server, const std::string& queue,
                 const fileserver::PrintJobRequest& job) {
  char head[192];
  std::snprintf(head, sizeof head, "%s %s/%s: Banner \"%s\", %u Kopien, Form %u\r\n\r\n", what,
                server.c_str(), queue.c_str(), job.banner.c_str(),
                static_cast<unsigned>(job.copies), static_cast<unsigned>(job.form));
  return head;
}

// Binary mode keeps the printer's bytes free of line-end translation. The file is closed before
// the stream is tested, so that a failure while flushing the last data also counts.
bool WriteJob(const std::filesystem::path& file, const std::string& head, const std::string& data) {
  std::ofstream out(file, std::ios::binary);
  out << head << data;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Returns false when the bytes were not taken for a queue. Ports are numbered from 1 here, while
// capture_, jobs_ and CloseJob count from 0.
bool Shell::PrinterOutput(int port, std::string_view bytes) {
  if (port < 1 || port > kPorts || !LoggedIn()) return false;
  const size_t p = static_cast<size_t>(port - 1);
  const CaptureRecord& record = capture_[p];
  const ObjectId queue = QueueOf(record);
  if (record[capture::kCapturing] != kCapturingFlag || queue == fileserver::kNoObject) return false;
  PendingJob& pending = jobs_[p];
  // The record can name another queue while a job is open; what was collected still goes to the
  // queue it was begun for.
  if (pending.open && pending.queue != queue) CloseJob(p);
  if (!pending.open) {
    pending.open = true;
    pending.queue = queue;
    // Read once, with the job's first output; later changes to the record apply to the next job.
    pending.job = JobFrom(record);
  }
  pending.job.data.append(bytes);
  // Each output restarts the silence that CloseSilentJobs measures.
  pending.lastTick = machine_.Mem().Read32(pc::bda::At(pc::bda::kTimerTicks));
  return true;
}

void Shell::CloseJob(size_t port) {
  PendingJob& pending = jobs_[port];
  if (!pending.open) return;
  // The job is moved out and the slot reset before anything is sent, so the port is ready for a
  // new job whatever the server answers.
  const PendingJob ended = std::move(pending);
  pending = PendingJob{};
  // Older jobs go first, and while they cannot, a new one waits behind them.
  SendUnsentJobs();
  // A job without data is dropped, but only after the older jobs have had their try.
  if (ended.job.data.empty()) return;
  if (!unsent_.empty() || !SendJob(ended.queue, ended.job)) {
    unsent_.push_back({ended.queue, ended.job});
  }
}

// True means the job is done with, whether the server accepted or refused it; false means it could
// not be reached and the job should be tried again.
bool Shell::SendJob(ObjectId queue, const fileserver::PrintJobRequest& job) {
  if (server_ == nullptr) return false;
  uint32_t number = 0;
  try {
    const auto made = server_->CreateJob(connection_, queue, job);
    // A queue that refuses the job (gone, no rights) would refuse it again.
    if (!made.Ok()) return true;
    number = *made.value;
  } catch (const fileserver::DatabaseError&) {
    return false;
  }
  WriteJobFile(queue, number, job);
  return true;
}

void Shell::SendUnsentJobs() {
  size_t sent = 0;
  while (sent < unsent_.size() && SendJob(unsent_[sent].queue, unsent_[sent].job)) ++sent;
  // Sending stops at the first failure to keep the order: if the second of three jobs fails, the
  // first is erased and the other two stay.
  unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(sent));
}

void Shell::CloseSilentJobs() {
  const uint32_t now = machine_.Mem().Read32(pc::bda::At(pc::bda::kTimerTicks));
  for (size_t p = 0; p < jobs_.size(); ++p) {
    const uint16_t timeout = FlushTicks(capture_[p]);
    // No timeout: the job stays open until the capture ends.
    if (jobs_[p].open && timeout != 0 && now - jobs_[p].lastTick >= timeout) CloseJob(p);
  }
}

void Shell::CloseAllJobs() {
  for (size_t p = 0; p < jobs_.size(); ++p) CloseJob(p);
  // CloseJob returns early for a port with no open job, so jobs left from before need this call of
  // their own.
  SendUnsentJobs();
}

// Makes no further attempt to send. Each waiting job is written to the job folder if possible, its
// fate is reported if there is a message file, and the list is emptied either way.
void Shell::KeepUnsentJobs() {
  const std::string server = server_ != nullptr ? server_->Name() : std::string();
  for (const UnsentJob& unsent : unsent_) {
    const std::string queue = QueueName(unsent.queue);
    std::filesystem::path kept;
    if (!options_.jobFolder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.jobFolder, ec);
      std::filesystem::path free;
      // Takes the first number not in use, so files kept earlier are not overwritten. With all
      // 9999 taken or the folder unreadable, free stays empty and the job is reported as lost.
      for (unsigned n = 1; free.empty() && n <= kMaxKeptJobs; ++n) {
        char name[96];
        std::snprintf(name, sizeof name, "%s-%s-UNGESENDET-%04u.TXT", server.c_str(), queue.c_str(),
                      n);
        const std::filesystem::path candidate = options_.jobFolder / name;
        if (!std::filesystem::exists(candidate, ec) && !ec) free = candidate;
      }
      if (!free.empty() &&
          WriteJob(free, Head("Nicht gesendet an", server, queue, unsent.job), unsent.job.data)) {
        // Set after a successful write alone, since the message below depends on it.
        kept = free;
      }
    }
    if (options_.messageFile == nullptr) continue;
    if (kept.empty()) {
      std::fprintf(options_.messageFile,
                   "Druckauftrag für %s/%s verloren: der Server antwortet nicht (%zu Bytes)\n",
                   server.c_str(), queue.c_str(), unsent.job.data.size());
    } else {
      std::fprintf(options_.messageFile,
                   "Druckauftrag für %s/%s nicht gesendet (der Server antwortet nicht), "
                   "gespeichert in %s\n",
                   server.c_str(), queue.c_str(), kept.string().c_str());
    }
  }
  unsent_.clear();
}

// Falls back to the id as eight hex digits, 1Fh as "0000001F", when there is no server, no such
// queue or a database error. KeepUnsentJobs relies on this, as it runs when the server may not
// answer.
std::string Shell::QueueName(ObjectId queue) {
  if (server_ != nullptr) {
    try {
      const auto found =
          server_->ScanObject(connection_, queue - 1, fileserver::object_type::kPrintQueue, "*");
      if (found.Ok() && found.value->id == queue) return found.value->name;
    } catch (const fileserver::DatabaseError&) {
      // Named by its id below.
    }
  }
  char id[16];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(queue));
  return id;
}

void Shell::WriteJobFile(ObjectId queue, uint32_t number, const fileserver::PrintJobRequest& job) {
  if (options_.jobFolder.empty() || server_ == nullptr) return;
  const std::string queueName = QueueName(queue);
  std::error_code ec;
  std::filesystem::create_directories(options_.jobFolder, ec);
  char name[96];
  std::snprintf(name, sizeof name, "%s-%s-%04u.TXT", server_->Name().c_str(), queueName.c_str(),
                static_cast<unsigned>(number));
  char what[32];
  std::snprintf(what, sizeof what, "Job %u in", static_cast<unsigned>(number));
  // The result is not looked at: the server already has the job, and this file is a copy of it.
  WriteJob(options_.jobFolder / name, Head(what, server_->Name(), queueName, job), job.data);
}

}  // namespace netshell
