// A large network at a session's start: the definition read and checked, the database
// seeded at the first start (or after the definition changed) and left as it is later.
// Goals with 10,000 users and a group of 10,000 members: first start under 0.5 s, a later
// start under 30 ms; one typed scan step that does not grow with objects of other types.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

using namespace fileserver;
namespace stdfs = std::filesystem;

// One server with `users` users, all of them members of one group, and one print queue
// filed after them.
std::string DefinitionText(int users) {
  std::string text = "[[server]]\nname = \"FS1\"\n";
  char line[64];
  for (int i = 0; i < users; ++i) {
    std::snprintf(line, sizeof line, "[[server.user]]\nname = \"U%05d\"\n", i);
    text += line;
  }
  text += "[[server.group]]\nname = \"ALLE\"\nmembers = [";
  for (int i = 0; i < users; ++i) {
    std::snprintf(line, sizeof line, "%s\"U%05d\"", i == 0 ? "" : ", ", i);
    text += line;
  }
  text += "]\n[[server.queue]]\nname = \"DRUCKER\"\n";
  return text;
}

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/network_start_bench_XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) stdfs::remove_all(path, ec);
  }
  stdfs::path path;
};

// What a session's start does with the network: read the definition, open the database.
bool Start(const std::string& text, const stdfs::path& database) {
  ParsedDefinition parsed = ParseNetworkDefinition(text, "network.toml");
  if (!std::holds_alternative<NetworkDefinition>(parsed)) return false;
  auto opened = Network::Open(database, std::get<NetworkDefinition>(parsed));
  return std::holds_alternative<std::unique_ptr<Network>>(opened);
}

void BM_FirstStart(benchmark::State& state) {
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  Folder folder;
  int round = 0;
  for (auto _ : state) {
    if (!Start(text, folder.path / ("first" + std::to_string(round++) + ".db"))) {
      return state.SkipWithError("the network did not open");
    }
  }
}
BENCHMARK(BM_FirstStart)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LaterStart(benchmark::State& state) {
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  Folder folder;
  const stdfs::path database = folder.path / "later.db";
  if (!Start(text, database)) return state.SkipWithError("the network did not open");
  for (auto _ : state) {
    if (!Start(text, database)) return state.SkipWithError("the network did not open");
  }
}
BENCHMARK(BM_LaterStart)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A re-seeding after the definition changed, with `range` users the administration command
// made (each with a password) to be put back; the definition holds 100 users.
void BM_ReseedWithAdminUsers(benchmark::State& state) {
  const int made = static_cast<int>(state.range(0));
  Folder folder;
  const stdfs::path database = folder.path / "admin.db";
  const std::string a = DefinitionText(100), b = DefinitionText(101);
  if (!Start(a, database)) return state.SkipWithError("the network did not open");
  {
    auto opened = Network::Open(database, std::get<NetworkDefinition>(ParseNetworkDefinition(a, "a")));
    FileServer& fs1 = *std::get<std::unique_ptr<Network>>(opened)->Server("FS1");
    const std::string hash = *HashPassword("x", HashCost::kMinimal);
    Transaction t(std::get<std::unique_ptr<Network>>(opened)->Db());
    char name[16];
    for (int i = 0; i < made; ++i) {
      std::snprintf(name, sizeof name, "ADMIN%05d", i);
      fs1.AddAdminObject(object_type::kUser, name);
      fs1.SetAdminPassword(name, hash);
    }
    t.Commit();
  }
  int round = 0;
  for (auto _ : state) {
    if (!Start(round++ % 2 == 0 ? b : a, database)) return state.SkipWithError("the network did not open");
  }
}
BENCHMARK(BM_ReseedWithAdminUsers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first step of a scan for print queues (NetAnyQueue) with `range` users filed before
// the only queue.
void BM_TypedScanStepBehindUsers(benchmark::State& state) {
  Folder folder;
  ParsedDefinition parsed = ParseNetworkDefinition(DefinitionText(static_cast<int>(state.range(0))), "network.toml");
  if (!std::holds_alternative<NetworkDefinition>(parsed)) return state.SkipWithError("bad definition");
  NetworkDefinition definition = std::get<NetworkDefinition>(parsed);
  definition.servers[0].users[0].passwordHash = *HashPassword("x", HashCost::kMinimal);
  auto opened = Network::Open(folder.path / "scan.db", definition);
  if (!std::holds_alternative<std::unique_ptr<Network>>(opened)) return state.SkipWithError("no network");
  const auto network = std::move(std::get<std::unique_ptr<Network>>(opened));
  FileServer* server = network->Server("FS1");
  const ConnectionNumber connection = *server->Attach(StationAddress{}).value;
  if (server->Login(connection, object_type::kUser, "U00000", "x") != Code::kOk) {
    return state.SkipWithError("no login");
  }
  for (auto _ : state) {
    const auto step = server->ScanObject(connection, kScanStart, object_type::kPrintQueue, "*");
    if (!step.Ok()) return state.SkipWithError("no queue found");
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_TypedScanStepBehindUsers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same starts on PostgreSQL (a server of the benchmark's own; skipped without one):
// every first start on a schema of its own.
void BM_FirstStartOnPostgres(benchmark::State& state) {
  auto* server = fileserver::test::PostgresServer::Shared(nullptr);
  if (server == nullptr) return state.SkipWithError("no PostgreSQL server");
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string uri = server->NewSchema();
    state.ResumeTiming();
    if (!Start(text, uri)) return state.SkipWithError("the network did not open");
  }
}
BENCHMARK(BM_FirstStartOnPostgres)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LaterStartOnPostgres(benchmark::State& state) {
  auto* server = fileserver::test::PostgresServer::Shared(nullptr);
  if (server == nullptr) return state.SkipWithError("no PostgreSQL server");
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  const std::string uri = server->NewSchema();
  if (!Start(text, uri)) return state.SkipWithError("the network did not open");
  for (auto _ : state) {
    if (!Start(text, uri)) return state.SkipWithError("the network did not open");
  }
}
BENCHMARK(BM_LaterStartOnPostgres)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A first start with `range` servers, each with ten users: every server's bindery holds
// every server, so the rows grow with the square of the servers; the round trips do not.
std::string ServersText(int servers) {
  std::string text;
  char line[64];
  for (int s = 0; s < servers; ++s) {
    std::snprintf(line, sizeof line, "[[server]]\nname = \"FS%04d\"\n", s);
    text += line;
    for (int u = 0; u < 10; ++u) {
      std::snprintf(line, sizeof line, "[[server.user]]\nname = \"U%02d\"\n", u);
      text += line;
    }
  }
  return text;
}

void BM_FirstStartWithServers(benchmark::State& state) {
  const std::string text = ServersText(static_cast<int>(state.range(0)));
  Folder folder;
  int round = 0;
  for (auto _ : state) {
    if (!Start(text, folder.path / ("servers" + std::to_string(round++) + ".db"))) {
      return state.SkipWithError("the network did not open");
    }
  }
}
BENCHMARK(BM_FirstStartWithServers)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FirstStartWithServersOnPostgres(benchmark::State& state) {
  auto* server = fileserver::test::PostgresServer::Shared(nullptr);
  if (server == nullptr) return state.SkipWithError("no PostgreSQL server");
  const std::string text = ServersText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string uri = server->NewSchema();
    state.ResumeTiming();
    if (!Start(text, uri)) return state.SkipWithError("the network did not open");
  }
}
BENCHMARK(BM_FirstStartWithServersOnPostgres)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
