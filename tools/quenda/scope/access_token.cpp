// SPDX-License-Identifier: MIT
#include "scope/access_token.h"

#include <cstdint>

#include "scope/system_random.h"

namespace quenda_tool {

AccessToken AccessToken::random() {
  std::uint8_t bytes[16];
  fill_from_system_random(bytes, sizeof bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return AccessToken(text);
}

bool AccessToken::matches(std::string_view candidate) const {
  if (candidate.size() != text_.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference |= static_cast<unsigned char>(text_[i]) ^ static_cast<unsigned char>(candidate[i]);
  }
  return difference == 0;
}

}  // namespace quenda_tool
