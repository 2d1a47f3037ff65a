// SPDX-License-Identifier: MIT
// The replay's matching of requests to a recording: the card's "nothing ready" answers (a
// ready-count query answered 0; a snapshot read refused for want of a block with its error
// fetch) stretch to a program that hears them more or fewer times, and nothing else does: a
// retry of another size or code, a refusal for another reason, a read past a recorded block
// announcement, each is reported at the recorded request it differs from.
#include "transport/replay/recording_follower.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "transport/recording/recording_format.h"

namespace quenda::transport::replay {
namespace {

using recording::Record;

// The recorded requests, by a short name.
const std::map<std::string, std::string> kRecorded = {
    {"Q0", "0x222010 ok in=- out=2 got=0000"},
    {"Q1", "0x222010 ok in=- out=2 got=0100"},
    {"R", "0x22202A refused in=- out=16 got=-"},
    {"R18", "0x22202A refused in=- out=18 got=-"},
    {"B-refused", "0x22201E refused in=- out=16 got=-"},
    {"F", "0x222048 ok in=- out=4 got=06100000"},      // 4102: no block ready
    {"F4101", "0x222048 ok in=- out=4 got=05100000"},  // another reason
    {"S", "0x22202A ok in=- out=16 got=0000aabbccddeeff0011223344556677"},
    {"STOP", "0x222018 ok in=- out=0 got=-"},
};

// The requests a program makes, by a short name: code and output size (no input).
struct Made {
  std::uint32_t code;
  std::uint32_t out_size;
};
const std::map<std::string, Made> kMade = {
    {"q", {0x222010, 2}},  {"r", {0x22202A, 16}}, {"r18", {0x22202A, 18}},
    {"b", {0x22201E, 16}}, {"f", {0x222048, 4}},  {"stop", {0x222018, 0}},
};

struct Case {
  const char* name;
  std::vector<std::string> recorded;
  std::vector<std::string> made;
  // For each request made: "as N" (answered by the recording's request N, from 1), "nothing
  // ready" (answered as the card with nothing ready), or "differs at N" (the report shows
  // request N as the recorded one; N past the last: the recording has no more).
  std::vector<std::string> expected;
};

const Case kCases[] = {
    {"the refusals as recorded",
     {"Q0", "R", "F", "R", "F", "S", "STOP"},
     {"q", "r", "f", "r", "f", "r", "stop"},
     {"as 1", "as 2", "as 3", "as 4", "as 5", "as 6", "as 7"}},
    {"more retries than recorded, then the stop",
     {"R", "F", "STOP"},
     {"r", "f", "r", "f", "r", "f", "stop"},
     {"as 1", "as 2", "nothing ready", "nothing ready", "nothing ready", "nothing ready", "as 3"}},
    {"fewer retries than recorded, then the stop",
     {"R", "F", "R", "F", "R", "F", "STOP"},
     {"r", "f", "stop"},
     {"as 1", "as 2", "as 7"}},
    {"no retry at all: the stop passes over the queries and refusals",
     {"Q0", "R", "F", "Q0", "R", "F", "STOP"},
     {"stop"},
     {"as 7"}},
    {"a query between retries hears nothing ready",
     {"R", "F", "R", "F", "S"},
     {"r", "f", "q", "r", "f", "r"},
     {"as 1", "as 2", "nothing ready", "as 3", "as 4", "as 5"}},
    {"a read passes over the queries answered 0 to the recorded refusal",
     {"Q0", "Q0", "R", "F", "S"},
     {"q", "r", "f", "r"},
     {"as 1", "as 3", "as 4", "as 5"}},
    {"the ready-count query polled more and less",
     {"Q0", "Q0", "Q0", "STOP", "Q0", "STOP"},
     {"q", "q", "q", "q", "q", "stop", "stop"},
     {"as 1", "as 2", "as 3", "nothing ready", "nothing ready", "as 4", "as 6"}},
    // Near misses.
    {"a retry of another size",
     {"R", "F", "STOP"},
     {"r", "f", "r18"},
     {"as 1", "as 2", "differs at 3"}},
    {"a retry with another code",
     {"R", "F", "STOP"},
     {"r", "f", "b"},
     {"as 1", "as 2", "differs at 3"}},
    {"a read of another size does not pass over the recorded refusals",
     {"R18", "F", "S"},
     {"r"},
     {"differs at 1"}},
    {"refusals of another block read do not stretch",
     {"B-refused", "F", "STOP"},
     {"b", "f", "b"},
     {"as 1", "as 2", "differs at 3"}},
    {"a refusal for another reason is not repeated",
     {"R", "F4101", "STOP"},
     {"r", "f", "r"},
     {"as 1", "as 2", "differs at 3"}},
    {"a refusal for another reason is not passed over",
     {"R", "F", "R", "F4101", "STOP"},
     {"r", "f", "stop"},
     {"as 1", "as 2", "differs at 3"}},
    {"the stop does not pass over a read that was answered",
     {"R", "F", "S", "STOP"},
     {"r", "f", "stop"},
     {"as 1", "as 2", "differs at 3"}},
    {"a read before the recorded block announcement",
     {"Q0", "Q1", "S"},
     {"q", "r"},
     {"as 1", "differs at 2"}},
    {"no repeat once a block was read",
     {"R", "F", "S"},
     {"r", "f", "r", "r"},
     {"as 1", "as 2", "as 3", "differs at 4"}},
    {"an error fetch after no refusal", {"Q0", "STOP"}, {"q", "f"}, {"as 1", "differs at 2"}},
    {"past the recording's end",
     {"R", "F"},
     {"r", "f", "r", "f", "stop"},
     {"as 1", "as 2", "nothing ready", "nothing ready", "differs at 3"}},
};

std::vector<Record> recording_of(const std::vector<std::string>& names) {
  std::string text = std::string(recording::kFirstLine) + "\n1 open ok\n";
  int time = 2;
  for (const std::string& name : names) {
    text += std::to_string(time++) + " " + kRecorded.at(name) + "\n";
    text += std::to_string(time++) + " notify\n";  // notifications anywhere change nothing
  }
  std::vector<Record> records;
  std::string error;
  EXPECT_TRUE(recording::parse_recording(text, records, error)) << error;
  return records;
}

// The recording's request number (from 1) of a record.
std::size_t request_number(const std::vector<Record>& records, std::size_t index) {
  std::size_t number = 0;
  for (std::size_t i = 0; i <= index && i < records.size(); ++i) {
    number += records[i].kind == Record::Kind::request ? 1 : 0;
  }
  return index < records.size() ? number : number + 1;
}

TEST(RecordingFollower, NothingReadyStretchesAndNothingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.made.size(), c.expected.size());
    RecordingFollower follower;
    follower.begin(recording_of(c.recorded), 1);
    const std::vector<Record>& records = follower.records();
    for (std::size_t i = 0; i < c.made.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1) + ": " + c.made[i]);
      const Made made = kMade.at(c.made[i]);
      std::vector<std::uint8_t> out(made.out_size, 0x5a);
      const Followed followed =
          follower.follow(made.code, nullptr, 0, out.empty() ? nullptr : out.data(), made.out_size);
      std::string got;
      switch (followed.kind) {
        case Followed::Kind::recorded: {
          got = "as " + std::to_string(request_number(records, followed.record));
          const Record& answered = records[followed.record];
          EXPECT_EQ(followed.accepted, answered.accepted);
          if (answered.accepted) {
            EXPECT_EQ(out, answered.got);
          }
          break;
        }
        case Followed::Kind::elastic:
          got = "nothing ready";
          if (made.code == 0x222010) {
            EXPECT_TRUE(followed.accepted);
            EXPECT_EQ(out, std::vector<std::uint8_t>(2, 0));
          } else if (made.code == 0x222048) {
            EXPECT_TRUE(followed.accepted);
            EXPECT_EQ(get_u32(out.data()), kNoBlockReady);
          } else {
            EXPECT_FALSE(followed.accepted) << "a read answered as the card with nothing ready";
          }
          break;
        case Followed::Kind::differs:
          got = "differs at " + std::to_string(request_number(records, followed.record));
          break;
      }
      EXPECT_EQ(got, c.expected[i]);
      if (followed.kind == Followed::Kind::differs) break;  // the replay refuses all after it
    }
  }
}

}  // namespace
}  // namespace quenda::transport::replay
