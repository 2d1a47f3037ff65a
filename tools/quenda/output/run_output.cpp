// SPDX-License-Identifier: MIT
#include "output/run_output.h"

#include <cstring>

#include "support/format.h"

namespace quenda_tool {

std::string file_summary(const OutputResult& result, const std::string& name, unsigned channels,
                         const std::string& format, std::uint64_t scans_read) {
  std::string text =
      format_text("%llu scans x %s to %s (%s)", static_cast<unsigned long long>(result.records),
                  count_of(channels, "channel").c_str(), name.c_str(), format.c_str());
  if (result.error != 0) {
    text += format_text(", %llu scans read", static_cast<unsigned long long>(scans_read));
    if (result.cut_back) text += ", cut back to the last whole scan";
  } else if (result.reader_gone) {
    text += ", until its reader closed it";
  }
  return text;
}

std::optional<std::string> file_failure(const OutputResult& result, const std::string& name) {
  if (result.error == 0) return std::nullopt;
  return format_text("cannot write %s: %s; it holds the first %llu scans", name.c_str(),
                     std::strerror(result.error), static_cast<unsigned long long>(result.records));
}

}  // namespace quenda_tool
