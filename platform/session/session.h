#pragma once
// One workstation session: DOS with its drives, file system and console on a machine that
// has its BIOS, and the boot command. The front ends (terminal, harness, tests) make the
// machine and its clock; this boots DOS on it from a SessionConfig.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"
#include "platform/netshell/shell.h"
#include "platform/pc/machine.h"
#include "platform/xmem/ems.h"
#include "platform/xmem/xms.h"

namespace session {

// The workstation's place on the stand-in network.
struct NetworkConfig {
  std::filesystem::path database;
  std::filesystem::path definition;
  bool ipx = true;
  bool shell = true;
  std::string server;  // attached at boot; empty: none
  std::array<uint8_t, 6> node{0, 0, 0, 0, 0, 1};
  std::array<uint8_t, 4> networkNumber{0, 0, 0, 1};
  // Logged in at boot when not empty: the station starts as one that was logged in. The
  // configuration holds no password; LOGIN asks for one.
  std::string user;
  // How long a request waits for another session's write to the database.
  int busyTimeoutMs = fileserver::Store::kDefaultBusyTimeoutMs;
  // network.lease_seconds: how long a connection outlives its station's last renewal on a
  // store that several hosts share.
  int leaseSeconds = fileserver::kDefaultLeaseSeconds;
};

struct SessionConfig {
  pc::MachineOptions machine;
  pc::DateTime start{1994, 3, 7, 8, 0, 0, 0};
  std::vector<dos::DriveConfig> drives;
  char bootDrive = 'C';
  // "NAME=value" each, the environment of the boot command.
  std::vector<std::string> environment;
  // The program and its command tail; the default is the permanent command interpreter.
  std::string bootCommand = "C:\\COMMAND.COM /P";
  // Where the session keeps what it writes besides the drives (printer output).
  std::filesystem::path stateFolder;
  // LPT1-LPT3 at boot: ready, out of paper or offline (faults the harness can also arm).
  std::array<dos::PrinterState, 3> printers{};
  // No console: DOS's console reads the host's standard input and writes its output.
  bool hostConsole = false;
  dos::ConsoleOptions console;
  std::optional<NetworkConfig> network;
};

// The exit status of a session whose standard input ended while a program wanted a key.
constexpr int kInputEndedStatus = 3;

class Session {
 public:
  // Installs DOS, the file system and the console into the machine (which keeps them).
  static Session& Boot(pc::Machine& machine, const SessionConfig& config);

  dos::Dos& Dos() { return dos_; }
  dos::FileSystem& Files() { return files_; }
  dos::DosConsole& Console() { return console_; }
  const SessionConfig& Config() const { return config_; }
  // The shell and IPX driver; null without a network or when it could not be opened.
  netshell::Shell* NetShell() { return shell_; }
  // The memory drivers; null when the machine has none of that kind.
  xmem::Ems* Ems() { return ems_; }
  xmem::Xms* Xms() { return xms_; }
  // Why the network could not be opened, or why the boot attach or login failed.
  const std::string& NetworkError() const { return networkError_; }

  // Runs the boot command and returns its exit code (kInputEndedStatus when the host's
  // standard input ended under a console read).
  int Run();
  // Runs one command line ("STAVIN", "F:\PUBLIC\STAVIN.EXE /X") instead of the boot
  // command: a name without a path is looked for in the current directory of the boot
  // drive and then along PATH, with .COM and then .EXE.
  int RunCommand(std::string_view commandLine);

  // Writes a registered program's file onto a host folder (for configurations and tests).
  static void WriteProgramFile(const std::filesystem::path& folder, std::string_view fileName);

 private:
  Session(const SessionConfig& config, dos::Dos& dos, dos::FileSystem& files,
          dos::DosConsole& console);
  std::string FindProgram(std::string_view name) const;
  void BootNetwork();

  SessionConfig config_;
  dos::Dos& dos_;
  dos::FileSystem& files_;
  dos::DosConsole& console_;
  netshell::Shell* shell_ = nullptr;
  xmem::Ems* ems_ = nullptr;
  xmem::Xms* xms_ = nullptr;
  std::string networkError_;
};

}  // namespace session
