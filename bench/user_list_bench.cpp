// The user list of "Mail" inside a program, through the workstation's shell against the
// SQLite stand-in: one Get File Server Information and one Get Connection Information per
// connection, every connection taken. This is the wait between picking "Mail" and seeing the
// list. Connection numbers are 8 bits, so the largest server has 255.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_program.h"
#include "platform/bios/bios.h"
#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "platform/netshell/shell.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/menu/user_list.h"

namespace {

using Body = std::function<void(netware::NetWare&)>;

// Carries a benchmark body into a program on the emulated machine: Run builds a NetWare on the
// program's own runtime, calls the body once and ends with exit code 0. The whole measuring loop
// therefore runs inside a single program start.
class BenchProgram final : public runtime::RuntimeProgram {
 public:
  explicit BenchProgram(Body body) : body_(std::move(body)) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    netware::NetWare netWare(rt);
    body_(netWare);
    return 0;
  }

 private:
  Body body_;
};

// FS1 with `connections` connections: BENCH logs in at the last, users stand at the others.
fileserver::NetworkDefinition FullServer(int connections) {
  fileserver::NetworkDefinition definition;
  fileserver::ServerDefinition server;
  server.name = "FS1";
  // The limit equals the requested count while the loop below fills one fewer, so exactly one
  // connection stays free for BENCH. With 25, users U001 to U024 hold 1 to 24 and BENCH gets 25.
  server.maxConnections = static_cast<uint16_t>(connections);
  char name[16];
  for (int i = 1; i < connections; ++i) {
    std::snprintf(name, sizeof name, "U%03d", i);
    server.users.push_back(fileserver::UserDefinition{name, fileserver::kNoObject, "", ""});
    fileserver::StandingConnection standing;
    standing.number = static_cast<fileserver::ConnectionNumber>(i);
    standing.user = name;
    standing.station.network = {0, 0, 0, 1};
    // The connection number, split into high and low byte, gives each station its own node
    // address; up to 255 the high byte stays 0.
    standing.station.node = {0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    server.connections.push_back(standing);
  }
  // BENCH needs a real password hash because RunLoggedIn logs in with "x"; the minimal cost keeps
  // that set-up short.
  server.users.push_back(fileserver::UserDefinition{
      "BENCH", fileserver::kNoObject,
      *fileserver::HashPassword("x", fileserver::HashCost::kMinimal), ""});
  definition.servers.push_back(std::move(server));
  // The users were entered with kNoObject, so ids are assigned only once the server and all its
  // users are in the definition.
  fileserver::AssignObjectIds(definition);
  return definition;
}

void RunLoggedIn(benchmark::State& state, int connections, const Body& body) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, but the sizes within one process share this path, so
  // each run must remove the folder before the next opens its network.db.
  const fs::path root = fs::temp_directory_path() / ("user_list_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "c");
  {
    auto opened = fileserver::Network::Open(root / "network.db", FullServer(connections));
    if (!std::holds_alternative<std::unique_ptr<fileserver::Network>>(opened)) {
      state.SkipWithError(std::get<std::string>(opened).c_str());
      fs::remove_all(root);
      return;
    }
    pc::VirtualClock clock;
    pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
    bios::InstallBios(machine);
    session::Session& s = session::Session::Boot(machine, session_test::DriveC(root));
    netshell::ShellOptions options;
    options.network = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    netshell::Shell& shell = netshell::Shell::Install(s.Dos(), options);
    // Login is tried only after a successful attach. If either fails, the body never runs and the
    // benchmark is reported as skipped.
    if (shell.Attach("FS1") != fileserver::Code::kOk || shell.Login("BENCH", "x") != fileserver::Code::kOk) {
      state.SkipWithError("no login on FS1");
    } else {
      bench_program::RunFromC(machine, s, root, "BENCH.EXE", runtime::RuntimeImage({{"CODE", 4}}),
                              [body] { return std::make_shared<BenchProgram>(body); });
    }
  }
  // Runs after the inner scope has closed, so the machine and session objects in it are gone
  // before their folder is deleted.
  fs::remove_all(root);
}

void BM_UserList(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  // Timing begins with the loop inside the body, so booting, attaching and logging in are not
  // measured.
  RunLoggedIn(state, connections, [&](netware::NetWare& netWare) {
    for (auto _ : state) {
      int items = menu::AddUserListItems(netWare, [](std::string_view item) { benchmark::DoNotOptimize(item); });
      // The list must include BENCH itself: 24 standing users plus BENCH make 25.
      if (items != connections) state.SkipWithError("a connection is missing from the list");
    }
  });
  state.SetComplexityN(connections);
}
BENCHMARK(BM_UserList)->Arg(25)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
