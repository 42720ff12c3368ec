// The bindery look-ups of the NetWare client, run inside a program through the workstation's
// shell against the SQLite stand-in: group membership for the last member of a large group,
// and the print queue look-ups over many queues (each scans the bindery from the start).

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
#include "src/netware/bindery.h"

namespace {

// The two sizes shape the bindery that LargeBindery defines and the benchmarks search. RunLoggedIn
// opens it as a database, boots a workstation, logs in and hands the benchmark's body to
// BenchProgram, so the whole timing loop runs inside one program and the set-up stays outside it.
// The benchmark names and the queue name looked up below repeat these numbers and have to change
// with them.
constexpr int kGroupSize = 2000;
constexpr int kQueues = 1000;

using Body = std::function<void(netware::Bindery&)>;

// Carries a benchmark body into the emulated program. The client and bindery are locals of Run, so
// a body must not keep the reference it gets beyond its own call.
class BenchProgram final : public runtime::RuntimeProgram {
 public:
  explicit BenchProgram(Body body) : body_(std::move(body)) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    netware::NetWare netWare(rt);
    netware::Bindery bindery(netWare);
    body_(bindery);
    return 0;
  }

 private:
  Body body_;
};

// FS1 with the user BENCH, the group GROSS of kGroupSize users (BENCH last) and kQueues
// print queues.
fileserver::NetworkDefinition LargeBindery() {
  fileserver::NetworkDefinition definition;
  fileserver::ServerDefinition server;
  server.name = "FS1";
  fileserver::GroupDefinition group;
  group.name = "GROSS";
  char name[16];
  // Stops one short of kGroupSize: U0001 to U1999 are 1,999 members, and BENCH, added after the
  // loop, is the 2,000th.
  for (int i = 1; i < kGroupSize; ++i) {
    std::snprintf(name, sizeof name, "U%04d", i);
    server.users.push_back(fileserver::UserDefinition{name, fileserver::kNoObject, "", ""});
    group.members.push_back(name);
  }
  // The one user with a password hash; it has to match the "x" that RunLoggedIn logs in with.
  server.users.push_back(fileserver::UserDefinition{
      "BENCH", fileserver::kNoObject,
      *fileserver::HashPassword("x", fileserver::HashCost::kMinimal), ""});
  group.members.push_back("BENCH");
  server.groups.push_back(group);
  for (int i = 1; i <= kQueues; ++i) {
    std::snprintf(name, sizeof name, "QUEUE_%04d", i);
    server.queues.push_back(fileserver::QueueDefinition{name, fileserver::kNoObject, {}});
  }
  definition.servers.push_back(std::move(server));
  // Every object above was entered with kNoObject, so the ids are assigned once the definition is
  // complete.
  fileserver::AssignObjectIds(definition);
  return definition;
}

// Runs `body` in a program on a workstation logged in to FS1 as BENCH.
void RunLoggedIn(benchmark::State& state, const Body& body) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("netware_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "c");
  {
    auto opened = fileserver::Network::Open(root / "network.db", LargeBindery());
    // Open yields either the network or an error text, which becomes the benchmark's message.
    if (!std::holds_alternative<std::unique_ptr<fileserver::Network>>(opened)) {
      state.SkipWithError(std::get<std::string>(opened).c_str());
      return;
    }
    pc::VirtualClock clock;
    pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
    bios::InstallBios(machine);
    session::Session& s = session::Session::Boot(machine, session_test::DriveC(root));
    netshell::ShellOptions options;
    options.network = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    netshell::Shell& shell = netshell::Shell::Install(s.Dos(), options);
    // Login needs the attachment; if Attach fails, the short circuit leaves Login untried.
    if (shell.Attach("FS1") != fileserver::Code::kOk || shell.Login("BENCH", "x") != fileserver::Code::kOk) {
      state.SkipWithError("no login on FS1");
    } else {
      bench_program::RunFromC(machine, s, root, "BENCH.EXE", runtime::RuntimeImage({{"CODE", 4}}),
                              [body] { return std::make_shared<BenchProgram>(body); });
    }
  }
  // Comes after the inner block, so the machine and the options holding the network are destroyed
  // before their folder is deleted.
  fs::remove_all(root);
}

void BM_IsGroupMemberLastOf2000(benchmark::State& state) {
  RunLoggedIn(state, [&state](netware::Bindery& b) {
    netware::ObjectId bench = netware::kNoObject;
    // Finds the id by name before the timed loop, so that only the membership test is measured;
    // kStop ends the scan at the match.
    b.ScanAll(netware::object_type::kUser, [&](const netware::ObjectEntry& e) {
      if (e.Name() != "BENCH") return netware::ScanStep::kGoOn;
      bench = e.objectId.Get();
      return netware::ScanStep::kStop;
    });
    for (auto _ : state) {
      // The group is stored as GROSS, so this look-up also depends on case being ignored.
      if (!b.NetIsGroupMember(bench, "gross")) state.SkipWithError("BENCH not found in GROSS");
    }
  });
}
BENCHMARK(BM_IsGroupMemberLastOf2000)->Unit(benchmark::kMillisecond);

void BM_AnyQueueOver1000(benchmark::State& state) {
  RunLoggedIn(state, [&state](netware::Bindery& b) {
    for (auto _ : state) {
      // Any queue will do here, so unlike the search by name below, no particular one of the 1,000
      // has to be reached.
      if (!b.NetAnyQueue()) state.SkipWithError("no queue");
    }
  });
}
BENCHMARK(BM_AnyQueueOver1000)->Unit(benchmark::kMicrosecond);

void BM_FindQueueIdLastOf1000(benchmark::State& state) {
  RunLoggedIn(state, [&state](netware::Bindery& b) {
    for (auto _ : state) {
      // Lower case and the surrounding blanks must be normalised to match QUEUE_1000, the last
      // name LargeBindery makes; otherwise the run is reported as an error.
      if (b.NetFindQueueId(" queue_1000 ") == netware::kNoObject) state.SkipWithError("queue not found");
    }
  });
}
BENCHMARK(BM_FindQueueIdLastOf1000)->Unit(benchmark::kMillisecond);

}  // namespace
