// SPDX-License-Identifier: MIT
// The simulated card at its top rate with the smallest block (5 scans x 1 channel, 20000
// blocks/s) and a reader that drains the ready blocks on every message: blocks lost over
// 30 s. Then the card unpaced by growing factors, to see where the reader falls behind.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "bench_library.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
  std::int64_t blocks = 0, lost = 0, messages = 0, largest_gap = 0;
  double longest_pause_ms = 0;  // between two drains
};

// Reads on every message for the given time; counts the gaps in the sequence numbers.
Tally read_for(std::chrono::seconds duration, int socket) {
  Tally tally;
  std::uint8_t block[12];
  std::uint16_t expected = 0;
  const auto end = Clock::now() + duration;
  auto last_drain = Clock::now();
  while (Clock::now() < end) {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    const auto now = Clock::now();
    tally.longest_pause_ms =
        std::max(tally.longest_pause_ms,
                 std::chrono::duration<double, std::milli>(now - last_drain).count());
    last_drain = now;
    quenda_notify_record record{};
    while (recv(socket, &record, sizeof record, MSG_DONTWAIT) == sizeof record) ++tally.messages;
    while (QueryBuf() > 0) {
      if (ADResult(block) != 1) break;
      const auto header = static_cast<std::uint16_t>(block[0] | block[1] << 8);
      const std::int64_t gap = static_cast<std::uint16_t>(header - expected);
      tally.lost += gap;
      tally.largest_gap = std::max(tally.largest_gap, gap);
      expected = static_cast<std::uint16_t>(header + 1);
      ++tally.blocks;
    }
  }
  return tally;
}

void run_card(benchmark::State& s, const std::string& pace, std::chrono::seconds duration) {
  quenda::bench::BenchLibrary library("model=0," + pace);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0 || !library.ok() ||
      RegisterNotify(0, fds[0], 1, 0, 0) != 1 || StartIntr(1, 5, 0, 1, 100000, 0, 1) != 12) {
    s.SkipWithError("setup failed");
    return;
  }
  Tally tally;
  double seconds = 0;
  for (auto _ : s) {
    const auto start = Clock::now();
    tally = read_for(duration, fds[1]);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  StopIntr();
  close(fds[0]);
  close(fds[1]);
  s.counters["blocks_read"] = double(tally.blocks);
  s.counters["blocks_lost"] = double(tally.lost);
  s.counters["blocks_per_s"] = double(tally.blocks + tally.lost) / seconds;
  s.counters["messages"] = double(tally.messages);
  s.counters["largest_gap"] = double(tally.largest_gap);
  s.counters["longest_pause_ms"] = tally.longest_pause_ms;
}

// Argument: the card's ring of ready blocks: 1024, the card's default (51 ms at 20000
// blocks/s), and a small ring of 64 (3.2 ms) that shows what a descheduled reader costs.
void BM_Card_TopRate_30s(benchmark::State& s) {
  run_card(s, "pace=real,buffers=" + std::to_string(s.range(0)), std::chrono::seconds(30));
}

// Arguments: the pace factor (0: unpaced), the ring of ready blocks.
void BM_Card_Unpaced(benchmark::State& s) {
  const std::int64_t factor = s.range(0);
  run_card(s,
           (factor == 0 ? "pace=none" : "pace=fast:" + std::to_string(factor)) +
               ",buffers=" + std::to_string(s.range(1)),
           std::chrono::seconds(3));
}

BENCHMARK(BM_Card_TopRate_30s)->Iterations(1)->Unit(benchmark::kSecond)->Arg(64)->Arg(1024);
BENCHMARK(BM_Card_Unpaced)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->ArgsProduct({{2, 5, 10, 20, 50, 0}, {64, 1024}});

}  // namespace
