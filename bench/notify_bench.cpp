// SPDX-License-Identifier: MIT
// Notification latency, from the signal of ReadyEvent to the record readable on the socket,
// against a bare eventfd -> thread -> datagram socket round trip; and the CPU time that a
// notification thread takes while it waits.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench_library.h"
#include "core/library_state.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 20000;

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
};

// Leaves time for the waiting side to be back in its wait, without sleeping.
void gap() {
  const auto until = Clock::now() + std::chrono::microseconds(30);
  while (Clock::now() < until) {
  }
}

struct Percentiles {
  double p50, p99;
};

Percentiles percentiles(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

// The bare round trip: a thread blocked in read() on an eventfd sends one datagram per
// wake-up.
class BareRoundTrip {
 public:
  BareRoundTrip() : event_(eventfd(0, EFD_CLOEXEC)) {
    poster_ = std::thread([this] {
      for (;;) {
        std::uint64_t count = 0;
        if (read(event_, &count, sizeof count) != sizeof count || stopping_.load()) return;
        quenda_notify_record record{1, 0, 0, 0};
        send(window_.fds[0], &record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
      }
    });
  }
  ~BareRoundTrip() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    if (write(event_, &one, sizeof one) == sizeof one) {
      poster_.join();
    } else {
      poster_.detach();
    }
    close(event_);
  }
  double sample() {
    quenda_notify_record record{};
    const std::uint64_t one = 1;
    const auto start = Clock::now();
    if (write(event_, &one, sizeof one) != sizeof one) return 0;
    recv(window_.fds[1], &record, sizeof record, 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

 private:
  SocketPair window_;
  int event_;
  std::atomic<bool> stopping_{false};
  std::thread poster_;
};

// Registers the socket in slot 0 and starts acquisition, so a notification thread waits.
bool start_notifying(const quenda::bench::BenchLibrary& library, const SocketPair& window) {
  return library.ok() && RegisterNotify(0, window.fds[0], 1, 0, 0) == 1 &&
         StartIntr(1, 5, 0, 1, 1000, 0, 0) != 0;
}

// Both round trips, sample by sample in turn, so that both see the same machine.
void BM_NotifyLatency(benchmark::State& s) {
  quenda::bench::BenchLibrary library;
  SocketPair window;
  if (!start_notifying(library, window)) {
    s.SkipWithError("setup failed");
    return;
  }
  const quenda::platform::Handle event = quenda::state().ReadyEvent.load();
  BareRoundTrip bare;
  std::vector<double> ours, theirs;
  ours.reserve(kSamples);
  theirs.reserve(kSamples);
  for (auto _ : s) {
    for (int i = 0; i < kSamples; ++i) {
      gap();
      quenda_notify_record record{};
      const auto start = Clock::now();
      quenda::platform::event_set(event);
      recv(window.fds[1], &record, sizeof record, 0);
      ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      gap();
      theirs.push_back(bare.sample());
    }
  }
  StopIntr();
  const Percentiles library_figures = percentiles(ours), bare_figures = percentiles(theirs);
  s.counters["library_p50_us"] = library_figures.p50;
  s.counters["library_p99_us"] = library_figures.p99;
  s.counters["bare_p50_us"] = bare_figures.p50;
  s.counters["bare_p99_us"] = bare_figures.p99;
  s.counters["p50_ratio"] = library_figures.p50 / bare_figures.p50;
}

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU time of every thread but this one while this one sleeps and the notification thread
// waits for a signal that does not come.
void BM_NotifyThreadIdleCpu(benchmark::State& s) {
  quenda::bench::BenchLibrary library;
  SocketPair window;
  if (!start_notifying(library, window)) {
    s.SkipWithError("setup failed");
    return;
  }
  double others = 0, seconds = 0;
  for (auto _ : s) {
    const double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double self_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    others += (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before) -
              (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self_before);
  }
  StopIntr();
  s.counters["idle_cpu_ms_per_s"] = others * 1e3 / seconds;
}

BENCHMARK(BM_NotifyLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotifyThreadIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
