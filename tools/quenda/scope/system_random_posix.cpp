// SPDX-License-Identifier: MIT
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "scope/system_random.h"
#include "support/error_codes.h"

namespace quenda_tool {

void fill_from_system_random(std::uint8_t* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolFailure(std::string("getrandom: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace quenda_tool
