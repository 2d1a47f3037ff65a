// SPDX-License-Identifier: MIT
// QUENDA_DEVICE=replay:FILE: the device answers from a recording (QUENDA_RECORD). Each request
// must be the recorded one, in the recorded order (the start request's event aside, which
// names this process's own event); it then gets the recorded answer. At the first request
// that differs, standard error says which one and how, and that request and every later one
// are refused. The block-ready notifications come at their recorded times after the start
// (QUENDA_REPLAY_PACE=recorded, the default), or as soon as the requests recorded before
// them have been made (QUENDA_REPLAY_PACE=fast).
//
// The card's "nothing ready" answers stretch to a program that hears them more or fewer times
// than the recording did (recording_follower.h says which and how).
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
#include "transport/replay/recording_follower.h"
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
  replay::RecordingFollower follower;
  std::size_t requests_made = 0;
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
  const std::vector<Record>& records = r.follower.records();
  const std::uint64_t start_us = records[from].time_us;
  for (std::size_t i = from + 1; i < records.size(); ++i) {
    const Record& record = records[i];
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

// Fast pace: `count` notifications are due.
void notify(const Replay& r, std::size_t count) {
  if (r.event == platform::kNullHandle) return;
  for (std::size_t i = 0; i < count; ++i) platform::event_set(r.event);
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
  std::vector<Record> records;
  if (!recording::parse_recording(text, records, error)) {
    say(r, error);
    return kInvalidHandle;
  }
  r.requests_made = 0;
  r.failed = false;
  std::size_t first = 0;
  while (first < records.size() && records[first].kind == Record::Kind::notify) ++first;
  if (first == records.size() || (records[first].kind != Record::Kind::open &&
                                  records[first].kind != Record::Kind::open_failed)) {
    say(r, "it does not begin with the device's open");
    return kInvalidHandle;
  }
  const bool opened = records[first].kind == Record::Kind::open;
  r.follower.begin(std::move(records), first + 1);
  if (!opened) return kInvalidHandle;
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
  const std::uint32_t in_kept = in_bytes ? in_size : 0;
  const replay::Followed followed = r.follower.follow(code, in_bytes, in_kept, out, out_size);
  if (followed.kind == replay::Followed::Kind::elastic) return followed.accepted;
  const std::vector<Record>& records = r.follower.records();
  const std::string made = recording::format_request(code, in_bytes, in_kept, out_size);
  if (followed.kind == replay::Followed::Kind::differs) {
    if (followed.record == records.size() ||
        records[followed.record].kind != Record::Kind::request) {
      say(r, "request " + std::to_string(r.requests_made) +
                 " was not recorded (the recording has no more requests)\n  made:     " + made);
    } else {
      const Record& recorded = records[followed.record];
      say(r, "request " + std::to_string(r.requests_made) + " differs from the recording\n" +
                 "  recorded: " +
                 recording::format_request(recorded.code, recorded.in.data(),
                                           static_cast<std::uint32_t>(recorded.in.size()),
                                           recorded.out_size) +
                 "\n  made:     " + made);
    }
    r.failed = true;
    return false;
  }
  const Record& recorded = records[followed.record];
  if (r.fast) {
    // The notifications recorded among the records passed over are due now.
    std::size_t due = 0;
    for (std::size_t i = followed.passed_from; i < followed.record; ++i) {
      due += records[i].kind == Record::Kind::notify ? 1 : 0;
    }
    notify(r, due);
  }
  if (code == IOCTL_START_ACQUISITION && recorded.accepted &&
      in_kept >= layout::start_request::kEventId + 4) {
    stop_notifier(r, held);
    r.event = platform::event_from_driver_id(get_u32(in_bytes + layout::start_request::kEventId));
    if (!r.fast) notify_at_recorded_times(r, followed.record);
  }
  if (r.fast) notify(r, r.follower.take_notifications());
  return recorded.accepted;
}

void replay_close(Handle device) {
  Replay& r = state();
  std::unique_lock held(r.lock);
  if (!r.open || device != kReplayHandle) return;
  stop_notifier(r, held);
  std::size_t not_made = 0;
  const std::vector<Record>& records = r.follower.records();
  for (std::size_t i = r.follower.next(); i < records.size(); ++i) {
    not_made += records[i].kind == Record::Kind::request ? 1 : 0;
  }
  if (!r.failed && not_made > 0) {
    say(r, "the device was closed after " + std::to_string(r.requests_made) + " requests, " +
               std::to_string(not_made) + " before the recording's end");
  }
  r.event = platform::kNullHandle;
  r.open = false;
  r.follower.begin({}, 0);
}

}  // namespace

extern const Transport replay_transport;
const Transport replay_transport = {"replay", replay_open, replay_control, replay_close, true};

}  // namespace quenda::transport
