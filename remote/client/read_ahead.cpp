// SPDX-License-Identifier: MIT
#include "read_ahead.h"

#include <algorithm>
#include <cstring>

#include "remote/remote_settings.h"

namespace quenda_remote {
namespace {

// The answer into the caller's buffer: the one copy on this side (gRPC parsed it into the
// reply's own bytes).
bool answer_into(const quenda::remote::ControlReply& answer, void* out, std::uint32_t out_size) {
  if (!answer.accepted()) return false;
  std::memcpy(out, answer.out().data(), std::min<std::size_t>(answer.out().size(), out_size));
  return true;
}

}  // namespace

std::uint32_t ReadAhead::blocks_held() const {
  const int left = held_.answers_size() - next_;
  if (left <= 0) return 0;
  const bool ends_refused = !held_.answers(held_.answers_size() - 1).accepted();
  return static_cast<std::uint32_t>(left - (ends_refused ? 1 : 0));
}

bool ReadAhead::answers(std::uint32_t out_size) const {
  return next_ < held_.answers_size() && out_size == out_size_;
}

bool ReadAhead::hand_out(void* out, std::uint32_t out_size) {
  read_since_query_ = true;
  const bool accepted = answer_into(held_.answers(next_++), out, out_size);
  if (next_ == held_.answers_size()) {
    held_.Clear();
    next_ = 0;
  }
  return accepted;
}

bool ReadAhead::answers_query() {
  const bool here = read_since_query_ && !notified_.load();
  read_since_query_ = false;
  return here;
}

bool ReadAhead::answers_newest(std::uint32_t out_size) const {
  return blocks_held() > 0 && out_size == out_size_ && server_ready_ == 0;
}

void ReadAhead::hand_out_newest(void* out, std::uint32_t out_size) {
  answer_into(held_.answers(next_ + static_cast<int>(blocks_held()) - 1), out, out_size);
  drop();
}

std::uint32_t ReadAhead::batch_size(std::uint32_t out_size) const {
  const std::uint32_t room = std::max<std::uint32_t>(kReadAheadBytes / std::max(out_size, 1u), 1);
  return std::clamp<std::uint32_t>(server_ready_, 1, std::min(room, kMaxBatchRequests));
}

bool ReadAhead::take_batch(quenda::remote::BatchReply&& reply, void* out, std::uint32_t out_size) {
  const auto answered = static_cast<std::uint32_t>(reply.answers_size());
  const bool all_accepted = reply.answers(reply.answers_size() - 1).accepted();
  // A refusal says the card holds no more than it gave.
  server_ready_ = all_accepted ? server_ready_ - std::min(server_ready_, answered) : 0;
  held_ = std::move(reply);
  next_ = 0;
  out_size_ = out_size;
  return hand_out(out, out_size);
}

void ReadAhead::read_alone(bool accepted) {
  read_since_query_ = false;
  server_ready_ = accepted && server_ready_ > 0 ? server_ready_ - 1 : 0;
}

void ReadAhead::drop() {
  read_since_query_ = false;
  held_.Clear();
  next_ = 0;
  out_size_ = 0;
  server_ready_ = 0;
}

}  // namespace quenda_remote
