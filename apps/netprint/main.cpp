// netprint: the network's print server on the host.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apps/netprint/print_server.h"
#include "apps/workstation/workstation_config.h"
#include "platform/pc/cp437.h"

namespace {

// Sets up one print server and drives its rounds. Command line, configuration and network
// definition are resolved in turn, the network database is opened from them, and a lock on the
// output folder is taken before anything is printed. With --once a single round decides the exit
// status. Otherwise a loop polls the database's change stamp and starts a round when it moved,
// when failed jobs are due again, or when a lost PostgreSQL server is back. The same PrintServer
// object serves all rounds, because it remembers jobs that were at the printer when the database
// went away.
constexpr char kHelp[] =
    "Aufruf: netprint [OPTIONEN]\n"
    "Der Druckserver des Netzes: druckt die Aufträge der Warteschlangen in ihrer Reihenfolge,\n"
    "wie die Warteschlange in der Netzdefinition es sagt (output = [\"text\", \"pdf\",\n"
    "\"printer\"], printer = \"NAME\" für lp -d NAME, page_lines = 66) oder wie netadmin sie\n"
    "angelegt hat, und nimmt einen Auftrag erst aus der Warteschlange, wenn er ganz gedruckt\n"
    "ist. Solange ein Auftrag beim Drucker ist, ist er angehalten: endet der Druckserver dabei,\n"
    "druckt ihn erst netadmin freigeben noch einmal.\n"
    "Geht ein PostgreSQL-Server des Netzes verloren, während der Druckserver wartet, sagt er\n"
    "es in einer Zeile, versucht es nach 0,5 s wieder, dann in doppelten Abständen bis 8 s,\n"
    "und druckt weiter, sobald der Server wieder antwortet; ein Auftrag, der dabei beim\n"
    "Drucker war, wird danach nicht noch einmal gedruckt.\n"
    "\n"
    "Optionen:\n"
    "  --config DATEI   die Konfiguration der Arbeitsstation; sonst $WORKSTATION_CONFIG,\n"
    "                   sonst demo/workstation.toml\n"
    "  --set KEY=WERT   ändert einen Schlüssel der Konfiguration für diesen Aufruf\n"
    "  --server NAME    der Dateiserver; sonst der erste der Netzdefinition\n"
    "  --ordner ORDNER  wohin Text und PDF gehen; sonst DRUCK im Zustandsordner\n"
    "  --once           druckt, was da ist, und endet; sonst wartet er auf neue Aufträge\n"
    "  --help           diese Hilfe\n"
    "\n"
    "Exit-Status: 0 alles gedruckt, 1 Aufträge blieben mit einem Fehler stehen, 2 Fehler in der\n"
    "Befehlszeile, der Konfiguration, der Netzdefinition oder der Datenbank (mit --once, beim\n"
    "Start oder bei einer SQLite-Datei), oder ein anderer Druckserver bedient den Ordner schon.\n";

// Looks at the database at most this often while waiting.
constexpr auto kPoll = std::chrono::milliseconds(250);
// A job that failed is tried again after this long, even when nothing changed.
constexpr auto kRetry = std::chrono::seconds(5);
// While the database is away it is tried again after these waits, doubling in between.
constexpr auto kAwayFirst = std::chrono::milliseconds(500);
// With the doubling the waits run 0.5, 1, 2, 4 and 8 s, then stay at 8 s.
constexpr auto kAwayMost = std::chrono::milliseconds(8000);

// The handler only sets this flag, which is all a signal handler may safely do here. The waiting
// loop reads it between rounds, so a round that has begun is finished before the program ends.
volatile std::sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }

// Returns the exit status 2 so that callers can write `return Usage(...)`; configuration and
// database errors go out this way too, not just bad arguments.
int Usage(const std::string& message) {
  std::fprintf(stderr, "netprint: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Weakest source first: the demo file, then the environment, then --config, each overwriting the
  // one before. An empty WORKSTATION_CONFIG counts as not set.
  std::string config = std::string(SUITE_SOURCE_DIR) + "/demo/workstation.toml";
  if (const char* env = std::getenv("WORKSTATION_CONFIG"); env != nullptr && *env != '\0') config = env;
  std::string serverName, folderArg;
  std::vector<std::string> overrides;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves `i` onto it, so the loop does not read the
    // value as an option of its own. False when the option was the last argument.
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--once") {
      once = true;
    } else if (a == "--config") {
      if (!value(config)) return Usage("--config braucht einen Wert");
    } else if (a == "--set") {
      std::string pair;
      if (!value(pair)) return Usage("--set braucht einen Wert");
      overrides.push_back(pair);
    } else if (a == "--server") {
      if (!value(serverName)) return Usage("--server braucht einen Wert");
    } else if (a == "--ordner") {
      if (!value(folderArg)) return Usage("--ordner braucht einen Wert");
    } else {
      return Usage("unbekanntes Argument " + a + " (netprint --help nennt die Optionen)");
    }
  }
  // `cfg`, `net` and later `definition` are references into these results, so `loaded` and
  // `parsed` have to live as long as the server runs.
  const auto loaded = workstation::LoadConfig(config, overrides);
  if (const auto* bad = std::get_if<workstation::ConfigError>(&loaded)) return Usage(bad->Text());
  const auto& cfg = std::get<workstation::WorkstationConfig>(loaded);
  if (!cfg.session.network) return Usage(config + " beschreibt kein Netz");
  const auto& net = *cfg.session.network;
  const auto parsed = fileserver::LoadNetworkDefinition(net.definition);
  if (const auto* bad = std::get_if<fileserver::DefinitionError>(&parsed)) return Usage(bad->ToString());
  const auto& definition = std::get<fileserver::NetworkDefinition>(parsed);
  fileserver::NetworkOptions options;
  options.busyTimeoutMs = net.busyTimeoutMs;
  auto opened = fileserver::Network::Open(net.database, definition, options);
  if (const auto* why = std::get_if<std::string>(&opened)) {
    return Usage("die Netzdatenbank " + fileserver::ShownLocation(net.database.string()) + " lässt sich nicht öffnen: " + *why);
  }
  // `opened` keeps owning the network; `network` and the `server` pointer below only borrow from
  // it.
  auto& network = *std::get<std::unique_ptr<fileserver::Network>>(opened);
  // Server names are kept in CP437, so the name from the command line is converted before the
  // lookup. Messages use the name as it was typed.
  fileserver::FileServer* server = serverName.empty() ? network.Servers().front().get()
                                                      : network.Server(pc::Utf8ToCp437(serverName));
  if (server == nullptr) return Usage("kein Dateiserver " + serverName);
  // PrintServer needs both halves: the open server for jobs and their states, and its definition
  // for the output settings of the queues.
  const fileserver::ServerDefinition* serverDefinition = nullptr;
  for (const auto& s : definition.servers) {
    if (s.name == server->Name()) serverDefinition = &s;
  }
  if (serverDefinition == nullptr) return Usage("kein Dateiserver " + serverName);
  const std::filesystem::path folder =
      !folderArg.empty() ? std::filesystem::path(folderArg)
                         : cfg.stateFolder.value_or(cfg.file.parent_path()) / "DRUCK";

  // One print server per folder: two would print the same job twice.
  std::error_code ec;
  // The error is not looked at here: without a folder the lock file cannot be opened, and that is
  // reported below.
  std::filesystem::create_directories(folder, ec);
  const std::string lockPath = (folder / ".netprint.lock").string();
  // The descriptor stays open until the process ends, since the lock lasts as long as it does. A
  // lock file left behind by a dead run does not block the next one, because the kernel drops the
  // lock with the process. O_CLOEXEC keeps `lp` from inheriting it.
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    return Usage("ein anderer Druckserver bedient " + folder.string() + " schon (oder der Ordner ist nicht beschreibbar)");
  }

  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  // An `lp` that ends before it read the whole job must not end the server with it.
  std::signal(SIGPIPE, SIG_IGN);
  netprint::PrintServer printer(*server, *serverDefinition, folder);
  const auto log = [](const std::string& line) { std::fprintf(stderr, "netprint: %s\n", line.c_str()); };
  // One-shot: a database fault ends it. Waiting on PostgreSQL, a fault (most often a lost
  // server) is said once and waited out; a local SQLite file's fault does not heal by waiting.
  const bool waitsOut = fileserver::IsPostgresLocation(net.database.string());
  // Database messages can carry the connection string and span several lines; passwords are hidden
  // and line breaks become spaces, so that one fault stays one log line.
  const auto databaseError = [](const fileserver::DatabaseError& e) {
    std::string what = fileserver::HidePasswords(e.what());
    for (char& c : what) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return "die Netzdatenbank: " + what;
  };
  if (once) {
    try {
      return printer.ServeOnce(log).failed > 0 ? 1 : 0;
    } catch (const fileserver::DatabaseError& e) {
      return Usage(databaseError(e));
    }
  }
  log("wartet auf Aufträge für " + folder.string() + " (Strg+C beendet)");
  fileserver::Store::Stamp seen;
  auto lastTry = std::chrono::steady_clock::now();
  bool failing = false;
  bool away = false;
  auto awayWait = kAwayFirst;
  auto nextTry = lastTry;
  while (!stopping) {
    const auto now = std::chrono::steady_clock::now();
    // While the database is away the loop still wakes every kPoll to notice a stop, but leaves the
    // database alone until `nextTry`.
    if (!away || now >= nextTry) {
      try {
        const auto stamp = server->ChangeStamp();
        // Coming back forces a round even with an unchanged stamp: `seen` may already hold the
        // stamp of a round that broke off, and jobs that were at the printer still have to be
        // settled.
        if (away || !(stamp == seen) || (failing && now - lastTry >= kRetry)) {
          // Taken before the round: a job that comes in during it moves the stamp again. Our
          // own deletions cost one more round that finds nothing.
          seen = stamp;
          const auto served = printer.ServeOnce(log);
          failing = served.failed > 0;
          lastTry = now;
          if (away) log("die Netzdatenbank antwortet wieder; der Druckserver druckt weiter");
          // Cleared only after a whole round went through, so a fault in the middle of one keeps
          // the waits growing.
          away = false;
        }
      } catch (const fileserver::DatabaseError& e) {
        if (!waitsOut) return Usage(databaseError(e));
        // Only the first fault of an outage is logged; later ones just lengthen the wait.
        if (!away) {
          log(databaseError(e) + "; der Druckserver wartet auf sie (Strg+C beendet)");
          awayWait = kAwayFirst;
        } else {
          awayWait = std::min(awayWait * 2, kAwayMost);
        }
        away = true;
        // Reads the clock afresh instead of using `now`, because the failed attempt may itself
        // have taken a while.
        nextTry = std::chrono::steady_clock::now() + awayWait;
      }
    }
    std::this_thread::sleep_for(kPoll);
  }
  return 0;
}
