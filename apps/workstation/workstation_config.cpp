#include "apps/workstation/workstation_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <toml++/toml.h>

namespace workstation {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct Reader {
  std::string file;
  fs::path base;
  std::optional<ConfigError> error;

  void Fail(const toml::node* node, std::string message) {
    if (error) return;
    const int line = node != nullptr ? static_cast<int>(node->source().begin.line) : 0;
    error = ConfigError{file, line, std::move(message)};
  }

  std::optional<std::string> String(const toml::node& node, std::string_view key) {
    if (const auto* s = node.as_string()) return s->get();
    if (const auto* i = node.as_integer()) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point()) {
      std::ostringstream out;
      out << f->get();
      return out.str();
    }
    if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
    Fail(&node, std::string(key) + " must be a text or a number");
    return std::nullopt;
  }

  // A whole number of bytes; --set gives it as a text.
  std::optional<uint32_t> ByteCount(const toml::node& node, const std::string& key) {
    int64_t value = -1;
    if (const auto* i = node.as_integer()) {
      value = i->get();
    } else if (const auto* s = node.as_string()) {
      const std::string& text = s->get();
      if (!text.empty() && text.size() <= 10 &&
          std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        value = std::stoll(text);
      }
    }
    if (value < 0 || value > 0xFFFFFFFFLL) {
      Fail(&node, key + " muss eine ganze Zahl von 0 bis 4294967295 sein");
      return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }

  // [printers]: LPT1 = "out_of_paper" …
  void Printers(const toml::table& t, std::array<dos::PrinterState, 3>& printers) {
    for (const auto& [key, node] : t) {
      const std::string k = "printers." + std::string(key.str());
      const std::string port = Lower(std::string(key.str()));
      if (port.size() != 4 || port.compare(0, 3, "lpt") != 0 || port[3] < '1' || port[3] > '3') {
        Fail(&node, "unbekannter Schlüssel " + k + " (erlaubt: LPT1, LPT2, LPT3)");
        return;
      }
      const auto* text = node.as_string();
      const std::string state = text != nullptr ? Lower(text->get()) : std::string();
      dos::PrinterState& slot = printers[static_cast<size_t>(port[3] - '1')];
      if (state == "ready") slot = dos::PrinterState::kReady;
      else if (state == "out_of_paper") slot = dos::PrinterState::kOutOfPaper;
      else if (state == "offline") slot = dos::PrinterState::kOffline;
      else Fail(&node, k + " muss ready, out_of_paper oder offline sein");
    }
  }

  bool clockGiven = false;
  std::vector<char> fullDrives, notReadyDrives;

  void Machine(const toml::table& t, pc::MachineOptions& m, pc::DateTime& start) {
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const auto value = String(node, "machine." + k);
      if (!value) return;
      if (k == "cpu") {
        if (*value == "8086") m.cpu = pc::CpuClass::k8086;
        else if (*value == "286") m.cpu = pc::CpuClass::k286;
        else if (*value == "386") m.cpu = pc::CpuClass::k386;
        else Fail(&node, "machine.cpu must be 8086, 286 or 386");
      } else if (k == "dos") {
        static const std::pair<const char*, pc::DosVersion> kVersions[] = {
            {"2.11", {2, 11}}, {"3.00", {3, 0}}, {"3.3", {3, 30}}, {"3.30", {3, 30}},
            {"5", {5, 0}},     {"5.00", {5, 0}}, {"5.0", {5, 0}},  {"6.22", {6, 22}}};
        const auto it = std::find_if(std::begin(kVersions), std::end(kVersions),
                                     [&](const auto& v) { return *value == v.first; });
        if (it == std::end(kVersions)) {
          Fail(&node, "machine.dos must be 2.11, 3.00, 3.30, 5.00 or 6.22");
        } else {
          m.dos = it->second;
        }
      } else if (k == "video") {
        const std::string v = Lower(*value);
        if (v == "colour" || v == "color") m.video = pc::VideoKind::kColour;
        else if (v == "mono") m.video = pc::VideoKind::kMonochrome;
        else if (v == "dual") m.video = pc::VideoKind::kBoth;
        else Fail(&node, "machine.video must be colour, mono or dual");
      } else if (k == "floppies") {
        if (*value != "0" && *value != "1" && *value != "2") {
          Fail(&node, "machine.floppies must be 0, 1 or 2");
        } else {
          m.floppyDrives = std::stoi(*value);
        }
      } else if (k == "mouse") {
        m.mouse = *value == "true";
      } else if (k == "memory_kb") {
        const int kb = std::atoi(value->c_str());
        if (kb < 128 || kb > 640) Fail(&node, "machine.memory_kb must be 128 to 640");
        m.conventionalKiB = static_cast<uint32_t>(kb);
      } else if (k == "clock") {
        pc::DateTime parsed;
        if (std::sscanf(value->c_str(), "%d-%d-%d %d:%d:%d", &parsed.year, &parsed.month,
                        &parsed.day, &parsed.hour, &parsed.minute, &parsed.second) != 6) {
          Fail(&node, "machine.clock must read YYYY-MM-DD HH:MM:SS");
        }
        start = parsed;
        clockGiven = true;
      } else {
        Fail(&node, "unknown key machine." + k);
      }
    }
  }

  void Network(const toml::table& t, session::SessionConfig& s) {
    session::NetworkConfig n;
    for (const auto& [key, node] : t) {
      const std::string k(key.str());
      const auto value = String(node, "network." + k);
      if (!value) return;
      if (k == "database") {
        n.database = base / *value;
      } else if (k == "definition") {
        n.definition = base / *value;
      } else if (k == "ipx") {
        n.ipx = *value == "true";
      } else if (k == "shell") {
        n.shell = *value == "true";
      } else if (k == "server") {
        n.server = *value;
      } else if (k == "login") {
        n.user = *value;
      } else if (k == "node") {
        std::string hex;
        for (char c : *value) {
          if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        }
        if (hex.size() != 12) {
          Fail(&node, "network.node must be 12 hex digits (00001B2C3D4E)");
          return;
        }
        for (size_t i = 0; i < 6; ++i) {
          n.node[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        }
      } else {
        Fail(&node, "unknown key network." + k);
      }
    }
    s.network = n;
  }

  void Drive(const std::string& letter, const toml::node& node,
             std::vector<dos::DriveConfig>& drives) {
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
      Fail(&node, "drives." + letter + ": a drive is one letter");
      return;
    }
    dos::DriveConfig d;
    d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    if (const auto* s = node.as_string()) {
      d.hostFolder = base / s->get();
    } else if (const auto* t = node.as_table()) {
      const auto path = (*t)["path"].value<std::string>();
      if (!path) {
        Fail(&node, "drives." + letter + " needs a path");
        return;
      }
      d.hostFolder = base / *path;
      const std::string kind = Lower((*t)["kind"].value_or(std::string("fixed")));
      if (kind == "fixed") d.kind = dos::DriveConfig::kFixed;
      else if (kind == "floppy") d.kind = dos::DriveConfig::kFloppy;
      else if (kind == "network") d.kind = dos::DriveConfig::kNetwork;
      else Fail(t->get("kind"), "drives." + letter + ".kind must be fixed, floppy or network");
      d.writeProtected = (*t)["write_protected"].value_or(false);
      if ((*t)["full"].value_or(false)) fullDrives.push_back(d.letter);
      if ((*t)["not_ready"].value_or(false)) notReadyDrives.push_back(d.letter);
      if (const toml::node* n = t->get("read_fails_after")) {
        d.readFailsAfter = ByteCount(*n, "drives." + letter + ".read_fails_after");
      }
      if (const auto* rights = (*t)["rights"].as_table()) {
        d.rights.read = (*rights)["read"].value_or(true);
        d.rights.write = (*rights)["write"].value_or(true);
        d.rights.create = (*rights)["create"].value_or(true);
        d.rights.erase = (*rights)["erase"].value_or(true);
        d.rights.modify = (*rights)["modify"].value_or(true);
      }
    } else {
      Fail(&node, "drives." + letter + " must be a folder or a table");
      return;
    }
    if (!fs::is_directory(d.hostFolder)) {
      Fail(&node, "drives." + letter + ": folder " + d.hostFolder.string() + " does not exist");
      return;
    }
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [&](const dos::DriveConfig& x) { return x.letter == d.letter; }),
                 drives.end());
    drives.push_back(d);
  }
};

// "machine.cpu=8086" into the parsed table, as a text (the readers accept numbers as text).
bool ApplyOverride(toml::table& root, const std::string& item, std::string& problem) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) {
    problem = "--set " + item + ": expected KEY=VALUE";
    return false;
  }
  const std::string key = item.substr(0, eq);
  const std::string value = item.substr(eq + 1);
  toml::table* table = &root;
  size_t at = 0;
  for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', at)) {
    const std::string part = key.substr(at, dot - at);
    if (!table->contains(part)) table->insert(part, toml::table{});
    table = (*table)[part].as_table();
    if (table == nullptr) {
      problem = "--set " + key + ": " + part + " is not a table";
      return false;
    }
    at = dot + 1;
  }
  table->insert_or_assign(key.substr(at), value);
  return true;
}

}  // namespace

std::string ConfigError::Text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

std::variant<WorkstationConfig, ConfigError> LoadConfig(const fs::path& file,
                                                         const std::vector<std::string>& overrides) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return ConfigError{file.string(), 0, "cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  toml::table root;
  try {
    root = toml::parse(std::string_view(content), file.string());
  } catch (const toml::parse_error& e) {
    return ConfigError{file.string(), static_cast<int>(e.source().begin.line),
                       std::string(e.description())};
  }
  for (const std::string& o : overrides) {
    std::string problem;
    if (!ApplyOverride(root, o, problem)) return ConfigError{file.string(), 0, problem};
  }
  WorkstationConfig config;
  config.file = file;
  Reader r;
  r.file = file.string();
  r.base = file.parent_path();
  session::SessionConfig& s = config.session;
  s.environment.clear();
  for (const auto& [key, node] : root) {
    const std::string k(key.str());
    if (k == "machine") {
      if (const auto* t = node.as_table()) r.Machine(*t, s.machine, s.start);
    } else if (k == "drives") {
      if (const auto* t = node.as_table()) {
        for (const auto& [letter, drive] : *t) r.Drive(std::string(letter.str()), drive, s.drives);
      }
    } else if (k == "environment") {
      if (const auto* t = node.as_table()) {
        for (const auto& [name, value] : *t) {
          if (const auto v = r.String(value, "environment." + std::string(name.str()))) {
            std::string upper(name.str());
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            s.environment.push_back(upper + "=" + *v);
          }
        }
      }
    } else if (k == "boot") {
      if (const auto* t = node.as_table()) {
        if (const auto cmd = (*t)["command"].value<std::string>()) s.bootCommand = *cmd;
        if (const auto drive = (*t)["drive"].value<std::string>(); drive && !drive->empty()) {
          s.bootDrive = static_cast<char>(std::toupper(static_cast<unsigned char>((*drive)[0])));
        }
      }
    } else if (k == "state") {
      if (const auto folder = node.value<std::string>()) config.stateFolder = r.base / *folder;
    } else if (k == "network") {
      if (const auto* t = node.as_table()) r.Network(*t, s);
    } else if (k == "printers") {
      if (const auto* t = node.as_table()) r.Printers(*t, s.printers);
    } else if (k == "terminal") {
      if (const auto* t = node.as_table()) {
        for (const auto& [tk, tv] : *t) {
          const auto value = r.String(tv, "terminal." + std::string(tk.str()));
          if (!value) break;
          if (tk.str() == "bell") {
            config.bell = *value == "true";
          } else {
            r.Fail(&tv, "unknown key terminal." + std::string(tk.str()));
          }
        }
      }
    } else {
      r.Fail(&node, "unknown key " + k);
    }
  }
  if (r.error) return *r.error;
  config.clockGiven = r.clockGiven;
  config.fullDrives = r.fullDrives;
  config.notReadyDrives = r.notReadyDrives;
  if (s.drives.empty()) return ConfigError{file.string(), 0, "no drives configured"};
  s.stateFolder = config.stateFolder.value_or(file.parent_path());
  if (s.network) {
    if (s.network->definition.empty()) return ConfigError{file.string(), 0, "network.definition is missing"};
    if (s.network->database.empty()) s.network->database = s.stateFolder / "network.db";
  }
  return config;
}

void UseStateCopies(WorkstationConfig& config) {
  if (!config.stateFolder) return;
  fs::create_directories(*config.stateFolder);
  for (dos::DriveConfig& d : config.session.drives) {
    const fs::path copy = *config.stateFolder / std::string(1, d.letter);
    if (!fs::exists(copy)) {
      fs::copy(d.hostFolder, copy, fs::copy_options::recursive);
    }
    d.hostFolder = copy;
  }
}

}  // namespace workstation
