// SPDX-License-Identifier: MIT
// QUENDA_DEVICE=remote://HOST:PORT: the card that `quenda serve` serves on another machine
// (or this one), with the server's token in QUENDA_TOKEN. The RPC client is a module of its
// own (quenda_remote.so, beside this library), loaded on the first open of a remote device:
// no other load links or loads the RPC libraries.
//
// Each request goes to the server's card as it is (the client module reads the blocks known
// ready in one batch and hands them out in order: remote/client/read_ahead.h). The start
// request names this process's ready event; the server's card signals the server's own, and
// each of its notifications sets ours, so the notification thread posts as it does for a
// card in this process. Once
// the session is lost (the server or the network went away, or another session took the
// card) every request fails at once, and the error fetch after it says ERR_DEVICE_NOT_OPEN,
// as for a device that is not open.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "transport/remote/remote_module.h"
#include "transport/transport.h"

namespace quenda::transport {
namespace {

constexpr Handle kRemoteHandle = 0x6000;
constexpr std::uint32_t kDeviceNotOpen = 2;  // ERR_DEVICE_NOT_OPEN of quenda.h
constexpr const char* kTokenSetting = "QUENDA_TOKEN";

struct Remote {
  // Requests share it; the open and the close hold it alone.
  std::shared_mutex lock;
  const QuendaRemoteCalls* calls = nullptr;
  void* session = nullptr;
  std::atomic<bool> lost{false};
  // The ready event that the running start named, set for each notification.
  std::atomic<Handle> event{platform::kNullHandle};
};

Remote& state() {
  static platform::NeverDestroyed<Remote> instance;
  return instance.get();
}

void on_ready(void* context) {
  const Handle event = static_cast<Remote*>(context)->event.load();
  if (event != platform::kNullHandle) platform::event_set(event);
}

const QuendaRemoteCalls* load_client() {
  char reason[1024] = "";
  void* entry = platform::module_entry(kQuendaRemoteModuleFile, kQuendaRemoteEntryName, reason,
                                       sizeof reason);
  if (entry == nullptr) {
    std::fprintf(stderr, "quenda: the remote transport's module cannot be loaded: %s\n", reason);
    return nullptr;
  }
  return reinterpret_cast<QuendaRemoteEntry>(entry)();
}

Handle remote_open(const char* path) {
  Remote& r = state();
  std::unique_lock held(r.lock);
  if (r.session != nullptr || path == nullptr) return kInvalidHandle;
  // The setting is remote://HOST:PORT: the row's argument is what follows "remote:".
  const char* argument = chosen_argument();
  if (std::strncmp(argument, "//", 2) != 0 || argument[2] == '\0') {
    std::fprintf(stderr, "quenda: QUENDA_DEVICE=remote:%s is not remote://HOST:PORT\n", argument);
    return kInvalidHandle;
  }
  const char* target = argument + 2;
  const char* token = std::getenv(kTokenSetting);
  if (token == nullptr || *token == '\0') {
    std::fprintf(stderr,
                 "quenda: the remote card at %s needs the server's token in %s (the first line "
                 "of quenda serve gives it)\n",
                 target, kTokenSetting);
    return kInvalidHandle;
  }
  if (r.calls == nullptr) r.calls = load_client();
  if (r.calls == nullptr) return kInvalidHandle;
  r.lost.store(false);
  r.event.store(platform::kNullHandle);
  r.session = r.calls->open(target, token, path, on_ready, &r);
  return r.session != nullptr ? kRemoteHandle : kInvalidHandle;
}

bool remote_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size) {
  Remote& r = state();
  std::shared_lock held(r.lock);
  if (device != kRemoteHandle || r.session == nullptr) return false;
  if (r.lost.load()) {
    if (code != IOCTL_GET_LAST_ERROR || out == nullptr || out_size < 4) return false;
    put_u32(static_cast<std::uint8_t*>(out), kDeviceNotOpen);
    return true;
  }
  constexpr std::size_t kEventId = layout::start_request::kEventId;
  if (code == IOCTL_START_ACQUISITION && in != nullptr && in_size >= kEventId + 4) {
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    r.event.store(platform::event_from_driver_id(get_u32(bytes + kEventId)));
  }
  const std::int32_t answer = r.calls->control(r.session, code, in, in_size, out, out_size);
  if (answer == kQuendaRemoteLost) r.lost.store(true);
  return answer == kQuendaRemoteAccepted;
}

void remote_close(Handle device) {
  Remote& r = state();
  std::unique_lock held(r.lock);
  if (device != kRemoteHandle || r.session == nullptr) return;
  r.calls->close(r.session);
  r.session = nullptr;
  r.event.store(platform::kNullHandle);
}

}  // namespace

extern const Transport remote_transport;
const Transport remote_transport = {"remote", remote_open, remote_control, remote_close, true};

}  // namespace quenda::transport
