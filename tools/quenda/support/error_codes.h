// SPDX-License-Identifier: MIT
// The failure types that carry a failure up to main: a refused library call is the C++ API's
// quenda::Error, whose text and code table (quenda_errors.hpp) the tool's messages share.
#ifndef QUENDA_TOOL_ERROR_CODES_H
#define QUENDA_TOOL_ERROR_CODES_H

#include <stdexcept>
#include <string_view>

#include "quenda.hpp"

namespace quenda_tool {

// A library call that failed, with the code GetLastADError reported for it.
using CallFailed = quenda::Error;
using quenda::describe_error_code;

// A failure that is not a library call (a file that cannot be written, a card that stalls).
class ToolFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CallFailed for call with the library's current error code.
[[noreturn]] void throw_last_error(std::string_view call);

}  // namespace quenda_tool

#endif
