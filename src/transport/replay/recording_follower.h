// SPDX-License-Identifier: MIT
// Which recorded request a replayed request is, and the answer it gets: the replay
// transport's matching, apart from its events, threads and reports.
//
// Each request must be the next recorded one (the start request's event aside, which names
// the replaying process's own event). The exception is the card saying "nothing ready", which
// changes nothing on it and which a program hears as often as time makes it ask: the
// ready-count query answered 0, and a snapshot read refused for want of a block together with
// the error fetch that follows it (answered "no block ready"). A program may hear either more
// or fewer times than the recording did:
//  - while the recorded card has nothing ready (its last answer was one of these), a query
//    that the recording does not hold next is answered 0, and a repeat of the recorded
//    refused snapshot read (the very same request) is refused again, its error fetch answered
//    "no block ready";
//  - a request may pass over the recorded "nothing ready" answers before it (a snapshot read
//    only over queries: a recorded refused read that it is not is a read of its own).
// Nothing else stretches: a query answered with blocks, a refusal for another reason, a read
// of another size, and every other request must come as recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/recording/recording_format.h"

namespace quenda::transport::replay {

// The driver's answer to a block read with no block ready (the simulated card's 4102).
inline constexpr std::uint32_t kNoBlockReady = 4102;

struct Followed {
  enum class Kind {
    recorded,  // the recorded request `record`, answered as recorded
    elastic,   // a "nothing ready" that the recording holds no more of, answered as such
    differs,   // not what the recording holds at `record` (records().size(): no more requests)
  };
  Kind kind = Kind::differs;
  bool accepted = false;
  std::size_t record = 0;
  // recorded: the records from here up to `record` were passed over (their notifications are
  // due now in the fast pace).
  std::size_t passed_from = 0;
};

class RecordingFollower {
 public:
  // From the record after the device's open.
  void begin(std::vector<recording::Record> records, std::size_t next);
  // The answer to one request; writes out (out_size bytes, when out is not null) for an
  // accepted one. Moves on past the recorded request it answers.
  Followed follow(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size, void* out,
                  std::uint32_t out_size);
  // Moves past the notifications recorded next; returns how many.
  std::size_t take_notifications();

  const std::vector<recording::Record>& records() const { return records_; }
  // The record the next request is matched against.
  std::size_t next() const { return next_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t next_request(std::size_t from) const;
  std::size_t no_block_fetch(std::size_t read) const;
  std::size_t recorded_match(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size,
                             std::uint32_t out_size) const;
  void note_answered(std::size_t index);

  std::vector<recording::Record> records_;
  std::size_t next_ = 0;
  bool nothing_ready_ = false;        // the recorded card's last answer said "nothing ready"
  std::size_t refused_read_ = kNone;  // the recorded refused snapshot read, while nothing ready
  bool fetch_due_ = false;  // a read was refused here: its error fetch is answered here too
};

}  // namespace quenda::transport::replay
