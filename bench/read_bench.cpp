// SPDX-License-Identifier: MIT
// The in-process cost of one small block read: QueryBuf, then ADResult with its conversion,
// for a block of 5 scans on 1 channel (CPU time of the reading thread per read).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "bench_library.h"

namespace {

constexpr int kRingBlocks = 4096;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The library's own share: a driver that answers at once, a block always ready.
void BM_SmallBlockRead_InstantDriver(benchmark::State& s) {
  quenda::bench::BenchLibrary library;
  if (!library.ok() || StartIntr(1, 5, 0, 1, 100000, 0, 1) != 12) {
    s.SkipWithError("the start failed");
    return;
  }
  std::uint8_t block[12] = {};
  for (auto _ : s) {
    benchmark::DoNotOptimize(QueryBuf());
    benchmark::DoNotOptimize(ADResult(block));
  }
  StopIntr();
}

// With the simulated card serving the requests. Each round lets the unpaced card fill its
// ring, stops it (ready blocks stay readable) and then times the reads that drain it.
void BM_SmallBlockRead_SimulatedCard(benchmark::State& s) {
  quenda::bench::BenchLibrary library("pace=none,buffers=" + std::to_string(kRingBlocks));
  if (!library.ok()) {
    s.SkipWithError("the load failed");
    return;
  }
  std::uint8_t block[12] = {};
  std::int64_t reads = 0;
  for (auto _ : s) {
    if (StartIntr(1, 5, 0, 1, 100000, 0, 1) != 12) {
      s.SkipWithError("the start failed");
      return;
    }
    while (QueryBuf() < kRingBlocks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopIntr();
    const double start = thread_cpu_seconds();
    while (QueryBuf() > 0 && ADResult(block) == 1) ++reads;
    s.SetIterationTime(thread_cpu_seconds() - start);
  }
  s.counters["reads"] = double(reads);
  s.counters["cpu_ns_per_read"] = benchmark::Counter(
      double(reads) / double(s.iterations()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SmallBlockRead_InstantDriver);
BENCHMARK(BM_SmallBlockRead_SimulatedCard)->UseManualTime()->Iterations(50);

}  // namespace
