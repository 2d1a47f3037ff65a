// SPDX-License-Identifier: MIT
#include "platform/win32/process_exit.h"

#include <atomic>

#include "platform/platform.h"

namespace quenda::platform::win32 {
namespace {
// Constant-initialised, so it is valid before any static constructor runs.
std::atomic<bool> g_process_exit{false};
}  // namespace

void mark_process_exit() {
  g_process_exit.store(true);
}
bool process_exit_begun() {
  return g_process_exit.load();
}

}  // namespace quenda::platform::win32

namespace quenda::platform {

bool process_ending() {
  return win32::process_exit_begun();
}

}  // namespace quenda::platform
