// SPDX-License-Identifier: MIT
// GBK to UTF-8 with the C library's iconv.
#include <iconv.h>

#include "quenda.hpp"

namespace quenda {

std::optional<std::string> gbk_to_utf8(std::string_view gbk) {
  iconv_t converter = iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string utf8(gbk.size() * 2 + 4, '\0');  // a 2-byte GBK character gives 3 UTF-8 bytes
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* out = utf8.data();
  std::size_t out_left = utf8.size();
  std::size_t converted = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  utf8.resize(utf8.size() - out_left);
  return utf8;
}

}  // namespace quenda
