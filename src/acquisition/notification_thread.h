// SPDX-License-Identifier: MIT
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
// For tests: the thread's wake-ups from ReadyEvent since the load (one per pass it made).
std::uint32_t notification_thread_wakeups();

// For tests: a function that a notification thread calls when it has found NotifyRunning 0
// and is about to give up its claim, the moment at which a StartIntr races with its end. A
// test holds the thread there to put a start exactly into that moment. nullptr: none.
using NotificationEndHook = void (*)();
void set_notification_end_hook(NotificationEndHook hook);

// For tests: hook runs on the notification thread after it has read an active slot and
// before it posts it, so that a test can hold a post under way. nullptr removes it.
using PostHook = void (*)(std::uint32_t slot);
void set_post_hook(PostHook hook);

}  // namespace quenda
