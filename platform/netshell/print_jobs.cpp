// Print output on captured ports, collected into jobs of the port's print queue.

#include <cstdio>
#include <fstream>

#include "platform/netshell/shell.h"
#include "platform/pc/bios_data_area.h"

namespace netshell {

namespace {

constexpr uint8_t kCapturingFlag = 0xFF;

ObjectId QueueOf(const CaptureRecord& r) {
  ObjectId id = 0;
  for (size_t i = 0; i < 4; ++i) id = (id << 8) | r[capture::kQueueId + i];
  return id;
}

uint16_t FlushTicks(const CaptureRecord& r) {
  return static_cast<uint16_t>(r[capture::kFlushTimeout] | (r[capture::kFlushTimeout + 1] << 8));
}

// What the record says about the job's banner page, copies and form, as it stands when the
// job begins.
fileserver::PrintJobRequest JobFrom(const CaptureRecord& r) {
  fileserver::PrintJobRequest job;
  if ((r[capture::kPrintFlags] & capture::kPrintBannerFlag) != 0) {
    for (size_t i = 0; i < capture::kBannerTextSize && r[capture::kBannerText + i] != 0; ++i) {
      job.banner += static_cast<char>(r[capture::kBannerText + i]);
    }
  }
  job.copies = r[capture::kCopies];
  job.form = r[capture::kFormType];
  return job;
}

}  // namespace

bool Shell::PrinterOutput(int port, std::string_view bytes) {
  if (port < 1 || port > kPorts || !LoggedIn()) return false;
  const size_t p = static_cast<size_t>(port - 1);
  const CaptureRecord& record = capture_[p];
  const ObjectId queue = QueueOf(record);
  if (record[capture::kCapturing] != kCapturingFlag || queue == fileserver::kNoObject) return false;
  PendingJob& pending = jobs_[p];
  if (pending.open && pending.queue != queue) CloseJob(p);
  if (!pending.open) {
    pending.open = true;
    pending.queue = queue;
    pending.job = JobFrom(record);
  }
  pending.job.data.append(bytes);
  pending.lastTick = machine_.Mem().Read32(pc::bda::At(pc::bda::kTimerTicks));
  return true;
}

void Shell::CloseJob(size_t port) {
  PendingJob& pending = jobs_[port];
  if (!pending.open) return;
  if (server_ != nullptr && !pending.job.data.empty()) {
    try {
      const auto made = server_->CreateJob(connection_, pending.queue, pending.job);
      if (made.Ok()) WriteJobFile(pending.queue, *made.value, pending.job);
    } catch (const fileserver::DatabaseError&) {
      // A server that does not answer loses the job, as a print server that is down would.
    }
  }
  pending = PendingJob{};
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
}

void Shell::WriteJobFile(ObjectId queue, uint32_t number, const fileserver::PrintJobRequest& job) {
  if (options_.jobFolder.empty() || server_ == nullptr) return;
  std::string queueName;
  const auto found = server_->ScanObject(connection_, queue - 1, fileserver::object_type::kPrintQueue, "*");
  if (found.Ok() && found.value->id == queue) queueName = found.value->name;
  std::error_code ec;
  std::filesystem::create_directories(options_.jobFolder, ec);
  char name[96];
  std::snprintf(name, sizeof name, "%s-%s-%04u.TXT", server_->Name().c_str(), queueName.c_str(),
                static_cast<unsigned>(number));
  std::ofstream out(options_.jobFolder / name, std::ios::binary);
  char head[160];
  std::snprintf(head, sizeof head, "Job %u in %s/%s: Banner \"%s\", %u Kopien, Form %u\r\n\r\n",
                static_cast<unsigned>(number), server_->Name().c_str(), queueName.c_str(), job.banner.c_str(),
                static_cast<unsigned>(job.copies), static_cast<unsigned>(job.form));
  out << head << job.data;
}

}  // namespace netshell
