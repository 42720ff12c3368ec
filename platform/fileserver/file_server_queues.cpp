// Print queues and their jobs on one file server.

#include "platform/fileserver/network.h"

namespace fileserver {

Result<uint32_t> FileServer::CreateJob(ConnectionNumber owner, ObjectId queue,
                                       const PrintJobRequest& job) {
  using R = Result<uint32_t>;
  const ConnectionInfo who = Connection(owner);
  if (who.state != ConnectionState::kLoggedIn) return R::Fail(Code::kNoSuchConnection);
  Transaction t(db_);
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND id = ? AND type = ?");
    if (!q.Bind(id_, queue, object_type::kPrintQueue).Step()) return R::Fail(Code::kNoSuchObject);
  }
  int64_t number = 0;
  {
    auto q = db_.Sql("SELECT COALESCE(MAX(number), 0) + 1 FROM jobs WHERE server = ? AND queue = ?");
    q.Bind(id_, queue).Step();
    number = q.Int(0);
  }
  db_.Sql("INSERT INTO jobs(server, queue, number, owner, banner, copies, form, data) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(id_, queue, number, who.objectId, job.banner, job.copies, job.form, job.data)
      .Run();
  t.Commit();
  return R::Of(static_cast<uint32_t>(number));
}

std::vector<PrintJob> FileServer::Jobs(ObjectId queue) {
  std::vector<PrintJob> out;
  auto q = db_.Sql("SELECT number, owner, banner, copies, form FROM jobs WHERE server = ? AND "
                   "queue = ? ORDER BY number");
  q.Bind(id_, queue);
  while (q.Step()) {
    out.push_back(PrintJob{static_cast<uint32_t>(q.Int(0)), static_cast<ObjectId>(q.Int(1)),
                           q.Text(2), static_cast<uint8_t>(q.Int(3)),
                           static_cast<uint8_t>(q.Int(4)), {}});
  }
  return out;
}

Result<PrintJob> FileServer::ReadJob(ObjectId queue, uint32_t number) {
  auto q = db_.Sql("SELECT owner, banner, copies, form, data FROM jobs WHERE server = ? AND "
                   "queue = ? AND number = ?");
  if (!q.Bind(id_, queue, number).Step()) return Result<PrintJob>::Fail(Code::kNoSuchObject);
  return Result<PrintJob>::Of(PrintJob{number, static_cast<ObjectId>(q.Int(0)), q.Text(1),
                                       static_cast<uint8_t>(q.Int(2)),
                                       static_cast<uint8_t>(q.Int(3)), q.Text(4)});
}

}  // namespace fileserver
