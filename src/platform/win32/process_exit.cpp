#include "platform/win32/process_exit.h"

#include <atomic>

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
