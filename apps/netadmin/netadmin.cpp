/*
 * Carries out one administration command against a network database, from the argument list to the
 * exit status. Run takes the options off the front, loads configuration and network definition,
 * opens the database, settles who is calling and hands the remaining words to a Command.
 * Command::Run fills the id-to-name map and dispatches on the first word. Listings build a Table
 * that Render turns into text or JSON; changes go through Change(), whose flag tells Run whether a
 * lost database interrupted a change. Names are CP437 on the server's side and UTF-8 in arguments
 * and output, so they are converted at both borders.
 */
#include "apps/netadmin/netadmin.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

#include "apps/workstation/workstation_config.h"
#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/network.h"
#include "platform/fileserver/network_definition.h"
#include "platform/pc/cp437.h"

namespace netadmin {
namespace {

using fileserver::ObjectId;

constexpr size_t kMaxMessage = 55;  // what a station's bottom row shows of a broadcast

// Kept by hand beside the code: a new verb or option needs its line here as well as its branch in
// Run or Command::Run, and the 10 to 200 lines per page repeat the bounds checked in AddObject.
constexpr char kHelp[] =
    "Aufruf: netadmin [OPTIONEN] BEFEHL [ARGUMENTE]\n"
    "Verwaltet das Netz der Arbeitsstation: Benutzer, Gruppen, Warteschlangen, Druckaufträge\n"
    "und Verbindungen.\n"
    "\n"
    "Optionen:\n"
    "  --config DATEI    die Konfiguration der Arbeitsstation; sonst $WORKSTATION_CONFIG,\n"
    "                    sonst demo/workstation.toml\n"
    "  --set KEY=WERT    ändert einen Schlüssel der Konfiguration für diesen Aufruf\n"
    "  --server NAME     der Dateiserver; sonst der erste der Netzdefinition\n"
    "  --benutzer NAME   als dieser Benutzer (fragt nach seinem Passwort); ohne die Option\n"
    "                    als SUPERVISOR: der Eigentümer der Netzdatenbank ohne Passwort,\n"
    "                    jeder andere mit SUPERVISORs Passwort\n"
    "  --json            Ausgabe als JSON für Skripte\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Befehle:\n"
    "  benutzer                          Benutzer mit vollem Namen und Gruppen\n"
    "  gruppen                           Gruppen und ihre Mitglieder\n"
    "  warteschlangen                    Druckwarteschlangen und die Zahl ihrer Aufträge\n"
    "  auftraege [WARTESCHLANGE]         Druckaufträge (ein Benutzer sieht nur seine)\n"
    "  verbindungen                      Verbindungen: Nummer, Station, Benutzer, Anmeldezeit\n"
    "  nachricht NR|alle TEXT            Nachricht an eine Verbindung oder an alle\n"
    "  abmelden NR                       meldet die Verbindung ab (SUPERVISOR)\n"
    "  loeschen WARTESCHLANGE NR         löscht einen Auftrag (SUPERVISOR oder sein Besitzer)\n"
    "  halten WARTESCHLANGE NR           hält einen Auftrag an (SUPERVISOR)\n"
    "  freigeben WARTESCHLANGE NR        gibt einen angehaltenen Auftrag frei (SUPERVISOR)\n"
    "  verschieben WARTESCHLANGE NR ZIEL ans Ende einer anderen Warteschlange (SUPERVISOR)\n"
    "  benutzer-anlegen NAME             legt einen Benutzer ohne Passwort an (SUPERVISOR)\n"
    "  benutzer-entfernen NAME           entfernt einen Benutzer (SUPERVISOR)\n"
    "  benutzer-umbenennen NAME NEU      benennt einen Benutzer um (SUPERVISOR)\n"
    "  passwort NAME                     setzt ein Passwort, zweimal ohne Echo gelesen\n"
    "                                    (SUPERVISOR, oder der Benutzer selbst)\n"
    "  warteschlange-anlegen NAME [text] [pdf] [drucker=NAME] [seitenzeilen=N]\n"
    "                                    legt eine Warteschlange an und sagt, wie netprint\n"
    "                                    sie druckt (sonst text; N von 10 bis 200, sonst 66)\n"
    "  warteschlange-entfernen NAME      entfernt eine leere Warteschlange (SUPERVISOR)\n"
    "\n"
    "Was die Netzdefinition (network.toml) festlegt, ändert nur sie: netadmin legt Benutzer\n"
    "und Warteschlangen neben ihr an und ändert nur diese. Sie bleiben, wenn die Datenbank\n"
    "aus einer geänderten Definition neu aufgebaut wird; legt die Definition später einen\n"
    "gleichnamigen an, gilt ihrer, und der von netadmin wartet, bis sie ihn nicht mehr nennt.\n"
    "\n"
    "Exit-Status: 0 erledigt, 1 verweigert oder vom Server abgelehnt, 2 Fehler in der\n"
    "Befehlszeile, der Konfiguration, der Netzdefinition oder der Datenbank. Geht die\n"
    "Datenbank mitten im Befehl verloren, endet er mit 2: jede Änderung ist eine Transaktion\n"
    "und geschieht ganz oder gar nicht.\n";

std::string Utf8(std::string_view cp437) { return pc::Cp437ToUtf8(cp437); }
// The form in which typed names are looked up: converted first, then upper-cased as CP437, so that
// `lager` finds LAGER. It does not judge whether the name is valid; NameArgument does that for
// names that are to be created or changed.
std::string BinderyName(std::string_view utf8) { return pc::UpperCp437(pc::Utf8ToCp437(utf8)); }

std::string Hex(uint32_t id) {
  // Eight digits and the terminating zero. Leading zeros are kept, so 0x1F becomes 0000001F and
  // the ID column lines up.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

// Returns a quoted JSON string. Quotes, backslashes and control characters are escaped; bytes from
// 0x80 up pass unchanged, so the input has to be UTF-8 already and CP437 text must go through Utf8
// first.
std::string Json(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Plain char may be signed; without the cast the bytes of an umlaut would be negative, compare
    // below 0x20 and be escaped as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A value of a row: text for the table, and its JSON form.
struct Cell {
  // Unescaped UTF-8; Render measures and pads it for the table.
  std::string text;
  // A finished JSON value, quotes included where it needs them. Render copies it verbatim, so
  // whoever builds a Cell by hand must supply valid JSON, as Connections does with null.
  std::string json;
};
Cell Text(std::string utf8) { return Cell{utf8, Json(utf8)}; }
Cell Number(int64_t n) { return Cell{std::to_string(n), std::to_string(n)}; }
Cell Flag(bool b) { return Cell{b ? "ja" : "nein", b ? "true" : "false"}; }
// Two items A and B give the text `A, B` and the JSON `["A","B"]`; an empty list gives an empty
// text and `[]`.
Cell List(const std::vector<std::string>& items) {
  std::string text, json = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i ? ", " : "") + items[i];
    json += (i ? "," : "") + Json(items[i]);
  }
  return Cell{text, json + "]"};
}

// headers, keys and each row run in parallel: column c has the same meaning in all three. Render
// indexes by position without checking, so a new column has to be added to all of them.
struct Table {
  std::vector<std::string> headers;  // shown to people
  std::vector<std::string> keys;     // the JSON names
  std::vector<std::vector<Cell>> rows;
};

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. `Aufträge`
// has nine bytes but a width of 8; padding by size() would shift the columns after an umlaut.
size_t Width(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Render(const Table& t, bool json) {
  std::string out;
  if (json) {
    out = "[";
    // One object per line, with the comma written before each row but the first. No rows give `[]`
    // on a single line, so a script still gets a valid array.
    for (size_t r = 0; r < t.rows.size(); ++r) {
      out += r ? ",\n {" : "\n {";
      for (size_t c = 0; c < t.keys.size(); ++c) {
        out += (c ? ", " : "") + Json(t.keys[c]) + ": " + t.rows[r][c].json;
      }
      out += "}";
    }
    return out + (t.rows.empty() ? "]\n" : "\n]\n");
  }
  std::vector<size_t> width;
  for (const auto& h : t.headers) width.push_back(Width(h));
  for (const auto& row : t.rows) {
    // Widths start from the headers and grow to the widest cell, which is why all rows are gone
    // through before the first line is written.
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], Width(row[c].text));
  }
  // Pads each cell but the last to its column's width plus two spaces. The subtraction cannot
  // wrap, as width[c] is the maximum over all cells of the column. Trailing spaces left by empty
  // last cells are cut off.
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (size_t c = 0; c < cells.size(); ++c) {
      l += cells[c];
      if (c + 1 < cells.size()) l += std::string(width[c] - Width(cells[c]) + 2, ' ');
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l + "\n";
  };
  out += line(t.headers);
  std::vector<std::string> rule;
  for (size_t w : width) {
    std::string r;
    // The rule character takes several bytes in UTF-8, so it is appended as a string; the
    // std::string constructor that repeats one char could not build it.
    for (size_t i = 0; i < w; ++i) r += "─";
    rule.push_back(r);
  }
  out += line(rule);
  for (const auto& row : t.rows) {
    std::vector<std::string> cells;
    for (const auto& c : row) cells.push_back(c.text);
    out += line(cells);
  }
  if (t.rows.empty()) out += "(keine)\n";
  return out;
}

// Accepts a whole decimal number from 1 to max and nothing else. from_chars skips no blanks and
// takes no plus sign, and for an unsigned type no minus; the end check refuses `12x`, ec covers
// empty and overflowing input. With max 255, `255` passes while `0` and `256` give nullopt.
std::optional<uint32_t> ParseNumber(std::string_view s, uint32_t max) {
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n == 0 || n > max) return std::nullopt;
  return n;
}

struct Options {
  std::string config;
  std::vector<std::string> overrides;
  std::string server;
  // Unset and SUPERVISOR differ: without a name the database's owner is let in without a password,
  // with one the password is asked for.
  std::optional<std::string> user;
  bool json = false;
  // The command and all that follows it, taken over unexamined.
  std::vector<std::string> words;
};

// Who the command runs for. The owner of the database gets supervisor = true with user still
// kNoObject, so code that compares user with an object's id has to allow for a caller that has no
// object.
struct Caller {
  bool supervisor = false;
  ObjectId user = fileserver::kNoObject;
};

// Tells apart the two types netadmin creates; any type other than kUser comes out as
// Warteschlange, so a further type needs its own case here.
const char* TypeWord(uint16_t type) {
  return type == fileserver::object_type::kUser ? "Benutzer" : "Warteschlange";
}

// Writes the settings in the words warteschlange-anlegen takes, in a fixed order whatever order
// they were typed in. Text and pdf with 72 lines a page give `text pdf seitenzeilen=72`; the page
// length is left out when it equals the default or when there is no pdf.
std::string OutputText(const fileserver::QueueOutput& o) {
  std::string text;
  if (o.text) text = "text";
  if (o.pdf) text += text.empty() ? "pdf" : " pdf";
  if (!o.printer.empty()) text += (text.empty() ? "drucker=" : " drucker=") + o.printer;
  if (o.pdf && o.pageLines != fileserver::QueueOutput{}.pageLines) {
    text += " seitenzeilen=" + std::to_string(o.pageLines);
  }
  return text;
}

// One command on one server. It keeps references to the server, the definition, io and the
// caller's flag, so all of these must outlive it; Run creates it for a single statement.
class Command {
 public:
  // `changing` is set once the command has begun its change.
  Command(fileserver::FileServer& server, const fileserver::ServerDefinition& definition, Io& io,
          bool json, bool& changing)
      : fs_(server), definition_(definition), io_(io), json_(json), changing_(changing) {}

  int Run(const std::vector<std::string>& w, const Caller& caller);

 private:
  // Returns the status it is given, so that a refusal can be written as `return Fail(...)`. The
  // message goes to io.err in both output forms; --json does not change it.
  int Fail(const std::string& message, int status = kRefused) {
    io_.err += "netadmin: " + message + "\n";
    return status;
  }
  int Usage(const std::string& message) { return Fail(message, kUsage); }
  // Each change is one call, in one transaction.
  fileserver::FileServer& Change() {
    // Set before the server is called: if that call throws, Run's handler must already know that a
    // change was under way. Reading calls use fs_ directly, and a new changing call has to come
    // through here or its failure would be reported as `nichts geändert`.
    changing_ = true;
    return fs_;
  }
  void Show(const Table& t) { io_.out += Render(t, json_); }
  // An id that Command::Run did not find among users, groups and queues, such as the owner of a
  // job whose user is gone, is shown as its eight hex digits.
  std::string NameOf(ObjectId id) {
    const auto found = names_.find(id);
    return found == names_.end() ? Hex(id) : found->second;
  }
  // Goes through the server's present queues, those of the definition and those of netadmin alike,
  // and compares the upper-cased name. nullopt means there is no such queue; the callers turn that
  // into a refusal, not a usage error.
  std::optional<ObjectId> Queue(const std::string& utf8) {
    const std::string name = BinderyName(utf8);
    for (const auto& q : fs_.Objects(fileserver::object_type::kPrintQueue)) {
      if (q.name == name) return q.id;
    }
    return std::nullopt;
  }

  int Users();
  int Groups();
  int Queues();
  int Jobs(const std::vector<std::string>& w, const Caller& caller);
  int Connections();
  int Message(const std::vector<std::string>& w);
  int Logout(const std::vector<std::string>& w, const Caller& caller);
  int JobChange(const std::vector<std::string>& w, const Caller& caller);
  int AddObject(const std::vector<std::string>& w, const Caller& caller, uint16_t type);
  int RemoveObject(const std::vector<std::string>& w, const Caller& caller, uint16_t type);
  int RenameUser(const std::vector<std::string>& w, const Caller& caller);
  int Password(const std::vector<std::string>& w, const Caller& caller);

  // The name as the bindery keeps it, or the usage error.
  std::optional<std::string> NameArgument(const std::string& utf8, int& status);
  bool Defined(uint16_t type, const std::string& name) const;
  std::optional<fileserver::AdminObject> Made(uint16_t type, const std::string& name);
  // Why netadmin leaves an object alone, for a refusal.
  std::string NotOurs(uint16_t type, const std::string& name) const;
  void Done(const std::string& what, const std::string& name);

  fileserver::FileServer& fs_;
  const fileserver::ServerDefinition& definition_;
  Io& io_;
  bool json_;
  bool& changing_;
  // Filled once at the start of Run; it is not updated when the command itself changes something.
  std::map<ObjectId, std::string> names_;  // UTF-8, for members and owners
};

int Command::Run(const std::vector<std::string>& w, const Caller& caller) {
  // Needed before any listing: members and owners come from the server as ids, and NameOf looks
  // them up here.
  for (uint16_t type : {fileserver::object_type::kUser, fileserver::object_type::kGroup,
                        fileserver::object_type::kPrintQueue}) {
    for (const auto& o : fs_.Objects(type)) names_[o.id] = Utf8(o.name);
  }
  // Said on every call: what netadmin made and the definition now covers is not in force.
  for (const auto& o : fs_.AdminObjects()) {
    // An id of kNoObject marks a record that is kept but has no object on the server because the
    // definition uses its name. The hint goes to io.err, so the JSON in io.out stays readable for
    // scripts.
    if (o.id != fileserver::kNoObject) continue;
    io_.err += "netadmin: Hinweis: " + std::string(TypeWord(o.type)) + " " + Utf8(o.name) +
               " legt jetzt die Netzdefinition fest; der mit netadmin angelegte wartet, bis sie "
               "ihn nicht mehr nennt (netadmin " +
               (o.type == fileserver::object_type::kUser ? "benutzer" : "warteschlange") +
               "-entfernen " + Utf8(o.name) + " entfernt ihn)\n";
  }
  // There is a first word: the outer Run refuses an empty command before it creates a Command.
  const std::string& verb = w[0];
  if (verb == "benutzer-anlegen") return AddObject(w, caller, fileserver::object_type::kUser);
  if (verb == "warteschlange-anlegen") return AddObject(w, caller, fileserver::object_type::kPrintQueue);
  if (verb == "benutzer-entfernen") return RemoveObject(w, caller, fileserver::object_type::kUser);
  if (verb == "warteschlange-entfernen") {
    return RemoveObject(w, caller, fileserver::object_type::kPrintQueue);
  }
  if (verb == "benutzer-umbenennen") return RenameUser(w, caller);
  if (verb == "passwort") return Password(w, caller);
  // These listings are open to any caller that got this far and show everything; auftraege is kept
  // apart because it takes an argument and filters by caller.
  if (verb == "benutzer" || verb == "gruppen" || verb == "warteschlangen" ||
      verb == "verbindungen") {
    if (w.size() != 1) return Usage(verb + " braucht keine Argumente");
    if (verb == "benutzer") return Users();
    if (verb == "gruppen") return Groups();
    if (verb == "warteschlangen") return Queues();
    return Connections();
  }
  if (verb == "auftraege") return Jobs(w, caller);
  if (verb == "nachricht") return Message(w);
  if (verb == "abmelden") return Logout(w, caller);
  if (verb == "loeschen" || verb == "halten" || verb == "freigeben" || verb == "verschieben") {
    return JobChange(w, caller);
  }
  return Usage("unbekannter Befehl: " + verb + " (netadmin --help nennt die Befehle)");
}

int Command::Users() {
  Table t{{"Benutzer", "ID", "Voller Name", "Gruppen", "Herkunft"},
          {"name", "id", "voller_name", "gruppen", "herkunft"},
          {}};
  for (const auto& u : fs_.Objects(fileserver::object_type::kUser)) {
    std::vector<std::string> groups;
    for (ObjectId g : fs_.SetMembers(u.id, fileserver::kGroupsImIn)) groups.push_back(NameOf(g));
    // The server's texts are CP437 and are converted cell by cell; the names from NameOf are UTF-8
    // already and must not be converted a second time.
    t.rows.push_back({Text(Utf8(u.name)), Text(Hex(u.id)),
                      Text(Utf8(fs_.PropertyText(u.id, fileserver::kIdentification))), List(groups),
                      Text(Defined(fileserver::object_type::kUser, u.name) ? "Netzdefinition" : "netadmin")});
  }
  Show(t);
  return kOk;
}

int Command::Groups() {
  Table t{{"Gruppe", "ID", "Mitglieder"}, {"name", "id", "mitglieder"}, {}};
  for (const auto& g : fs_.Objects(fileserver::object_type::kGroup)) {
    std::vector<std::string> members;
    for (ObjectId m : fs_.SetMembers(g.id, fileserver::kGroupMembers)) members.push_back(NameOf(m));
    t.rows.push_back({Text(Utf8(g.name)), Text(Hex(g.id)), List(members)});
  }
  Show(t);
  return kOk;
}

int Command::Queues() {
  Table t{{"Warteschlange", "ID", "Aufträge", "Ausgabe", "Herkunft"},
          {"name", "id", "auftraege", "ausgabe", "herkunft"},
          {}};
  std::map<std::string, fileserver::QueueOutput> made;
  for (const auto& o : fs_.AdminObjects()) made[o.name] = o.output;
  for (const auto& q : fs_.Objects(fileserver::object_type::kPrintQueue)) {
    const bool defined = Defined(fileserver::object_type::kPrintQueue, q.name);
    // A queue netadmin did not make has no entry, and operator[] then yields a default
    // QueueOutput, which the loop below replaces if the definition names the queue.
    fileserver::QueueOutput output = made[q.name];
    // The definition has the last word: a queue of netadmin's with the same name may be waiting
    // behind it, and its settings are not in force.
    for (const auto& d : definition_.queues) {
      if (d.name == q.name) output = d.output;
    }
    t.rows.push_back({Text(Utf8(q.name)), Text(Hex(q.id)),
                      Number(static_cast<int64_t>(fs_.Jobs(q.id).size())), Text(OutputText(output)),
                      Text(defined ? "Netzdefinition" : "netadmin")});
  }
  Show(t);
  return kOk;
}

// Without a queue name it goes through all queues, with one through that queue alone. An unknown
// queue is refused, while a queue without visible jobs gives an empty table and status 0.
int Command::Jobs(const std::vector<std::string>& w, const Caller& caller) {
  if (w.size() > 2) return Usage("auftraege nimmt höchstens eine Warteschlange");
  std::vector<fileserver::ObjectEntry> queues = fs_.Objects(fileserver::object_type::kPrintQueue);
  if (w.size() == 2) {
    const auto id = Queue(w[1]);
    if (!id) return Fail("keine Warteschlange " + w[1]);
    std::erase_if(queues, [&](const auto& q) { return q.id != *id; });
  }
  Table t{{"Warteschlange", "Nr", "Besitzer", "Banner", "Kopien", "Formular", "Angehalten", "Fehler"},
          {"warteschlange", "nummer", "besitzer", "banner", "kopien", "formular", "angehalten",
           "fehler"},
          {}};
  for (const auto& q : queues) {
    for (const auto& j : fs_.Jobs(q.id)) {
      // Other users' jobs are left out silently; for an ordinary user the table is therefore not
      // the whole queue, and Queues may report a higher number.
      if (!caller.supervisor && j.owner != caller.user) continue;
      t.rows.push_back({Text(Utf8(q.name)), Number(j.number), Text(NameOf(j.owner)),
                        Text(Utf8(j.banner)), Number(j.copies), Number(j.form), Flag(j.held),
                        Text(Utf8(j.error))});
    }
  }
  Show(t);
  return kOk;
}

int Command::Connections() {
  Table t{{"Nr", "Station", "Benutzer", "Anmeldezeit"}, {"nummer", "station", "benutzer", "anmeldezeit"}, {}};
  for (const fileserver::ConnectionNumber n : fs_.ConnectionsInUse()) {
    const auto c = fs_.Connection(n);
    std::string station;
    // Two hex digits and the terminating zero, used again for each byte of the network and node
    // numbers, which are joined by a colon.
    char byte[3];
    for (uint8_t b : c.station.network) {
      std::snprintf(byte, sizeof byte, "%02X", b);
      station += byte;
    }
    station += ':';
    for (uint8_t b : c.station.node) {
      std::snprintf(byte, sizeof byte, "%02X", b);
      station += byte;
    }
    const bool in = c.state == fileserver::ConnectionState::kLoggedIn;
    char when[32] = "";
    if (in) {
      const auto& l = c.loginTime;
      std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day,
                    l.hour, l.minute, l.second);
    }
    // A connection nobody is logged in on is listed too. Its user and login time are `-` in the
    // table and null in JSON, so that a script cannot take the dash for a user name.
    t.rows.push_back({Number(n), Text(station), in ? Text(Utf8(c.objectName)) : Cell{"-", "null"},
                      in ? Text(when) : Cell{"-", "null"}});
  }
  Show(t);
  return kOk;
}

// Open to ordinary users as well. The result is a row for each connection addressed, and the exit
// status tells whether the message reached at least one of them.
int Command::Message(const std::vector<std::string>& w) {
  if (w.size() != 3) return Usage("Aufruf: netadmin nachricht NR|alle TEXT");
  const std::string text = pc::Utf8ToCp437(w[2]);
  if (text.empty()) return Usage("die Nachricht ist leer");
  // Measured after the conversion to CP437, where an ü is one byte and not two as in UTF-8, so the
  // limit counts what the station's row has to show.
  if (text.size() > kMaxMessage) {
    return Usage("die Nachricht ist länger als " + std::to_string(kMaxMessage) + " Zeichen");
  }
  std::vector<fileserver::ConnectionNumber> to;
  if (w[1] == "alle") {
    to = fs_.ConnectionsInUse();
  } else if (const auto n = ParseNumber(w[1], fileserver::kMaxConnections)) {
    // ParseNumber has bounded the value by kMaxConnections, so the cast to the connection type
    // loses nothing.
    to.push_back(static_cast<fileserver::ConnectionNumber>(*n));
  } else {
    return Usage("keine Verbindungsnummer: " + w[1] + " (1 bis 255 oder alle)");
  }
  const auto results = Change().SendBroadcast(0, to, text);
  Table t{{"Nr", "Ergebnis"}, {"nummer", "ergebnis"}, {}};
  bool any = false;
  for (size_t i = 0; i < to.size(); ++i) {
    using fileserver::BroadcastResult;
    // results runs parallel to `to`: entry i is the outcome for connection to[i].
    const char* what = results[i] == BroadcastResult::kDelivered ? "zugestellt"
                       : results[i] == BroadcastResult::kSlotFull ? "eine Nachricht wartet noch"
                       : results[i] == BroadcastResult::kRefuses  ? "nimmt keine Nachrichten an"
                                                                  : "keine solche Verbindung";
    any = any || results[i] == BroadcastResult::kDelivered;
    t.rows.push_back({Number(to[i]), Text(what)});
  }
  Show(t);
  // One delivery is enough for status 0: with `alle` and three connections of which two refuse,
  // the command succeeds. If nobody is connected the table is empty and the status is kRefused.
  return any ? kOk : kRefused;
}

int Command::Logout(const std::vector<std::string>& w, const Caller& caller) {
  if (w.size() != 2) return Usage("Aufruf: netadmin abmelden NR");
  const auto n = ParseNumber(w[1], fileserver::kMaxConnections);
  if (!n) return Usage("keine Verbindungsnummer: " + w[1] + " (1 bis 255)");
  // Comes after the argument checks, so a malformed number gives status 2 even to a caller who
  // would not be allowed to log anyone off.
  if (!caller.supervisor) return Fail("nur SUPERVISOR darf Verbindungen abmelden");
  if (Change().Logout(static_cast<fileserver::ConnectionNumber>(*n)) != fileserver::Code::kOk) {
    return Fail("keine Verbindung " + w[1]);
  }
  io_.out += json_ ? "{\"abgemeldet\": " + w[1] + "}\n" : "Verbindung " + w[1] + " abgemeldet\n";
  return kOk;
}

// Serves loeschen, halten, freigeben and verschieben. The checks run from the outside in: word
// count, queue, number, the job itself and whether this caller may see it, then whether the verb
// is allowed to him. Only then is anything changed.
int Command::JobChange(const std::vector<std::string>& w, const Caller& caller) {
  const std::string& verb = w[0];
  const bool move = verb == "verschieben";
  if (w.size() != (move ? 4u : 3u)) {
    return Usage("Aufruf: netadmin " + verb + " WARTESCHLANGE NR" + (move ? " ZIEL" : ""));
  }
  const auto queue = Queue(w[1]);
  if (!queue) return Fail("keine Warteschlange " + w[1]);
  const auto number = ParseNumber(w[2], UINT32_MAX);
  if (!number) return Usage("keine Auftragsnummer: " + w[2]);
  const auto job = fs_.ReadJob(*queue, *number);
  if (!job.Ok() || (!caller.supervisor && job.value->owner != caller.user)) {
    // Another user's job is not shown either, so it is not there for this caller.
    return Fail("kein Auftrag " + w[2] + " in " + w[1]);
  }
  // At this point an ordinary caller is known to own the job, and deleting is the one change he
  // may make to it.
  if (!caller.supervisor && verb != "loeschen") return Fail("nur SUPERVISOR darf Aufträge " + std::string(verb == "halten" ? "anhalten" : verb == "freigeben" ? "freigeben" : "verschieben"));
  std::string done;
  if (verb == "loeschen") {
    // The job was there a moment ago in ReadJob, but stations and the printing side work on the
    // same queues; if it has vanished in between, the call reports it and the command is refused.
    if (Change().DeleteJob(*queue, *number) != fileserver::Code::kOk) return Fail("der Auftrag ist schon fort");
    done = "gelöscht";
  } else if (verb == "halten" || verb == "freigeben") {
    if (Change().SetJobHeld(*queue, *number, verb == "halten") != fileserver::Code::kOk) {
      return Fail("der Auftrag ist schon fort");
    }
    done = verb == "halten" ? "angehalten" : "freigegeben";
  } else {
    // The target is looked up before Change(), so an unknown queue is refused without the changing
    // flag being set.
    const auto to = Queue(w[3]);
    if (!to) return Fail("keine Warteschlange " + w[3]);
    const auto moved = Change().MoveJob(*queue, *number, *to);
    if (!moved.Ok()) return Fail("der Auftrag ist schon fort");
    // The job gets a number in the target queue, which need not be its old one; it is printed
    // because later commands on the job need it.
    done = "verschoben nach " + w[3] + " als Nummer " + std::to_string(*moved.value);
  }
  io_.out += json_ ? "{\"auftrag\": " + std::to_string(*number) + ", \"ergebnis\": " + Json(done) + "}\n"
                   : "Auftrag " + std::to_string(*number) + " " + done + "\n";
  return kOk;
}

// Writes status only on failure; the callers start it at kOk and return it when no name comes
// back. Utf8ToBinderyName returns the reason if the name will not do, otherwise nothing, with the
// converted name in its last argument.
std::optional<std::string> Command::NameArgument(const std::string& utf8, int& status) {
  std::string name;
  if (const auto why = fileserver::Utf8ToBinderyName(utf8, fileserver::kMaxObjectName, name)) {
    status = Usage("kein gültiger Name " + utf8 + ": " + *why);
    return std::nullopt;
  }
  return name;
}

// Asks whether this server's section of the network definition names the object, whatever the
// database holds. The name must be in the bindery's form. Any type but user and queue is looked up
// among the groups.
bool Command::Defined(uint16_t type, const std::string& name) const {
  const auto in = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& o) { return o.name == name; });
  };
  if (type == fileserver::object_type::kUser) return in(definition_.users);
  if (type == fileserver::object_type::kPrintQueue) return in(definition_.queues);
  return in(definition_.groups);
}

// Finds netadmin's own record, and finds it also when it is waiting behind the definition. Callers
// must therefore test id against kNoObject before they treat it as a live object.
std::optional<fileserver::AdminObject> Command::Made(uint16_t type, const std::string& name) {
  for (auto& o : fs_.AdminObjects()) {
    if (o.type == type && o.name == name) return o;
  }
  return std::nullopt;
}

std::string Command::NotOurs(uint16_t type, const std::string& name) const {
  const std::string what = std::string(TypeWord(type)) + " " + Utf8(name);
  if (Defined(type, name)) {
    return what + " legt die Netzdefinition fest; netadmin ändert nur, was es selbst angelegt hat "
                  "(in network.toml ändern)";
  }
  // `kein Benutzer` but `keine Warteschlange`: the article follows the noun that TypeWord
  // supplies.
  return (type == fileserver::object_type::kUser ? "kein " : "keine ") + what + " von netadmin";
}

void Command::Done(const std::string& what, const std::string& name) {
  io_.out += json_ ? "{\"name\": " + Json(Utf8(name)) + ", \"ergebnis\": " + Json(what) + "}\n"
                   : Utf8(name) + " " + what + "\n";
}

// Creates a user or a queue; the words after the name exist for queues only. All words are checked
// before the caller's rights and before the server is touched, so a mistake in the last word
// leaves nothing half made.
int Command::AddObject(const std::vector<std::string>& w, const Caller& caller, uint16_t type) {
  const bool queue = type == fileserver::object_type::kPrintQueue;
  if (queue ? w.size() < 2 : w.size() != 2) {
    return Usage(queue ? "Aufruf: netadmin warteschlange-anlegen NAME [text] [pdf] [drucker=NAME] "
                         "[seitenzeilen=N]"
                       : "Aufruf: netadmin benutzer-anlegen NAME");
  }
  int status = kOk;
  const auto name = NameArgument(w[1], status);
  if (!name) return status;
  fileserver::QueueOutput output;
  // Naming any output replaces the default instead of adding to it: NAME alone keeps QueueOutput's
  // defaults, `NAME pdf` prints to pdf only, and `NAME text pdf` does both.
  if (w.size() > 2) output.text = false;
  // Remembers that the word was given at all. The words come in any order, so whether pdf goes
  // with it can be decided only after the loop, and a typed value equal to the default would not
  // show in pageLines.
  bool lines = false;
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string& word = w[i];
    if (word == "text") {
      output.text = true;
    } else if (word == "pdf") {
      output.pdf = true;
    } else if (word.starts_with("drucker=")) {
      // Skips the eight characters of `drucker=`; for the page length below it is the thirteen of
      // `seitenzeilen=`.
      output.printer = word.substr(8);
      if (!fileserver::IsPrinterName(output.printer)) {
        return Usage("drucker= braucht einen Druckernamen aus Buchstaben, Ziffern, _ - . (für lp -d)");
      }
    } else if (word.starts_with("seitenzeilen=")) {
      const auto n = ParseNumber(std::string_view(word).substr(13), 200);
      // ParseNumber holds the upper bound and this test the lower: 10 and 200 pass, 9 and 201 do
      // not.
      if (!n || *n < 10) return Usage("seitenzeilen= braucht eine ganze Zahl von 10 bis 200");
      output.pageLines = static_cast<int>(*n);
      lines = true;
    } else {
      return Usage("warteschlange-anlegen kennt text, pdf, drucker=NAME und seitenzeilen=N, nicht " + word);
    }
  }
  if (lines && !output.pdf) return Usage("seitenzeilen= gilt nur mit pdf");
  if (!output.text && !output.pdf && output.printer.empty()) {
    return Usage("eine Warteschlange braucht text, pdf oder drucker=NAME");
  }
  if (!caller.supervisor) return Fail(std::string("nur SUPERVISOR darf ") + (queue ? "Warteschlangen" : "Benutzer") + " anlegen");
  const auto made = Change().AddAdminObject(type, *name, output);
  if (!made.Ok()) {
    return Fail(std::string(TypeWord(type)) + " " + Utf8(*name) + " gibt es schon" +
                (Defined(type, *name) ? " (in der Netzdefinition)" : ""));
  }
  Done(queue ? "angelegt (" + OutputText(output) + ")" : "angelegt, ohne Passwort (netadmin passwort " + Utf8(*name) + " setzt eines)", *name);
  return kOk;
}

// Removes what netadmin made, and nothing else. A live object must first be out of use: a queue
// without jobs, a user not logged in. Each refusal names the step that has to come before.
int Command::RemoveObject(const std::vector<std::string>& w, const Caller& caller, uint16_t type) {
  const bool queue = type == fileserver::object_type::kPrintQueue;
  if (w.size() != 2) return Usage(std::string("Aufruf: netadmin ") + w[0] + " NAME");
  int status = kOk;
  const auto name = NameArgument(w[1], status);
  if (!name) return status;
  if (!caller.supervisor) return Fail(std::string("nur SUPERVISOR darf ") + (queue ? "Warteschlangen" : "Benutzer") + " entfernen");
  const auto made = Made(type, *name);
  if (!made) return Fail(NotOurs(type, *name));
  // A record waiting behind the definition has no object of its own, so there are no jobs or
  // logins to look for; those under the same name belong to the definition's object and do not
  // stand in the way.
  if (made->id != fileserver::kNoObject) {
    if (queue) {
      // Its jobs would be lost with it.
      if (const size_t jobs = fs_.Jobs(made->id).size(); jobs > 0) {
        return Fail("Warteschlange " + Utf8(*name) + " hat noch " + std::to_string(jobs) +
                    (jobs == 1 ? " Auftrag" : " Aufträge") + "; erst löschen oder verschieben");
      }
    } else {
      for (const auto n : fs_.ConnectionsInUse()) {
        const auto c = fs_.Connection(n);
        if (c.state == fileserver::ConnectionState::kLoggedIn && c.objectId == made->id) {
          return Fail("Benutzer " + Utf8(*name) + " ist an Verbindung " + std::to_string(n) +
                      " angemeldet; erst abmelden (netadmin abmelden " + std::to_string(n) + ")");
        }
      }
    }
  }
  if (Change().RemoveAdminObject(type, *name) != fileserver::Code::kOk) return Fail(NotOurs(type, *name));
  // made is a copy taken before the removal, so its id still tells whether a live object or a
  // waiting record was removed.
  Done(made->id == fileserver::kNoObject ? "entfernt (der mit netadmin angelegte; der aus der Netzdefinition bleibt)" : "entfernt", *name);
  return kOk;
}

int Command::RenameUser(const std::vector<std::string>& w, const Caller& caller) {
  if (w.size() != 3) return Usage("Aufruf: netadmin benutzer-umbenennen NAME NEU");
  int status = kOk;
  const auto name = NameArgument(w[1], status);
  if (!name) return status;
  const auto to = NameArgument(w[2], status);
  if (!to) return status;
  if (!caller.supervisor) return Fail("nur SUPERVISOR darf Benutzer umbenennen");
  const auto made = Made(fileserver::object_type::kUser, *name);
  // A waiting record cannot be renamed, because the object now in force under that name is the
  // definition's.
  if (!made || made->id == fileserver::kNoObject) return Fail(NotOurs(fileserver::object_type::kUser, *name));
  // Checked here for its own message. Otherwise a new name from the definition would be reported
  // merely as one that exists already.
  if (Defined(fileserver::object_type::kUser, *to)) {
    return Fail("Benutzer " + Utf8(*to) + " legt die Netzdefinition fest");
  }
  if (Change().RenameAdminObject(fileserver::object_type::kUser, *name, *to) != fileserver::Code::kOk) {
    return Fail("Benutzer " + Utf8(*to) + " gibt es schon");
  }
  Done("umbenannt in " + Utf8(*to), *name);
  return kOk;
}

int Command::Password(const std::vector<std::string>& w, const Caller& caller) {
  if (w.size() != 2) return Usage("Aufruf: netadmin passwort NAME");
  int status = kOk;
  const auto name = NameArgument(w[1], status);
  if (!name) return status;
  const auto made = Made(fileserver::object_type::kUser, *name);
  // The kNoObject test matters because a waiting record and a caller without an object both carry
  // that value and would otherwise count as the same user.
  const bool self = made && made->id != fileserver::kNoObject && made->id == caller.user;
  // Stands before the answers about whether the user exists, so an ordinary user asking about
  // another name gets this same refusal whether there is such a user or not.
  if (!caller.supervisor && !self) return Fail("nur SUPERVISOR darf Passwörter anderer Benutzer setzen");
  if (!made || made->id == fileserver::kNoObject) {
    if (Defined(fileserver::object_type::kUser, *name)) {
      return Fail("Benutzer " + Utf8(*name) + " legt die Netzdefinition fest; sein Passwort steht dort "
                  "als password_hash (workstation --hash-password macht einen)");
    }
    return Fail("kein Benutzer " + Utf8(*name));
  }
  const auto ask = [&](const std::string& prompt) {
    // io may come without a readPassword; that counts as no password given and ends in a refusal
    // instead of a call through an empty function.
    return io_.readPassword ? io_.readPassword(prompt) : std::nullopt;
  };
  std::optional<std::string> first = ask("Neues Passwort für " + Utf8(*name) + ": ");
  std::optional<std::string> second = first ? ask("Noch einmal: ") : std::nullopt;
  // Overwrites both entries with sodium_memzero, which the compiler does not optimise away as it
  // may a plain memset. It does not run by itself: each return after the prompts needs a call to
  // it first.
  const auto wipe = [&] {
    if (first) sodium_memzero(first->data(), first->size());
    if (second) sodium_memzero(second->data(), second->size());
  };
  if (!first || !second) {
    wipe();
    return Fail("kein Passwort");
  }
  if (*first != *second) {
    wipe();
    return Fail("die beiden Passwörter sind nicht gleich; nichts geändert");
  }
  // Hashed in CP437 because the login in Run converts the typed password the same way before it
  // authenticates. Hashing the UTF-8 bytes would make a password with an umlaut fail there.
  std::string cp437 = pc::Utf8ToCp437(*first);
  const auto hash = fileserver::HashPassword(cp437, io_.hashCost);
  // All three plain texts are cleared before the hash is looked at, so the return for a failed
  // hash needs no clearing of its own.
  sodium_memzero(cp437.data(), cp437.size());
  wipe();
  if (!hash) return Fail("kein Speicher für das Passwort");
  if (Change().SetAdminPassword(*name, *hash) != fileserver::Code::kOk) return Fail("kein Benutzer " + Utf8(*name));
  Done("hat ein neues Passwort", *name);
  return kOk;
}

}  // namespace

// Errors up to the opening of the database return kUsage before any command has run. After that
// the status is the command's own, kRefused for a failed login, or kUsage again when the database
// is lost.
int Run(const std::vector<std::string>& args, const std::string& defaultConfig, Io& io) {
  const auto usage = [&](const std::string& message) {
    io.err += "netadmin: " + message + "\n";
    return kUsage;
  };
  Options o;
  o.config = defaultConfig;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it. Whatever stands there is
    // taken, even another option: `--config --json` makes `--json` the file name. False means the
    // arguments have run out.
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      io.out += kHelp;
      return kOk;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--config") {
      if (!value(o.config)) return usage("--config braucht einen Wert");
    } else if (a == "--set") {
      std::string pair;
      if (!value(pair)) return usage("--set braucht einen Wert");
      // Kept in the order given and handed to LoadConfig as typed; the form KEY=WERT is not
      // checked here.
      o.overrides.push_back(pair);
    } else if (a == "--server") {
      if (!value(o.server)) return usage("--server braucht einen Wert");
    } else if (a == "--benutzer") {
      std::string name;
      if (!value(name)) return usage("--benutzer braucht einen Wert");
      o.user = name;
    } else if (a.starts_with("--")) {
      return usage("unbekannte Option " + a + " (netadmin --help nennt die Optionen)");
    } else {
      // The first word that is not an option ends the options. In `netadmin benutzer --json` the
      // option therefore belongs to the command, which refuses it as a superfluous argument.
      o.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
  }
  if (o.words.empty()) return usage("kein Befehl (netadmin --help nennt die Befehle)");

  const auto loaded = workstation::LoadConfig(o.config, o.overrides);
  if (const auto* bad = std::get_if<workstation::ConfigError>(&loaded)) return usage(bad->Text());
  const auto& config = std::get<workstation::WorkstationConfig>(loaded);
  if (!config.session.network) return usage(o.config + " beschreibt kein Netz");
  const auto& net = *config.session.network;
  const auto parsed = fileserver::LoadNetworkDefinition(net.definition);
  if (const auto* bad = std::get_if<fileserver::DefinitionError>(&parsed)) return usage(bad->ToString());
  fileserver::NetworkOptions options;
  options.busyTimeoutMs = net.busyTimeoutMs;
  auto opened = fileserver::Network::Open(net.database, std::get<fileserver::NetworkDefinition>(parsed),
                                          options);
  if (const auto* why = std::get_if<std::string>(&opened)) {
    return usage("die Netzdatenbank " + fileserver::ShownLocation(net.database.string()) + " lässt sich nicht öffnen: " + *why);
  }
  auto& network = *std::get<std::unique_ptr<fileserver::Network>>(opened);
  // The pointer belongs to network, which in turn lives in opened; both stay in scope until Run
  // returns. Without --server the first server is taken, and the null test below is for a name
  // that is not found.
  fileserver::FileServer* server =
      o.server.empty() ? network.Servers().front().get() : network.Server(pc::Utf8ToCp437(o.server));
  if (server == nullptr) return usage("kein Dateiserver " + o.server);

  // Declared outside the try block so that the handler can still read it after the Command is
  // gone.
  bool changing = false;
  try {
    Caller caller;
    struct stat st {};
    // True when the database is a file owned by the calling user. If stat fails, for instance
    // because the location is a server and not a file, there is no owner and the password is asked
    // for.
    const bool owner = stat(net.database.c_str(), &st) == 0 && st.st_uid == io.uid;
    const std::string name = BinderyName(o.user.value_or("SUPERVISOR"));
    // An explicit --benutzer asks for the password even of the owner, --benutzer SUPERVISOR
    // included.
    if (owner && !o.user) {
      caller.supervisor = true;
    } else {
      std::optional<std::string> password =
          io.readPassword ? io.readPassword("Passwort für " + Utf8(name) + ": ") : std::nullopt;
      if (!password) {
        io.err += "netadmin: kein Passwort\n";
        return kRefused;
      }
      // Wiped however the check ends, a lost database included.
      struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
      } wipe{*password};
      std::string cp437 = pc::Utf8ToCp437(*password);
      // Declared after the string it refers to, so it is destroyed first and clears the text while
      // the string still exists. The two declarations must stay in this order.
      Wipe wipeCp437{cp437};
      const auto who = server->Authenticate(fileserver::object_type::kUser, name, cp437);
      if (!who.Ok()) {
        // One message for both causes, so the answer does not tell whether the user exists.
        io.err += "netadmin: Zugriff verweigert (unbekannter Benutzer oder falsches Passwort)\n";
        return kRefused;
      }
      caller.user = *who.value;
      // The right depends on the name alone; group membership is not asked. BinderyName has
      // upper-cased it, so `--benutzer supervisor` counts as well.
      caller.supervisor = name == "SUPERVISOR";
    }
    const auto& definition = std::get<fileserver::NetworkDefinition>(parsed);
    // The definition may describe several servers. Command gets this server's section alone, since
    // Defined and the queue listing must not answer from another server's users and queues.
    const auto own = std::find_if(definition.servers.begin(), definition.servers.end(),
                                  [&](const auto& s) { return s.name == server->Name(); });
    if (own == definition.servers.end()) return usage("kein Dateiserver " + o.server);
    return Command(*server, *own, io, o.json, changing).Run(o.words, caller);
  } catch (const fileserver::DatabaseError& e) {
    // A lost PostgreSQL server most often. A change is one transaction: it happened whole or
    // not at all, and only a lost answer to its commit leaves open which.
    return usage("die Netzdatenbank: " + fileserver::HidePasswords(e.what()) +
                 (changing ? "; die Änderung ist ganz oder gar nicht geschehen (vor einer "
                             "Wiederholung nachsehen)"
                           : "; nichts geändert"));
  }
}

}  // namespace netadmin
