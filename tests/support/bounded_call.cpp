// SPDX-License-Identifier: MIT
#include "support/bounded_call.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace quenda::test {

void finish_within(const char* what, const std::function<void()>& call,
                   std::chrono::seconds bound) {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
  };
  auto done = std::make_shared<Done>();
  std::thread runner([done, &call] {
    call();
    std::lock_guard guard(done->lock);
    done->returned = true;
    done->changed.notify_all();
  });
  std::unique_lock guard(done->lock);
  if (done->changed.wait_for(guard, bound, [&] { return done->returned; })) {
    guard.unlock();
    runner.join();
    return;
  }
  ADD_FAILURE() << what << " did not return within " << bound.count() << " s";
  std::fprintf(stderr, "%s is blocked: ending the test process\n", what);
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace quenda::test
