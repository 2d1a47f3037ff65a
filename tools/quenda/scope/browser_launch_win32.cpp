// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdint>
#include <cstdio>

#include "scope/browser_launch.h"

namespace quenda_tool {

bool open_in_browser(const std::string& url) {
  // The URL is ASCII (a loopback address, a port and a hex token): no conversion to UTF-16
  // is needed. ShellExecute hands it to the default browser; values up to 32 are errors.
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    std::fprintf(stderr,
                 "quenda: --open: the default browser could not be started (ShellExecute "
                 "error %ld); open the URL by hand\n",
                 static_cast<long>(result));
    return false;
  }
  return true;
}

}  // namespace quenda_tool
