// The bindery requests a menu start makes, on binderies built through the file server API.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"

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

// One server with a logged-in user; `build` fills the bindery in one transaction.
template <typename Build>
std::unique_ptr<Bindery> MakeBindery(Build build) {
  auto b = std::make_unique<Bindery>();
  char folder[] = "/tmp/fileserver_bench_XXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  b->folder = folder;
  NetworkDefinition definition;
  definition.servers.push_back(ServerDefinition{});
  definition.servers[0].name = "FS1";
  definition.servers[0].users.push_back(
      UserDefinition{"BENCH", kNoObject, *HashPassword("x", HashCost::kMinimal), ""});
  auto opened = Network::Open(b->folder / "network.db", definition);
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
std::unique_ptr<Bindery> LargeBindery() {
  return MakeBindery([](Bindery& b) {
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

void BM_ScanBinderyObjectStep(benchmark::State& state) {
  static const auto b = LargeBindery();
  if (!b) return state.SkipWithError("no bindery");
  ObjectId last = kScanStart;
  for (auto _ : state) {
    auto step = b->server->ScanObject(b->connection, last, object_type::kUser, "USER*");
    last = step.Ok() ? step.value->id : kScanStart;
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ScanBinderyObjectStep);

// The menu's group test for the member in the last segment: one property scan, then
// segments until the id turns up (all 63 of them).
void BM_GroupMembershipTest(benchmark::State& state) {
  static const auto b = LargeBindery();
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
BENCHMARK(BM_GroupMembershipTest)->Unit(benchmark::kMicrosecond);

// Goal: under 10 ms for the whole scan the capture dialog makes.
void BM_ScanAllOf1000PrintQueues(benchmark::State& state) {
  static const auto b = MakeBindery([](Bindery& bindery) {
    char name[16];
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(name, sizeof name, "QUEUE_%04d", i);
      bindery.server->CreateObject(object_type::kPrintQueue, name);
    }
  });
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
    if (queues != 1000) return state.SkipWithError("wrong queue count");
  }
}
BENCHMARK(BM_ScanAllOf1000PrintQueues)->Unit(benchmark::kMillisecond);

}  // namespace
