// SPDX-License-Identifier: MIT
#include "transport/replay/recording_follower.h"

#include <algorithm>
#include <utility>

#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"

namespace quenda::transport::replay {
namespace {

using recording::Record;

bool same_request(const Record& recorded, std::uint32_t code, const std::uint8_t* in,
                  std::uint32_t in_size, std::uint32_t out_size) {
  if (recorded.kind != Record::Kind::request || recorded.code != code ||
      recorded.out_size != out_size || recorded.in.size() != in_size) {
    return false;
  }
  constexpr std::size_t kAt = layout::start_request::kEventId;
  for (std::uint32_t i = 0; i < in_size; ++i) {
    const bool event_byte = code == IOCTL_START_ACQUISITION && i >= kAt && i < kAt + 4;
    if (!event_byte && recorded.in[i] != in[i]) return false;
  }
  return true;
}

bool is_ready_query(std::uint32_t code, std::uint32_t in_size, std::uint32_t out_size) {
  return code == IOCTL_QUERY_BUFFER && in_size == 0 && out_size == layout::kReadyCountSize;
}

// The library's error fetch after a refused request.
bool is_error_fetch(std::uint32_t code, std::uint32_t in_size, std::uint32_t out_size) {
  return code == IOCTL_GET_LAST_ERROR && in_size == 0 && out_size == layout::kErrorCodeSize;
}

// A ready-count query answered 0.
bool nothing_ready_answer(const Record& record) {
  return record.kind == Record::Kind::request &&
         is_ready_query(record.code, static_cast<std::uint32_t>(record.in.size()),
                        record.out_size) &&
         record.accepted && record.got.size() == layout::kReadyCountSize &&
         get_u16(record.got.data()) == 0;
}

void answer(void* out, std::uint32_t out_size, const std::uint8_t* bytes, std::size_t size) {
  if (out == nullptr) return;
  auto* out_bytes = static_cast<std::uint8_t*>(out);
  const std::size_t kept = std::min<std::size_t>(size, out_size);
  std::copy_n(bytes, kept, out_bytes);
  std::fill(out_bytes + kept, out_bytes + out_size, std::uint8_t{0});
}

}  // namespace

void RecordingFollower::begin(std::vector<Record> records, std::size_t next) {
  records_ = std::move(records);
  next_ = next;
  nothing_ready_ = false;
  refused_read_ = kNone;
  fetch_due_ = false;
}

std::size_t RecordingFollower::take_notifications() {
  std::size_t taken = 0;
  for (; next_ < records_.size() && records_[next_].kind == Record::Kind::notify; ++next_) ++taken;
  return taken;
}

// The first record from `from` on that is no notification.
std::size_t RecordingFollower::next_request(std::size_t from) const {
  while (from < records_.size() && records_[from].kind == Record::Kind::notify) ++from;
  return from;
}

// For a snapshot read refused for want of a block: the record of its error fetch, answered
// "no block ready". kNone for any other record.
std::size_t RecordingFollower::no_block_fetch(std::size_t read) const {
  const Record& refused = records_[read];
  if (refused.kind != Record::Kind::request || refused.code != IOCTL_READ_SNAPSHOT ||
      refused.accepted) {
    return kNone;
  }
  const std::size_t at = next_request(read + 1);
  if (at == records_.size()) return kNone;
  const Record& fetch = records_[at];
  const bool no_block =
      fetch.kind == Record::Kind::request &&
      is_error_fetch(fetch.code, static_cast<std::uint32_t>(fetch.in.size()), fetch.out_size) &&
      fetch.accepted && fetch.got.size() == layout::kErrorCodeSize &&
      get_u32(fetch.got.data()) == kNoBlockReady;
  return no_block ? at : kNone;
}

// The recorded request that this one is: the next one, or one after recorded "nothing ready"
// answers that it passes over. kNone when there is none.
std::size_t RecordingFollower::recorded_match(std::uint32_t code, const std::uint8_t* in,
                                              std::uint32_t in_size, std::uint32_t out_size) const {
  for (std::size_t at = next_request(next_); at < records_.size();) {
    if (same_request(records_[at], code, in, in_size, out_size)) return at;
    if (nothing_ready_answer(records_[at])) {
      at = next_request(at + 1);
      continue;
    }
    const std::size_t fetch = no_block_fetch(at);
    if (fetch == kNone || code == IOCTL_READ_SNAPSHOT) return kNone;
    at = next_request(fetch + 1);
  }
  return kNone;
}

// Whether the recorded card still has nothing ready after the recorded request `index`.
void RecordingFollower::note_answered(std::size_t index) {
  if (nothing_ready_answer(records_[index])) {
    nothing_ready_ = true;
  } else if (no_block_fetch(index) != kNone) {
    nothing_ready_ = true;
    refused_read_ = index;
  } else if (!(nothing_ready_ && refused_read_ != kNone &&
               no_block_fetch(refused_read_) == index)) {
    nothing_ready_ = false;  // any other answer ends the run of them
    refused_read_ = kNone;
  }
}

Followed RecordingFollower::follow(std::uint32_t code, const std::uint8_t* in,
                                   std::uint32_t in_size, void* out, std::uint32_t out_size) {
  Followed followed;
  next_ = next_request(next_);
  if (std::exchange(fetch_due_, false) && is_error_fetch(code, in_size, out_size)) {
    std::uint8_t no_block[layout::kErrorCodeSize];
    put_u32(no_block, kNoBlockReady);
    answer(out, out_size, no_block, sizeof no_block);
    followed.kind = Followed::Kind::elastic;
    followed.accepted = true;
    return followed;
  }
  const std::size_t at = recorded_match(code, in, in_size, out_size);
  if (at != kNone) {
    const Record& recorded = records_[at];
    if (recorded.accepted) answer(out, out_size, recorded.got.data(), recorded.got.size());
    followed.kind = Followed::Kind::recorded;
    followed.accepted = recorded.accepted;
    followed.record = at;
    followed.passed_from = next_;
    next_ = at + 1;
    note_answered(at);
    return followed;
  }
  if (nothing_ready_ && is_ready_query(code, in_size, out_size)) {
    const std::uint8_t none[layout::kReadyCountSize] = {};
    answer(out, out_size, none, sizeof none);
    followed.kind = Followed::Kind::elastic;
    followed.accepted = true;
    return followed;
  }
  if (nothing_ready_ && refused_read_ != kNone &&
      same_request(records_[refused_read_], code, in, in_size, out_size)) {
    fetch_due_ = true;
    followed.kind = Followed::Kind::elastic;
    return followed;
  }
  followed.record = next_;
  return followed;
}

}  // namespace quenda::transport::replay
