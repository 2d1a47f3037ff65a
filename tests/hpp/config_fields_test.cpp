// SPDX-License-Identifier: MIT
// The configuration record's one field list (for_each_config_field): its fields tile the 44
// bytes of quenda.h's layout in order, and the decode gives each member its bytes,
// little-endian, a signed field two's complement.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>

#include "quenda.hpp"

namespace {

template <class Member>
std::size_t size_of(const Member& member) {
  return sizeof member;
}

TEST(ConfigFields, TileTheRecordInOrderUnderKeysOfTheirOwn) {
  quenda::ConfigRecord record;
  std::size_t next = 0;
  std::set<std::string> keys;
  quenda::for_each_config_field(record, [&](const quenda::ConfigField& field, const auto& member) {
    EXPECT_EQ(field.offset, next) << field.key;
    next = field.offset + size_of(member);
    EXPECT_TRUE(keys.insert(std::string(field.key)).second) << field.key;
    EXPECT_FALSE(field.label.empty()) << field.key;
  });
  EXPECT_EQ(next, std::size_t{CONFIG_RECORD_SIZE});
}

TEST(ConfigFields, DecodeGivesEachMemberItsBytes) {
  // Bytes 0xC0, 0xC1, ...: every value differs, and every high byte has its top bit set.
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  for (int i = 0; i < CONFIG_RECORD_SIZE; ++i) bytes[i] = static_cast<std::uint8_t>(0xC0 + i);
  const quenda::ConfigRecord record = quenda::decode_config_record(bytes);
  EXPECT_EQ(record.base_channels, 0xC1C0);
  EXPECT_EQ(record.max_sample_rate, 0xC9C8C7C6u);
  EXPECT_EQ(record.zero_code, static_cast<std::int32_t>(0xCFCECDCCu));  // negative
  EXPECT_LT(record.full_scale_code, 0);
  EXPECT_EQ(record.profile_byte20, 0xD4);
  EXPECT_EQ(record.profile_bytes21[0], 0xD5);
  EXPECT_EQ(record.profile_bytes21[5], 0xDA);
  EXPECT_EQ(record.fixed_ten, 0xDB);
  EXPECT_EQ(record.scan_channels_again, 0xE0DF);
  EXPECT_EQ(record.fixed_zero35, 0xE6E5E4E3u);
  EXPECT_EQ(record.profile_byte43, 0xEB);
  EXPECT_EQ(record.bytes[43], 0xEB);
}

}  // namespace
