// SPDX-License-Identifier: MIT
// The transport mark of the loaded library on Windows: the QuendaTransport (the default) and
// QuendaTransports (all, comma-separated) strings of the version resource of the module that
// holds StartIntr, read from the loaded module (no version.dll needed).
#include <windows.h>

#include <cstring>

#include "quenda.h"
#include "quenda/provenance.hpp"

namespace quenda::detail {
namespace {

// The ASCII value of the String entry key in the version resource: its UTF-16 key with the
// terminator, padding to 4 bytes from the resource's start, then the value.
std::optional<std::string> version_string(const unsigned char* bytes, std::size_t size,
                                          const wchar_t* key) {
  const std::size_t key_bytes = (std::wcslen(key) + 1) * 2;
  for (std::size_t at = 0; at + key_bytes <= size; at += 2) {
    if (std::memcmp(bytes + at, key, key_bytes) != 0) continue;
    std::string text;
    for (std::size_t value = (at + key_bytes + 3) & ~std::size_t{3}; value + 1 < size;
         value += 2) {
      const unsigned c = bytes[value] | bytes[value + 1] << 8;
      if (c == 0) return text;
      if (c > 0x7F) return std::nullopt;
      text += static_cast<char>(c);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> library_mark() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&StartIntr), &module)) {
    return std::nullopt;
  }
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (bytes == nullptr) return std::nullopt;
  const std::size_t size = SizeofResource(module, found);
  // The key with its terminator, so that QuendaTransport does not match QuendaTransports.
  const std::optional<std::string> fallback = version_string(bytes, size, L"QuendaTransport");
  const std::optional<std::string> all = version_string(bytes, size, L"QuendaTransports");
  if (!fallback || !all) return std::nullopt;
  return "default=" + *fallback + ";transports=" + *all;
}

}  // namespace quenda::detail
