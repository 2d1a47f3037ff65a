// The tool's error texts, from the one table of codes and meanings (quenda_errors.hpp), and
// the failure types that carry a failure up to main.
#ifndef QUENDA_TOOL_ERROR_CODES_H
#define QUENDA_TOOL_ERROR_CODES_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenda_tool {

// "3 (ERR_NOT_INITIALIZED: Initial has not succeeded)"; unknown codes are shown in decimal
// and hex as the driver's own.
std::string describe_error_code(std::int32_t code);

// "StartIntr failed: error 4101 (...)", or, for code 0, that the driver gave no code.
std::string describe_failure(std::string_view call, std::int32_t code);

// A library call that failed, with the code GetLastADError reported for it.
class CallFailed : public std::runtime_error {
 public:
  CallFailed(std::string_view call, std::int32_t code);
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

// A failure that is not a library call (a file that cannot be written, a card that stalls).
class ToolFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CallFailed for call with the library's current error code.
[[noreturn]] void throw_last_error(std::string_view call);

}  // namespace quenda_tool

#endif
