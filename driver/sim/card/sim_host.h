// SPDX-License-Identifier: MIT
// What a card needs from its host besides memory (sim_memory.h): a clock, one lock, the ready
// event, the trace, a producer to wake and a way to wait.
#pragma once

#include <cstdint>

#include "sim/card/sim_trace.h"

namespace quenda::sim {

class CardHost {
 public:
  // Nanoseconds since the card was opened, monotonic.
  virtual std::uint64_t now_ns() = 0;
  // The card's one lock: requests and the producer take it in turn.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // A block is ready: set the ready event that the start request named by event_id.
  virtual void signal_ready(std::uint32_t event_id) = 0;
  // The trace, or nullptr for none.
  virtual TraceSink* trace() = 0;
  // An accepted start (running) or stop (not running) changed what the producer has to do;
  // called without the lock. False when the host cannot run a producer for a start: the card
  // then refuses the start.
  virtual bool acquisition_changed(bool running) = 0;
  // Waits this long (the read_delay setting); called without the lock.
  virtual void sleep_ms(std::uint32_t milliseconds) = 0;

 protected:
  ~CardHost() = default;
};

}  // namespace quenda::sim
