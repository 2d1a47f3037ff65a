// SPDX-License-Identifier: MIT
// Fuzzes the sample conversion against its formula, floor(raw x gain / 2048) + offset - 2048
// limited to 0..4095, on the vector and the scalar path and through CalibrateBlock; and the
// configuration record against the card information it is derived from.
//
// Input: model byte, gain and offset words, channel count byte, then the block's bytes
// (which also serve as the 64 bytes of card information).
#include <cstdint>
#include <cstring>
#include <vector>

#include "acquisition/calibrate_block.h"
#include "command/config_record.h"
#include "core/card_profile.h"
#include "core/library_state.h"
#include "fuzz/support/byte_reader.h"
#include "fuzz/support/guarded_buffer.h"
#include "fuzz/support/require.h"
#include "protocol/bytes.h"

namespace {

using namespace quenda;
using namespace quenda::fuzz;

std::uint16_t reference(std::uint16_t raw, std::uint16_t gain, std::uint16_t offset) {
  const std::int64_t t = std::int64_t{raw} * gain / 2048 + offset - 2048;
  return static_cast<std::uint16_t>(t < 0 ? 0 : t > 4095 ? 4095 : t);
}

void check_positions(const std::vector<std::uint8_t>& block, std::uint16_t gain,
                     std::uint16_t offset, std::uint16_t channels) {
  const std::size_t stride = 2 * std::size_t{channels};
  const std::uint32_t scans = static_cast<std::uint32_t>((block.size() - 2) / stride);
  std::vector<std::uint8_t> vector_path = block;
  std::vector<std::uint8_t> scalar_path = block;
  for (std::uint16_t pos = 0; pos < channels; ++pos) {
    calibrate_position(vector_path.data() + 2 + 2 * pos, stride, scans, gain, offset);
    calibrate_position_scalar(scalar_path.data() + 2 + 2 * pos, stride, scans, gain, offset);
  }
  const std::size_t end = 2 + stride * scans;
  for (std::size_t at = 0; at < block.size(); at += 2) {
    std::uint16_t expected = at + 1 < block.size() ? get_u16(block.data() + at) : block[at];
    if (at >= 2 && at < end) expected = reference(expected, gain, offset);
    if (at + 1 < block.size()) {
      FUZZ_REQUIRE(get_u16(vector_path.data() + at) == expected);
      FUZZ_REQUIRE(get_u16(scalar_path.data() + at) == expected);
    } else {
      FUZZ_REQUIRE(vector_path[at] == block[at] && scalar_path[at] == block[at]);
    }
  }
}

void check_calibrate_block(const std::vector<std::uint8_t>& block, std::int16_t model,
                           std::uint16_t gain, std::uint16_t offset, std::uint16_t channels,
                           bool enabled) {
  LibraryState& s = state();
  s.Profile.ModelCode = model;
  s.CalGain = gain;
  s.CalOffset = offset;
  s.CalibrateEnabled.store(enabled ? 1 : 0);
  const std::size_t stride = 2 * std::size_t{channels};
  const auto scans = static_cast<std::uint16_t>((block.size() - 2) / stride);
  GuardedBuffer converted(block.size());
  std::memcpy(converted.data(), block.data(), block.size());
  CalibrateBlock(converted.data(), scans, channels);
  converted.check();
  const int first = first_calibrated_channel(model);
  for (std::size_t at = 0; at < block.size(); ++at) {
    const std::size_t sample = (at - 2) / 2;
    const bool in_samples = at >= 2 && sample < std::size_t{scans} * channels;
    const bool calibrated =
        enabled && first >= 0 && in_samples && static_cast<int>(sample % channels) >= first;
    if (!calibrated) {
      FUZZ_REQUIRE(converted.data()[at] == block[at]);
    } else if ((at - 2) % 2 == 0) {
      const std::uint16_t expected = reference(get_u16(block.data() + at), gain, offset);
      FUZZ_REQUIRE(get_u16(converted.data() + at) == expected);
    }
  }
  s.CalibrateEnabled.store(0);
}

void check_config_record(const std::uint8_t (&info)[kCardInfoSize]) {
  const CardProfile profile = profile_from_card_info(info);
  GuardedBuffer record(kConfigRecordSize);
  write_config_record(profile, record.data());
  record.check();
  const std::uint8_t* r = record.data();
  FUZZ_REQUIRE(get_u16(r + 0) == 32);
  FUZZ_REQUIRE(get_u16(r + 2) == get_u16(r + 31));
  FUZZ_REQUIRE(get_u32(r + 6) <= 100000);
  FUZZ_REQUIRE(get_u32(r + 12) == 2048 && get_u32(r + 16) == 4095);
  FUZZ_REQUIRE(r[27] == 10 && get_u16(r + 28) == 1000 && r[30] == 0);
  FUZZ_REQUIRE(get_u16(r + 33) == 2000 && get_u32(r + 35) == 0);
  FUZZ_REQUIRE(get_u16(r + 39) == 128 && r[41] == 73 && r[42] == 74 && r[43] == 1);
  FUZZ_REQUIRE(profile.ModelCode == static_cast<std::int8_t>(info[kCardInfoModelByte]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const auto model = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()));
  const std::uint16_t gain = in.u16();
  const std::uint16_t offset = in.u16();
  const std::uint8_t shape = in.byte();
  const std::uint16_t channels = static_cast<std::uint16_t>(1 + shape % 40);
  std::vector<std::uint8_t> block(2 + in.remaining() % 4096);
  in.copy_to(block.data(), block.size());

  std::uint8_t info[kCardInfoSize] = {};
  std::memcpy(info, block.data(), block.size() < sizeof info ? block.size() : sizeof info);
  check_config_record(info);

  if (block.size() < 2 + 2 * std::size_t{channels}) return 0;
  check_positions(block, gain, offset, channels);
  check_calibrate_block(block, model, gain, offset, channels, (shape & 0x80) == 0);
  return 0;
}
