// SPDX-License-Identifier: MIT
// QUENDA_DEVICE=replay:FILE: the device answers from a recording (QUENDA_RECORD). Each request
// must be the recorded one, in the recorded order (the start request's event aside, which
// names this process's own event); it then gets the recorded answer. At the first request
// that differs, standard error says which one and how, and that request and every later one
// are refused. The block-ready notifications come at their recorded times after the start
// (QUENDA_REPLAY_PACE=recorded, the default), or as soon as the requests recorded before
// them have been made (QUENDA_REPLAY_PACE=fast).
//
// One request is elastic: the ready-count query (IOCTL_QUERY_BUFFER) changes nothing on the
// card, and how often a program that polls it hears "nothing ready" depends on time (under
// Wine the driver cannot set the ready event, so the library polls). While the card's recorded
// state is "nothing ready" (the last query answered 0), a program may ask more often than the
// recording did (answered 0), or pass over recorded queries answered 0; every other request,
// and every query answered with blocks, must still come as recorded.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "transport/recording/recording_format.h"
#include "transport/transport.h"

namespace quenda::transport {
namespace {

using recording::Record;
using Clock = std::chrono::steady_clock;
constexpr Handle kReplayHandle = 0x5000;

struct Replay {
  std::mutex lock;
  std::condition_variable wake;
  bool open = false;
  bool failed = false;
  bool fast = false;
  std::string file;
  std::vector<Record> records;
  std::size_t next = 0;  // the record the next request is matched against
  std::size_t requests_made = 0;
  bool nothing_ready = false;  // the last ready-count query was answered 0
  // The notifications of the running start: the event, and (recorded pace) the thread that
  // sets it at the recorded times.
  Handle event = platform::kNullHandle;
  std::thread notifier;
  bool stopping = false;
};

Replay& state() {
  static platform::NeverDestroyed<Replay> instance;
  return instance.get();
}

bool read_file(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool whole = std::ferror(file) == 0;
  std::fclose(file);
  return whole;
}

// Said on standard error, and appended to the file that QUENDA_REPLAY_REPORT names (how
// `quenda replay --check` learns of it).
void say(const Replay& r, const std::string& text) {
  std::fprintf(stderr, "quenda: replay of %s: %s\n", r.file.c_str(), text.c_str());
  if (const char* report = std::getenv("QUENDA_REPLAY_REPORT"); report != nullptr && *report) {
    if (std::FILE* file = std::fopen(report, "ab")) {
      std::fprintf(file, "%s\n", text.c_str());
      std::fclose(file);
    }
  }
}

void stop_notifier(Replay& r, std::unique_lock<std::mutex>& held) {
  r.stopping = true;
  r.wake.notify_all();
  if (r.notifier.joinable()) {
    held.unlock();
    if (platform::process_ending()) {
      r.notifier.detach();
    } else {
      r.notifier.join();
    }
    held.lock();
  }
  r.stopping = false;
}

// The notifications that follow record `from` up to the next start or close, at their times
// after it.
void notify_at_recorded_times(Replay& r, std::size_t from) {
  std::vector<std::uint64_t> after_us;
  const std::uint64_t start_us = r.records[from].time_us;
  for (std::size_t i = from + 1; i < r.records.size(); ++i) {
    const Record& record = r.records[i];
    if (record.kind == Record::Kind::close) break;
    if (record.kind == Record::Kind::request && record.code == IOCTL_START_ACQUISITION) break;
    if (record.kind == Record::Kind::notify) after_us.push_back(record.time_us - start_us);
  }
  const Clock::time_point started = Clock::now();
  const Handle event = r.event;
  r.notifier = std::thread([&r, after_us = std::move(after_us), started, event] {
    std::unique_lock held(r.lock);
    for (const std::uint64_t at : after_us) {
      const auto due = started + std::chrono::microseconds(at);
      if (r.wake.wait_until(held, due, [&r] { return r.stopping; })) return;
      platform::event_set(event);
    }
  });
}

// Fast pace: the notifications recorded right after the requests made so far.
void notify_what_is_due(Replay& r) {
  while (r.next < r.records.size() && r.records[r.next].kind == Record::Kind::notify) {
    if (r.event != platform::kNullHandle) platform::event_set(r.event);
    ++r.next;
  }
}

bool same_request(const Record& recorded, std::uint32_t code, const std::uint8_t* in,
                  std::uint32_t in_size, std::uint32_t out_size) {
  if (recorded.code != code || recorded.out_size != out_size || recorded.in.size() != in_size) {
    return false;
  }
  constexpr std::size_t kAt = layout::start_request::kEventId;
  for (std::uint32_t i = 0; i < in_size; ++i) {
    const bool event_byte = code == IOCTL_START_ACQUISITION && i >= kAt && i < kAt + 4;
    if (!event_byte && recorded.in[i] != in[i]) return false;
  }
  return true;
}

// A ready-count query answered 0 by the card: the recorded "nothing ready" that a replaying
// program may hear more or fewer times.
bool nothing_ready_answer(const Record& record) {
  return record.kind == Record::Kind::request && record.code == IOCTL_QUERY_BUFFER &&
         record.accepted && record.in.empty() && record.out_size == layout::kReadyCountSize &&
         record.got.size() == layout::kReadyCountSize && get_u16(record.got.data()) == 0;
}

bool is_ready_query(std::uint32_t code, std::uint32_t in_size, std::uint32_t out_size) {
  return code == IOCTL_QUERY_BUFFER && in_size == 0 && out_size == layout::kReadyCountSize;
}

// The record after `from` that is no notification.
std::size_t next_request_record(const Replay& r, std::size_t from) {
  while (from < r.records.size() && r.records[from].kind == Record::Kind::notify) ++from;
  return from;
}

// Where a request that is not the next recorded one may still follow the recording: a query
// while nothing is ready is answered 0 on the spot (returns true, with `answered`); another
// request skips the recorded queries answered 0 before it (moves r.next past them).
bool follow_elastic_queries(Replay& r, std::uint32_t code, const std::uint8_t* in,
                            std::uint32_t in_size, std::uint32_t out_size, void* out,
                            bool& answered) {
  answered = false;
  if (is_ready_query(code, in_size, out_size)) {
    if (!r.nothing_ready) return false;
    if (out != nullptr) std::fill_n(static_cast<std::uint8_t*>(out), out_size, std::uint8_t{0});
    answered = true;
    return true;
  }
  std::size_t at = r.next;
  while (at < r.records.size() && nothing_ready_answer(r.records[at])) {
    at = next_request_record(r, at + 1);
  }
  if (at == r.next || at == r.records.size() || r.records[at].kind != Record::Kind::request ||
      !same_request(r.records[at], code, in, in_size, out_size)) {
    return false;
  }
  if (r.fast) {
    // The notifications recorded among the skipped queries are due now.
    for (std::size_t i = r.next; i < at; ++i) {
      if (r.records[i].kind == Record::Kind::notify && r.event != platform::kNullHandle) {
        platform::event_set(r.event);
      }
    }
  }
  r.next = at;
  return true;
}

Handle replay_open(const char* path) {
  Replay& r = state();
  std::unique_lock held(r.lock);
  if (r.open || path == nullptr) return kInvalidHandle;
  r.file = chosen_argument();
  r.fast = false;
  if (const char* pace = std::getenv("QUENDA_REPLAY_PACE"); pace != nullptr && *pace) {
    if (std::strcmp(pace, "fast") == 0) {
      r.fast = true;
    } else if (std::strcmp(pace, "recorded") != 0) {
      say(r, std::string("QUENDA_REPLAY_PACE=") + pace + " is neither recorded nor fast");
      return kInvalidHandle;
    }
  }
  std::string text, error;
  if (r.file.empty()) {
    std::fprintf(stderr, "quenda: QUENDA_DEVICE=replay:FILE names no file\n");
    return kInvalidHandle;
  }
  if (!read_file(r.file.c_str(), text)) {
    say(r, std::string("cannot be read (") + std::strerror(errno) + ")");
    return kInvalidHandle;
  }
  if (!recording::parse_recording(text, r.records, error)) {
    say(r, error);
    return kInvalidHandle;
  }
  r.next = 0;
  r.requests_made = 0;
  r.nothing_ready = false;
  r.failed = false;
  while (r.next < r.records.size() && r.records[r.next].kind == Record::Kind::notify) ++r.next;
  if (r.next == r.records.size() || (r.records[r.next].kind != Record::Kind::open &&
                                     r.records[r.next].kind != Record::Kind::open_failed)) {
    say(r, "it does not begin with the device's open");
    return kInvalidHandle;
  }
  if (r.records[r.next++].kind == Record::Kind::open_failed) return kInvalidHandle;
  r.open = true;
  return kReplayHandle;
}

bool replay_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size) {
  Replay& r = state();
  std::unique_lock held(r.lock);
  if (!r.open || device != kReplayHandle || r.failed) return false;
  const auto* in_bytes = static_cast<const std::uint8_t*>(in);
  ++r.requests_made;
  while (r.next < r.records.size() && r.records[r.next].kind == Record::Kind::notify) ++r.next;
  const std::uint32_t in_kept = in_bytes ? in_size : 0;
  const bool as_recorded = r.next < r.records.size() &&
                           r.records[r.next].kind == Record::Kind::request &&
                           same_request(r.records[r.next], code, in_bytes, in_kept, out_size);
  bool answered = false;
  if (!as_recorded && follow_elastic_queries(r, code, in_bytes, in_kept, out_size, out, answered) &&
      answered) {
    return true;
  }
  const std::string made = recording::format_request(code, in_bytes, in_kept, out_size);
  if (r.next == r.records.size() || r.records[r.next].kind != Record::Kind::request) {
    say(r, "request " + std::to_string(r.requests_made) +
               " was not recorded (the recording has no more requests)\n  made:     " + made);
    r.failed = true;
    return false;
  }
  const Record& recorded = r.records[r.next];
  if (!same_request(recorded, code, in_bytes, in_kept, out_size)) {
    say(r, "request " + std::to_string(r.requests_made) + " differs from the recording\n" +
               "  recorded: " +
               recording::format_request(recorded.code, recorded.in.data(),
                                         static_cast<std::uint32_t>(recorded.in.size()),
                                         recorded.out_size) +
               "\n  made:     " + made);
    r.failed = true;
    return false;
  }
  const std::size_t index = r.next++;
  r.nothing_ready = nothing_ready_answer(recorded);  // any other request ends the run of them
  if (recorded.accepted && out != nullptr) {
    auto* out_bytes = static_cast<std::uint8_t*>(out);
    const std::size_t kept = std::min<std::size_t>(recorded.got.size(), out_size);
    std::copy_n(recorded.got.begin(), kept, out_bytes);
    std::fill(out_bytes + kept, out_bytes + out_size, std::uint8_t{0});
  }
  if (code == IOCTL_START_ACQUISITION && recorded.accepted &&
      in_size >= layout::start_request::kEventId + 4) {
    stop_notifier(r, held);
    r.event = platform::event_from_driver_id(get_u32(in_bytes + layout::start_request::kEventId));
    if (!r.fast) notify_at_recorded_times(r, index);
  }
  if (r.fast) notify_what_is_due(r);
  return recorded.accepted;
}

void replay_close(Handle device) {
  Replay& r = state();
  std::unique_lock held(r.lock);
  if (!r.open || device != kReplayHandle) return;
  stop_notifier(r, held);
  std::size_t not_made = 0;
  for (std::size_t i = r.next; i < r.records.size(); ++i) {
    not_made += r.records[i].kind == Record::Kind::request ? 1 : 0;
  }
  if (!r.failed && not_made > 0) {
    say(r, "the device was closed after " + std::to_string(r.requests_made) + " requests, " +
               std::to_string(not_made) + " before the recording's end");
  }
  r.event = platform::kNullHandle;
  r.open = false;
  r.records.clear();
}

}  // namespace

extern const Transport replay_transport;
const Transport replay_transport = {"replay", replay_open, replay_control, replay_close, true};

}  // namespace quenda::transport
