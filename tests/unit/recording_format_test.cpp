// SPDX-License-Identifier: MIT
// The recording's lines: what they hold read back as written, and every malformed line named
// with its number and what is wrong (near misses of each field).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/recording/recording_format.h"

namespace quenda::transport::recording {
namespace {

std::string recording(const std::string& lines) {
  return std::string(kFirstLine) + "\n" + lines;
}

TEST(RecordingFormat, ARecordReadsBackAsWritten) {
  Record request;
  request.time_us = 1355;
  request.code = 0x22201E;
  request.accepted = true;
  request.in = {0x05, 0x00};
  request.out_size = 8;
  request.got = {0x01, 0x00, 0xab, 0xcd};
  request.got_dropped = 4;
  const std::string line = format_record(request);
  EXPECT_EQ(line, "1355 0x22201E ok in=0500 out=8 got=0100abcd+4");
  std::vector<Record> records;
  std::string error;
  ASSERT_TRUE(parse_recording(recording(line + "\n10000 notify\n10001 close\n"), records, error))
      << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].code, 0x22201Eu);
  EXPECT_EQ(records[0].in, request.in);
  EXPECT_EQ(records[0].got, request.got);
  EXPECT_EQ(records[0].got_dropped, 4u);
  EXPECT_EQ(records[1].kind, Record::Kind::notify);
  EXPECT_EQ(records[2].kind, Record::Kind::close);
  EXPECT_EQ(format_record(records[0]), line);
}

TEST(RecordingFormat, ARefusalAndEmptyBuffersUseTheDash) {
  std::vector<Record> records;
  std::string error;
  ASSERT_TRUE(parse_recording(recording("5 open ok\n7 0x222014 refused in=- out=0 got=-\n"),
                              records, error))
      << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[1].accepted);
  EXPECT_TRUE(records[1].in.empty());
  EXPECT_EQ(format_record(records[1]), "7 0x222014 refused in=- out=0 got=-");
}

struct Malformed {
  const char* name;
  std::string text;
  std::string error;
};

class MalformedRecording : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedRecording, IsRefusedWithItsLineAndReason) {
  std::vector<Record> records;
  std::string error;
  EXPECT_FALSE(parse_recording(GetParam().text, records, error));
  EXPECT_EQ(error, GetParam().error);
}

const std::string kOk = "1 0x222014 ok in=00 out=2 got=0102";

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedRecording,
    ::testing::Values(
        Malformed{"Empty", "", "the recording is empty"},
        Malformed{"AnotherVersion", "quenda-recording 2\n",
                  "line 1: not a recording of this format (it starts with \"quenda-recording 1\")"},
        Malformed{"FirstLineOneLetterShort", "quenda-recording\n",
                  "line 1: not a recording of this format (it starts with \"quenda-recording 1\")"},
        Malformed{"NoTime", recording("open ok\n"),
                  "line 2: it does not start with its time in microseconds"},
        Malformed{"NegativeTime", recording("-1 open ok\n"),
                  "line 2: it does not start with its time in microseconds"},
        Malformed{"TimeGoesBack", recording("5 open ok\n4 close\n"),
                  "line 3: its time is before the line above's"},
        Malformed{"OpenHowUnknown", recording("1 open maybe\n"),
                  "line 2: an open is \"open ok\" or \"open failed\""},
        Malformed{"WordsAfterClose", recording("1 close now\n"), "line 2: words after the event"},
        Malformed{"NotAnEvent", recording("1 opened ok\n"),
                  "line 2: not an event: open, close, notify or a control code 0x..."},
        Malformed{"CodeNotHex", recording("1 0x22201G ok in=- out=0 got=-\n"),
                  "line 2: not an event: open, close, notify or a control code 0x..."},
        Malformed{"AnswerUnknown", recording("1 0x222014 okay in=- out=0 got=-\n"),
                  "line 2: the answer is \"ok\" or \"refused\""},
        Malformed{"OddHex", recording("1 0x222014 ok in=0 out=0 got=-\n"),
                  "line 2: in= holds the input bytes in lower-case hex, or -"},
        Malformed{"UpperCaseHex", recording("1 0x222014 ok in=0A out=0 got=-\n"),
                  "line 2: in= holds the input bytes in lower-case hex, or -"},
        Malformed{"OutNotANumber", recording("1 0x222014 ok in=- out=x got=-\n"),
                  "line 2: out= holds the output size in decimal"},
        Malformed{"FieldsSwapped", recording("1 0x222014 ok out=0 in=- got=-\n"),
                  "line 2: in= holds the input bytes in lower-case hex, or -"},
        Malformed{"GotMissing", recording("1 0x222014 ok in=- out=0\n"), "line 2: got= is missing"},
        Malformed{"GotLongerThanAsked", recording("1 0x222014 ok in=- out=1 got=0102\n"),
                  "line 2: got= holds more bytes than out= asked for"},
        Malformed{"DroppedPastTheBuffer", recording("1 0x222014 ok in=- out=2 got=01+2\n"),
                  "line 2: got= holds more bytes than out= asked for"},
        Malformed{"DroppedNotANumber", recording("1 0x222014 ok in=- out=2 got=01+x\n"),
                  "line 2: got=...+K: K is not a number"},
        Malformed{"AWordTooMany", recording(kOk + " more\n"), "line 2: words after got="},
        Malformed{"CutInTheMiddle", recording(kOk.substr(0, 20)), "line 2: out= holds the output size in decimal"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenda::transport::recording
