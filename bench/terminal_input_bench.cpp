// The terminal input decoder on 100, 1,000 and 10,000 bytes: typed text (a paste), a control
// string the terminal sent unasked, and text in reads of 7 bytes. Each must cost the same per
// byte at every size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/terminal/input_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

void Decode(benchmark::State& state, const std::string& bytes, size_t readSize) {
  size_t events = 0;
  for (auto _ : state) {
    terminal::InputDecoder decoder;
    const auto t = Clock::now();
    for (size_t at = 0; at < bytes.size(); at += readSize) {
      events += decoder.Feed(std::string_view(bytes).substr(at, readSize), t).size();
    }
    events += decoder.Idle(t + std::chrono::seconds(1)).size();
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "Hallo Welt, DIR F:\\PUBLIC ";
  s.resize(n);
  return s;
}

void BM_Paste(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  Decode(state, text, text.size());
}

void BM_UnaskedString(benchmark::State& state) {
  const std::string osc = "\x1b]0;" + Text(static_cast<size_t>(state.range(0))) + "\x07";
  Decode(state, osc, osc.size());
}

void BM_SmallReads(benchmark::State& state) {
  Decode(state, Text(static_cast<size_t>(state.range(0))), 7);
}

BENCHMARK(BM_Paste)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_UnaskedString)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SmallReads)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
