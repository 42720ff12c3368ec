/*
 * Turns the TOML text of a network definition into a NetworkDefinition, or into an error that
 * carries the file, the line and a German sentence for the user. LoadNetworkDefinition reads the
 * file and hands its text to ParseNetworkDefinition, which lets Reader walk the parsed tables,
 * then adds a fingerprint of the text and fills in the object ids that were left out. Checks in
 * Reader throw a Failure, which ParseNetworkDefinition catches, so the first mistake ends the
 * reading. Reader collects the names and ids it has met in its fields, so the reading order
 * matters: a server's users come before its connections and the check of its group members.
 */
#include "platform/fileserver/network_definition.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <cstdint>
#include <tuple>
#include <toml++/toml.h>

#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/password.h"
#include "platform/pc/cp437.h"
#include "platform/pc/host_file.h"

namespace fileserver {
namespace {

constexpr char kHashHint[] =
    "ein Passwort im Klartext wird nicht angenommen; password_hash schreibt "
    "`workstation --hash-password`";

// Thrown within Reader and turned into a DefinitionError by ParseNetworkDefinition. A line of 0
// means that no single place is to blame; DefinitionError::ToString then leaves the number out.
struct Failure {
  int line;
  std::string message;
};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Serves one parse: its sets grow over the whole network, so a second Read on the same object
// would report the first one's names as duplicates.
class Reader {
 public:
  NetworkDefinition Read(const toml::table& root) {
    NetworkDefinition out;
    for (auto&& [key, node] : root) {
      if (key.str() != "server") Fail(node, "unbekannter Schlüssel '" + std::string(key.str()) + "'");
    }
    const toml::array* servers = ArrayOfTables(root, "server");
    if (!servers || servers->empty()) throw Failure{0, "das Netz hat keinen [[server]]"};
    for (const toml::node& node : *servers) out.servers.push_back(Server(*node.as_table()));
    return out;
  }

 private:
  // Being noreturn, it lets callers use a pointer right after the check that failed on null.
  [[noreturn]] static void Fail(const toml::node& node, std::string message) {
    throw Failure{LineOf(node), std::move(message)};
  }

  static void AllowOnly(const toml::table& table, std::initializer_list<std::string_view> keys,
                        const char* what) {
    for (auto&& [key, node] : table) {
      bool known = false;
      for (auto k : keys) known = known || key.str() == k;
      if (known) continue;
      // A plain-text password gets its own hint instead of the general message, so the user learns
      // which key to use.
      if (key.str() == "password") Fail(node, kHashHint);
      Fail(node, "unbekannter Schlüssel '" + std::string(key.str()) + "' in " + what);
    }
  }

  // Null means the key is absent, which callers other than Read take as an empty list. The test
  // that the array holds only tables is what lets them dereference as_table() on each element
  // unchecked.
  static const toml::array* ArrayOfTables(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (!node) return nullptr;
    const toml::array* array = node->as_array();
    if (!array || !array->is_array_of_tables()) {
      Fail(*node, "'" + std::string(key) + "' muss als [[...]]-Tabellen geschrieben werden");
    }
    return array;
  }

  static std::string Name(const toml::table& table, const char* what, size_t maxLength) {
    const toml::node* node = table.get("name");
    if (!node) throw Failure{LineOf(table), std::string(what) + " ohne Namen"};
    return NameValue(*node, maxLength);
  }

  // Names are kept in the form Utf8ToBinderyName writes, not as typed. Members and connection
  // users pass through here too, so they compare equal to the user names stored in names_.
  static std::string NameValue(const toml::node& node, size_t maxLength) {
    const auto* text = node.as_string();
    if (!text) Fail(node, "ein Name muss ein Text sein");
    std::string out;
    if (auto why = Utf8ToBinderyName(text->get(), maxLength, out)) {
      Fail(node, "'" + text->get() + "': " + *why);
    }
    return out;
  }

  // Both bounds are inclusive. The range is tested on the 64-bit value, so callers may narrow the
  // result to their field without losing bits.
  static int64_t Integer(const toml::node& node, int64_t low, int64_t high, const char* what) {
    const auto* value = node.as_integer();
    if (!value || value->get() < low || value->get() > high) {
      char message[160];
      std::snprintf(message, sizeof message, "%s muss eine ganze Zahl von %lld bis %lld sein", what,
                    static_cast<long long>(low), static_cast<long long>(high));
      Fail(node, message);
    }
    return value->get();
  }

  // Given ids are unique in the whole network, so an id names one object wherever it is seen.
  ObjectId Id(const toml::table& table) {
    const toml::node* node = table.get("id");
    // Without an id the object keeps kNoObject until AssignObjectIds gives it a number, once all
    // the given ids are known.
    if (!node) return kNoObject;
    // The range leaves out 0 and FFFFFFFFh.
    const auto id = static_cast<ObjectId>(Integer(*node, 1, 0xFFFFFFFE, "eine Objektnummer"));
    if (!ids_.insert(id).second) {
      char message[64];
      std::snprintf(message, sizeof message, "die Objektnummer %08Xh ist doppelt vergeben", id);
      Fail(*node, message);
    }
    return id;
  }

  // output = ["text", "pdf", "printer"] (any of them), printer = "NAME", page_lines = 66.
  static QueueOutput Output(const toml::table& q) {
    QueueOutput out;
    if (const toml::node* node = q.get("output")) {
      const toml::array* list = node->as_array();
      if (!list || list->empty()) Fail(*node, "output muss eine Liste aus \"text\", \"pdf\" und \"printer\" sein");
      // A given list replaces the default instead of adding to it: ["pdf"] turns text off, and
      // only the word "text" turns it on again.
      out.text = false;
      bool printer = false;
      for (const toml::node& item : *list) {
        const auto* word = item.as_string();
        // An item that is not a string becomes an empty word and so ends in the error branch
        // below.
        const std::string w = word ? word->get() : "";
        if (w == "text") {
          out.text = true;
        } else if (w == "pdf") {
          out.pdf = true;
        } else if (w == "printer") {
          printer = true;
        } else {
          Fail(item, "output kennt nur \"text\", \"pdf\" und \"printer\"");
        }
      }
      // The word "printer" in the list and the key printer need each other; either one alone is an
      // error, also when there is no output list at all.
      if (printer) {
        const toml::node* name = q.get("printer");
        if (!name) Fail(*node, "output \"printer\" braucht printer = \"NAME\" (der Drucker für lp -d)");
        const auto* text = name->as_string();
        if (!text || !IsPrinterName(text->get())) Fail(*name, "printer muss ein Druckername aus Buchstaben, Ziffern, _ - . sein");
        out.printer = text->get();
      } else if (const toml::node* name = q.get("printer")) {
        Fail(*name, "printer gilt nur mit output = [..., \"printer\"]");
      }
    } else if (const toml::node* name = q.get("printer")) {
      Fail(*name, "printer gilt nur mit output = [..., \"printer\"]");
    }
    if (const toml::node* node = q.get("page_lines")) {
      out.pageLines = static_cast<int>(Integer(*node, 10, 200, "page_lines"));
    }
    return out;
  }

  static bool Flag(const toml::table& table, const char* key) {
    const toml::node* node = table.get(key);
    if (!node) return false;
    const auto* value = node->as_boolean();
    if (!value) Fail(*node, std::string(key) + " muss true oder false sein");
    return value->get();
  }

  // Reads exactly N bytes, high digit first, ignoring colons and dashes wherever they stand. With
  // N = 4, "00-00-0A-1B" becomes the digits 00000A1B and the bytes 0, 0, 10, 27.
  template <size_t N>
  static std::array<uint8_t, N> Hex(const toml::node& node, const char* what) {
    const auto* text = node.as_string();
    std::array<uint8_t, N> out{};
    std::string digits;
    if (text) {
      for (char c : text->get()) {
        if (c != ':' && c != '-') digits.push_back(c);
      }
    }
    const auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // The count is checked before the loop, which indexes digits up to 2 * N - 1.
    bool good = text && digits.size() == 2 * N;
    for (size_t i = 0; good && i < N; ++i) {
      const int hi = nibble(digits[2 * i]);
      const int lo = nibble(digits[2 * i + 1]);
      good = hi >= 0 && lo >= 0;
      // With a bad digit this stores a meaningless byte, but good is then false, the loop stops
      // and Fail throws before out can be returned.
      out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (!good) {
      Fail(node, std::string(what) + " muss " + std::to_string(N) +
                     " Bytes sedezimal sein, z. B. \"" + std::string(2 * N, '0') + "\"");
    }
    return out;
  }

  ServerDefinition Server(const toml::table& table) {
    AllowOnly(table, {"name", "id", "version", "max_connections", "network", "user", "group",
                      "queue", "connection"},
              "[[server]]");
    ServerDefinition server;
    server.name = Name(table, "ein [[server]]", kMaxObjectName);
    // Must be set before users and groups are read, since both register their names under it.
    currentServer_ = server.name;
    // The empty server part puts file servers in one common name space, so two servers of the
    // network cannot share a name.
    CheckNewName(table, "", object_type::kFileServer, server.name);
    server.id = Id(table);
    if (const toml::node* v = table.get("version")) {
      const auto* text = v->as_string();
      unsigned major = 0;
      unsigned minor = 0;
      char tail = 0;
      // The %c catches trailing text: "3.12" converts two fields and passes, "3.12a" converts
      // three and "3" only one, and both fail. The part after the dot is a whole number, so "3.1"
      // gives subversion 1 and "3.10" gives 10.
      if (!text || std::sscanf(text->get().c_str(), "%u.%u%c", &major, &minor, &tail) != 2 ||
          major > 255 || minor > 255) {
        Fail(*v, "version muss wie \"3.12\" geschrieben werden");
      }
      server.version = static_cast<uint8_t>(major);
      server.subversion = static_cast<uint8_t>(minor);
    }
    // This limit and the network below must be read before the connections, which take their
    // highest number and their default network from them.
    if (const toml::node* v = table.get("max_connections")) {
      server.maxConnections =
          static_cast<uint16_t>(Integer(*v, 1, kMaxConnections, "max_connections"));
    }
    if (const toml::node* v = table.get("network")) server.network = Hex<4>(*v, "network");

    if (const auto* users = ArrayOfTables(table, "user")) {
      for (const toml::node& node : *users) server.users.push_back(User(*node.as_table()));
    }
    if (const auto* groups = ArrayOfTables(table, "group")) {
      for (const toml::node& node : *groups) server.groups.push_back(Group(*node.as_table()));
    }
    if (const auto* queues = ArrayOfTables(table, "queue")) {
      for (const toml::node& node : *queues) {
        const toml::table& q = *node.as_table();
        AllowOnly(q, {"name", "id", "output", "printer", "page_lines"}, "[[server.queue]]");
        // Braced initialisation runs from left to right, so a bad name is reported before a bad
        // id, and that before a bad output.
        server.queues.push_back(QueueDefinition{Name(q, "eine [[server.queue]]", kMaxObjectName), Id(q),
                                                Output(q)});
        CheckNewName(q, server.name, 3, server.queues.back().name);
      }
    }
    if (const auto* connections = ArrayOfTables(table, "connection")) {
      for (const toml::node& node : *connections) {
        // The half-filled server is passed along so that Connection can compare against the
        // connections already accepted.
        server.connections.push_back(Connection(*node.as_table(), server));
      }
    }
    CheckMembers(server);
    return server;
  }

  UserDefinition User(const toml::table& table) {
    AllowOnly(table, {"name", "id", "password_hash", "full_name"}, "[[server.user]]");
    UserDefinition user;
    user.name = Name(table, "ein [[server.user]]", kMaxObjectName);
    user.id = Id(table);
    if (const toml::node* v = table.get("password_hash")) {
      const auto* text = v->as_string();
      if (!text || !IsArgon2idHash(text->get())) {
        Fail(*v, "password_hash muss ein argon2id-Text sein, wie ihn `workstation --hash-password` "
                 "schreibt");
      }
      user.passwordHash = text->get();
    }
    if (const toml::node* v = table.get("full_name")) {
      const auto* text = v->as_string();
      if (!text) Fail(*v, "full_name muss ein Text sein");
      std::string cp437;
      // The loop header has no step because DecodeUtf8 moves i past the character it reads.
      // Characters without a CP437 code become '?' instead of failing.
      for (size_t i = 0; i < text->get().size();) {
        const auto c = pc::CodePointToCp437(pc::cp437_detail::DecodeUtf8(text->get(), i));
        cp437.push_back(c ? static_cast<char>(*c) : '?');
      }
      // Counted after conversion, so an umlaut counts as one although it takes two bytes in UTF-8.
      // The limit leaves one byte of a property segment free.
      if (cp437.size() > kSegmentBytes - 1) Fail(*v, "full_name ist länger als 127 Zeichen");
      user.fullName = cp437;
    }
    // Type 1 is the user type that IsUser looks up, so from here on groups and connections can
    // refer to this user.
    CheckNewName(table, currentServer_, 1, user.name);
    return user;
  }

  GroupDefinition Group(const toml::table& table) {
    AllowOnly(table, {"name", "id", "members"}, "[[server.group]]");
    GroupDefinition group;
    group.name = Name(table, "eine [[server.group]]", kMaxObjectName);
    group.id = Id(table);
    if (const toml::node* v = table.get("members")) {
      const auto* list = v->as_array();
      if (!list) Fail(*v, "members muss eine Liste von Benutzernamen sein");
      for (const toml::node& member : *list) {
        group.members.push_back(NameValue(member, kMaxObjectName));
        // Grows in step with the members, because the names themselves keep no position and
        // CheckMembers reports unknown ones only later.
        memberLines_.push_back(LineOf(member));
      }
    }
    CheckNewName(table, currentServer_, 2, group.name);
    return group;
  }

  StandingConnection Connection(const toml::table& table, const ServerDefinition& server) {
    AllowOnly(table, {"number", "user", "node", "network", "refuses_messages"},
              "[[server.connection]]");
    StandingConnection c;
    const toml::node* number = table.get("number");
    if (!number) throw Failure{LineOf(table), "eine [[server.connection]] ohne number"};
    c.number = static_cast<ConnectionNumber>(
        Integer(*number, 1, server.maxConnections, "die Verbindungsnummer"));
    for (const auto& other : server.connections) {
      if (other.number == c.number) Fail(*number, "die Verbindung " + std::to_string(c.number) + " ist doppelt definiert");
    }
    const toml::node* user = table.get("user");
    if (!user) throw Failure{LineOf(table), "eine [[server.connection]] ohne user"};
    c.user = NameValue(*user, kMaxObjectName);
    // as_string() cannot be null here, since NameValue has already refused anything but a string.
    if (!IsUser(server, c.user)) Fail(*user, "keinen Benutzer '" + user->as_string()->get() + "' auf " + server.name);
    const toml::node* node = table.get("node");
    if (!node) throw Failure{LineOf(table), "eine [[server.connection]] ohne node"};
    c.station.node = Hex<6>(*node, "node");
    // The station is on its server's network unless the connection names one of its own.
    c.station.network = server.network;
    if (const toml::node* v = table.get("network")) c.station.network = Hex<4>(*v, "network");
    c.refusesMessages = Flag(table, "refuses_messages");
    return c;
  }

  // A name has to be unique per server and type, so a user and a group may share one. The type
  // also indexes kWhat and must stay within 0 to 4; the table must have a name key, which Name has
  // checked for the callers.
  void CheckNewName(const toml::table& table, const std::string& server, uint16_t type,
                    const std::string& name) {
    static constexpr const char* kWhat[] = {"", "der Benutzer", "die Gruppe", "die Druckwarteschlange", "der Dateiserver"};
    if (!names_.insert({server, type, name}).second) {
      const toml::node* node = table.get("name");
      Fail(*node, std::string(kWhat[type]) + " '" + name + "' ist doppelt definiert" +
                      (server.empty() ? "" : " auf " + server));
    }
  }

  // Users are checked in as they are read, so the set of names knows them all.
  bool IsUser(const ServerDefinition& server, const std::string& name) const {
    return names_.count({server.name, object_type::kUser, name}) > 0;
  }

  // Walks groups and members in the order Group read them, so one running index finds each
  // member's line: after a group with two members, the next group's first member is at index 2.
  void CheckMembers(const ServerDefinition& server) {
    size_t line = 0;
    for (const auto& group : server.groups) {
      for (const auto& member : group.members) {
        if (!IsUser(server, member)) {
          throw Failure{memberLines_[line], "die Gruppe " + group.name + " nennt das Mitglied '" +
                                                member + "', das kein Benutzer auf " + server.name + " ist"};
        }
        ++line;
      }
    }
    // The next server counts from 0 again, so its lines must not follow this one's.
    memberLines_.clear();
  }

  std::string currentServer_;
  // Holds only the ids written in the definition, over all servers; the assigned ones never enter
  // it.
  std::set<ObjectId> ids_;
  // Server, object type and name; the server is empty for the file servers themselves.
  std::set<std::tuple<std::string, uint16_t, std::string>> names_;
  std::vector<int> memberLines_;
};

// An unkeyed BLAKE2b hash as lower-case hex digits. It covers the raw text, so even a changed
// comment or space gives another fingerprint.
std::string Fingerprint(std::string_view text) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  std::string out;
  char digits[3];
  for (unsigned char b : hash) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

}  // namespace

std::string DefinitionError::ToString() const {
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

ParsedDefinition ParseNetworkDefinition(std::string_view text, std::string_view fileName) {
  const std::string file(fileName);
  toml::table root;
  try {
    root = toml::parse(text, fileName);
  } catch (const toml::parse_error& error) {
    return DefinitionError{file, static_cast<int>(error.source().begin.line),
                           std::string(error.description())};
  }
  // The ids are assigned only after the whole text is read, since a later server may claim a
  // number that would otherwise be handed out earlier.
  try {
    Reader reader;
    NetworkDefinition out = reader.Read(root);
    out.fingerprint = Fingerprint(text);
    AssignObjectIds(out);
    return out;
  } catch (const Failure& failure) {
    return DefinitionError{file, failure.line, failure.message};
  }
}

ParsedDefinition LoadNetworkDefinition(const std::filesystem::path& path) {
  std::string text;
  if (auto why = pc::ReadSmallFile(path, pc::kMaxSettingsFileBytes, text)) {
    return DefinitionError{path.string(), 0, "die Netzdefinition " + *why};
  }
  return ParseNetworkDefinition(text, path.string());
}

bool IsPrinterName(std::string_view name) {
  // The test for empty comes first and guards name[0]. A leading dash is refused because a command
  // such as lp could take it for an option.
  bool good = !name.empty() && name.size() <= 127 && name[0] != '-';
  for (const char c : name) {
    // isalnum is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    good = good && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
  }
  return good;
}

// Numbers the objects that have no id, in definition order, and leaves the others alone, so a
// second call changes nothing. If the number after kFirstAssignedId is taken, the first two
// objects get kFirstAssignedId and kFirstAssignedId + 2.
void AssignObjectIds(NetworkDefinition& definition) {
  std::set<ObjectId> taken;
  for (const auto& s : definition.servers) {
    taken.insert(s.id);
    for (const auto& u : s.users) taken.insert(u.id);
    for (const auto& g : s.groups) taken.insert(g.id);
    for (const auto& q : s.queues) taken.insert(q.id);
  }
  ObjectId next = kFirstAssignedId;
  const auto assign = [&](ObjectId& id) {
    if (id != kNoObject) return;
    while (taken.count(next)) ++next;
    // Moving next on is enough to keep assigned ids apart, so they need not be added to taken.
    id = next++;
  };
  // All servers are numbered before any user, group or queue, so adding one of those does not
  // shift the servers' ids. It does shift the assigned ids of the objects that follow it.
  for (auto& s : definition.servers) assign(s.id);
  for (auto& s : definition.servers) {
    for (auto& u : s.users) assign(u.id);
    for (auto& g : s.groups) assign(g.id);
    for (auto& q : s.queues) assign(q.id);
  }
}

}  // namespace fileserver
