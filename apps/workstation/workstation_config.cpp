/*
 * Turns a TOML settings text and a list of `--set KEY=VALUE` arguments into one WorkstationConfig,
 * or into one ConfigError saying where and why it failed. ParseConfig parses the text, merges the
 * arguments into the tree in the order given, then has a Reader walk the tree and check the rules
 * that span several tables. The arguments also reach the Reader as a map from dotted key to typed
 * text, which decides how an error is located, how a value is read as text and what a relative
 * path is relative to. The first error is kept and later ones are dropped, so the walk may go on
 * after a failure and its half-filled result is not handed out.
 */
#include "apps/workstation/workstation_config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <toml++/toml.h>

#include "platform/fileserver/network_definition.h"
#include "platform/fileserver/store.h"
#include "platform/pc/host_file.h"

namespace workstation {

namespace {

namespace fs = std::filesystem;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// A run of line breaks becomes a single space, so "a\r\nb" gives "a b". Breaks at the start add
// nothing, and spaces at the end are trimmed.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One `--set KEY=VALUE` as given, and its value's text before TOML had a say.
struct Override {
  // The whole item, key included; error messages quote it instead of a file position.
  std::string argument;
  // What follows the first '='. TOML reads 5.00 as a number and loses its spelling; this keeps
  // "5.00".
  std::string text;
};

// "drives.D.path" lies under "drives.D" and "drives", not under "drives.DX".
bool Under(const std::string& path, const std::string& prefix) {
  // The size test comes first, so path[prefix.size()] is read only when the path is longer than
  // the prefix. A path also lies under itself.
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || path[prefix.size()] == '.');
}

std::string Join(std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// The month is tested before it indexes kDays. February stands there with 29 days, and the last
// line lowers that to 28 outside leap years: 2023-02-29 fails, while 2000-02-29 passes because
// 2000 is divisible by 400.
bool ValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// "YYYY-MM-DD HH:MM:SS", every field within what DOS's clock can hold.
std::optional<pc::DateTime> ParseClock(std::string_view text) {
  // A '0' stands for any digit; every other character has to match itself at its place.
  static constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // Relies on the shape check above: every position it is asked for holds a digit, so no sign or
  // blank can get in. For "2024-03-15 …", field(5, 2) reads '0' and '3' and gives 3.
  const auto field = [&](size_t at, size_t width) {
    int v = 0;
    for (size_t i = at; i < at + width; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  pc::DateTime t;
  t.year = field(0, 4);
  t.month = field(5, 2);
  t.day = field(8, 2);
  t.hour = field(11, 2);
  t.minute = field(14, 2);
  t.second = field(17, 2);
  t.hundredths = 0;
  if (!ValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

// Reads one parsed tree into `config`. Call Root first, then Finish, and keep the tree alive until
// Finish returns, because bootDriveNode_ points into it.
class Reader {
 public:
  // base_ is computed from file_ after `file` has been moved away, so file_ must stay declared
  // before base_: members are initialized in declaration order.
  Reader(fs::path file, std::map<std::string, Override> overrides)
      : file_(std::move(file)), base_(file_.parent_path()), overrides_(std::move(overrides)) {}

  // Empty as long as nothing has failed. Once it is set, `config` may be incomplete and must not
  // be used.
  std::optional<ConfigError> error;
  WorkstationConfig config;

  // toml++ keeps a table's keys sorted, so sections arrive by name and not in file order: "boot"
  // is read before "drives". Rules that relate two sections therefore wait for Finish, and of
  // several mistakes the one reported is the first by key, not by line.
  void Root(const toml::table& root) {
    session::SessionConfig& s = config.session;
    // Variables preset in the default session are dropped even when the file has no [environment]
    // table.
    s.environment.clear();
    for (const auto& [key, node] : root) {
      const std::string k(key.str());
      if (k == "state") {
        if (const auto folder = Text(k, node)) config.stateFolder = PathOf(k, *folder);
      } else if (k == "machine") {
        if (const auto* t = Table(k, node)) Machine(*t);
      } else if (k == "drives") {
        if (const auto* t = Table(k, node)) {
          for (const auto& [letter, drive] : *t) Drive(std::string(letter.str()), drive);
        }
      } else if (k == "environment") {
        if (const auto* t = Table(k, node)) Environment(*t);
      } else if (k == "network") {
        if (const auto* t = Table(k, node)) Network(*t);
      } else if (k == "boot") {
        if (const auto* t = Table(k, node)) Boot(*t);
      } else if (k == "printers") {
        if (const auto* t = Table(k, node)) Printers(*t);
      } else if (k == "terminal") {
        if (const auto* t = Table(k, node)) Terminal(*t);
      } else {
        Unknown(k, node, Join({"state", "machine", "drives", "environment", "network", "boot",
                               "printers", "terminal"}));
      }
    }
  }

  // The rules that need the whole file: at least one drive, the boot drive among them, the
  // network definition readable and sound.
  void Finish() {
    session::SessionConfig& s = config.session;
    // Needed for more than speed: the network check at the end assigns `error` directly and would
    // overwrite an earlier one.
    if (error) return;
    if (s.drives.empty()) return Fail("drives", nullptr, "es ist kein Laufwerk konfiguriert");
    const bool bootDriveKnown = std::any_of(s.drives.begin(), s.drives.end(),
                                            [&](const auto& d) { return d.letter == s.bootDrive; });
    // The letter may be the session's preset one. Then bootDriveNode_ is null and the message
    // names the file without a line, unless a `--set` gave the boot table.
    if (!bootDriveKnown) {
      return Fail("boot.drive", bootDriveNode_,
                  std::string("das Startlaufwerk ") + s.bootDrive + ": ist nicht konfiguriert");
    }
    // Without a "state" key the session's state goes beside the configuration file, while
    // config.stateFolder itself stays empty and so still tells that none was named.
    s.stateFolder = config.stateFolder.value_or(file_.parent_path());
    if (!s.network) return;
    // The definition is required as soon as there is a network table, even with the shell switched
    // off.
    if (s.network->definition.empty()) {
      return Fail("network.definition", nullptr, "network.definition fehlt");
    }
    // Has to follow the assignment of s.stateFolder above, as the default database lies in that
    // folder.
    if (s.network->database.empty()) s.network->database = s.stateFolder / "network.db";
    // With the shell off, the definition file is not opened here, so mistakes in it go unreported
    // at this point.
    if (!s.network->shell) return;
    // Loaded just to find mistakes early; the parsed definition itself is dropped.
    const auto parsed = fileserver::LoadNetworkDefinition(s.network->definition);
    if (const auto* bad = std::get_if<fileserver::DefinitionError>(&parsed)) {
      // Names the definition's own file and line, so the user is sent there and not to the
      // configuration file.
      error = ConfigError{bad->file, bad->line, 0, {}, bad->message};
    }
  }

 private:
  // Where a value came from: the `--set` argument that gave it (or a table above it), else its
  // place in the file.
  void Fail(const std::string& path, const toml::node* node, std::string message) {
    // Keeps the first failure. Callers can report freely without asking whether something has
    // already gone wrong.
    if (error) return;
    ConfigError e{file_.string(), 0, 0, {}, std::move(message)};
    // Asked before the node's position, because a value from a `--set` was parsed from its own
    // short text and a line number from there would mean nothing in the file.
    if (const Override* o = OverrideOf(path)) {
      e.setArgument = o->argument;
    } else if (node != nullptr && node->source().begin.line > 0) {
      e.line = static_cast<int>(node->source().begin.line);
      e.column = static_cast<int>(node->source().begin.column);
    } else if (node != nullptr) {
      // A table only a `--set` below it made (drives.A.kind=floppy without drives.A).
      for (const auto& [key, below] : overrides_) {
        // With several arguments below the same table, the last in key order is the one named.
        if (Under(key, path)) e.setArgument = below.argument;
      }
    }
    error = std::move(e);
  }

  // Finds the longest key equal to `path` or above it; null means that no argument gave the value.
  // With `--set network={…}` followed by `--set network.node=…`, "network.node" yields the second
  // and "network.ipx" the first. Longest is also latest: ApplyOverride erases the deeper keys when
  // a table above them is set afterwards. The pointer refers into overrides_.
  const Override* OverrideOf(const std::string& path) const {
    const Override* best = nullptr;
    size_t length = 0;
    for (const auto& [key, o] : overrides_) {
      if (Under(path, key) && key.size() >= length) {
        best = &o;
        length = key.size();
      }
    }
    return best;
  }

  void Unknown(const std::string& path, const toml::node& node, const std::string& allowed) {
    Fail(path, &node, "unbekannter Schlüssel " + path + " (erlaubt: " + allowed + ")");
  }

  // Null means that the error has been recorded; the caller just skips the section.
  const toml::table* Table(const std::string& path, const toml::node& node) {
    if (const auto* t = node.as_table()) return t;
    Fail(path, &node, path + " muss eine Tabelle sein ([" + path + "] oder { … })");
    return nullptr;
  }

  // A text; from `--set` every value is one, whatever TOML would make of it.
  std::optional<std::string> Text(const std::string& path, const toml::node& node) {
    if (const auto* s = node.as_string()) return s->get();
    // Looks for this exact key, not for a table above it. `--set environment.X=5` reaches here as
    // an integer and yields "5", but a number inside `--set environment={X=5}` is refused as it
    // would be in the file.
    if (const auto it = overrides_.find(path); it != overrides_.end()) return it->second.text;
    Fail(path, &node, path + " muss ein Text in Anführungszeichen sein");
    return std::nullopt;
  }

  // Has no way back to the typed text: `--set machine.mouse=true` works because ValueOf already
  // made a boolean of it, and "yes" is refused.
  std::optional<bool> Flag(const std::string& path, const toml::node& node) {
    if (const auto* b = node.as_boolean()) return b->get();
    Fail(path, &node, path + " muss true oder false sein");
    return std::nullopt;
  }

  // Both bounds are allowed. Callers narrow the result with a static_cast, so each range has to
  // fit the field it is stored in. A float such as 3.0 is refused.
  std::optional<int64_t> Whole(const std::string& path, const toml::node& node, int64_t low,
                               int64_t high) {
    const auto* i = node.as_integer();
    if (i != nullptr && i->get() >= low && i->get() <= high) return i->get();
    Fail(path, &node,
         path + " muss eine ganze Zahl von " + std::to_string(low) + " bis " +
             std::to_string(high) + " sein");
    return std::nullopt;
  }

  // One of a few words, given as a text (or a number, where the words are numbers).
  std::optional<std::string> Choice(const std::string& path, const toml::node& node,
                                    std::initializer_list<std::string_view> words,
                                    bool numbersToo = false) {
    // Stays empty for a node of the wrong type, so the message below lists the accepted words
    // instead of Text asking for quotation marks.
    std::optional<std::string> value;
    if (const auto* i = node.as_integer(); numbersToo && i != nullptr) {
      value = std::to_string(i->get());
    } else if (node.is_string() || overrides_.count(path) != 0) {
      value = Text(path, node);
    }
    if (value) {
      // The input is lowered but the words are not, so `words` has to be written in lower case.
      // Callers get the lowered form and can compare it directly.
      const std::string lower = Lower(*value);
      for (std::string_view w : words) {
        if (lower == w) return lower;
      }
    }
    std::string list;
    for (auto it = words.begin(); it != words.end(); ++it) {
      // Commas, with "oder" before the last word: "8086, 286 oder 386".
      list += (it == words.begin() ? "" : std::next(it) == words.end() ? " oder " : ", ");
      list += *it;
    }
    Fail(path, &node, path + " muss " + list + " sein");
    return std::nullopt;
  }

  fs::path PathOf(const std::string& path, const std::string& text) const {
    // A folder typed on the command line means what the shell it was typed in means.
    if (OverrideOf(path) != nullptr) {
      // An empty text has no absolute form; it stays empty and names no folder.
      std::error_code ec;
      const fs::path absolute = fs::absolute(text, ec);
      return ec ? fs::path(text) : absolute;
    }
    // Relative to the configuration file's folder, not the current directory. An absolute `text`
    // replaces base_ altogether, as the path operator defines it.
    return base_ / text;
  }

  // A key that is absent leaves its option at the preset value.
  void Machine(const toml::table& t) {
    pc::MachineOptions& m = config.session.machine;
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const std::string path = "machine." + k;
      if (k == "cpu") {
        // The final `true` admits the unquoted number: cpu = 286 is taken as the word "286". The
        // last branch can only be "386", since Choice returns nothing but listed words.
        if (const auto v = Choice(path, node, {"8086", "286", "386"}, true)) {
          m.cpu = *v == "8086" ? pc::CpuClass::k8086
                  : *v == "286" ? pc::CpuClass::k286
                                : pc::CpuClass::k386;
        }
      } else if (k == "dos") {
        // Several spellings share a version. The minor number counts hundredths, so "3.3" and
        // "3.30" both give {3, 30}.
        static const std::pair<const char*, pc::DosVersion> kVersions[] = {
            {"2.11", {2, 11}}, {"3.00", {3, 0}}, {"3.3", {3, 30}}, {"3.30", {3, 30}},
            {"5", {5, 0}},     {"5.0", {5, 0}},  {"5.00", {5, 0}}, {"6.22", {6, 22}}};
        // Keep this list equal to the names in kVersions; a word found only here would be accepted
        // and leave m.dos unchanged. In the file the version needs quotes, because 3.3 is a float
        // there. From `--set` the typed text is used, so 5.00 works bare.
        const auto v = Choice(path, node, {"2.11", "3.00", "3.3", "3.30", "5", "5.0", "5.00", "6.22"});
        for (const auto& [name, version] : kVersions) {
          if (v && *v == name) m.dos = version;
        }
      } else if (k == "video") {
        if (const auto v = Choice(path, node, {"colour", "color", "mono", "dual"})) {
          m.video = *v == "mono" ? pc::VideoKind::kMonochrome
                    : *v == "dual" ? pc::VideoKind::kBoth
                                   : pc::VideoKind::kColour;
        }
      } else if (k == "floppies") {
        if (const auto v = Whole(path, node, 0, 2)) m.floppyDrives = static_cast<int>(*v);
      } else if (k == "mouse") {
        if (const auto v = Flag(path, node)) m.mouse = *v;
      } else if (k == "memory_kb") {
        if (const auto v = Whole(path, node, 128, 640)) m.conventionalKiB = static_cast<uint32_t>(*v);
      } else if (k == "clock") {
        Clock(path, node);
      } else if (k == "ems_kb") {
        // Expanded memory comes in pages of 16 KB; 32 MB is what the EMS interface can hold.
        constexpr int64_t kPage = 16, kMostEms = 32768;
        const auto* i = node.as_integer();
        // Whole cannot express "0 or a multiple". 0 passes by itself, 32 passes, 24 fails with a
        // remainder of 8, and -16 has no remainder but fails the lower bound.
        if (i != nullptr && (i->get() == 0 || (i->get() >= kPage && i->get() <= kMostEms &&
                                               i->get() % kPage == 0))) {
          m.emsKiB = static_cast<uint32_t>(i->get());
        } else {
          Fail(path, &node,
               path + " muss 0 (kein EMS) oder ein Vielfaches von 16 von 16 bis 32768 sein");
        }
      } else if (k == "xms_kb") {
        // The driver's 16-bit answers count KB.
        if (const auto v = Whole(path, node, 0, 65535)) m.xmsKiB = static_cast<uint32_t>(*v);
      } else {
        Unknown(path, node, Join({"cpu", "dos", "video", "floppies", "mouse", "memory_kb", "clock",
                                  "ems_kb", "xms_kb"}));
      }
    }
  }

  void Clock(const std::string& path, const toml::node& node) {
    std::optional<pc::DateTime> start;
    // TOML's own date-time is accepted only without a time zone offset, since there is no zone to
    // convert it to. It is printed into the text shape so that both forms go through the same
    // check in ParseClock. Fractions of a second are lost on the way: 03:04:05.7 starts at
    // 03:04:05.
    if (const auto* dt = node.as_date_time(); dt != nullptr && !dt->get().offset) {
      const toml::date_time& v = dt->get();
      char text[32];
      std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{v.date.year},
                    unsigned{v.date.month}, unsigned{v.date.day}, unsigned{v.time.hour},
                    unsigned{v.time.minute}, unsigned{v.time.second});
      start = ParseClock(text);
    } else if (node.is_string() || overrides_.count(path) != 0) {
      if (const auto text = Text(path, node)) start = ParseClock(*text);
    }
    if (!start) {
      return Fail(path, &node,
                  path + " muss \"JJJJ-MM-TT hh:mm:ss\" sein, ein gültiges Datum von 1980 bis "
                         "2099 mit einer Uhrzeit bis 23:59:59");
    }
    config.session.start = *start;
    // Lets a start time that was configured be told from the preset one.
    config.clockGiven = true;
  }

  // Accepts D = "folder" as well as a table with a "path" key. The drive joins the session's list
  // only after its letter, options and folder have all passed.
  void Drive(const std::string& letter, const toml::node& node) {
    const std::string path = "drives." + letter;
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
      return Fail(path, &node, path + ": ein Laufwerk ist ein Buchstabe von A bis Z");
    }
    dos::DriveConfig d;
    d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    // These two say where the folder was given: the drive itself in the short form, its "path" key
    // in the table form. Messages, the base for relative paths and the command-line test below all
    // depend on them.
    const toml::node* folderNode = &node;
    std::string folderPath = path;
    if (const auto* t = node.as_table()) {
      folderNode = t->get("path");
      folderPath = path + ".path";
      if (folderNode == nullptr) {
        return Fail(path, &node, path + " braucht einen Ordner (path = \"…\")");
      }
      DriveTable(path, *t, d);
    } else if (!node.is_string() && overrides_.count(path) == 0) {
      return Fail(path, &node, path + " muss ein Ordner (Text) oder eine Tabelle sein");
    }
    const auto folder = Text(folderPath, *folderNode);
    // Tests `error` too, because DriveTable reports through it and returns nothing.
    if (!folder || error) return;
    if (folder->empty()) {
      return Fail(folderPath, folderNode, path + ": kein Ordner angegeben");
    }
    d.hostFolder = PathOf(folderPath, *folder);
    std::error_code ec;
    // The error_code overload does not throw; a folder that cannot be examined is reported like
    // one that does not exist.
    if (!fs::is_directory(d.hostFolder, ec)) {
      return Fail(folderPath, folderNode,
                  path + ": der Ordner " + d.hostFolder.string() + " existiert nicht");
    }
    auto& drives = config.session.drives;
    // "C" and "c" are different keys to TOML but the same drive. The later in key order replaces
    // the earlier, so each letter occurs once; upper case sorts first, so "c" wins.
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [&](const dos::DriveConfig& x) { return x.letter == d.letter; }),
                 drives.end());
    drives.push_back(d);
    auto& given = config.givenOnCommandLine;
    given.erase(std::remove(given.begin(), given.end(), d.letter), given.end());
    // Goes by the folder's own key. `--set drives.C.path=…` or `--set drives.C=…` lists the drive,
    // while `--set drives.C.kind=floppy` does not, because its folder still comes from the file.
    if (OverrideOf(folderPath) != nullptr) given.push_back(d.letter);
  }

  // Fills the options of `d`, whose letter must already be set, since "full" and "not_ready" store
  // it. "path" is passed over because Drive reads it.
  void DriveTable(const std::string& path, const toml::table& t, dos::DriveConfig& d) {
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const std::string at = path + "." + k;
      if (k == "path") continue;
      if (k == "kind") {
        if (const auto v = Choice(at, node, {"fixed", "floppy", "network"})) {
          d.kind = *v == "floppy" ? dos::DriveConfig::kFloppy
                   : *v == "network" ? dos::DriveConfig::kNetwork
                                     : dos::DriveConfig::kFixed;
        }
      } else if (k == "write_protected") {
        if (const auto v = Flag(at, node)) d.writeProtected = *v;
      } else if (k == "full" || k == "not_ready") {
        auto& list = k == "full" ? config.fullDrives : config.notReadyDrives;
        const auto v = Flag(at, node);
        // Removing first keeps a letter from being listed twice, and lets an explicit false take
        // back an earlier true.
        list.erase(std::remove(list.begin(), list.end(), d.letter), list.end());
        if (v && *v) list.push_back(d.letter);
      } else if (k == "read_fails_after") {
        // Bytes read before the drive fails to read (a damaged disk), up to DOS's file size.
        if (const auto v = Whole(at, node, 0, 0xFFFFFFFFLL)) d.readFailsAfter = static_cast<uint32_t>(*v);
      } else if (k == "first_access_error") {
        // A DOS critical-error code, raised once at the drive's first access.
        if (const auto v = Whole(at, node, 0, 255)) d.firstAccessError = static_cast<uint8_t>(*v);
      } else if (k == "first_access_not_disk") {
        if (const auto v = Flag(at, node)) d.firstAccessNotDisk = *v;
      } else if (k == "rights") {
        if (const auto* rights = Table(at, node)) Rights(at, *rights, d.rights);
      } else {
        Unknown(at, node, Join({"path", "kind", "write_protected", "full", "not_ready",
                                "read_fails_after", "first_access_error", "first_access_not_disk",
                                "rights"}));
      }
    }
  }

  void Rights(const std::string& path, const toml::table& t, dos::DriveRights& rights) {
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      // Points at the right to change, so one Flag call serves all five. Rights the table leaves
      // out keep their preset values.
      bool* slot = k == "read"     ? &rights.read
                   : k == "write"  ? &rights.write
                   : k == "create" ? &rights.create
                   : k == "erase"  ? &rights.erase
                   : k == "modify" ? &rights.modify
                                   : nullptr;
      if (slot == nullptr) {
        Unknown(path + "." + k, node, Join({"read", "write", "create", "erase", "modify"}));
      } else if (const auto v = Flag(path + "." + k, node)) {
        *slot = *v;
      }
    }
  }

  void Environment(const toml::table& t) {
    for (const auto& [name, node] : t) {
      const std::string path = "environment." + std::string(name.str());
      const std::string upper = Upper(std::string(name.str()));
      // Entries are stored as NAME=VALUE, so an '=' inside the name would move the point where the
      // value begins.
      if (upper.empty() || upper.find_first_of("= \t") != std::string::npos) {
        Fail(path, &node, path + ": ein Variablenname ohne Leerzeichen und ohne =");
      } else if (const auto v = Text(path, node)) {
        config.session.environment.push_back(upper + "=" + *v);
      }
    }
  }

  void Boot(const toml::table& t) {
    session::SessionConfig& s = config.session;
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const std::string path = "boot." + k;
      if (k == "command") {
        if (const auto v = Text(path, node)) s.bootCommand = *v;
      } else if (k == "drive") {
        const auto v = Text(path, node);
        if (!v) continue;
        std::string letter = *v;
        // "c:" and "c" both end as 'C'.
        if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
          Fail(path, &node, path + " muss ein Laufwerksbuchstabe sein (\"C\")");
          continue;
        }
        s.bootDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        // Kept so that Finish can point at this line if no such drive turns up.
        bootDriveNode_ = &node;
      } else {
        Unknown(path, node, Join({"command", "drive"}));
      }
    }
  }

  // [printers]: LPT1 = "out_of_paper" …: the ports' state at boot.
  void Printers(const toml::table& t) {
    for (const auto& [key, node] : t) {
      const std::string path = "printers." + std::string(key.str());
      const std::string port = Lower(std::string(key.str()));
      // The length is tested first, which makes port[3] valid. The digit must be 1 to 3, so the
      // index below stays within 0 to 2: "LPT2" is lowered to "lpt2" and gives 1.
      if (port.size() != 4 || port.compare(0, 3, "lpt") != 0 || port[3] < '1' || port[3] > '3') {
        Unknown(path, node, "LPT1, LPT2, LPT3");
        continue;
      }
      dos::PrinterState& slot = config.session.printers[static_cast<size_t>(port[3] - '1')];
      if (const auto v = Choice(path, node, {"ready", "out_of_paper", "offline"})) {
        slot = *v == "out_of_paper" ? dos::PrinterState::kOutOfPaper
               : *v == "offline"    ? dos::PrinterState::kOffline
                                    : dos::PrinterState::kReady;
      }
    }
  }

  void Terminal(const toml::table& t) {
    for (const auto& [key, node] : t) {
      const std::string path = "terminal." + std::string(key.str());
      if (key.str() == "bell") {
        if (const auto v = Flag(path, node)) config.bell = *v;
      } else {
        Unknown(path, node, "bell");
      }
    }
  }

  void Network(const toml::table& t) {
    // Starts from the defaults and is stored after the loop even if the table is empty: the mere
    // presence of [network] gives the session a network, and Finish then asks for a definition.
    session::NetworkConfig n;
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const std::string path = "network." + k;
      if (k == "database") {
        if (const auto v = Text(path, node)) Database(path, node, *v, n);
      } else if (k == "definition") {
        if (const auto v = Text(path, node)) n.definition = PathOf(path, *v);
      } else if (k == "lease_seconds") {
        // The renewal runs at a third of it; a lease shorter than a few seconds would let
        // one late renewal cost a live station its connection.
        if (const auto v = Whole(path, node, 2, 3600)) n.leaseSeconds = static_cast<int>(*v);
      } else if (k == "ipx" || k == "shell") {
        if (const auto v = Flag(path, node)) (k == "ipx" ? n.ipx : n.shell) = *v;
      } else if (k == "server") {
        if (const auto v = Text(path, node)) n.server = *v;
      } else if (k == "login") {
        if (const auto v = Text(path, node)) n.user = *v;
      } else if (k == "node") {
        if (const auto v = Text(path, node)) Node(path, node, *v, n.node);
      } else {
        Unknown(path, node,
                Join({"definition", "database", "lease_seconds", "ipx", "shell", "server", "node",
                      "login"}));
      }
    }
    config.session.network = n;
  }

  // A `postgresql://` URI stays as written (checked here, never shown with its password);
  // anything else is an SQLite file.
  void Database(const std::string& path, const toml::node& node, const std::string& text,
                session::NetworkConfig& n) {
    if (!fileserver::IsPostgresLocation(text)) {
      // File names follow the same rule for relative paths as the other paths here.
      n.database = PathOf(path, text);
      return;
    }
    // Yields a reason when the URI is not acceptable and nothing when it is. The message is built
    // from that reason, without the URI.
    if (const auto why = fileserver::CheckPostgresLocation(text)) {
      return Fail(path, &node, path + ": " + *why);
    }
    // Must not go through PathOf, which would treat the URI as a file name and put a folder in
    // front of it.
    n.database = text;
  }

  // 12 hex digits; blanks, colons and dashes may group them, nothing else may stand between.
  void Node(const std::string& path, const toml::node& node, const std::string& text,
            std::array<uint8_t, 6>& out) {
    std::string hex;
    bool good = true;
    for (char c : text) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        hex += c;
      } else if (c != ' ' && c != ':' && c != '-') {
        good = false;
      }
    }
    // The digits are counted without their separators, so "00001B2C3D4E" and "00:00:1B:2C:3D:4E"
    // mean the same. On failure `out` is left untouched.
    if (!good || hex.size() != 12) {
      return Fail(path, &node, path + " muss 12 Sedezimalziffern sein (\"00 00 1B 2C 3D 4E\")");
    }
    for (size_t i = 0; i < 6; ++i) {
      // Two digits make one byte: "1B" becomes 27. std::stoul cannot throw here, as the pair is
      // known to be hexadecimal.
      out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
  }

  fs::path file_;
  fs::path base_;
  // Keyed by the dotted path, such as "drives.D.path".
  std::map<std::string, Override> overrides_;
  // Points into the tree passed to Root and is not owned; null if no boot drive was read.
  const toml::node* bootDriveNode_ = nullptr;
};

// The value of a `--set`: what TOML makes of it (a number, true, a table) where that parses
// as one value, else the text as typed. The readers decide what they accept.
toml::table ValueOf(const std::string& text) {
  // A line break could end the value and begin a further key, so such text is not offered to the
  // parser and stays plain.
  if (text.find_first_of("\r\n") == std::string::npos) {
    try {
      toml::table parsed = toml::parse("v = " + text);
      // A number, true or a quoted string comes back typed. Text TOML rejects, such as C:\DOS or
      // nothing at all, throws and falls through to the plain string below.
      if (parsed.size() == 1 && parsed.contains("v")) return parsed;
    } catch (const toml::parse_error&) {
    }
  }
  toml::table plain;
  plain.insert("v", text);
  return plain;
}

// Puts one `--set` into the parsed file. A drive the file gives as a folder becomes a table
// when a `--set` names one of its keys.
std::optional<ConfigError> ApplyOverride(toml::table& root, const fs::path& file,
                                         const std::string& item,
                                         std::map<std::string, Override>& overrides) {
  // Passes the item as setArgument, so the message quotes the argument and not a place in the
  // file.
  const auto refuse = [&](std::string message) {
    return ConfigError{file.string(), 0, 0, item, std::move(message)};
  };
  // Only the first '=' separates: `environment.X=a=b` gives X the value "a=b".
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return refuse("erwartet wird SCHLÜSSEL=WERT");
  const std::string key = item.substr(0, eq);
  std::vector<std::string> parts;
  // Cuts at each dot and always yields at least one part. "drives.D.path" gives three; "drives."
  // gives "drives" and an empty part, which is refused below.
  for (size_t at = 0;;) {
    const size_t dot = key.find('.', at);
    parts.push_back(key.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) {
    return refuse("der Schlüssel " + key + " hat einen leeren Teil");
  }
  toml::table* table = &root;
  std::string path;
  // Walks down to the table that will hold the last part, creating the missing ones. Those have no
  // source position, a case Fail handles separately.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += (i == 0 ? "" : ".") + parts[i];
    if (!table->contains(parts[i])) table->insert(parts[i], toml::table{});
    toml::node* node = table->get(parts[i]);
    // Index 1 under "drives" is the drive letter. With C = "dos" in the file, `--set
    // drives.C.kind=floppy` leaves { path = "dos", kind = "floppy" }.
    if (node->is_string() && i == 1 && parts[0] == "drives") {
      toml::table drive;
      drive.insert("path", *node->as_string());
      table->insert_or_assign(parts[i], std::move(drive));
      // Fetched again because insert_or_assign replaced the string the old pointer referred to.
      node = table->get(parts[i]);
    }
    table = node->as_table();
    if (table == nullptr) return refuse(path + " ist keine Tabelle");
  }
  toml::table value = ValueOf(item.substr(eq + 1));
  table->insert_or_assign(parts.back(), std::move(*value.get("v")));
  // A later --set of the same key or of a table above it wins.
  for (auto it = overrides.begin(); it != overrides.end();) {
    // An earlier argument for a table above this key stays, since it still accounts for that
    // table's other keys.
    it = Under(it->first, key) ? overrides.erase(it) : std::next(it);
  }
  overrides[key] = Override{item, item.substr(eq + 1)};
  return std::nullopt;
}

}  // namespace

// A `--set` argument takes precedence over a file position. It goes through HidePasswords because
// it may hold a database URI with a password. Otherwise the form is file:line:column, and parts
// that are 0 are left out.
std::string ConfigError::Text() const {
  if (!setArgument.empty()) return "--set " + fileserver::HidePasswords(setArgument) + ": " + message;
  if (line <= 0) return file + ": " + message;
  std::string where = file + ":" + std::to_string(line);
  if (column > 0) where += ":" + std::to_string(column);
  return where + ": " + message;
}

std::variant<WorkstationConfig, ConfigError> ParseConfig(std::string_view text, const fs::path& file,
                                                          const std::vector<std::string>& overrides) {
  toml::table root;
  try {
    // The file name only labels positions; nothing is read from disk here.
    root = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    return ConfigError{file.string(), static_cast<int>(e.source().begin.line),
                       static_cast<int>(e.source().begin.column), {}, OneLine(e.description())};
  }
  std::map<std::string, Override> given;
  for (const std::string& o : overrides) {
    // Order matters: a later argument overwrites an earlier one. The first one refused ends the
    // parse before any value is read.
    if (auto problem = ApplyOverride(root, file, o, given)) return *problem;
  }
  Reader reader(file, std::move(given));
  reader.config.file = file;
  reader.Root(root);
  reader.Finish();
  if (reader.error) return *reader.error;
  // The std::move is needed because a member of a local is not moved on return by itself; without
  // it the configuration would be copied.
  return std::move(reader.config);
}

std::variant<WorkstationConfig, ConfigError> LoadConfig(const fs::path& file,
                                                         const std::vector<std::string>& overrides) {
  std::string text;
  // Gives back the reason when reading fails, phrased to complete the German sentence below, and
  // nothing on success. Files are limited to kMaxSettingsFileBytes.
  if (auto why = pc::ReadSmallFile(file, pc::kMaxSettingsFileBytes, text)) {
    return ConfigError{file.string(), 0, 0, {}, "die Konfiguration " + *why};
  }
  return ParseConfig(text, file, overrides);
}

}  // namespace workstation
