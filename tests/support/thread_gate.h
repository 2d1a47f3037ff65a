// SPDX-License-Identifier: MIT
// A gate that threads started through the platform layer wait at until the test opens it:
// it keeps them alive, and their table entries taken, for as long as the test needs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quenda::test {

class ThreadGate {
 public:
  // A thread procedure: waits at the gate passed as its parameter.
  static std::uint32_t wait_at(void* gate) {
    auto& g = *static_cast<ThreadGate*>(gate);
    std::unique_lock guard(g.lock_);
    g.opened_.wait(guard, [&g] { return g.open_; });
    return 0;
  }
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace quenda::test
