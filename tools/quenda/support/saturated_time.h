// SPDX-License-Identifier: MIT
// Seconds as a clock duration, held to the clock's range: a block of a 65535-scan run at one
// scan every 100000 s lasts two centuries, and three of them overflow 64-bit nanoseconds.
#ifndef QUENDA_TOOL_SATURATED_TIME_H
#define QUENDA_TOOL_SATURATED_TIME_H

#include <chrono>

namespace quenda_tool {

inline std::chrono::steady_clock::duration saturated_duration(double seconds) {
  using Duration = std::chrono::steady_clock::duration;
  const double most = std::chrono::duration<double>(Duration::max()).count() / 2;
  if (!(seconds < most)) return Duration::max() / 2;  // also NaN; halved so sums stay in range
  if (!(seconds > 0)) return Duration::zero();
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace quenda_tool

#endif
