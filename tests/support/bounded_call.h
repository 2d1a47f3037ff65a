// SPDX-License-Identifier: MIT
// Calls that could block for ever when the code under test is at fault (an unload that waits
// for a thread nobody wakes, a join of a thread stuck in a wait): each runs under a bound of
// its own, so that such a fault fails its test at once with a message instead of holding the
// suite until CTest's time-out.
#pragma once

#include <chrono>
#include <functional>

namespace quenda::test {

inline constexpr std::chrono::seconds kCallBound{10};

// Runs call on a thread of its own and waits at most bound for it to return. When it does
// not, the test fails with what, and the test process ends there: the blocked thread cannot
// be taken back, and nothing after it could run sensibly.
void finish_within(const char* what, const std::function<void()>& call,
                   std::chrono::seconds bound = kCallBound);

}  // namespace quenda::test
