// SPDX-License-Identifier: MIT
// The request trace: every event of a session as one line, handed to the host's sink in
// pieces (a block read's line holds the whole block in hex, so it is never built in one
// buffer). The host appends the pieces of a line to its file, ends the line and flushes it
// before the request returns, so that a test or a tool can read the file at any moment.
//   open ok | open absent | close
//   0x22202C ok in=4640000000...00 out=100 got=00112233...
//   0x222014 refused=4097 in=05000000... out=0 got=-
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenda::sim {

class TraceSink {
 public:
  static constexpr int kFirst = 1;  // the first piece of a line
  static constexpr int kLast = 2;   // its last piece: the host ends the line and flushes
  virtual void write(const char* text, std::size_t length, int flags) = 0;

 protected:
  ~TraceSink() = default;
};

void trace_line(TraceSink& sink, std::string_view text);

// One request: got is what the card wrote (nullptr when it was refused).
void trace_request(TraceSink& sink, std::uint32_t code, bool accepted, std::uint32_t error,
                   const std::uint8_t* in, std::uint32_t in_size, std::uint32_t out_size,
                   const std::uint8_t* got, std::uint32_t got_size);

}  // namespace quenda::sim
