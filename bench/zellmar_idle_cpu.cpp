// Runs ZELLMAR on a real-clock machine of the demo's kind (mouse driver loaded, logged in on a
// network of its own) and prints how much of one host core the process used and how often it
// woke up while the shell waited with its clock running: in the information window of a first
// start, and in a pull-down opened after a launch. Goal: at most 0.2 % of a core and 40 wake-ups a second.
// Usage: zellmar_idle_cpu [seconds] [mouse|nomouse]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/bios/bios.h"
#include "platform/command/command_interpreter.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/session/session.h"
#include "src/menu/zellmar.h"
#include "tests/platform/session/station_config.h"

namespace {
namespace fs = std::filesystem;

struct Usage {
  double cpu;
  long wakeUps;
};

Usage Now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

void Measure(const char* what, int seconds) {
  const Usage before = Now();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage after = Now();
  // The measuring thread's own sleep is one wake-up.
  std::printf("%s: %.1f s wall, %.3f s CPU: %.3f %% of one core, %.1f wake-ups a second\n", what, wall,
              after.cpu - before.cpu, 100.0 * (after.cpu - before.cpu) / wall,
              static_cast<double>(after.wakeUps - before.wakeUps - 1) / wall);
}

// One run of ZELLMAR waiting for `seconds`; with a position file it waits in the pull-down of
// the first user menu, without one in the information window of a first start.
void WaitingShell(int seconds, bool mouse, bool pullDown) {
  const fs::path root = fs::temp_directory_path() / ("zellmar_idle_cpu_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "c");
  fs::create_directories(root / "f" / "MENU");
  session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
  session::Session::WriteProgramFile(root / "f" / "MENU", menu::kZellmarFileName);
  std::ofstream(root / "f" / "MENU" / "ZELLMAR.MEN", std::ios::binary)
      << "GROUP1: EVERYONE\r\nMENU1: @Programme\r\nMENUSTART1\r\n#@Dateien\r\nDIR\r\nMENUEND\r\n";
  if (pullDown) {
    const char position[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
    std::ofstream(root / "f" / "MENU" / "EXEC12.SAV", std::ios::binary).write(position, sizeof position);
  }

  pc::RealClock clock;
  pc::MachineOptions options;
  options.mouse = mouse;
  pc::Machine machine(options, clock, nullptr);
  bios::InstallBios(machine);
  mouse::InstallMouseDriver(machine);
  session::SessionConfig config;
  config.drives = {session_test::Drive('C', root / "c"),
                   session_test::Drive('F', root / "f", dos::DriveConfig::kNetwork)};
  config.environment = {"COMSPEC=C:\\COMMAND.COM", "ZELLMARUSER=12"};
  config.stateFolder = root / "state";
  config.network = session_test::OnFs1(root / "network.db", SUITE_SOURCE_DIR "/demo/network.toml", "ANNA");
  session::Session& s = session::Session::Boot(machine, config);
  if (!s.NetworkError().empty()) {
    std::fprintf(stderr, "Netzwerk: %s\n", s.NetworkError().c_str());
    std::exit(1);
  }
  command::RegisterCommandInterpreter(s.Dos().Programs());
  s.Dos().Programs().Register(menu::ZellmarEntry());
  machine.GetCpu().Sti();

  std::thread run([&] { machine.Run([&] { return s.RunCommand("C:\\COMMAND.COM /C F:\\MENU\\ZELLMAR"); }); });
  // The start (the network's first look-ups among them) is not part of the wait.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Measure(pullDown ? "pull-down after a launch" : "information window of a first start", seconds);
  machine.RequestStop();
  run.join();
  // Only a shell that was still waiting on its bar measured anything.
  std::string bar;
  for (uint16_t cell = 0; cell < 6; ++cell) bar += static_cast<char>(machine.Mem().Read8(pc::Linear(0xB800, 2 * cell)));
  if (machine.Outcome().end != pc::RunEnd::kStopped || bar != " Info ") {
    std::fprintf(stderr, "ZELLMAR was not waiting on its bar (%s)\n", machine.Outcome().message.c_str());
    std::exit(1);
  }
  fs::remove_all(root);
}
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool mouse = !(argc > 2 && std::strcmp(argv[2], "nomouse") == 0);
  std::printf("%s\n", mouse ? "with the mouse driver" : "without a mouse driver");
  WaitingShell(seconds, mouse, false);
  WaitingShell(seconds, mouse, true);
  return 0;
}
