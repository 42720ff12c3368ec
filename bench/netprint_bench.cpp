// The print server over queues of 100, 1,000 and 10,000 jobs of 10 KB, as text files and as
// PDF: one round that prints them all and empties the queue.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "apps/netprint/print_server.h"

namespace {

namespace fs = std::filesystem;

// Each pass rebuilds folder, database and queue with the timer stopped, then starts it for one
// ServeOnce over the full queue. Every job carries the same page, and output goes straight into
// the queue's definition, so text and PDF runs differ in nothing else. The process id in the
// folder name keeps two simultaneous runs apart.
void Round(benchmark::State& state, const char* output) {
  const int jobs = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("netprint_bench_" + std::to_string(getpid()));
  std::string page;
  for (int line = 0; page.size() < 10 * 1024; ++line) {
    page += "\xBA Zeile " + std::to_string(line) + " mit Text, der eine Druckzeile f\x81llt " +
            std::string(30, '.') + " \xBA\r\n";
  }
  // The loop ends on the first line that reaches or passes 10,240 bytes, so the cut makes each job
  // exactly 10 KB.
  page.resize(10 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    // Jobs and printed files of an earlier pass must not carry over into the next count.
    fs::remove_all(root);
    fs::create_directories(root);
    auto parsed = fileserver::ParseNetworkDefinition(
        std::string("[[server]]\nname = \"FS1\"\n[[server.user]]\nname = \"ANNA\"\n"
                    "[[server.queue]]\nname = \"Q\"\noutput = [\"") + output + "\"]\n", "b.toml");
    const auto definition = std::get<fileserver::NetworkDefinition>(parsed);
    auto network = std::move(std::get<std::unique_ptr<fileserver::Network>>(
        fileserver::Network::Open(root / "network.db", definition)));
    // Refers into network, which is declared before the print server and so outlives it.
    fileserver::FileServer& fs1 = *network->Servers().front();
    const auto anna = *fs1.Attach({}).value;
    fs1.LoginAtBoot(anna, fileserver::object_type::kUser, "ANNA");
    const auto queue = fs1.Objects(fileserver::object_type::kPrintQueue).front().id;
    for (int i = 0; i < jobs; ++i) fs1.CreateJob(anna, queue, fileserver::PrintJobRequest{"B", 1, 0, page});
    netprint::PrintServer server(fs1, definition.servers[0], root / "out");
    state.ResumeTiming();
    const auto served = server.ServeOnce([](const std::string&) {});
    if (served.printed != jobs) state.SkipWithError("not every job was printed");
  }
  fs::remove_all(root);
  state.SetItemsProcessed(state.iterations() * jobs);
}

void Text(benchmark::State& state) { Round(state, "text"); }
void Pdf(benchmark::State& state) { Round(state, "pdf"); }

// At 10,000 jobs the set-up queues about 100 MB of page data; Iterations(1) does that once.
BENCHMARK(Text)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Pdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
