// The administration command's users and queues: each lives in the bindery and in
// admin_objects, and every change writes both in one transaction.

#include "platform/fileserver/network.h"

namespace fileserver {
namespace {

// What RestoreAdminObjects needs of an admin_objects row to build the bindery object again.
struct Stored {
  uint16_t type = 0;
  std::string name;
  ObjectId id = kNoObject;  // kNoObject while the definition's object of that name stands
  std::optional<std::string> passwordHash;
};

// Collects the rows before returning, so the caller can update admin_objects without this query
// still running over it.
std::vector<Stored> StoredObjects(Store& db, const std::string& server) {
  std::vector<Stored> out;
  auto q = db.Sql("SELECT type, name, id, password_hash FROM admin_objects WHERE server_name = ? "
                  "ORDER BY id, type, name");
  q.Bind(server);
  while (q.Step()) {
    out.push_back(Stored{static_cast<uint16_t>(q.Int(0)), q.Text(1), static_cast<ObjectId>(q.Int(2)),
                         q.IsNull(3) ? std::nullopt : std::optional<std::string>(q.Text(3))});
  }
  return out;
}

// Two kinds of absence must be told apart: nullopt means there is no row at all, while a contained
// kNoObject means the row exists but has no bindery object of its own.
std::optional<ObjectId> StoredId(Store& db, const std::string& server, uint16_t type,
                                 std::string_view name) {
  auto q = db.Sql("SELECT id FROM admin_objects WHERE server_name = ? AND type = ? AND name = ?");
  if (!q.Bind(server, type, name).Step()) return std::nullopt;
  return static_cast<ObjectId>(q.Int(0));
}

}  // namespace

// The hash itself is not handed out, only whether one is set.
std::vector<AdminObject> FileServer::AdminObjects() {
  std::vector<AdminObject> out;
  ReadScope snapshot(db_);
  auto q = db_.Sql("SELECT type, name, id, password_hash, output_text, output_pdf, printer, "
                   "page_lines FROM admin_objects WHERE server_name = ? ORDER BY type, name");
  q.Bind(name_);
  while (q.Step()) {
    QueueOutput output;
    output.text = q.Int(4) != 0;
    output.pdf = q.Int(5) != 0;
    // NULL stands for no printer, the counterpart of what AddAdminObject stores for an empty name.
    output.printer = q.IsNull(6) ? std::string() : q.Text(6);
    output.pageLines = static_cast<int>(q.Int(7));
    out.push_back(AdminObject{static_cast<uint16_t>(q.Int(0)), q.Text(1),
                              static_cast<ObjectId>(q.Int(2)), !q.IsNull(3), output});
  }
  return out;
}

// The name is stored as given. It has to be upper-case CP437 already, because bindery look-ups
// fold the requested name before comparing.
Result<ObjectId> FileServer::AddAdminObject(uint16_t type, std::string_view name,
                                            const QueueOutput& output) {
  using R = Result<ObjectId>;
  Transaction t(db_);
  // A waiting one of that name would come back on top of the new one.
  if (StoredId(db_, name_, type, name)) return R::Fail(Code::kFailure);
  // CreateObject opens a Transaction of its own inside this one, so the two have to nest. It also
  // refuses a name that the definition already uses.
  const auto made = CreateObject(type, name);
  if (!made.Ok()) return made;
  auto insert = db_.Sql("INSERT INTO admin_objects(server_name, type, name, id, output_text, "
                        "output_pdf, printer, page_lines) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (output.printer.empty()) {
    insert.Bind(name_, type, name, *made.value, output.text, output.pdf, nullptr, output.pageLines);
  } else {
    insert.Bind(name_, type, name, *made.value, output.text, output.pdf, output.printer,
                output.pageLines);
  }
  insert.Run();
  t.Commit();
  return made;
}

Code FileServer::RemoveAdminObject(uint16_t type, std::string_view name) {
  Transaction t(db_);
  const auto id = StoredId(db_, name_, type, name);
  if (!id) return Code::kNoSuchObject;
  // With kNoObject the bindery object of that name belongs to the definition and must survive;
  // only the admin_objects row goes. The DELETE checks type and name besides the id, so it cannot
  // hit a different object under that id.
  if (*id != kNoObject) {
    db_.Sql("DELETE FROM objects WHERE server = ? AND id = ? AND type = ? AND name = ?")
        .Bind(id_, *id, type, name)
        .Run();
  }
  db_.Sql("DELETE FROM admin_objects WHERE server_name = ? AND type = ? AND name = ?")
      .Bind(name_, type, name)
      .Run();
  t.Commit();
  return Code::kOk;
}

Code FileServer::RenameAdminObject(uint16_t type, std::string_view name, std::string_view newName) {
  Transaction t(db_);
  const auto id = StoredId(db_, name_, type, name);
  if (!id) return Code::kNoSuchObject;
  // The new name must be free in both tables: a waiting row has no object of its own, and a
  // definition's object has no row. Renaming to the present name therefore ends here with
  // kFailure.
  if (StoredId(db_, name_, type, newName)) return Code::kFailure;
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND type = ? AND name = ?");
    if (q.Bind(id_, type, newName).Step()) return Code::kFailure;
  }
  // A waiting row is renamed alone; the definition's object keeps its name.
  if (*id != kNoObject) {
    db_.Sql("UPDATE objects SET name = ? WHERE server = ? AND id = ? AND type = ?")
        .Bind(newName, id_, *id, type)
        .Run();
  }
  db_.Sql("UPDATE admin_objects SET name = ? WHERE server_name = ? AND type = ? AND name = ?")
      .Bind(newName, name_, type, name)
      .Run();
  t.Commit();
  return Code::kOk;
}

// Expects the finished hash, not the password.
Code FileServer::SetAdminPassword(std::string_view user, std::string_view hash) {
  Transaction t(db_);
  const auto id = StoredId(db_, name_, object_type::kUser, user);
  if (!id) return Code::kNoSuchObject;
  db_.Sql("UPDATE admin_objects SET password_hash = ? WHERE server_name = ? AND type = ? AND name = ?")
      .Bind(hash, name_, object_type::kUser, user)
      .Run();
  // For a waiting row the hash is only kept in admin_objects, and the definition's user is left as
  // it is. RestoreAdminObjects applies the hash once it creates the object.
  if (*id != kNoObject) SetPasswordHash(*id, hash);
  t.Commit();
  return Code::kOk;
}

// Needs the definition's objects in the bindery and the administration's not yet there. An object
// found under a row's name is taken for the definition's, so a second run over the same bindery
// would set the ids of restored rows to kNoObject.
void Network::RestoreAdminObjects() {
  for (const auto& server : servers_) {
    for (const Stored& o : StoredObjects(*db_, server->Name())) {
      bool defined = false;
      {
        auto q = db_->Sql("SELECT 1 FROM objects WHERE server = ? AND type = ? AND name = ?");
        defined = q.Bind(server->Id(), o.type, o.name).Step();
      }
      // Stays kNoObject when the definition has the name or creation fails. The UPDATE below then
      // records that, which keeps later removals and renames away from an object that is not the
      // administration's.
      ObjectId id = kNoObject;
      if (!defined) {
        // A row without an old id starts with a made-up failure, so that it falls through to the
        // call that picks an id.
        auto made = o.id != kNoObject ? server->CreateObject(o.type, o.name, o.id)
                                      : Result<ObjectId>::Fail(Code::kFailure);
        // Its old id went to an object of the definition: it takes the next free one.
        if (!made.Ok()) made = server->CreateObject(o.type, o.name);
        if (made.Ok()) id = *made.value;
        if (made.Ok() && o.passwordHash) server->SetPasswordHash(id, *o.passwordHash);
      }
      db_->Sql("UPDATE admin_objects SET id = ? WHERE server_name = ? AND type = ? AND name = ?")
          .Bind(id, server->Name(), o.type, o.name)
          .Run();
    }
  }
}

}  // namespace fileserver
