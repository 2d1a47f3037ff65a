// SPDX-License-Identifier: MIT
// The request trace, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "sim/card/sim_trace.h"
#include "sim_card.h"

namespace quenda::sim::test {
namespace {

class TraceFile : public testing::Test {
 protected:
  void SetUp() override {
    // Unique per run: other builds of these tests may run at the same time.
    path_ = testing::TempDir() + "quenda_trace_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(std::random_device{}()) + ".log";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string contents() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string path_;
};

TEST_F(TraceFile, SessionLinesInOrderAndFlushedAtOnce) {
  {
    SimCard card("trace=" + path_ + " refuse=0x222014:4097:1 model=7 rate_code=10");
    ASSERT_TRUE(card.is_open());
    EXPECT_EQ(contents(), "open ok\n");
    Bytes start(32, 0);
    start[0] = 5;
    EXPECT_FALSE(card.request(IOCTL_START_ACQUISITION, start, 0).ok);
    EXPECT_EQ(card.last_error(), 4097u);
    Bytes port = {0x78, 0x03};
    EXPECT_TRUE(card.request(IOCTL_PORT_IN_BYTE, port, 2).ok);
    EXPECT_TRUE(card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
  }
  EXPECT_EQ(contents(),
            "open ok\n"
            "0x222014 refused=4097 in=0500000000000000000000000000000000000000000000000000000000"
            "000000 out=0 got=-\n"
            "0x222048 ok in=- out=4 got=01100000\n"
            "0x222030 ok in=7803 out=2 got=0000\n"
            "0x222018 ok in=- out=0 got=-\n"
            "close\n");
}

TEST_F(TraceFile, CommandLineShowsTheWholeAnswer) {
  SimCard card("trace=" + path_ + " cal=0x0102:0x0304");
  card.request(IOCTL_COMMAND, {74, 0, 0, 1}, 6);
  EXPECT_EQ(contents(), "open ok\n0x22202C ok in=4a000001 out=6 got=020104030000\n");
}

TEST_F(TraceFile, AbsentCardTracesItsOpenOnly) {
  { SimCard card("absent=1 trace=" + path_); }
  EXPECT_EQ(contents(), "open absent\n");
}

TEST_F(TraceFile, AppendsAcrossSessions) {
  { SimCard card("trace=" + path_); }
  { SimCard card("trace=" + path_); }
  EXPECT_EQ(contents(), "open ok\nclose\nopen ok\nclose\n");
}

TEST_F(TraceFile, UnwritableTraceFailsTheOpen) {
  testing::internal::CaptureStderr();
  SimCard card("trace=/nonexistent-dir/x.log");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(card.is_open());
  EXPECT_NE(said.find("\"trace=/nonexistent-dir/x.log\""), std::string::npos);
}

// The pieces of each line as the card hands them to its host.
struct RecordingSink final : TraceSink {
  struct Piece {
    std::string text;
    int flags;
  };
  std::vector<Piece> pieces;
  void write(const char* text, std::size_t length, int flags) override {
    pieces.push_back({std::string(text, length), flags});
  }
  std::string joined() const {
    std::string all;
    for (const Piece& p : pieces) all += p.text;
    return all;
  }
};

std::string format_request(std::uint32_t code, bool accepted, std::uint32_t error,
                           const std::uint8_t* in, std::uint32_t in_size, std::uint32_t out_size,
                           const std::uint8_t* got, std::uint32_t got_size) {
  RecordingSink sink;
  trace_request(sink, code, accepted, error, in, in_size, out_size, got, got_size);
  EXPECT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces.front().flags, TraceSink::kFirst | TraceSink::kLast);
  return sink.joined();
}

TEST(TraceFormat, Lines) {
  const std::uint8_t in[] = {0x46, 0x40, 0x00, 0xAB};
  const std::uint8_t got[] = {0x00, 0x11, 0x22, 0x33};
  EXPECT_EQ(format_request(0x22202C, true, 0, in, 4, 100, got, 4),
            "0x22202C ok in=464000ab out=100 got=00112233");
  EXPECT_EQ(format_request(0x222014, false, 4097, in, 1, 0, nullptr, 0),
            "0x222014 refused=4097 in=46 out=0 got=-");
  EXPECT_EQ(format_request(0x222048, true, 0, nullptr, 0, 4, got, 4),
            "0x222048 ok in=- out=4 got=00112233");
  EXPECT_EQ(format_request(0x1, false, 4294967295u, nullptr, 0, 7, got, 0),
            "0x000001 refused=4294967295 in=- out=7 got=-");
  EXPECT_EQ(format_request(0x12345678, true, 0, nullptr, 0, 0, nullptr, 0),
            "0x12345678 ok in=- out=0 got=-");
}

// A block's line is longer than any buffer of the card's: it comes in pieces, the first and
// the last marked, which together are the one line.
TEST(TraceFormat, LongLineInMarkedPieces) {
  std::vector<std::uint8_t> block(5000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  RecordingSink sink;
  trace_request(sink, 0x22201E, true, 0, nullptr, 0, 5000, block.data(), 5000);
  ASSERT_GT(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces.front().flags, TraceSink::kFirst);
  for (std::size_t i = 1; i + 1 < sink.pieces.size(); ++i) EXPECT_EQ(sink.pieces[i].flags, 0);
  EXPECT_EQ(sink.pieces.back().flags, TraceSink::kLast);
  std::string expected = "0x22201E ok in=- out=5000 got=";
  for (std::uint8_t b : block) {
    static constexpr char kDigits[] = "0123456789abcdef";
    expected += kDigits[b >> 4];
    expected += kDigits[b & 0xF];
  }
  EXPECT_EQ(sink.joined(), expected);
}

}  // namespace
}  // namespace quenda::sim::test
