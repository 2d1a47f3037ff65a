// SPDX-License-Identifier: MIT
// One open of the simulated card in this process: the card (driver/sim/card) with the host it
// needs, a lock, the steady clock, the trace file, and a producer thread that runs while an
// acquisition does (a platform thread, which the Windows build can end under the loader lock).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "sim/card/sim_card.h"
#include "sim/card/sim_settings.h"
#include "sim/inprocess/sim_trace_file.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::sim {

class CardSession final : public transport::DeviceSession, private CardHost {
 public:
  // trace: already open when the settings name one.
  CardSession(const Settings& settings, std::unique_ptr<TraceFile> trace);
  ~CardSession() override;

  bool control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
               std::uint32_t out_size) override;

 private:
  std::uint64_t now_ns() override;
  void lock() override;
  void unlock() override { lock_.unlock(); }
  void signal_ready(std::uint32_t event_id) override;
  TraceSink* trace() override { return trace_.get(); }
  bool acquisition_changed(bool running) override;
  void sleep_ms(std::uint32_t milliseconds) override;

  static std::uint32_t producer_main(void* session);
  void run_producer();
  void end_producer();

  const std::unique_ptr<TraceFile> trace_;
  const std::chrono::steady_clock::time_point opened_;
  std::mutex lock_;  // the card's lock
  // Requests waiting for the card's lock. When every block is due at once (pace=none, a fast
  // pace), the producer takes the lock again right after it lets it go, block after block,
  // and the lock, which is not fair, could keep a request waiting for seconds: the producer
  // gives way first.
  std::atomic<unsigned> requests_waiting_{0};

  std::mutex producer_control_;  // serialises starting and ending the producer
  platform::Handle producer_ = platform::kNullHandle;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  bool woken_ = false;   // guarded by wake_lock_
  bool ending_ = false;  // guarded by wake_lock_

  // The ready event's handle for the last event_id asked; only the producer uses them.
  std::uint32_t event_id_ = 0;
  platform::Handle event_ = platform::kNullHandle;

  Card card_;  // last: built once the host is ready
};

}  // namespace quenda::sim
