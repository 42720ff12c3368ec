#pragma once
// A workstation before login on the harness, for QUILLO's tests and benchmarks: C: with the
// command interpreter, F: the SYS volume with LOGIN\QUILLO.EXE, its QUILLO.CFG and LOGIN,
// a network of the servers asked for (ANNA on the first, password "anna"), the station
// attached to the first one. QUILLO runs under C:\COMMAND.COM /C, which hands it the
// environment.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/command_interpreter.h"
#include "platform/fileserver/password.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "src/quillo/quillo.h"
#include "tests/platform/session/station_config.h"

namespace quillo_test {

inline constexpr char kDemoConfig[] = "LoginProgram: F:\\LOGIN\\LOGIN\r\nLoginSymbol: /\r\n";

struct StationSetup {
  std::vector<std::string> servers{"FS1", "FS2"};
  std::optional<std::string> config = kDemoConfig;  // QUILLO.CFG; none without a value
  bool ipx = true;
  bool shell = true;
  bool attached = true;
  std::string comspec = "C:\\COMMAND.COM";  // empty: COMSPEC unset
  bool mouse = false;
  // Programs a test adds (registered, their files on C:).
  std::vector<dos::ProgramEntry> programs;
};

class LoginStation {
 public:
  explicit LoginStation(StationSetup setup = {}) : h(Options(setup)) {
    static int serial = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("quillo_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "c");
    utilities::WriteUtilityFiles(root_ / "sys");
    session::Session::WriteProgramFile(root_ / "sys" / "LOGIN", quillo::kFileName);
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root_ / "c", utilities::kTailRecorderFile);
    for (const dos::ProgramEntry& p : setup.programs) session::Session::WriteProgramFile(root_ / "c", p.fileName);
    if (setup.config) std::ofstream(root_ / "sys" / "LOGIN" / quillo::kConfigFileName, std::ios::binary) << *setup.config;
    WriteNetwork(setup.servers);

    session::SessionConfig config;
    config.drives = {session_test::Drive('C', root_ / "c"), session_test::Drive('F', root_ / "sys")};
    config.stateFolder = root_ / "state";
    config.environment = {"PATH=C:\\;F:\\PUBLIC;F:\\LOGIN"};
    if (!setup.comspec.empty()) config.environment.push_back("COMSPEC=" + setup.comspec);
    session::NetworkConfig net;
    net.database = root_ / "net.db";
    net.definition = root_ / "net.toml";
    net.ipx = setup.ipx;
    net.shell = setup.shell;
    net.server = setup.attached && !setup.servers.empty() ? setup.servers.front() : "";
    config.network = net;
    s = &session::Session::Boot(h.GetMachine(), config);
    dos::ProgramRegistry& registry = s->Dos().Programs();
    command::RegisterCommandInterpreter(registry);
    utilities::RegisterUtilities(registry);
    registry.Register(quillo::Entry());
    for (dos::ProgramEntry& p : setup.programs) registry.Register(std::move(p));
  }
  ~LoginStation() { std::filesystem::remove_all(root_); }
  LoginStation(const LoginStation&) = delete;
  LoginStation& operator=(const LoginStation&) = delete;

  // Runs `command` (QUILLO by default) under the interpreter to the first idle point.
  void Start(const std::string& command = "F:\\LOGIN\\QUILLO.EXE") {
    h.Start([this, command](pc::Machine&) { return s->RunCommand("C:\\COMMAND.COM /C " + command); });
    h.RunUntilIdle();
  }
  bool Ended() const { return h.Outcome().end != pc::RunEnd::kRunning; }
  // Rows first..last, right blanks trimmed, CP437 bytes.
  std::string Rows(int first, int last) const {
    std::string out;
    for (int row = first; row <= last; ++row) {
      std::string text = h.RowCp437(row);
      text.erase(text.find_last_not_of(' ') + 1);
      out += text + "\n";
    }
    return out;
  }
  bool ScreenHas(std::string_view cp437) const { return Rows(1, 25).find(cp437) != std::string::npos; }
  const std::filesystem::path& Root() const { return root_; }

  harness::Harness h;
  session::Session* s = nullptr;

 private:
  static harness::HarnessOptions Options(const StationSetup& setup) {
    harness::HarnessOptions o;
    o.machine.mouse = setup.mouse;
    o.goldenDirectory = SUITE_SOURCE_DIR "/tests/golden";
    return o;
  }
  void WriteNetwork(const std::vector<std::string>& servers) {
    static const std::string anna = *fileserver::HashPassword("anna", fileserver::HashCost::kMinimal);
    std::ofstream out(root_ / "net.toml");
    for (size_t i = 0; i < servers.size(); ++i) {
      out << "[[server]]\nname = \"" << servers[i] << "\"\n";
      if (i == 0) out << "[[server.user]]\nname = \"ANNA\"\npassword_hash = \"" << anna << "\"\n";
    }
  }

  std::filesystem::path root_;
};

}  // namespace quillo_test
