// SPDX-License-Identifier: MIT
// The shipped library against the simulated card: the card's settings seen through the
// profile queries and the ConfigRecord, the request trace of a load and of Initial, and
// driver refusals reaching GetLastADError.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e/quenda_so.h"
#include "e2e/trace_file.h"

namespace quenda::e2e {
namespace {

struct Info {
  char name[8] = {};
  std::int32_t scan_channels = -1, model_value = -1, profile_ten = -1, reserved = -1;
  std::uint32_t max_rate = 1;
  float zero = -1, full = -1;
};

Info config_info(const QuendaSo& so) {
  Info i;
  so->ConfigInfo(i.name, &i.scan_channels, &i.model_value, &i.max_rate, &i.profile_ten, &i.zero,
                 &i.full, &i.reserved);
  return i;
}

std::string config_record(const QuendaSo& so) {
  std::uint8_t in[100] = {CMD_CONFIG_RECORD};
  std::uint8_t out[100];
  if (so->IOCtl(100, in, 100, out) != 1) return "failed";
  return hex(out, CONFIG_RECORD_SIZE);
}

std::string zeros(std::size_t bytes) {
  return std::string(2 * bytes, '0');
}

TEST(Card, ModelAndRateCodeReachTheProfileAndTheRecord) {
  struct Case {
    const char* settings;
    std::int32_t scan_channels, model_value;
    std::uint32_t max_rate;
    const char* record;  // bytes 0-9, then the rest as for every card
  };
  const Case cases[] = {
      {"model=7,rate_code=10", 39, 1, 100000, "200027000100a0860100"},
      {"model=0 rate_code=5", 32, 10000, 50000, "20002000102750c30000"},
      {"model=8,rate_code=1", 37, 1, 10000, "20002500010010270000"},
      {"model=2,rate_code=0", 32, 1, 0, "20002000010000000000"},
      {"model=-1,rate_code=-128", 39, 1, 100000, "200027000100a0860100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    QuendaSo so(c.settings);
    ASSERT_TRUE(so.ok()) << so.error();
    EXPECT_EQ(so->GetLastADError(), ERR_NONE);
    Info i = config_info(so);
    EXPECT_STREQ(i.name, "ZOR3816");
    EXPECT_EQ(i.scan_channels, c.scan_channels);
    EXPECT_EQ(i.model_value, c.model_value);
    EXPECT_EQ(i.max_rate, c.max_rate);
    char scan[5];
    std::snprintf(scan, sizeof scan, "%02x00", static_cast<unsigned>(c.scan_channels));
    EXPECT_EQ(config_record(so), std::string(c.record) +
                                     "0a0000080000ff0f00000b0000000000000ae80300" + scan +
                                     "d007000000008000494a01");
  }
}

TEST(Card, LoadTraceShowsTheOpenAndTheCardInformationCommand) {
  TraceFile trace;
  {
    QuendaSo so("model=8,rate_code=3," + trace.setting());
    ASSERT_TRUE(so.ok()) << so.error();
    auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "open ok");
    const std::string prefix = "0x22202C ok in=4640" + zeros(98) + " out=100 got=";
    ASSERT_EQ(lines[1].compare(0, prefix.size(), prefix), 0) << lines[1];
    std::string got = lines[1].substr(prefix.size());
    ASSERT_EQ(got.size(), 200u) << got;
    EXPECT_EQ(got.substr(4, 2), "03");  // card information byte 2: rate code
    EXPECT_EQ(got.substr(8, 2), "08");  // byte 4: model code
    ASSERT_TRUE(so.unload()) << so.error();
  }
  auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 3u);  // an unload without Initial sends nothing
  EXPECT_EQ(lines[2], "close");
}

TEST(Card, AbsentCardIsOpenedOnceAndNeverAsked) {
  TraceFile trace;
  QuendaSo so("absent=1," + trace.setting());
  ASSERT_TRUE(so.ok()) << so.error();
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(so->Initial(0, 0, 0, 0), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  std::uint16_t value = 5;
  EXPECT_EQ(so->Zor_ADR1(&value), 0u);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(so->inportdw(0x300), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  ASSERT_TRUE(so.unload()) << so.error();
  auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "open absent");
}

TEST(Card, InitialSendsItsRequestAndReadsTheCalibrationWords) {
  TraceFile trace;
  QuendaSo so("cal=300:3000," + trace.setting());
  ASSERT_TRUE(so.ok()) << so.error();
  EXPECT_EQ(so->Initial(0x1111, 0x2222, 0x33334444, 0x5555), 1u);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);

  auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "0x222008 ok in=22221111444433330000000055550000 out=0 got=-");
  const std::string calibration = "0x22202C ok in=4a000001" + zeros(96) + " out=100 got=";
  ASSERT_EQ(lines[3].compare(0, calibration.size(), calibration), 0) << lines[3];
  EXPECT_EQ(lines[3].substr(calibration.size(), 8), "2c01b80b");  // 300, 3000

  // The application can ask for the raw words itself.
  std::uint8_t in[100] = {74, 0, 0, 1};
  std::uint8_t out[100];
  ASSERT_EQ(so->IOCtl(100, in, 100, out), 1u);
  EXPECT_EQ(hex(out, 4), "2c01b80b");
}

TEST(Card, CardFrequencyDeliversTheDriversBytes) {
  TraceFile trace;
  QuendaSo so(trace.setting());
  ASSERT_TRUE(so.ok()) << so.error();
  float frequency = -1;
  ASSERT_EQ(so->CardFrequency(&frequency), 1u);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);
  auto lines = trace.lines_starting("0x22204C");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0x22204C ok in=- out=4 got=" + hex(&frequency, sizeof frequency));
}

TEST(Card, RefusalsReachGetLastADError) {
  struct Case {
    const char* settings;
    std::uint32_t (*call)(const QuendaSo&);
    std::int32_t error;
  };
  const Case cases[] = {
      {"refuse=0x222008:4097", [](const QuendaSo& so) { return so->Initial(1, 2, 3, 4); }, 4097},
      {"refuse=0x22204C:4099",
       [](const QuendaSo& so) {
         float f = 0;
         return so->CardFrequency(&f);
       },
       4099},
      {"refuse=0x222030:4100",
       [](const QuendaSo& so) { return static_cast<std::uint32_t>(so->inportb(0x300)); }, 4100},
      {"refuse=0x22203C:4101",
       [](const QuendaSo& so) {
         so->outportb(0x300, 1);
         return 0u;
       },
       4101},
      {"refuse=2236460:4102", [](const QuendaSo& so) { return so->Zor_SetPGA(1); }, 4102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TraceFile trace;
    QuendaSo so(std::string(c.settings) + "," + trace.setting());
    ASSERT_TRUE(so.ok()) << so.error();
    EXPECT_EQ(c.call(so), 0u);
    EXPECT_EQ(so->GetLastADError(), c.error);
    auto fetches = trace.lines_starting("0x222048");
    ASSERT_FALSE(fetches.empty());
    std::int32_t code = c.error;
    EXPECT_EQ(fetches.back(), "0x222048 ok in=- out=4 got=" + hex(&code, sizeof code));
  }
}

TEST(Card, CountedRefusalsEndAfterCount) {
  QuendaSo so("model=7,refuse=0x22202C:4098:1,refuse=0x222008:4097:1");
  ASSERT_TRUE(so.ok()) << so.error();
  // The load's card information read was refused: the profile is the unreachable card's.
  EXPECT_EQ(so->GetLastADError(), 4098);
  Info i = config_info(so);
  EXPECT_EQ(i.scan_channels, 32);
  EXPECT_EQ(i.model_value, 10000);
  EXPECT_EQ(i.max_rate, 0u);
  EXPECT_EQ(so->Initial(0, 0, 0, 0), 0u);
  EXPECT_EQ(so->GetLastADError(), 4097);
  EXPECT_EQ(so->Initial(0, 0, 0, 0), 1u);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);
}

TEST(Card, NegativeCommandSizesFailWithoutHarm) {
  QuendaSo so("");
  ASSERT_TRUE(so.ok()) << so.error();
  std::uint8_t in[100] = {5};
  std::uint8_t out[100] = {0x77};
  EXPECT_EQ(so->IOCtl(-1, in, 100, out), 0u);
  EXPECT_EQ(so->IOCtl(100, in, -1, out), 0u);
  EXPECT_EQ(out[0], 0x77);
  // The card is unharmed.
  std::uint8_t record[100] = {74, 0, 0, 1};
  EXPECT_EQ(so->IOCtl(100, record, 100, out), 1u);
}

TEST(Card, EachLoadReadsTheSettingsAnew) {
  const char* settings[] = {"model=7", "model=8", "absent=1", "model=0,rate_code=2"};
  const std::int32_t scan_channels[] = {39, 37, 32, 32};
  const std::uint32_t max_rate[] = {100000, 100000, 0, 20000};
  for (int round = 0; round < 20; ++round) {
    int k = round % 4;
    SCOPED_TRACE(settings[k]);
    QuendaSo so(settings[k]);
    ASSERT_TRUE(so.ok()) << so.error();
    Info i = config_info(so);
    EXPECT_EQ(i.scan_channels, scan_channels[k]);
    EXPECT_EQ(i.max_rate, max_rate[k]);
    ASSERT_TRUE(so.unload()) << so.error();
  }
}

}  // namespace
}  // namespace quenda::e2e
