// SPDX-License-Identifier: MIT
// GBK (code page 936) to UTF-8 through UTF-16, with the system's code page conversions.
#include <windows.h>

#include <limits>

#include "quenda.hpp"

namespace quenda {

std::optional<std::string> gbk_to_utf8(std::string_view gbk) {
  if (gbk.empty()) return std::string();  // MultiByteToWideChar gives 0 for no input
  if (gbk.size() > static_cast<std::size_t>((std::numeric_limits<int>::max)())) {
    return std::nullopt;
  }
  constexpr unsigned kGbk = 936;
  const int in_size = static_cast<int>(gbk.size());
  const int wide_size =
      MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), in_size, wide.data(),
                          wide_size) != wide_size) {
    return std::nullopt;
  }
  const int utf8_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (utf8_size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8_size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), utf8_size, nullptr,
                          nullptr) != utf8_size) {
    return std::nullopt;
  }
  return utf8;
}

}  // namespace quenda
