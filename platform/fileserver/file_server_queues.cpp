// Print queues and their jobs on one file server.

#include <sodium.h>

#include <cstdio>

#include "platform/fileserver/network.h"

namespace fileserver {

// Stores a job under the object logged in on the owner's connection. A station that is attached
// but not logged in gets kNoSuchConnection too, since the job would have no owner.
Result<uint32_t> FileServer::CreateJob(ConnectionNumber owner, ObjectId queue,
                                       const PrintJobRequest& job) {
  using R = Result<uint32_t>;
  const ConnectionInfo who = Connection(owner);
  if (who.state != ConnectionState::kLoggedIn) return R::Fail(Code::kNoSuchConnection);
  // Covers the queue check, the choice of number and the insert, so two sessions cannot pick the
  // same number for one queue.
  Transaction t(db_);
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND id = ? AND type = ?");
    if (!q.Bind(id_, queue, object_type::kPrintQueue).Step()) return R::Fail(Code::kNoSuchObject);
  }
  int64_t number = 0;
  {
    // One past the highest number in this queue: jobs 1, 2 and 5 give 6, an empty queue gives 1.
    // Gaps are not filled, but once job 5 is deleted the next one is 3, so a number can come back.
    auto q = db_.Sql("SELECT COALESCE(MAX(number), 0) + 1 FROM jobs WHERE server = ? AND queue = ?");
    q.Bind(id_, queue).Step();
    number = q.Int(0);
  }
  // Eight random bytes mark the job itself, as its number may be reused and changes when MoveJob
  // moves it.
  uint8_t random[8];
  randombytes_buf(random, sizeof random);
  // Sixteen hex digits and the final NUL. Each snprintf writes two digits and a NUL that the next
  // one overwrites; the last lands in token[16], which the bound view of 16 characters leaves out.
  char token[17];
  for (size_t i = 0; i < sizeof random; ++i) std::snprintf(token + 2 * i, 3, "%02x", random[i]);
  db_.Sql("INSERT INTO jobs(server, queue, number, owner, banner, copies, form, data, token) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(id_, queue, number, who.objectId, job.banner, job.copies, job.form, job.data,
            std::string_view(token, 16))
      .Run();
  t.Commit();
  return R::Of(static_cast<uint32_t>(number));
}

// Lists a queue without loading the print data: that field stays empty, and ReadJob fetches it for
// a single job. A NULL error or token comes back as an empty string.
std::vector<PrintJob> FileServer::Jobs(ObjectId queue) {
  std::vector<PrintJob> out;
  auto q = db_.Sql("SELECT number, owner, banner, copies, form, held, error, token FROM jobs "
                   "WHERE server = ? AND queue = ? ORDER BY number");
  q.Bind(id_, queue);
  while (q.Step()) {
    out.push_back(PrintJob{static_cast<uint32_t>(q.Int(0)), static_cast<ObjectId>(q.Int(1)),
                           q.Text(2), static_cast<uint8_t>(q.Int(3)),
                           static_cast<uint8_t>(q.Int(4)), {}, q.Int(5) != 0,
                           q.IsNull(6) ? std::string() : q.Text(6),
                           q.IsNull(7) ? std::string() : q.Text(7)});
  }
  return out;
}

Result<PrintJob> FileServer::ReadJob(ObjectId queue, uint32_t number) {
  auto q = db_.Sql("SELECT owner, banner, copies, form, data, held, error, token FROM jobs "
                   "WHERE server = ? AND queue = ? AND number = ?");
  if (!q.Bind(id_, queue, number).Step()) return Result<PrintJob>::Fail(Code::kNoSuchObject);
  return Result<PrintJob>::Of(PrintJob{number, static_cast<ObjectId>(q.Int(0)), q.Text(1),
                                       static_cast<uint8_t>(q.Int(2)),
                                       static_cast<uint8_t>(q.Int(3)), q.Text(4), q.Int(5) != 0,
                                       q.IsNull(6) ? std::string() : q.Text(6),
                                       q.IsNull(7) ? std::string() : q.Text(7)});
}

Code FileServer::DeleteJob(ObjectId queue, uint32_t number) {
  db_.Sql("DELETE FROM jobs WHERE server = ? AND queue = ? AND number = ?")
      .Bind(id_, queue, number)
      .Run();
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchObject;
}

// Leaves the error text alone; SetJobState sets both together.
Code FileServer::SetJobHeld(ObjectId queue, uint32_t number, bool held) {
  db_.Sql("UPDATE jobs SET held = ? WHERE server = ? AND queue = ? AND number = ?")
      .Bind(held, id_, queue, number)
      .Run();
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchObject;
}

Code FileServer::SetJobError(ObjectId queue, uint32_t number, std::string_view error) {
  // The two statements differ in their number of placeholders, so the binding below must branch on
  // the same condition. Empty text is stored as NULL, which Jobs and ReadJob turn back into an
  // empty string.
  auto q = error.empty()
               ? db_.Sql("UPDATE jobs SET error = NULL WHERE server = ? AND queue = ? AND number = ?")
               : db_.Sql("UPDATE jobs SET error = ? WHERE server = ? AND queue = ? AND number = ?");
  if (error.empty()) {
    q.Bind(id_, queue, number).Run();
  } else {
    q.Bind(error, id_, queue, number).Run();
  }
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchObject;
}

// Writes both columns in one statement, so a reader cannot see the new hold beside the old error.
Code FileServer::SetJobState(ObjectId queue, uint32_t number, bool held, std::string_view error) {
  auto q = db_.Sql("UPDATE jobs SET held = ?, error = ? WHERE server = ? AND queue = ? AND number = ?");
  if (error.empty()) {
    q.Bind(held, nullptr, id_, queue, number).Run();
  } else {
    q.Bind(held, error, id_, queue, number).Run();
  }
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchObject;
}

// Deletes in one transaction, so a failure midway keeps all the jobs. A number that is missing or
// repeated adds nothing: 2, 2 and 9 on a queue with jobs 1 and 2 gives 1.
size_t FileServer::DeleteJobs(ObjectId queue, const std::vector<uint32_t>& numbers) {
  if (numbers.empty()) return 0;
  Transaction t(db_);
  size_t deleted = 0;
  for (const uint32_t number : numbers) {
    db_.Sql("DELETE FROM jobs WHERE server = ? AND queue = ? AND number = ?")
        .Bind(id_, queue, number)
        .Run();
    deleted += static_cast<size_t>(db_.Changes());
  }
  t.Commit();
  return deleted;
}

// Moves the row itself, so data, owner and token stay with the job while its number is replaced.
// Moving job 1 within its own queue of 1 to 3 makes it 4, the last in line.
Result<uint32_t> FileServer::MoveJob(ObjectId queue, uint32_t number, ObjectId to) {
  using R = Result<uint32_t>;
  Transaction t(db_);
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND id = ? AND type = ?");
    if (!q.Bind(id_, to, object_type::kPrintQueue).Step()) return R::Fail(Code::kNoSuchObject);
  }
  int64_t next = 0;
  {
    auto q = db_.Sql("SELECT COALESCE(MAX(number), 0) + 1 FROM jobs WHERE server = ? AND queue = ?");
    q.Bind(id_, to).Step();
    next = q.Int(0);
  }
  db_.Sql("UPDATE jobs SET queue = ?, number = ? WHERE server = ? AND queue = ? AND number = ?")
      .Bind(to, next, id_, queue, number)
      .Run();
  // Leaves without a commit when the source job does not exist; nothing was changed by then.
  if (db_.Changes() == 0) return R::Fail(Code::kNoSuchObject);
  t.Commit();
  return R::Of(static_cast<uint32_t>(next));
}

std::vector<ObjectEntry> FileServer::Objects(uint16_t type) {
  std::vector<ObjectEntry> out;
  // INDEXED BY makes SQLite refuse the statement if objects_by_type is missing, so the index
  // cannot be dropped or renamed without changing this query.
  auto q = db_.Sql("SELECT id, name, flag, security FROM objects INDEXED BY objects_by_type "
                   "WHERE server = ? AND type = ? ORDER BY id");
  q.Bind(id_, type);
  while (q.Step()) {
    out.push_back(ObjectEntry{static_cast<ObjectId>(q.Int(0)), type, q.Text(1),
                              static_cast<uint8_t>(q.Int(2)), static_cast<uint8_t>(q.Int(3)),
                              false});
  }
  return out;
}

// Keeps the stored order of the members. A missing property and an empty set look the same to the
// caller.
std::vector<ObjectId> FileServer::SetMembers(ObjectId object, std::string_view property) {
  std::vector<ObjectId> out;
  auto q = db_.Sql("SELECT m.member FROM set_members m JOIN properties p ON p.key = m.property "
                   "WHERE p.server = ? AND p.object = ? AND p.name = ? ORDER BY m.position");
  q.Bind(id_, object, property);
  while (q.Step()) out.push_back(static_cast<ObjectId>(q.Int(0)));
  return out;
}

// Joins the segments in order and cuts at the first NUL. Seeded full names are padded with NULs to
// a whole segment, so "ANN" comes back as three characters. A missing property gives an empty
// string.
std::string FileServer::PropertyText(ObjectId object, std::string_view property) {
  std::string out;
  auto q = db_.Sql("SELECT i.data FROM property_items i JOIN properties p ON p.key = i.property "
                   "WHERE p.server = ? AND p.object = ? AND p.name = ? ORDER BY i.segment");
  q.Bind(id_, object, property);
  while (q.Step()) out += q.Text(0);
  if (const size_t end = out.find('\0'); end != std::string::npos) out.resize(end);
  return out;
}

// Lists attached and standing connections as well as logged-in ones.
std::vector<ConnectionNumber> FileServer::ConnectionsInUse() {
  std::vector<ConnectionNumber> out;
  auto q = db_.Sql("SELECT number FROM connections WHERE server = ? ORDER BY number");
  q.Bind(id_);
  while (q.Step()) out.push_back(static_cast<ConnectionNumber>(q.Int(0)));
  return out;
}

}  // namespace fileserver
