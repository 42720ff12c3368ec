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
#include <string>
#include <vector>

#include "apps/workstation/programs.h"
#include "apps/workstation/workstation_config.h"
#include "platform/bios/bios.h"
#include "platform/fileserver/password.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/session/session.h"
#include "platform/terminal/terminal_console.h"

namespace {

constexpr int kConfigErrorStatus = 2;
constexpr int kMachineStoppedStatus = 1;
constexpr std::string_view kHowToLeave = "Strg+] beendet die Sitzung.";

std::string DefaultConfig() {
  if (const char* env = std::getenv("WORKSTATION_CONFIG"); env != nullptr && *env != '\0') {
    return env;
  }
  return std::string(SUITE_SOURCE_DIR) + "/demo/workstation.toml";
}

// --hash-password: reads a password without echo and prints its argon2id hash for the
// network definition. The typed password is wiped as soon as it is hashed.
int HashPassword() {
  const bool terminal = isatty(0) != 0;
  termios saved{};
  if (terminal) {
    std::fputs("Passwort: ", stderr);
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  char buffer[256];
  const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
  if (terminal) {
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!read) {
    std::fputs("kein Passwort gelesen\n", stderr);
    return 1;
  }
  std::string_view password(buffer);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
    password.remove_suffix(1);
  }
  const auto hash = fileserver::HashPassword(password);
  sodium_memzero(buffer, sizeof buffer);
  if (!hash) {
    std::fputs("das Passwort konnte nicht verschlüsselt werden\n", stderr);
    return 1;
  }
  std::printf("password_hash = \"%s\"\n", hash->c_str());
  return 0;
}

std::string Comspec(const session::SessionConfig& config) {
  for (const std::string& s : config.environment) {
    if (s.rfind("COMSPEC=", 0) == 0) return s.substr(8);
  }
  return "C:\\COMMAND.COM";
}

}  // namespace

// Started as `stavin` (a link to this binary), the program of that name runs in a session.
std::string ProgramCommand(const char* argv0) {
  std::string name = argv0;
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  if (name == "workstation") return {};
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

int main(int argc, char** argv) {
  CLI::App app{"Workstation: a virtual DOS PC on a stand-in NetWare network"};
  std::string configPath;
  std::vector<std::string> overrides;
  std::string command;
  bool headless = false;
  bool hashPassword = false;
  app.add_option("--config", configPath, "the workstation's configuration (TOML)");
  app.add_option("--set", overrides, "override one key of the configuration: KEY=VALUE")
      ->take_all();
  app.add_option("-c", command, "run one command through the command interpreter and end");
  app.add_flag("--headless", headless, "no terminal: DOS output goes to standard output");
  app.add_flag("--hash-password", hashPassword,
               "read a password without echo and print its hash for the network definition");
  CLI11_PARSE(app, argc, argv);
  if (hashPassword) return HashPassword();
  if (const std::string program = ProgramCommand(argv[0]); !program.empty() && command.empty()) {
    command = program;
  }

  if (configPath.empty()) configPath = DefaultConfig();
  auto loaded = workstation::LoadConfig(configPath, overrides);
  if (const auto* error = std::get_if<workstation::ConfigError>(&loaded)) {
    std::fprintf(stderr, "%s\n", error->Text().c_str());
    return kConfigErrorStatus;
  }
  auto config = std::get<workstation::WorkstationConfig>(std::move(loaded));
  workstation::UseStateCopies(config);

  headless = headless || !terminal::TerminalConsole::Usable();
  config.session.hostConsole = headless;
  pc::RealClock clock;
  clock.SetStart(config.clockGiven ? config.session.start : pc::HostLocalTime());
  std::unique_ptr<terminal::TerminalConsole> console;
  if (!headless) {
    terminal::TerminalOptions options;
    options.bell = config.bell;
    console = std::make_unique<terminal::TerminalConsole>(clock, options);
  }

  pc::Machine machine(config.session.machine, clock, console.get());
  bios::InstallBios(machine);
  mouse::InstallMouseDriver(machine);
  session::Session& session = session::Session::Boot(machine, config.session);
  workstation::RegisterPrograms(session.Dos().Programs());
  for (char drive : config.fullDrives) session.Files().SetDiskFull(drive, 0);
  for (char drive : config.notReadyDrives) session.Files().SetDriveNotReady(drive, true);
  // In the terminal the report waits until the screen is the shell's again.
  const std::string networkError = session.NetworkError();
  if (!networkError.empty() && headless) std::fprintf(stderr, "Netzwerk: %s\n", networkError.c_str());
  machine.GetCpu().Sti();

  const std::string line =
      command.empty() ? config.session.bootCommand : Comspec(config.session) + " /C " + command;
  const pc::RunOutcome outcome = machine.Run([&] { return session.RunCommand(line); });
  if (outcome.end == pc::RunEnd::kExited || outcome.end == pc::RunEnd::kStopped) {
    console.reset();
    if (!networkError.empty() && !headless) std::fprintf(stderr, "Netzwerk: %s\n", networkError.c_str());
  }
  switch (outcome.end) {
    case pc::RunEnd::kExited:
      return outcome.exitCode;
    case pc::RunEnd::kStopped:
      return 0;
    case pc::RunEnd::kHalted:
    case pc::RunEnd::kFaulted:
    case pc::RunEnd::kRunning:
      break;
  }
  const std::string what = (outcome.end == pc::RunEnd::kHalted ? "Rechner angehalten: "
                                                                 : "Maschinenfehler: ") +
                           outcome.message;
  if (console) {
    console->ShowStatus(what + "  " + std::string(kHowToLeave));
    console->WaitForHostKey();
    console.reset();
  }
  std::fprintf(stderr, "%s\n", what.c_str());
  return kMachineStoppedStatus;
}
