// SPDX-License-Identifier: MIT
// Notification latency as a reader sees it: from the moment a block is complete on the
// simulated card's sample clock (its due time, from the start and the planned rate) to the
// moment the reader, woken by a notification, has read it (a drain reads the blocks that come
// meanwhile too, each at its own moment). At the card's top rate (5 scans x 1
// channel, 20000 blocks/s), where the card publishes the blocks due within 0.8 ms together,
// and at slow block rates, where each block goes out alone. Also the wake-ups per block.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_library.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Latencies {
  std::vector<double> us;  // one per block read
  std::int64_t wakeups = 0;
  std::int64_t lost = 0;
  double start_call_us = 0;  // how much the latencies may be too long by
};

Latencies measure(std::uint32_t scans, std::uint32_t rate, std::int64_t blocks) {
  Latencies result;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return result;
  if (RegisterNotify(0, fds[0], 1, 0, 0) != 1) return result;
  const double period_s = scans / ChannelFrq(1, static_cast<std::int32_t>(rate));
  std::vector<std::uint8_t> block(2 + 2 * scans);
  const auto before = Clock::now();
  if (StartIntr(1, scans, 0, 1, rate, 0, 1) == 0) return result;
  // The card's clock starts within the call; its beginning is taken as the start, so that
  // a latency is never shorter than it was (and longer by at most the call's duration).
  const auto start = before;
  result.start_call_us = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
  std::int64_t expected = 0;
  while (expected < blocks) {
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) break;
    quenda_notify_record record{};
    while (recv(fds[1], &record, sizeof record, MSG_DONTWAIT) == sizeof record) {
    }
    ++result.wakeups;
    while (QueryBuf() > 0 && ADResult(block.data()) == 1) {
      const auto read = Clock::now();
      const auto header = static_cast<std::uint16_t>(block[0] | block[1] << 8);
      const std::int64_t sequence =
          expected + static_cast<std::uint16_t>(header - static_cast<std::uint16_t>(expected));
      result.lost += sequence - expected;
      expected = sequence + 1;
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>((sequence + 1) * period_s));
      result.us.push_back(std::chrono::duration<double, std::micro>(read - due).count());
    }
  }
  StopIntr();
  RegisterNotify(0, 0, 0, 0, 0);
  close(fds[0]);
  close(fds[1]);
  return result;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// Arguments: scans per block, the rate (one channel), the blocks to read.
void BM_BlockLatency(benchmark::State& s) {
  quenda::bench::BenchLibrary library("model=0,pace=real");
  if (!library.ok()) {
    s.SkipWithError("setup failed");
    return;
  }
  Latencies latencies;
  for (auto _ : s) {
    latencies = measure(static_cast<std::uint32_t>(s.range(0)),
                        static_cast<std::uint32_t>(s.range(1)), s.range(2));
  }
  const double read = static_cast<double>(latencies.us.size());
  s.counters["blocks_read"] = read;
  s.counters["blocks_lost"] = static_cast<double>(latencies.lost);
  s.counters["median_us"] = quantile(latencies.us, 0.5);
  s.counters["p99_us"] = quantile(latencies.us, 0.99);
  s.counters["max_us"] = quantile(latencies.us, 1.0);
  s.counters["start_call_us"] = latencies.start_call_us;
  // The start is known only within the call: measured from the quickest block, the spread
  // shows how much later than the best case a block's notice comes.
  const double quickest =
      latencies.us.empty() ? 0 : *std::min_element(latencies.us.begin(), latencies.us.end());
  s.counters["min_us"] = quickest;
  s.counters["median_over_min_us"] = quantile(latencies.us, 0.5) - quickest;
  s.counters["p99_over_min_us"] = quantile(latencies.us, 0.99) - quickest;
  s.counters["wakeups_per_block"] = read > 0 ? static_cast<double>(latencies.wakeups) / read : 0;
}

BENCHMARK(BM_BlockLatency)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->Args({5, 100000, 100000})  // the top rate, 20000 blocks/s, 5 s
    ->Args({100, 10000, 500})    // 100 blocks/s, 5 s
    ->Args({100, 1000, 50});     // 10 blocks/s, 5 s

}  // namespace
