// SPDX-License-Identifier: MIT
// Device requests served by a driver inside this process (the transport's own, or the one
// a test installed).
// Each open session gets a handle value from a small table, as a kernel would hand out
// handles; requests on a handle that is not open fail like requests on a closed handle.
//
// At process exit on Windows (process_ending) the system has already ended every other
// thread, the card's own among them, wherever they were: one may have held a lock of the
// card or of this table. From then on a request reaches no card and a close leaves the
// session as it is. The card is powered off with the process, as a kernel driver's card is
// stopped when the process's handles go; nothing is traced any more.
#include <array>
#include <memory>
#include <mutex>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::transport {

using platform::NeverDestroyed;
using platform::process_ending;
namespace {

constexpr std::size_t kMaxSessions = 64;
constexpr Handle kFirstDeviceHandle = 0x1000;  // multiples of 4, like kernel handles
// No caller buffer can be this large (a negative size from IOCtl): the system refuses such a
// request before any driver sees it, as the I/O manager fails a buffer it cannot probe.
constexpr std::uint32_t kMaxBufferBytes = 0x7FFFFFFF;

struct SessionTable {
  std::mutex lock;
  DeviceDriver* driver = nullptr;  // nullptr: the transport's own
  std::array<std::shared_ptr<DeviceSession>, kMaxSessions> sessions;
};

SessionTable& table() {
  static NeverDestroyed<SessionTable> instance;
  return instance.get();
}

bool slot_of(Handle handle, std::size_t& slot) {
  if (handle < kFirstDeviceHandle || (handle - kFirstDeviceHandle) % 4 != 0) return false;
  slot = (handle - kFirstDeviceHandle) / 4;
  return slot < kMaxSessions;
}

}  // namespace

void set_device_driver(DeviceDriver* driver) {
  std::lock_guard guard(table().lock);
  table().driver = driver;
}

// A driver's exception must not reach the library's exported functions: an open that
// throws is a device that cannot be opened, a request that throws one that is refused.
Handle inprocess_open(DeviceDriver& own, const char* path) try {
  auto& t = table();
  std::lock_guard guard(t.lock);
  DeviceDriver& driver = t.driver != nullptr ? *t.driver : own;
  for (std::size_t slot = 0; slot < kMaxSessions; ++slot) {
    if (t.sessions[slot]) continue;
    std::unique_ptr<DeviceSession> session = driver.open(path);
    if (!session) return kInvalidHandle;
    t.sessions[slot] = std::move(session);
    return kFirstDeviceHandle + 4 * slot;
  }
  return kInvalidHandle;
} catch (...) {
  return kInvalidHandle;
}

bool inprocess_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size) try {
  if (process_ending()) return false;
  if (in_size > kMaxBufferBytes || out_size > kMaxBufferBytes) return false;
  std::shared_ptr<DeviceSession> session;
  {
    std::lock_guard guard(table().lock);
    std::size_t slot = 0;
    if (!slot_of(device, slot)) return false;
    session = table().sessions[slot];
  }
  // The request runs outside the table lock: a driver may take its time, and other handles
  // must not wait for it.
  return session && session->control(code, in, in_size, out, out_size);
} catch (...) {
  return false;
}

void inprocess_close(Handle device) {
  if (process_ending()) return;
  std::shared_ptr<DeviceSession> session;
  {
    std::lock_guard guard(table().lock);
    std::size_t slot = 0;
    if (!slot_of(device, slot)) return;
    session = std::move(table().sessions[slot]);
  }
  // The session ends here, when its last request has returned.
}

}  // namespace quenda::transport
