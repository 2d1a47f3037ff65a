// SPDX-License-Identifier: MIT
// The recording reader (QUENDA_DEVICE=replay:FILE, quenda replay) on any bytes: it accepts a
// recording or names what is wrong, and what it accepts writes back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transport/recording/recording_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenda::transport::recording;
  std::vector<Record> records;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!parse_recording(text, records, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  std::string again(kFirstLine);
  again += '\n';
  for (const Record& record : records) again += format_record(record) + '\n';
  std::vector<Record> reread;
  if (!parse_recording(again, reread, error) || reread.size() != records.size()) std::abort();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (format_record(reread[i]) != format_record(records[i])) std::abort();
  }
  return 0;
}
