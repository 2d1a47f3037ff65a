// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

#include "scope/system_random.h"
#include "support/error_codes.h"

namespace quenda_tool {

void fill_from_system_random(std::uint8_t* bytes, std::size_t size) {
  if (size > std::numeric_limits<ULONG>::max()) throw ToolFailure("BCryptGenRandom: too many bytes");
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw ToolFailure(std::string("BCryptGenRandom failed: status ") + code);
  }
}

}  // namespace quenda_tool
