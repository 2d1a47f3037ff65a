// SPDX-License-Identifier: MIT
#include "server_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quenda_remote {

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the system's random source cannot be read");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : random) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

bool same_secret(std::string_view expected, std::string_view candidate) {
  unsigned difference = expected.size() == candidate.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char c = i < candidate.size() ? candidate[i] : '\0';
    difference |= static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(c);
  }
  return difference == 0;
}

}  // namespace quenda_remote
