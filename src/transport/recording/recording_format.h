// SPDX-License-Identifier: MIT
// The recording of a device's traffic (QUENDA_RECORD), one text line per event, and its
// reading for the replay (QUENDA_DEVICE=replay:FILE) and for `quenda replay`. The format is
// documented in docs/recording.md; this is its one definition.
//
//   quenda-recording 1                        the first line: the format and its version
//   # ...                                     a comment
//   T open ok | T open failed | T close | T notify
//   T 0xCCCCCC ok|refused in=HEX|- out=N got=HEX|-[+K]
//
// T: microseconds since the recording began. A request line is the request trace's line
// without the driver's error code (a refusal's code is the answer of the error fetch that
// follows it). got= is the output buffer after the request; "+K" says that its last K bytes
// were not kept (a recording with a limit on its blocks) and replay as zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::transport::recording {

inline constexpr std::string_view kFirstLine = "quenda-recording 1";

struct Record {
  enum class Kind { open, open_failed, close, notify, request };
  Kind kind = Kind::request;
  std::uint64_t time_us = 0;
  std::uint32_t code = 0;
  bool accepted = false;
  std::vector<std::uint8_t> in;
  std::uint32_t out_size = 0;
  std::vector<std::uint8_t> got;  // the bytes kept
  std::uint32_t got_dropped = 0;  // the bytes after them that were not kept
};

// The line of a record, without its end of line.
std::string format_record(const Record& record);
// The request's part of a line: "0xCCCCCC ok in=... out=N" (for reports of a mismatch).
std::string format_request(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size,
                           std::uint32_t out_size);

// A whole recording's records. False with a message naming the line when the text is not a
// recording of this format: a wrong first line, a line that does not parse, times that go
// back, a got= longer than the out= asked.
bool parse_recording(std::string_view text, std::vector<Record>& records, std::string& error);

}  // namespace quenda::transport::recording
