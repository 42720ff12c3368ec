// The bindery requests a menu start makes, on binderies built through the file server API,
// on each store: argument 0 is SQLite, 1 PostgreSQL (on a server of the benchmark's own,
// skipped where the server programs are missing). Goal: every NetWare call under 1 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

using namespace fileserver;

struct Bindery {
  std::filesystem::path folder;
  std::unique_ptr<Network> network;
  FileServer* server = nullptr;
  ConnectionNumber connection = 0;
  ObjectId lastMember = kNoObject;

  ~Bindery() {
    network.reset();
    std::filesystem::remove_all(folder);
  }
};

enum Backend { kSqlite = 0, kPostgres = 1 };

// One server with a logged-in user; `build` fills the bindery in one transaction.
template <typename Build>
std::unique_ptr<Bindery> MakeBindery(int backend, Build build) {
  auto b = std::make_unique<Bindery>();
  char folder[] = "/tmp/fileserver_bench_XXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  b->folder = folder;
  std::filesystem::path location = b->folder / "network.db";
  if (backend == kPostgres) {
    auto* server = fileserver::test::PostgresServer::Shared(nullptr);
    if (server == nullptr) return nullptr;
    location = server->NewSchema();
  }
  NetworkDefinition definition;
  definition.servers.push_back(ServerDefinition{});
  definition.servers[0].name = "FS1";
  definition.servers[0].users.push_back(
      UserDefinition{"BENCH", kNoObject, *HashPassword("x", HashCost::kMinimal), ""});
  auto opened = Network::Open(location, definition);
  if (!std::holds_alternative<std::unique_ptr<Network>>(opened)) return nullptr;
  b->network = std::move(std::get<std::unique_ptr<Network>>(opened));
  b->server = b->network->Server("FS1");
  b->connection = *b->server->Attach(StationAddress{}).value;
  if (b->server->Login(b->connection, object_type::kUser, "BENCH", "x") != Code::kOk) return nullptr;
  Transaction t(b->network->Db());
  build(*b);
  t.Commit();
  return b;
}

// 10,000 objects: 8,000 users, a group of the other 2,000 users' ids (made users as well)
// and a handful more, in mixed id order.
std::unique_ptr<Bindery> LargeBindery(int backend) {
  return MakeBindery(backend, [](Bindery& b) {
    const ObjectId group = *b.server->CreateObject(object_type::kGroup, "GROSS").value;
    char name[16];
    for (int i = 0; i < 9996; ++i) {
      std::snprintf(name, sizeof name, "USER%05d", i);
      const ObjectId user = *b.server->CreateObject(object_type::kUser, name).value;
      if (i % 5 == 0) {
        b.server->AddGroupMember(group, user);
        b.lastMember = user;
      }
    }
  });
}

const Bindery* Large(int backend) {
  static const std::unique_ptr<Bindery> binderies[] = {LargeBindery(kSqlite), LargeBindery(kPostgres)};
  return binderies[backend].get();
}

void BM_ScanBinderyObjectStep(benchmark::State& state) {
  const Bindery* b = Large(static_cast<int>(state.range(0)));
  if (!b) return state.SkipWithError("no bindery");
  ObjectId last = kScanStart;
  for (auto _ : state) {
    auto step = b->server->ScanObject(b->connection, last, object_type::kUser, "USER*");
    last = step.Ok() ? step.value->id : kScanStart;
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ScanBinderyObjectStep)->Arg(kSqlite)->Arg(kPostgres)->Unit(benchmark::kMicrosecond);

// The menu's group test for the member in the last segment: one property scan, then
// segments until the id turns up (all 63 of them).
void BM_GroupMembershipTest(benchmark::State& state) {
  const Bindery* b = Large(static_cast<int>(state.range(0)));
  if (!b) return state.SkipWithError("no bindery");
  for (auto _ : state) {
    bool found = false;
    const auto scan = b->server->ScanProperty(b->connection, object_type::kGroup, "GROSS",
                                              kScanStart, kGroupMembers);
    for (uint8_t segment = 1; scan.Ok() && scan.value->hasValue && !found; ++segment) {
      const auto read = b->server->ReadProperty(b->connection, object_type::kGroup, "GROSS",
                                                segment, kGroupMembers);
      if (!read.Ok()) break;
      for (ObjectId id : SegmentIds(*read.value)) found = found || id == b->lastMember;
      if (!read.value->moreSegments) break;
    }
    if (!found) return state.SkipWithError("member not found");
  }
}
BENCHMARK(BM_GroupMembershipTest)->Arg(kSqlite)->Arg(kPostgres)->Unit(benchmark::kMicrosecond);

// The whole scan the capture dialog makes, over 100, 1,000 and 10,000 queues: each step
// costs the same, so the scan grows with the queues and no faster. Goal on SQLite: under
// 10 ms for 1,000.
std::unique_ptr<Bindery> QueueBindery(int backend, int queues) {
  return MakeBindery(backend, [queues](Bindery& bindery) {
    char name[24];
    for (int i = 0; i < queues; ++i) {
      std::snprintf(name, sizeof name, "QUEUE_%05d", i);
      bindery.server->CreateObject(object_type::kPrintQueue, name);
    }
  });
}

void BM_ScanAllPrintQueues(benchmark::State& state) {
  const int backend = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  static std::map<std::pair<int, int>, std::unique_ptr<Bindery>> binderies;
  auto& b = binderies[{backend, count}];
  if (!b) b = QueueBindery(backend, count);
  if (!b) return state.SkipWithError("no bindery");
  for (auto _ : state) {
    int queues = 0;
    ObjectId last = kScanStart;
    for (;;) {
      const auto step = b->server->ScanObject(b->connection, last, object_type::kPrintQueue, "*");
      if (!step.Ok()) break;
      last = step.value->id;
      ++queues;
    }
    if (queues != count) return state.SkipWithError("wrong queue count");
  }
}
BENCHMARK(BM_ScanAllPrintQueues)
    ->ArgsProduct({{kSqlite, kPostgres}, {100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond);

// What an idle station does four times a second: is there news? With nothing new it goes
// no further than this.
void BM_IdleMessageCheck(benchmark::State& state) {
  const Bindery* b = Large(static_cast<int>(state.range(0)));
  if (!b) return state.SkipWithError("no bindery");
  const Store::Stamp first = b->server->ChangeStamp();
  for (auto _ : state) {
    const Store::Stamp stamp = b->server->ChangeStamp();
    if (!(stamp == first)) return state.SkipWithError("the stamp moved while nothing changed");
  }
}
BENCHMARK(BM_IdleMessageCheck)->Arg(kSqlite)->Arg(kPostgres)->Unit(benchmark::kMicrosecond);

// A message from one connection to another and its delivery: two write requests.
void BM_BroadcastAndTake(benchmark::State& state) {
  const Bindery* b = Large(static_cast<int>(state.range(0)));
  if (!b) return state.SkipWithError("no bindery");
  for (auto _ : state) {
    b->server->SendBroadcast(b->connection, {b->connection}, "Bitte abmelden");
    if (!b->server->TakeMessage(b->connection)) return state.SkipWithError("no message");
  }
}
BENCHMARK(BM_BroadcastAndTake)->Arg(kSqlite)->Arg(kPostgres)->Unit(benchmark::kMicrosecond);

// Get Connection Information, the call behind every user list.
void BM_ConnectionInformation(benchmark::State& state) {
  const Bindery* b = Large(static_cast<int>(state.range(0)));
  if (!b) return state.SkipWithError("no bindery");
  for (auto _ : state) benchmark::DoNotOptimize(b->server->Connection(b->connection));
}
BENCHMARK(BM_ConnectionInformation)->Arg(kSqlite)->Arg(kPostgres)->Unit(benchmark::kMicrosecond);

}  // namespace
