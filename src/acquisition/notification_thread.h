// The notification thread: waits on ReadyEvent and, after each wake-up, posts every active
// notification slot to its window.
//
// One thread at a time. An accepted StartIntr makes sure that one runs rather than adding
// one more: since ReadyEvent releases one waiter per signal, a single thread gives the same
// messages (one pass per signal while NotifyRunning is 1, one last pass at the first signal
// after it was cleared) without threads piling up. The hand-over between a thread that
// decides to end and a StartIntr that comes at that moment goes through an internal
// "thread alive" flag (see notification_thread.cpp).
#pragma once

#include <cstdint>

namespace quenda {

// Called by StartIntr after it stored NotifyRunning = 1: starts the thread unless one runs.
void ensure_notification_thread();

// For tests: whether a notification thread runs (it clears this on its way out), and
// whether it has come back to its wait on ReadyEvent after its last wake-up.
bool notification_thread_alive();
bool notification_thread_waiting();

// For tests: hook runs on the notification thread after it has read an active slot and
// before it posts it, so that a test can hold a post under way. nullptr removes it.
using PostHook = void (*)(std::uint32_t slot);
void set_post_hook(PostHook hook);

}  // namespace quenda
