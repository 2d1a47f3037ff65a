// SPDX-License-Identifier: MIT
// The tool's exit statuses, and the failure that ends a run with the usage status.
#ifndef QUENDA_TOOL_EXIT_STATUS_H
#define QUENDA_TOOL_EXIT_STATUS_H

#include <stdexcept>

namespace quenda_tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// acquire --trigger: the trigger did not fire within --trigger-timeout.
constexpr int kExitTriggerTimeout = 3;

// Arguments that parse but do not make sense together (exit status 2, nothing started).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quenda_tool

#endif
