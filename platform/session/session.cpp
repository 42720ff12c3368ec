/*
 * Boots a DOS workstation on a given machine and runs command lines on it. Boot installs DOS, its
 * file system and console, then the session object, the memory drivers and last the network, since
 * each later step uses what the earlier ones made. Network trouble during boot is kept as a text
 * in networkError_ instead of stopping the session. RunCommand then splits a line, resolves the
 * program through FindProgram and hands it to DOS.
 */
#include "platform/session/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "platform/pc/cp437.h"
#include "platform/pc/fault.h"

namespace session {

namespace {

// toupper is undefined for negative values, so each byte goes through unsigned char; CP437 letters
// above 7Fh could otherwise arrive negative.
std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// "PROG /X Y" → "PROG", " /X Y": DOS keeps the blank that starts the tail.
std::pair<std::string, std::string> SplitCommand(std::string_view line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line = line.substr(start);
  // A slash ends the name even without a blank before it: "PROG/X" gives "PROG" and "/X".
  const size_t end = line.find_first_of(" /");
  if (end == std::string_view::npos) return {std::string(line), {}};
  return {std::string(line.substr(0, end)), std::string(line.substr(end))};
}

// The variable's name matches in either case and the first match wins; the value keeps its own
// case.
std::string PathVariable(const std::vector<std::string>& environment) {
  for (const std::string& s : environment) {
    if (Upper(s.substr(0, 5)) == "PATH=") return s.substr(5);
  }
  return {};
}

}  // namespace

Session& Session::Boot(pc::Machine& machine, const SessionConfig& config) {
  dos::Dos& dos = dos::Dos::Install(machine, dos::DosOptions{config.environment, config.bootDrive});
  dos::FileSystemOptions fileOptions;
  fileOptions.printerFolder = config.stateFolder;
  fileOptions.printers = config.printers;
  dos::FileSystem& files =
      dos::FileSystem::Install(dos, config.drives, config.bootDrive, machine.Options().filesLimit,
                               fileOptions);
  dos::ConsoleOptions consoleOptions = config.console;
  // Host input and output are switched on over the console options given; false leaves those
  // options as they are.
  if (config.hostConsole) {
    consoleOptions.hostInput = true;
    consoleOptions.hostOutput = true;
  }
  dos::DosConsole& console = dos::DosConsole::Install(dos, consoleOptions);
  auto session = std::shared_ptr<Session>(new Session(config, dos, files, console));
  Session& booted = machine.Keep(session);
  // The memory drivers load from CONFIG.SYS, before the network shell.
  const pc::MachineOptions& options = machine.Options();
  if (options.emsKiB != 0) booted.ems_ = &xmem::Ems::Install(dos, options.emsKiB);
  if (options.xmsKiB != 0) booted.xms_ = &xmem::Xms::Install(dos, options.xmsKiB);
  if (config.network) booted.BootNetwork();
  return booted;
}

// Installs the shell even when the definition or the database fails, then with its shell part off
// and the reason in networkError_. Attach and login follow only with a working network, and login
// only after a successful attach.
void Session::BootNetwork() {
  const NetworkConfig& net = *config_.network;
  netshell::ShellOptions options;
  options.ipx = net.ipx;
  options.shell = net.shell;
  options.node = net.node;
  options.networkNumber = net.networkNumber;
  if (net.shell) {
    auto parsed = fileserver::LoadNetworkDefinition(net.definition);
    if (auto* error = std::get_if<fileserver::DefinitionError>(&parsed)) {
      networkError_ = error->ToString();
    } else {
      fileserver::NetworkOptions networkOptions;
      networkOptions.busyTimeoutMs = net.busyTimeoutMs;
      networkOptions.leaseSeconds = net.leaseSeconds;
      auto opened = fileserver::Network::Open(
          net.database, std::get<fileserver::NetworkDefinition>(parsed), networkOptions);
      if (auto* openError = std::get_if<std::string>(&opened)) {
        networkError_ = "die Netzdatenbank " + fileserver::ShownLocation(net.database.string()) + " lässt sich nicht öffnen: " + *openError;
      } else {
        options.network = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
      }
    }
    // Without an open network the shell part cannot serve requests, while the IPX setting stays as
    // configured.
    if (!options.network) options.shell = false;
  }
  // An empty state folder stays empty here; appending to it would give the relative path "JOBS" in
  // the host's current folder.
  options.jobFolder = config_.stateFolder.empty() ? std::filesystem::path() : config_.stateFolder / "JOBS";
  shell_ = &netshell::Shell::Install(dos_, std::move(options));
  // The shell pointer is captured by value, so the callback does not depend on the session object.
  files_.CapturePrinter([shell = shell_](int port, std::string_view bytes) { return shell->PrinterOutput(port, bytes); });
  // Asks the installed shell, because net.shell may still be true after the opening failed and
  // options has been moved from.
  if (!shell_->Options().shell || net.server.empty()) return;
  char text[64];
  // The station boots without its connection when the database fails; the shell answers
  // as a server that does not answer until it works again.
  try {
    if (const auto code = shell_->Attach(net.server); code != fileserver::Code::kOk) {
      std::snprintf(text, sizeof text, "die Verbindung zu %s ist gescheitert (Fehler %02Xh)",
                    net.server.c_str(), static_cast<unsigned>(code));
      networkError_ = text;
      return;
    }
    // Without a user the station stays attached but not logged in.
    if (net.user.empty()) return;
    if (const auto code = shell_->LoginAtBoot(net.user); code != fileserver::Code::kOk) {
      std::snprintf(text, sizeof text, "die Anmeldung von %s ist gescheitert (Fehler %02Xh)",
                    net.user.c_str(), static_cast<unsigned>(code));
      networkError_ = text;
    }
  } catch (const fileserver::DatabaseError& error) {
    networkError_ = std::string("der File-Server antwortet nicht (") + error.what() + ")";
  }
}

Session::Session(const SessionConfig& config, dos::Dos& dos, dos::FileSystem& files,
                 dos::DosConsole& console)
    : config_(config), dos_(dos), files_(files), console_(console) {}

// The upper-case name serves both as the host file's name and as the key for the contents. Binary
// mode keeps the host from translating line ends, and an existing file is overwritten.
void Session::WriteProgramFile(const std::filesystem::path& folder, std::string_view fileName) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / Upper(fileName), std::ios::binary);
  out << dos::ProgramRegistry::FileContents(Upper(fileName));
}

// Builds the list of possible paths in search order and returns the first one that can be read as
// a program file.
std::string Session::FindProgram(std::string_view name) const {
  const std::string upper = Upper(name);
  // Only a dot after the last backslash or colon counts, so "F:\A.B\PROG" has no extension. With
  // neither present, npos + 1 wraps to 0 and the whole name is searched.
  const bool hasExtension = upper.find('.', upper.find_last_of("\\:") + 1) != std::string::npos;
  std::vector<std::string> candidates;
  const auto addWithExtensions = [&](const std::string& base) {
    if (hasExtension) {
      candidates.push_back(base);
    } else {
      candidates.push_back(base + ".COM");
      candidates.push_back(base + ".EXE");
    }
  };
  addWithExtensions(upper);
  // A name that gives a drive or a directory is not looked for along PATH.
  if (upper.find_first_of("\\:") == std::string::npos) {
    std::string path = PathVariable(config_.environment);
    size_t at = 0;
    while (at <= path.size()) {
      // The last entry has no semicolon, so npos is brought down to the length. "C:\DOS;F:\PUBLIC"
      // gives 0 to 6, then 7 to 16, and at becomes 17, which ends the loop.
      const size_t semi = std::min(path.find(';', at), path.size());
      std::string dir = Upper(path.substr(at, semi - at));
      if (!dir.empty()) {
        // A root such as "C:\" already ends in a backslash and gets no second one.
        if (dir.back() != '\\') dir += '\\';
        addWithExtensions(dir + upper);
      }
      at = semi + 1;
    }
  }
  for (const std::string& c : candidates) {
    if (files_.ReadProgramFile(c).error == 0) return c;
  }
  // Nothing was found: the plain upper-case name goes to DOS, whose result then becomes the
  // caller's.
  return upper;
}

int Session::Run() { return RunCommand(config_.bootCommand); }

int Session::RunCommand(std::string_view commandLine) {
  const auto [name, tail] = SplitCommand(commandLine);
  // Splitting before the conversion is sound, since a blank or slash byte is never part of a
  // longer UTF-8 character.
  const std::string program = FindProgram(pc::Utf8ToCp437(name));
  try {
    const int status = dos_.RunProgram(program, pc::Utf8ToCp437(tail));
    // A question that met the end of the input was answered for the user; the session still
    // ends as one whose input ran out.
    return console_.InputRanOut() ? kInputEndedStatus : status;
  } catch (const dos::ConsoleInputEnded&) {
    return kInputEndedStatus;
  }
}

}  // namespace session
