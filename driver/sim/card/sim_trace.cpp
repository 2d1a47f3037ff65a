#include "sim/card/sim_trace.h"

namespace quenda::sim {
namespace {

void append_hex(std::string& text, const std::uint8_t* bytes, std::uint32_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (bytes == nullptr || size == 0) {
    text += '-';
    return;
  }
  text.reserve(text.size() + 2 * static_cast<std::size_t>(size));
  for (std::uint32_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
}

}  // namespace

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Trace::open(const std::string& path) {
  std::lock_guard guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "ab");
  return file_ != nullptr;
}

void Trace::line(std::string_view text) {
  std::lock_guard guard(lock_);
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

std::string Trace::format_request(std::uint32_t code, bool accepted, std::uint32_t error,
                                  const std::uint8_t* in, std::uint32_t in_size,
                                  std::uint32_t out_size, const std::uint8_t* got,
                                  std::uint32_t got_size) {
  char head[64];
  if (accepted) {
    std::snprintf(head, sizeof head, "0x%06X ok in=", static_cast<unsigned>(code));
  } else {
    std::snprintf(head, sizeof head, "0x%06X refused=%lu in=", static_cast<unsigned>(code),
                  static_cast<unsigned long>(error));
  }
  std::string text = head;
  append_hex(text, in, in_size);
  text += " out=" + std::to_string(out_size) + " got=";
  append_hex(text, accepted ? got : nullptr, got_size);
  return text;
}

void Trace::request(std::uint32_t code, bool accepted, std::uint32_t error, const std::uint8_t* in,
                    std::uint32_t in_size, std::uint32_t out_size, const std::uint8_t* got,
                    std::uint32_t got_size) {
  if (!is_open()) return;
  line(format_request(code, accepted, error, in, in_size, out_size, got, got_size));
}

}  // namespace quenda::sim
