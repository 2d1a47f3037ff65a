// SPDX-License-Identifier: MIT
#include "platform/platform.h"

namespace quenda::platform {

// exit() runs the library's unload while the process's other threads still run: they can be
// waited for as at any other time.
bool process_ending() {
  return false;
}

}  // namespace quenda::platform
