// SPDX-License-Identifier: MIT
#include "transport/recording/recorder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/never_destroyed.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "transport/recording/recording_format.h"

namespace quenda::transport::recording {
namespace {

using Clock = std::chrono::steady_clock;

struct Recording {
  std::mutex lock;  // the file and the block count
  std::FILE* file = nullptr;
  Clock::time_point began;
  long block_limit = -1;  // -1: every block whole
  long blocks_kept = 0;
  // The relay of notifications: the recorder's event that the driver sets, its thread, and
  // the library's event that it sets in turn.
  platform::Handle relay_event = platform::kNullHandle;
  platform::Handle relay_thread = platform::kNullHandle;
  std::atomic<platform::Handle> library_event{platform::kNullHandle};
  std::atomic<bool> relay_stopping{false};
};

Recording& state() {
  static platform::NeverDestroyed<Recording> instance;
  return instance.get();
}

std::uint64_t now_us(const Recording& r) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - r.began).count());
}

void write_line(Record record) {
  Recording& r = state();
  std::lock_guard guard(r.lock);
  if (r.file == nullptr) return;
  record.time_us = now_us(r);
  const std::string line = format_record(record) + '\n';
  std::fwrite(line.data(), 1, line.size(), r.file);
  std::fflush(r.file);
}

void write_event(Record::Kind kind) {
  Record record;
  record.kind = kind;
  write_line(std::move(record));
}

bool is_block_read(std::uint32_t code) {
  return code == IOCTL_READ_BLOCK || code == IOCTL_READ_RECENT_BLOCK || code == IOCTL_READ_SNAPSHOT;
}

std::uint32_t relay(void*) {
  Recording& r = state();
  while (platform::event_wait(r.relay_event) && !r.relay_stopping.load()) {
    write_event(Record::Kind::notify);
    const platform::Handle target = r.library_event.load();
    if (target != platform::kNullHandle) platform::event_set(target);
  }
  return 0;
}

// The start request as the driver gets it: naming the relay's event in place of the
// library's. False when the relay cannot be set up (the request then goes as it is).
bool relay_start(const void* in, std::uint32_t in_size, std::vector<std::uint8_t>& forwarded) {
  constexpr std::size_t kAt = layout::start_request::kEventId;
  if (in == nullptr || in_size < kAt + 4) return false;
  Recording& r = state();
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  const platform::Handle library = platform::event_from_driver_id(get_u32(bytes + kAt));
  if (library == platform::kNullHandle) return false;
  if (r.relay_event == platform::kNullHandle) {
    r.relay_event = platform::event_create();
    if (r.relay_event == platform::kNullHandle) return false;
    r.relay_thread = platform::thread_start(relay, nullptr);
    if (r.relay_thread == platform::kNullHandle) {
      platform::event_close(r.relay_event);
      r.relay_event = platform::kNullHandle;
      return false;
    }
  }
  r.library_event.store(library);
  forwarded.assign(bytes, bytes + in_size);
  put_u32(forwarded.data() + kAt, platform::event_driver_id(r.relay_event));
  return true;
}

void end_relay() {
  Recording& r = state();
  if (r.relay_event == platform::kNullHandle) return;
  r.relay_stopping.store(true);
  platform::event_set(r.relay_event);
  // At process exit on Windows the thread is already gone, and nothing may wait for it.
  if (!platform::process_ending()) {
    platform::thread_join(r.relay_thread);
    platform::event_close(r.relay_event);
  }
  r.relay_event = r.relay_thread = platform::kNullHandle;
  r.relay_stopping.store(false);
}

}  // namespace

void begin_from_environment() {
  const char* path = std::getenv("QUENDA_RECORD");
  if (path == nullptr || *path == '\0') return;
  Recording& r = state();
  std::lock_guard guard(r.lock);
  if (r.file != nullptr) return;
  if (const char* limit = std::getenv("QUENDA_RECORD_BLOCKS"); limit != nullptr && *limit) {
    char* end = nullptr;
    const long value = std::strtol(limit, &end, 10);
    if (*end != '\0' || value < 0) {
      std::fprintf(stderr, "quenda: QUENDA_RECORD_BLOCKS=%s is not a count of blocks; "
                           "nothing is recorded\n", limit);
      return;
    }
    r.block_limit = value;
  }
  r.file = std::fopen(path, "wb");
  if (r.file == nullptr) {
    std::fprintf(stderr, "quenda: QUENDA_RECORD=%s cannot be written (%s); nothing is recorded\n",
                 path, std::strerror(errno));
    return;
  }
  r.began = Clock::now();
  std::fprintf(r.file, "%s\n# the requests of a QM3816 card's device, written by QUENDA\n",
               std::string(kFirstLine).c_str());
  std::fflush(r.file);
}

bool active() {
  Recording& r = state();
  std::lock_guard guard(r.lock);
  return r.file != nullptr;
}

Handle recorded_open(const Transport& transport, const char* path) {
  const Handle device = transport.open(path);
  write_event(device == kInvalidHandle ? Record::Kind::open_failed : Record::Kind::open);
  return device;
}

bool recorded_control(const Transport& transport, Handle device, std::uint32_t code,
                      const void* in, std::uint32_t in_size, void* out, std::uint32_t out_size) {
  std::vector<std::uint8_t> forwarded;
  const bool relayed = code == IOCTL_START_ACQUISITION && relay_start(in, in_size, forwarded);
  const bool accepted = transport.control(device, code, relayed ? forwarded.data() : in, in_size,
                                          out, out_size);
  Record record;
  record.code = code;
  record.accepted = accepted;
  const auto* in_bytes = static_cast<const std::uint8_t*>(in);
  if (in_bytes != nullptr) record.in.assign(in_bytes, in_bytes + in_size);
  record.out_size = out_size;
  const auto* out_bytes = static_cast<const std::uint8_t*>(out);
  if (accepted && out_bytes != nullptr && out_size > 0) {
    std::uint32_t kept = out_size;
    if (is_block_read(code)) {
      Recording& r = state();
      std::lock_guard guard(r.lock);
      if (r.block_limit >= 0 && r.blocks_kept >= r.block_limit) {
        kept = out_size < 2 ? out_size : 2;  // the header word: the block's sequence number
      } else {
        ++r.blocks_kept;
      }
    }
    record.got.assign(out_bytes, out_bytes + kept);
    record.got_dropped = out_size - kept;
  }
  write_line(std::move(record));
  return accepted;
}

void recorded_close(const Transport& transport, Handle device) {
  transport.close(device);
  end_relay();
  write_event(Record::Kind::close);
}

}  // namespace quenda::transport::recording
