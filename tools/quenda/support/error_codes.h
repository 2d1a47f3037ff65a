// What the tool knows about error codes: the library's own codes from quenda.h and the
// simulated card's driver codes, each with its name and meaning, and the failure type that
// carries a failed call up to main.
#ifndef QUENDA_TOOL_ERROR_CODES_H
#define QUENDA_TOOL_ERROR_CODES_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenda_tool {

struct ErrorCodeInfo {
  std::int32_t code;
  std::string_view name;
  std::string_view meaning;
};

// The entry for code, or nullptr when the code is one the tool does not know.
const ErrorCodeInfo* find_error_code(std::int32_t code);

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
