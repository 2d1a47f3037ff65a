// SPDX-License-Identifier: MIT
#include "sim/inprocess/sim_session.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace quenda::sim {

CardSession::CardSession(const Settings& settings, std::unique_ptr<TraceFile> trace)
    : trace_(std::move(trace)), opened_(std::chrono::steady_clock::now()), card_(settings, *this) {}

CardSession::~CardSession() {
  end_producer();
}

bool CardSession::control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                          std::uint32_t out_size) {
  const auto* in_bytes = static_cast<const std::uint8_t*>(in);
  auto* out_bytes = static_cast<std::uint8_t*>(out);
  if (in_bytes == nullptr) in_size = 0;
  if (out_bytes == nullptr) out_size = 0;
  // The caller may pass one buffer as both input and output: the card reads its input from a
  // copy then.
  const bool overlap = in_size > 0 && out_size > 0 && in_bytes < out_bytes + out_size &&
                       out_bytes < in_bytes + in_size;
  if (!overlap) return card_.control(code, in_bytes, in_size, out_bytes, out_size);
  try {
    const std::vector<std::uint8_t> input(in_bytes, in_bytes + in_size);
    return card_.control(code, input.data(), in_size, out_bytes, out_size);
  } catch (...) {
    return false;  // no memory for the copy: refused, as a driver without memory would
  }
}

namespace {

thread_local bool on_producer_thread = false;
// How long the producer gives way at most before it takes the lock anyway: the requests'
// holds are short, so this is only reached when a request's thread is not scheduled.
constexpr auto kMostGiveWay = std::chrono::milliseconds(2);

}  // namespace

void CardSession::lock() {
  if (!on_producer_thread) {
    requests_waiting_.fetch_add(1, std::memory_order_relaxed);
    lock_.lock();
    requests_waiting_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  if (requests_waiting_.load(std::memory_order_relaxed) > 0) {
    const auto until = std::chrono::steady_clock::now() + kMostGiveWay;
    while (requests_waiting_.load(std::memory_order_relaxed) > 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }
  lock_.lock();
}

std::uint64_t CardSession::now_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - opened_)
                                        .count());
}

void CardSession::signal_ready(std::uint32_t event_id) {
  if (event_id != event_id_ || event_ == platform::kNullHandle) {
    event_id_ = event_id;
    event_ = platform::event_from_driver_id(event_id);
  }
  if (event_ != platform::kNullHandle) platform::event_set(event_);
}

void CardSession::sleep_ms(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A start gets a producer if there is none; a stop ends it, so no thread outlives the
// acquisition.
bool CardSession::acquisition_changed(bool running) {
  std::lock_guard serial(producer_control_);
  if (!running) {
    end_producer();
    return true;
  }
  if (producer_ != platform::kNullHandle) {
    std::lock_guard guard(wake_lock_);
    woken_ = true;
    wake_.notify_one();
    return true;
  }
  {
    std::lock_guard guard(wake_lock_);
    ending_ = false;
    woken_ = false;
  }
  producer_ = platform::thread_start(&CardSession::producer_main, this);
  return producer_ != platform::kNullHandle;
}

std::uint32_t CardSession::producer_main(void* session) {
  on_producer_thread = true;
  static_cast<CardSession*>(session)->run_producer();
  return 0;
}

void CardSession::run_producer() {
  for (;;) {
    const std::uint64_t wait_ns = card_.produce();
    std::unique_lock guard(wake_lock_);
    if (ending_) return;
    if (wait_ns == 0) continue;
    const auto woken = [this] { return woken_ || ending_; };
    if (wait_ns == kProducerIdle) {
      wake_.wait(guard, woken);
    } else {
      wake_.wait_for(guard, std::chrono::nanoseconds(std::min<std::uint64_t>(wait_ns, 3600e9)),
                     woken);
    }
    woken_ = false;
    if (ending_) return;
  }
}

// Called with producer_control_ held, or from the destructor.
void CardSession::end_producer() {
  if (producer_ == platform::kNullHandle) return;
  {
    std::lock_guard guard(wake_lock_);
    ending_ = true;
    wake_.notify_one();
  }
  platform::thread_join(producer_);
  producer_ = platform::kNullHandle;
}

}  // namespace quenda::sim
