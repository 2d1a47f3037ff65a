// SPDX-License-Identifier: MIT
// One client's figures through the 34 functions of the loaded libquenda.so, whichever card its
// QUENDA_DEVICE names: bench/remote_bench.py runs it in process and against `quenda serve`.
//
//   quenda_remote_client_bench requests COUNT        small calls (QueryBuf: one request each)
//   quenda_remote_client_bench latency SECONDS       100 blocks/s, 1 channel x 100 scans: the
//                                                    notice latency from a block's due time
//   quenda_remote_client_bench run CHANNELS SCANS RATE SECONDS
//                                                    an acquisition, every block read on its
//                                                    notice: blocks read and lost
// Prints one line of JSON.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quenda.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

int requests(long count) {
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) QueryBuf();
  const double took = seconds_since(start);
  std::printf("{\"requests\": %ld, \"seconds\": %.6f, \"per_second\": %.1f, \"error\": %d}\n",
              count, took, static_cast<double>(count) / took, GetLastADError());
  return 0;
}

struct Run {
  std::int64_t read = 0, lost = 0, messages = 0;
  std::vector<double> latency_us;
  double seconds = 0;
};

// Reads every ready block on each notice until the time is up; sequence gaps are lost blocks.
bool acquire(std::uint32_t channels, std::uint32_t scans, std::int32_t rate, double duration,
             Run& run) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  if (RegisterNotify(0, fds[0], 1, 0, 0) != 1) return false;
  const double period_s = scans / ChannelFrq(channels, rate);
  // The card's clock starts within the start's call: its beginning is taken as the start, so
  // a latency is never shorter than it was (and longer by at most the call's duration).
  const auto start = Clock::now();
  const std::uint32_t bytes =
      StartIntr(QUENDA_START_P1, scans, QUENDA_START_P3, channels, rate, QUENDA_START_P6, 0);
  if (bytes == 0) return false;
  std::vector<std::uint8_t> block(bytes);
  std::int64_t expected = 0;
  while (seconds_since(start) < duration) {
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) break;
    quenda_notify_record record{};
    while (recv(fds[1], &record, sizeof record, MSG_DONTWAIT) == sizeof record) ++run.messages;
    while (seconds_since(start) < duration && QueryBuf() > 0 && ADResult(block.data()) == 1) {
      const auto header = static_cast<std::uint16_t>(block[0] | block[1] << 8);
      const std::int64_t sequence =
          expected + static_cast<std::uint16_t>(header - static_cast<std::uint16_t>(expected));
      run.lost += sequence - expected;
      expected = sequence + 1;
      ++run.read;
      const double due_s = static_cast<double>(sequence + 1) * period_s;
      run.latency_us.push_back((seconds_since(start) - due_s) * 1e6);
    }
  }
  run.seconds = seconds_since(start);
  StopIntr();
  RegisterNotify(0, 0, 0, 0, 0);
  close(fds[0]);
  close(fds[1]);
  return true;
}

int report(const Run& run, std::uint32_t channels, std::uint32_t scans) {
  const double samples = static_cast<double>(run.read) * channels * scans;
  std::printf(
      "{\"blocks_read\": %lld, \"blocks_lost\": %lld, \"messages\": %lld, \"seconds\": %.3f, "
      "\"samples_per_second\": %.1f, \"p50_us\": %.1f, \"p99_us\": %.1f, \"min_us\": %.1f}\n",
      static_cast<long long>(run.read), static_cast<long long>(run.lost),
      static_cast<long long>(run.messages), run.seconds, samples / run.seconds,
      quantile(run.latency_us, 0.5), quantile(run.latency_us, 0.99), quantile(run.latency_us, 0.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Initial(QUENDA_INITIAL_P1, QUENDA_INITIAL_P2, QUENDA_INITIAL_P3, QUENDA_INITIAL_P4)) {
    std::fprintf(stderr, "Initial failed: error %d\n", GetLastADError());
    return 1;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "requests" && argc == 3) return requests(std::atol(argv[2]));
  Run run;
  if (mode == "latency" && argc == 3) {
    if (!acquire(1, 100, 10000, std::atof(argv[2]), run)) return 1;
    return report(run, 1, 100);
  }
  if (mode == "run" && argc == 6) {
    const auto channels = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const auto scans = static_cast<std::uint32_t>(std::atoi(argv[3]));
    if (!acquire(channels, scans, std::atoi(argv[4]), std::atof(argv[5]), run)) return 1;
    return report(run, channels, scans);
  }
  std::fprintf(stderr,
               "usage: %s requests COUNT | latency SECONDS | run CHANNELS SCANS RATE SECONDS\n",
               argv[0]);
  return 2;
}
