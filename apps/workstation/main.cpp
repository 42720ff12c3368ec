// The workstation: boots a virtual PC with DOS from a configuration file and runs it in the
// terminal (or headless, with DOS's output on standard output).

#include <CLI/CLI.hpp>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/workstation/programs.h"
#include "apps/workstation/state_copy.h"
#include "apps/workstation/workstation_config.h"
#include "platform/bios/bios.h"
#include "platform/fileserver/network.h"
#include "platform/fileserver/network_definition.h"
#include "platform/fileserver/password.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/pc/cp437.h"
#include "platform/session/session.h"
#include "platform/terminal/terminal_console.h"

namespace {

// The statuses a script can tell apart (besides the program's own exit code).
constexpr int kMachineStoppedStatus = 1;
// Given back before a machine exists: bad arguments, a configuration or state folder that cannot
// be used, or a network database that does not open. A script seeing 2 knows that no DOS program
// ran, unless that program itself exited with 2.
constexpr int kConfigErrorStatus = 2;
// The same number POSIX shells return for an unknown command, so scripts can treat both alike.
constexpr int kNotFoundStatus = 127;
constexpr std::string_view kHowToLeave = "Strg+] beendet die Sitzung.";
constexpr char kVersion[] = "workstation 1.0";
// The menu shell runs in its cycle: the installation's batch file starts it and runs what it
// leaves behind.
constexpr std::string_view kMenuProgram = "ZELLMAR";
// Run in place of the program's name when the binary is started as zellmar; with the default
// interpreter the line becomes C:\COMMAND.COM /C F:\MENU\ZM.BAT.
constexpr std::string_view kMenuCycle = "F:\\MENU\\ZM.BAT";
// Keys typed ahead of the program that the machine keeps: a whole line of DOS input.
constexpr size_t kTypeAheadKeys = 127;

// An empty WORKSTATION_CONFIG counts as unset. The fallback path is fixed when the binary is
// built, through SUITE_SOURCE_DIR, and does not depend on the current folder.
std::string DefaultConfig() {
  if (const char* env = std::getenv("WORKSTATION_CONFIG"); env != nullptr && *env != '\0') {
    return env;
  }
  return std::string(SUITE_SOURCE_DIR) + "/demo/workstation.toml";
}

// Takes the name as ProgramCommand returns it: empty for the workstation, otherwise upper case,
// such as STAVIN. The options listed under each name must stay in step with those main registers:
// -c, --hash-password and --network-check exist for the workstation alone.
std::string Help(const std::string& program) {
  const bool workstation = program.empty();
  std::string name = workstation ? "workstation" : program;
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text;
  if (workstation) {
    text += "Aufruf: workstation [OPTIONEN]\n"
            "Startet einen virtuellen DOS-PC an einem nachgebildeten NetWare-Netz, im Terminal\n"
            "oder ohne Terminal (dann geht die Ausgabe von DOS auf die Standardausgabe).\n";
  } else if (program == kMenuProgram) {
    text += "Aufruf: zellmar [OPTIONEN]\n"
            "Startet das Menü in einer Sitzung der Arbeitsstation: F:\\MENU\\ZM.BAT ruft ZELLMAR\n"
            "auf und führt aus, was dort gewählt wird; nach dem Beenden des Menüs (Esc, JA oder\n"
            "Ende) endet auch die Sitzung.\n";
  } else {
    text += "Aufruf: " + name + " [OPTIONEN]\n"
            "Führt " + program + " in einer Sitzung der Arbeitsstation aus und endet mit dessen\n"
            "Ausgabe auf dem Terminal (oder der Standardausgabe).\n";
  }
  text += "\nOptionen:\n"
          "  --config DATEI      die Konfiguration (TOML); sonst $WORKSTATION_CONFIG, sonst\n"
          "                      " + DefaultConfig() + "\n"
          "  --set SCHLÜSSEL=WERT  einen Schlüssel der Konfiguration für diesen Lauf ändern\n"
          "                      (mehrfach; z. B. --set machine.cpu=8086, --set drives.D=ordner)\n";
  if (workstation) {
    text += "  -c BEFEHL           einen Befehl mit dem Befehlsinterpreter ausführen und enden\n";
  }
  text += "  --headless          ohne Terminal: die Ausgabe von DOS auf die Standardausgabe\n";
  if (workstation) {
    text += "  --hash-password     ein Passwort ohne Echo lesen und seinen password_hash für die\n"
            "                      Netzdefinition ausgeben\n"
            "  --network-check     die Netzdatenbank öffnen (wie ein Start: Schema anlegen oder\n"
            "                      erneuern) und melden, welche es ist, ihre Schemaversion und\n"
            "                      ihre Dateiserver; Rückgabewert 0, oder 2, wenn sie sich nicht\n"
            "                      öffnen lässt\n";
  }
  text += "  --version           die Version ausgeben\n"
          "  -h, --help          diese Hilfe\n"
          "\nTasten im Terminal:\n"
          "  Strg+]   verlässt die Sitzung (die Host-Taste; sie fragt zuerst, J beendet)\n"
          "  Strg+J   Strg+Eingabe, wo das Terminal Strg+Eingabe nicht unterscheidet\n"
          "  Strg+\\   Strg+Untbr\n"
          "\nRückgabewerte:\n"
          "  0-255  der Rückgabewert des Programms (des Befehls, des Startbefehls)\n"
          "  1      der Rechner hat angehalten oder einen Maschinenfehler gemeldet\n"
          "  2      Fehler in der Befehlszeile, der Konfiguration oder der Netzdefinition,\n"
          "         oder die Netzdatenbank lässt sich nicht öffnen (nichts wurde gestartet)\n"
          "  3      die Standardeingabe endete, während ein Programm auf eine Taste wartete\n"
          "  127    der Befehl wurde nicht gefunden\n"
          "\nProgrammbefehle (dieselbe Arbeitsstation, das Programm als Befehl):\n"
          "  prosva     weist den Druckerports LPT1 bis LPT3 Queues zu (PROSVA)\n"
          "  prosvatsr  lädt dieselbe Zuweisung resident, Strg+Alt+P öffnet sie; ein zweiter\n"
          "             Start entfernt sie (PROSVATS). Als Befehl endet sie mit der Sitzung:\n"
          "             resident bleibt sie, in AUTOEXEC.BAT oder am Prompt geladen\n"
          "  quillo     meldet am Netz an: Server wählen, Usernamen eingeben (QUILLO)\n"
          "  stavin     zeigt die Werte der Station (STAVIN)\n"
          "  zellmar    das Menü: F:\\MENU\\ZM.BAT mit ZELLMAR, bis es beendet wird\n"
          "\nNach einem einzelnen Befehl (-c, ein Programmbefehl) bleibt seine Ausgabe auf dem\n"
          "Terminal stehen.\n";
  return text;
}

// --hash-password: reads a password without echo and prints its argon2id hash for the
// network definition. The typed password is wiped as soon as it is hashed.
int HashPassword() {
  // Prompt and echo handling apply when standard input is a terminal; a piped password is read
  // silently. The prompt goes to stderr, so redirected standard output receives nothing but the
  // password_hash line.
  const bool terminal = isatty(0) != 0;
  termios saved{};
  if (terminal) {
    std::fputs("Passwort: ", stderr);
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the echo went off, so the password starts with
    // what is typed after the prompt.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  char buffer[256];
  // The result is kept rather than acted on at once, so that the terminal gets its echo back
  // before the failure return below.
  const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
  if (terminal) {
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!read) {
    std::fputs("kein Passwort gelesen\n", stderr);
    return 1;
  }
  // A view into the buffer, not a copy, so clearing the buffer clears these characters too. Both
  // '\n' and '\r' are stripped, which lets input with CR LF line ends give the same password.
  std::string_view password(buffer);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
    password.remove_suffix(1);
  }
  const auto hash = fileserver::HashPassword(password);
  // Has to follow the hashing, because the view points into this buffer, and comes before the
  // check of the result, so the failure path clears it as well. Unlike a plain memset,
  // sodium_memzero is not optimized away.
  sodium_memzero(buffer, sizeof buffer);
  if (!hash) {
    std::fputs("das Passwort konnte nicht verschlüsselt werden\n", stderr);
    return 1;
  }
  std::printf("password_hash = \"%s\"\n", hash->c_str());
  return 0;
}

// The first entry that starts with COMSPEC= wins, and the match is case-sensitive. The 8 is the
// length of that prefix: COMSPEC=F:\DOS\COMMAND.COM gives F:\DOS\COMMAND.COM.
std::string Comspec(const session::SessionConfig& config) {
  for (const std::string& s : config.environment) {
    if (s.rfind("COMSPEC=", 0) == 0) return s.substr(8);
  }
  return "C:\\COMMAND.COM";
}

// CLI11 speaks English; the workstation says the same in German.
std::string CommandLineError(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    // The option's name stands before the first colon of CLI11's message, so a text starting
    // "--config:" becomes "--config braucht einen Wert". Without a colon, find gives npos and the
    // whole text is kept.
    return what.substr(0, what.find(':')) + " braucht einen Wert";
  }
  return "die Befehlszeile ist ungültig (" + what + ")";
}

// The network database opened once before the terminal is taken, so that a database that
// cannot be opened stops the start with its reason instead of a session without network.
std::optional<std::string> CheckNetworkDatabase(const session::SessionConfig& config) {
  // An empty result means the start may go on, which includes a configuration without a network or
  // without its shell. The opened network belongs to the local variant and is released on return,
  // before main boots the session.
  if (!config.network || !config.network->shell) return std::nullopt;
  const auto parsed = fileserver::LoadNetworkDefinition(config.network->definition);
  if (const auto* bad = std::get_if<fileserver::DefinitionError>(&parsed)) return bad->ToString();
  auto opened = fileserver::Network::Open(config.network->database,
                                          std::get<fileserver::NetworkDefinition>(parsed));
  if (const auto* why = std::get_if<std::string>(&opened)) {
    return "die Netzdatenbank " + fileserver::ShownLocation(config.network->database.string()) + " lässt sich nicht öffnen: " + *why;
  }
  return std::nullopt;
}

// --network-check: the store the configuration names, without starting a machine.
int NetworkCheck(const session::SessionConfig& config) {
  // A missing network is an error here, where CheckNetworkDatabase lets it pass: someone who asks
  // for the check expects a database to be reported.
  if (!config.network || !config.network->shell) {
    std::fputs("Netzwerk: die Konfiguration beschreibt kein Netz mit Shell\n", stderr);
    return kConfigErrorStatus;
  }
  const auto parsed = fileserver::LoadNetworkDefinition(config.network->definition);
  if (const auto* bad = std::get_if<fileserver::DefinitionError>(&parsed)) {
    std::fprintf(stderr, "Netzwerk: %s\n", bad->ToString().c_str());
    return kConfigErrorStatus;
  }
  // Carries the configured timeout and lease into Open; CheckNetworkDatabase calls it without
  // options.
  fileserver::NetworkOptions options;
  options.busyTimeoutMs = config.network->busyTimeoutMs;
  options.leaseSeconds = config.network->leaseSeconds;
  auto opened = fileserver::Network::Open(config.network->database,
                                          std::get<fileserver::NetworkDefinition>(parsed), options);
  if (const auto* why = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "Netzwerk: die Netzdatenbank %s lässt sich nicht öffnen: %s\n",
                 fileserver::ShownLocation(config.network->database.string()).c_str(), why->c_str());
    return kConfigErrorStatus;
  }
  auto& network = *std::get<std::unique_ptr<fileserver::Network>>(opened);
  // Opening reports its failure as a value, but the queries after it can still throw
  // DatabaseError. Caught here, that also ends in status 2, possibly after some lines have already
  // been printed.
  try {
    std::printf("Netzdatenbank: %s, %s\n", network.Db().Kind().c_str(),
                network.Db().Location().c_str());
    std::printf("Schemaversion: %d\n", network.StoredSchemaVersion());
    if (network.Db().SpansHosts()) {
      std::printf("Verbindungen: Lease %d s, von jeder Station erneuert\n", network.LeaseSeconds());
    }
    std::string servers;
    for (const auto& server : network.Servers()) {
      // Server names are held in CP437, the DOS code page, and need converting for a UTF-8
      // terminal; otherwise umlauts would come out wrong.
      servers += (servers.empty() ? "" : ", ") + pc::Cp437ToUtf8(server->Name());
    }
    std::printf("Dateiserver: %s\n", servers.c_str());
  } catch (const fileserver::DatabaseError& error) {
    std::fprintf(stderr, "Netzwerk: %s\n", error.what());
    return kConfigErrorStatus;
  }
  return 0;
}

// Writes to stderr, because in a headless run standard output carries what DOS prints.
void Notify(const std::vector<std::string>& notices) {
  for (const std::string& n : notices) std::fprintf(stderr, "Hinweis: %s\n", n.c_str());
}

}  // namespace

// Started as `stavin` (a link to this binary), the program of that name runs in a session.
std::string ProgramCommand(const char* argv0) {
  // Drops the folder and upper-cases the rest: /usr/bin/stavin gives STAVIN, while ./workstation
  // gives an empty string, which main and Help take to mean the workstation itself. The comparison
  // comes before the upper-casing and so expects the name in lower case.
  std::string name = argv0;
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  if (name == "workstation") return {};
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Goes from cheap to costly: arguments, the requests that need no configuration, the configuration
// with its state copies, the network database, and then the terminal and the machine. Failures up
// to the database check are therefore reported on an ordinary screen.
int main(int argc, char** argv) {
  const std::string program = ProgramCommand(argv[0]);
  CLI::App app{"workstation"};
  // Called without a name this removes CLI11's built-in English help; -h and --help are registered
  // below as an ordinary flag and answered by Help.
  app.set_help_flag();
  // Unknown arguments are collected in remaining() instead of raising a parse error, so main can
  // name the first one in German.
  app.allow_extras();
  std::string configPath;
  std::vector<std::string> overrides;
  std::string command;
  bool headless = false;
  bool hashPassword = false;
  bool networkCheck = false;
  bool help = false;
  bool version = false;
  app.add_option("--config", configPath);
  app.add_option("--set", overrides)->take_all();
  // Under a program's name these options are not registered; -c then ends up among the extras and
  // is refused with status 2.
  if (program.empty()) {
    app.add_option("-c", command);
    app.add_flag("--hash-password", hashPassword);
    app.add_flag("--network-check", networkCheck);
  }
  app.add_flag("--headless", headless);
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], CommandLineError(e).c_str());
    return kConfigErrorStatus;
  }
  if (!app.remaining().empty()) {
    std::fprintf(stderr, "%s: unbekanntes Argument: %s (--help zeigt die Optionen)\n", argv[0],
                 app.remaining().front().c_str());
    return kConfigErrorStatus;
  }
  // Answered before the configuration is loaded, so help and version work even when that file is
  // missing or broken. With both flags given, help wins.
  if (help) {
    std::fputs(Help(program).c_str(), stdout);
    return 0;
  }
  if (version) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (hashPassword) return HashPassword();
  if (!program.empty()) command = program == kMenuProgram ? std::string(kMenuCycle) : program;
  // An empty -c counts as no command: the session then starts with the configured boot command.
  const bool oneCommand = !command.empty();

  if (configPath.empty()) configPath = DefaultConfig();
  auto loaded = workstation::LoadConfig(configPath, overrides);
  if (const auto* error = std::get_if<workstation::ConfigError>(&loaded)) {
    std::fprintf(stderr, "%s\n", error->Text().c_str());
    return kConfigErrorStatus;
  }
  auto config = std::get<workstation::WorkstationConfig>(std::move(loaded));
  // Changes the configuration as well as copying: each copied drive's hostFolder is pointed at its
  // copy in the state folder. It must run before Boot gets the configuration, or DOS would write
  // to the source folders.
  const workstation::StateCopies copies = workstation::UseStateCopies(config);
  if (copies.error) {
    std::fprintf(stderr, "%s: %s\n", config.file.string().c_str(), copies.error->c_str());
    return kConfigErrorStatus;
  }
  Notify(copies.notices);
  if (networkCheck) return NetworkCheck(config.session);
  if (const auto why = CheckNetworkDatabase(config.session)) {
    std::fprintf(stderr, "Netzwerk: %s\n", why->c_str());
    return kConfigErrorStatus;
  }

  // A terminal that cannot be used has the same effect as --headless. Later code tests this
  // variable or the console pointer, which is null exactly when headless is true, until leave
  // resets it.
  headless = headless || !terminal::TerminalConsole::Usable();
  // Has to be set before Boot, which is handed this session configuration.
  config.session.hostConsole = headless;
  pc::RealClock clock;
  clock.SetStart(config.clockGiven ? config.session.start : pc::HostLocalTime());
  std::unique_ptr<terminal::TerminalConsole> console;
  if (!headless) {
    terminal::TerminalOptions options;
    options.bell = config.bell;
    console = std::make_unique<terminal::TerminalConsole>(clock, options);
    if (oneCommand) console->KeepPageAtEnd();
  }

  // The machine gets the console as a bare pointer, null when headless, while the unique_ptr here
  // keeps ownership. Once leave has reset it, the machine must not run or present again.
  pc::Machine machine(config.session.machine, clock, console.get());
  if (console) machine.SetTypeAheadLimit(kTypeAheadKeys);
  bios::InstallBios(machine);
  mouse::InstallMouseDriver(machine);
  session::Session& session = session::Session::Boot(machine, config.session);
  bool notFound = false;
  // Registered after Boot, since the registry belongs to the session's DOS, and before Run, which
  // needs the programs. The hook holds a reference to notFound, so that variable has to outlive
  // the run.
  workstation::RegisterPrograms(session.Dos().Programs(),
                                command::InterpreterHooks{[&notFound] { notFound = true; }});
  for (char drive : config.fullDrives) session.Files().SetDiskFull(drive, 0);
  for (char drive : config.notReadyDrives) session.Files().SetDriveNotReady(drive, true);
  // In the terminal the report waits until the screen is the shell's again.
  const std::string networkError = session.NetworkError();
  if (!networkError.empty() && headless) std::fprintf(stderr, "Netzwerk: %s\n", networkError.c_str());
  // Sets the CPU's interrupt flag once BIOS, mouse driver and DOS are in place; while it is clear,
  // maskable interrupts such as timer and keyboard are held back.
  machine.GetCpu().Sti();

  // With the default COMSPEC, -c DIR becomes C:\COMMAND.COM /C DIR, and /C makes the interpreter
  // end after that command. Without a command, the boot command is used unchanged.
  const std::string line =
      command.empty() ? config.session.bootCommand : Comspec(config.session) + " /C " + command;
  const pc::RunOutcome outcome = machine.Run([&] { return session.RunCommand(line); });
  // What the program wrote last is on the page the terminal keeps.
  if (console) machine.Present();
  // The console goes first, so that the terminal is the shell's again before anything is written
  // to stderr. Notices already printed before the start are repeated here for terminal sessions.
  // Each way out after the run must pass through this.
  const auto leave = [&] {
    console.reset();
    if (!headless) {
      if (!networkError.empty()) std::fprintf(stderr, "Netzwerk: %s\n", networkError.c_str());
      Notify(copies.notices);
    }
  };
  switch (outcome.end) {
    case pc::RunEnd::kExited:
      leave();
      // notFound counts for a single command alone; in a session at the prompt a mistyped command
      // must not replace the session's exit code.
      return oneCommand && notFound ? kNotFoundStatus : outcome.exitCode;
    case pc::RunEnd::kStopped:
      leave();
      return 0;
    case pc::RunEnd::kHalted:
    case pc::RunEnd::kFaulted:
    case pc::RunEnd::kRunning:
      break;
  }
  const std::string what = (outcome.end == pc::RunEnd::kHalted ? "Rechner angehalten: "
                                                                 : "Maschinenfehler: ") +
                           outcome.message;
  // Has to come before leave, which destroys the console. The wait keeps the halted machine's
  // screen readable until the host key is pressed; the same message then goes to stderr, where it
  // remains after the terminal is given back.
  if (console) {
    console->ShowStatus(what + "  " + std::string(kHowToLeave));
    console->WaitForHostKey();
  }
  leave();
  std::fprintf(stderr, "%s\n", what.c_str());
  return kMachineStoppedStatus;
}
