// SPDX-License-Identifier: MIT
// The acquisition that a stop request wakes, for both platforms' handlers: a lock-free
// pointer, read in a signal handler (POSIX) or on the console's own thread (Windows).
#include <atomic>

#include "quenda.hpp"
#include "support/stop_request.h"

namespace quenda_tool {
namespace {

std::atomic<const quenda::Acquisition*> g_waiting{nullptr};
static_assert(std::atomic<const quenda::Acquisition*>::is_always_lock_free,
              "read in a signal handler");

}  // namespace

StopRequest::Wakes::Wakes(const StopRequest& stop, const quenda::Acquisition& acquisition) {
  g_waiting.store(&acquisition);
  // A request that came before the handler knew the acquisition only set the flag.
  if (stop.requested()) acquisition.wake();
}

StopRequest::Wakes::~Wakes() {
  g_waiting.store(nullptr);
}

void StopRequest::wake_waiting() noexcept {
  if (const quenda::Acquisition* acquisition = g_waiting.load()) acquisition->wake();
}

}  // namespace quenda_tool
