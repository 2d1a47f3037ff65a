// GBK to UTF-8 with the system's own converter: code page 936 to UTF-16, then to UTF-8.
#include <windows.h>

#include "support/text_encoding.h"

namespace quenda_tool {

namespace {
constexpr UINT kGbkCodePage = 936;
}

std::optional<std::string> gbk_to_utf8(std::string_view gbk) {
  if (gbk.empty()) return std::string();
  const int in_size = static_cast<int>(gbk.size());
  const int wide_size =
      MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), in_size, wide.data(),
                      wide_size);
  const int utf8_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (utf8_size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), utf8_size, nullptr, nullptr);
  return utf8;
}

}  // namespace quenda_tool
