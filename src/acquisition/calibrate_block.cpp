// SPDX-License-Identifier: MIT
#include "acquisition/calibrate_block.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "command/calibration.h"
#include "core/library_state.h"
#include "protocol/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenda {
namespace {

std::atomic<CalibrateChannelHook> g_channel_hook{nullptr};

// Samples are little-endian words at any alignment.
inline std::uint16_t load_sample(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return get_u16(at);
  }
}

inline void store_sample(std::uint8_t* at, std::uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    put_u16(at, value);
  }
}

// The sample rule without branches: t - 2048 as a signed value, clamped to 0..4095. The
// largest t, 65535 x 65535 / 2048 + 65535, fits a signed 32-bit value.
inline std::uint16_t convert_branch_free(std::uint32_t raw, std::uint32_t gain,
                                         std::int32_t offset_minus_2048) {
  const std::int32_t shifted = static_cast<std::int32_t>((raw * gain) >> 11) + offset_minus_2048;
  return static_cast<std::uint16_t>(std::min(std::max(shifted, 0), 4095));
}

#if defined(__SSE2__)

// Eight samples at once in 16-bit lanes. raw x gain is split into its high and low words;
// (raw x gain) >> 11 is (high << 5) | (low >> 11) whenever high < 2048, and with high
// capped at 2047 a larger product still gives at least 65504, which the saturating steps
// below take to 4095 as the exact rule does. Then t = q + offset saturates at 65535 (any t
// that large gives 4095), t - 2048 saturates at 0 (t <= 2048 gives 0), and the minimum with
// 4095 is a - (a -sat 4095).
struct VectorWords {
  __m128i gain, offset, c2047, c2048, c4095;
};

inline __m128i convert8(__m128i raw, const VectorWords& w) {
  const __m128i low = _mm_mullo_epi16(raw, w.gain);
  __m128i high = _mm_mulhi_epu16(raw, w.gain);
  high = _mm_sub_epi16(high, _mm_subs_epu16(high, w.c2047));
  const __m128i q = _mm_or_si128(_mm_slli_epi16(high, 5), _mm_srli_epi16(low, 11));
  const __m128i r = _mm_subs_epu16(_mm_adds_epu16(q, w.offset), w.c2048);
  return _mm_sub_epi16(r, _mm_subs_epu16(r, w.c4095));
}

// The same channel position of eight consecutive scans, in two independent insert chains.
inline __m128i gather8(const std::uint8_t* at, std::size_t stride) {
  __m128i a = _mm_cvtsi32_si128(load_sample(at));
  __m128i b = _mm_cvtsi32_si128(load_sample(at + 4 * stride));
  a = _mm_insert_epi16(a, load_sample(at + stride), 1);
  b = _mm_insert_epi16(b, load_sample(at + 5 * stride), 1);
  a = _mm_insert_epi16(a, load_sample(at + 2 * stride), 2);
  b = _mm_insert_epi16(b, load_sample(at + 6 * stride), 2);
  a = _mm_insert_epi16(a, load_sample(at + 3 * stride), 3);
  b = _mm_insert_epi16(b, load_sample(at + 7 * stride), 3);
  return _mm_unpacklo_epi64(a, b);
}

inline void scatter8(std::uint8_t* at, std::size_t stride, __m128i v) {
  store_sample(at, static_cast<std::uint16_t>(_mm_extract_epi16(v, 0)));
  store_sample(at + stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 1)));
  store_sample(at + 2 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 2)));
  store_sample(at + 3 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 3)));
  store_sample(at + 4 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 4)));
  store_sample(at + 5 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 5)));
  store_sample(at + 6 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 6)));
  store_sample(at + 7 * stride, static_cast<std::uint16_t>(_mm_extract_epi16(v, 7)));
}

#endif

// Whether any of count little-endian words at words has a bit above the 12 of a code set:
// with neutral calibration words only such a sample would change (to 4095). One pass of
// 8-byte ORs, which the compiler vectorises.
bool any_word_above_4095(const std::uint8_t* words, std::size_t count) {
  // The high byte of each little-endian word, its top four bits, in memory order.
  static constexpr std::uint8_t kHighBits[8] = {0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0};
  std::uint64_t mask = 0;
  std::memcpy(&mask, kHighBits, sizeof mask);
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, words + 2 * i, sizeof chunk);
    seen |= chunk;
  }
  if ((seen & mask) != 0) return true;
  for (; i < count; ++i) {
    if (get_u16(words + 2 * i) > 4095) return true;
  }
  return false;
}

}  // namespace

void calibrate_position_scalar(std::uint8_t* first_sample, std::size_t stride_bytes,
                               std::uint32_t scans, std::uint16_t gain, std::uint16_t offset) {
  const std::int32_t offset_minus_2048 = std::int32_t{offset} - 2048;
  std::uint8_t* at = first_sample;
  std::uint32_t k = 0;
  // Four scans per step keep four independent conversions in flight.
  for (; k + 4 <= scans; k += 4, at += 4 * stride_bytes) {
    const std::uint16_t r0 = convert_branch_free(load_sample(at), gain, offset_minus_2048);
    const std::uint16_t r1 =
        convert_branch_free(load_sample(at + stride_bytes), gain, offset_minus_2048);
    const std::uint16_t r2 =
        convert_branch_free(load_sample(at + 2 * stride_bytes), gain, offset_minus_2048);
    const std::uint16_t r3 =
        convert_branch_free(load_sample(at + 3 * stride_bytes), gain, offset_minus_2048);
    store_sample(at, r0);
    store_sample(at + stride_bytes, r1);
    store_sample(at + 2 * stride_bytes, r2);
    store_sample(at + 3 * stride_bytes, r3);
  }
  for (; k < scans; ++k, at += stride_bytes) {
    store_sample(at, convert_branch_free(load_sample(at), gain, offset_minus_2048));
  }
}

void calibrate_position(std::uint8_t* first_sample, std::size_t stride_bytes, std::uint32_t scans,
                        std::uint16_t gain, std::uint16_t offset) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const VectorWords w{_mm_set1_epi16(static_cast<short>(gain)),
                        _mm_set1_epi16(static_cast<short>(offset)), _mm_set1_epi16(2047),
                        _mm_set1_epi16(2048), _mm_set1_epi16(4095)};
    std::uint8_t* at = first_sample;
    std::uint32_t k = 0;
    if (stride_bytes == 2) {
      // One channel: the samples are adjacent, so plain vector loads and stores.
      for (; k + 8 <= scans; k += 8, at += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), convert8(raw, w));
      }
    } else {
      for (; k + 8 <= scans; k += 8, at += 8 * stride_bytes) {
        scatter8(at, stride_bytes, convert8(gather8(at, stride_bytes), w));
      }
    }
    calibrate_position_scalar(at, stride_bytes, scans - k, gain, offset);
    return;
  }
#endif
  calibrate_position_scalar(first_sample, stride_bytes, scans, gain, offset);
}

void CalibrateBlock(void* block, std::uint16_t scans, std::uint16_t channels) {
  LibraryState& s = state();
  const int first = first_calibrated_channel(s.Profile.ModelCode);
  if (first < 0) return;
  if (s.CalibrateEnabled.load() == 0) return;
  const std::uint16_t gain = s.CalGain;
  const std::uint16_t offset = s.CalOffset;
  auto* samples = static_cast<std::uint8_t*>(block) + 2;
  // Neutral words give every code back as it is: a block of codes only is left alone, as the
  // conversion would leave it.
  if (gain == kCalibrationNeutral && offset == kCalibrationNeutral &&
      !any_word_above_4095(samples, std::size_t{scans} * channels)) {
    return;
  }
  const std::size_t stride = 2 * std::size_t{channels};
  for (std::uint32_t position = static_cast<std::uint32_t>(first); position < channels;
       ++position) {
    if (CalibrateChannelHook hook = g_channel_hook.load(std::memory_order_relaxed)) {
      hook(static_cast<std::uint16_t>(position));
    }
    if (s.CalibrateEnabled.load() == 0) return;
    calibrate_position(samples + 2 * position, stride, scans, gain, offset);
  }
}

void set_calibrate_channel_hook(CalibrateChannelHook hook) {
  g_channel_hook.store(hook, std::memory_order_relaxed);
}

}  // namespace quenda
