// SPDX-License-Identifier: MIT
#include "support/format.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "support/platform.h"

namespace quenda_tool {

std::string format_number(double value) {
  return format_text("%.10g", value);
}

std::string format_hex(std::uint32_t value) {
  return format_text("0x%X", value);
}

std::string count_of(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string utc_time_iso8601(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  const auto seconds = duration_cast<std::chrono::seconds>(since).count();
  const auto milliseconds = duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm parts{};
  if (!utc_calendar(seconds, parts)) return "";
  return format_text("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                     static_cast<int>(milliseconds));
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace quenda_tool
