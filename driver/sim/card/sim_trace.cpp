// SPDX-License-Identifier: MIT
#include "sim/card/sim_trace.h"

#include "sim/card/sim_fixed.h"

namespace quenda::sim {
namespace {

// Collects a line's text and hands it to the sink a buffer at a time.
class LineWriter {
 public:
  explicit LineWriter(TraceSink& sink) : sink_(sink) {}

  void text(std::string_view piece) {
    for (char c : piece) put(c);
  }
  void number(std::uint64_t value) {
    FixedText<20> digits;
    digits.append_number(static_cast<std::int64_t>(value));
    text(digits.view());
  }
  void hex(const std::uint8_t* bytes, std::uint32_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (bytes == nullptr || size == 0) {
      put('-');
      return;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
      put(kDigits[bytes[i] >> 4]);
      put(kDigits[bytes[i] & 0xF]);
    }
  }
  // 0x and at least six upper-case hex digits.
  void code(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text("0x");
    int top = 28;
    while (top > 20 && ((value >> top) & 0xF) == 0) top -= 4;
    for (int shift = top; shift >= 0; shift -= 4) put(kDigits[(value >> shift) & 0xF]);
  }
  void end() {
    sink_.write(buffer_, used_, (first_ ? TraceSink::kFirst : 0) | TraceSink::kLast);
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_) {
      sink_.write(buffer_, used_, first_ ? TraceSink::kFirst : 0);
      first_ = false;
      used_ = 0;
    }
    buffer_[used_++] = c;
  }

  TraceSink& sink_;
  char buffer_[512];
  std::size_t used_ = 0;
  bool first_ = true;
};

}  // namespace

void trace_line(TraceSink& sink, std::string_view text) {
  LineWriter line(sink);
  line.text(text);
  line.end();
}

void trace_request(TraceSink& sink, std::uint32_t code, bool accepted, std::uint32_t error,
                   const std::uint8_t* in, std::uint32_t in_size, std::uint32_t out_size,
                   const std::uint8_t* got, std::uint32_t got_size) {
  LineWriter line(sink);
  line.code(code);
  if (accepted) {
    line.text(" ok in=");
  } else {
    line.text(" refused=");
    line.number(error);
    line.text(" in=");
  }
  line.hex(in, in_size);
  line.text(" out=");
  line.number(out_size);
  line.text(" got=");
  line.hex(accepted ? got : nullptr, got_size);
  line.end();
}

}  // namespace quenda::sim
