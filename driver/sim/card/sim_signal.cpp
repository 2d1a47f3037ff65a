// SPDX-License-Identifier: MIT
#include "sim/card/sim_signal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "protocol/bytes.h"
#include "sim/card/sim_signal_table.h"

namespace quenda::sim {
namespace {

constexpr std::uint64_t kClockHz = 12000000;
static_assert(kTimerClockHz == static_cast<double>(kClockHz));
constexpr unsigned kPhaseToIndex = 64 - kTablePhaseBits;

// splitmix64: a well-mixed 64-bit value from any input, so noise needs no state.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The phase advance per tick of frequency_hz, 2^64 being one period, rounded up (see the
// header). Whole frequencies are exact: a long division of f x 2^64 by the clock in two
// 32-bit digits (no 128-bit type, which 32-bit targets lack). Others go through long double.
std::uint64_t phase_step(double frequency_hz) {
  if (!(frequency_hz > 0)) return 0;
  const double periods = std::fmod(frequency_hz, static_cast<double>(kClockHz));
  if (periods == std::floor(periods)) {
    std::uint64_t remainder = static_cast<std::uint64_t>(periods);  // below 2^24
    std::uint64_t quotient = 0;
    for (int digit = 0; digit < 2; ++digit) {
      const std::uint64_t dividend = remainder << 32;
      quotient = (quotient << 32) | (dividend / kClockHz);
      remainder = dividend % kClockHz;
    }
    return quotient + (remainder != 0 ? 1 : 0);
  }
  const long double step =
      std::ceil(static_cast<long double>(periods) / kClockHz * 18446744073709551616.0L);
  return step >= 18446744073709551616.0L ? ~std::uint64_t{0} : static_cast<std::uint64_t>(step);
}

int limit(int code) {
  return std::clamp(code, 0, kMaxCode);
}

// One 16-bit store where the host is little-endian (the compiler does not always merge the
// two byte stores of put_u16 in a strided loop).
inline void store_word(std::uint8_t* at, int code) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto word = static_cast<std::uint16_t>(code);
    std::memcpy(at, &word, sizeof word);
  } else {
    put_u16(at, static_cast<std::uint32_t>(code));
  }
}

// The noise code at a tick: the top 32 bits of the mixed tick scaled to the span (uniform
// without a division), about the offset, limited.
inline int noise_code(std::uint64_t key, std::uint64_t tick, std::uint32_t span, int amplitude,
                      int offset) {
  const auto r = static_cast<std::uint32_t>(mix(key ^ tick) >> 32);
  const int deviation = static_cast<int>((std::uint64_t{r} * span) >> 32) - amplitude;
  return limit(offset + deviation);
}

// Noise where the processor has AVX2 or AVX-512 (Linux on x86-64): a chunk of scans at a time
// into a contiguous array, where the compiler takes several scans at once (the two
// multiplications of mix() dominate), then stored at the stride: 0.7 instead of 2.7 ns a
// sample. Elsewhere scan by scan, since two-lane SSE2 has no 64-bit multiplication and its
// stand-in is slower than plain code. The same integer arithmetic either way.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__)
#define QUENDA_WIDE_NOISE 1
}  // namespace
}  // namespace quenda::sim
// GCC 12's AVX-512 shifts take an "undefined" vector that its own flow analysis then reports
// as maybe uninitialised (GCC bug 105593): not so in this file's code. Clang has no such
// warning, and names an unknown one.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cpuid.h>
#include <immintrin.h>
namespace quenda::sim {
namespace {

using NoiseCodes = void (*)(std::uint16_t*, std::size_t, std::uint64_t, std::uint64_t,
                            std::uint64_t, std::uint32_t, int, int, unsigned);

[[gnu::always_inline]] inline void noise_codes(std::uint16_t* __restrict codes, std::size_t count,
                                               std::uint64_t first_tick, std::uint64_t scan_ticks,
                                               std::uint64_t key, std::uint32_t span, int amplitude,
                                               int offset, unsigned gain_shift) {
  const int factor = 1 << gain_shift;
  for (std::size_t k = 0; k < count; ++k) {
    const int code = noise_code(key, first_tick + k * scan_ticks, span, amplitude, offset);
    codes[k] = static_cast<std::uint16_t>(limit(kMidScale + (code - kMidScale) * factor));
  }
}

__attribute__((target("avx2"))) void noise_codes_avx2(std::uint16_t* codes, std::size_t count,
                                                      std::uint64_t first_tick,
                                                      std::uint64_t scan_ticks, std::uint64_t key,
                                                      std::uint32_t span, int amplitude, int offset,
                                                      unsigned gain_shift) {
  noise_codes(codes, count, first_tick, scan_ticks, key, span, amplitude, offset, gain_shift);
}

__attribute__((target("arch=x86-64-v4"))) void noise_codes_avx512(
    std::uint16_t* codes, std::size_t count, std::uint64_t first_tick, std::uint64_t scan_ticks,
    std::uint64_t key, std::uint32_t span, int amplitude, int offset, unsigned gain_shift) {
  noise_codes(codes, count, first_tick, scan_ticks, key, span, amplitude, offset, gain_shift);
}

// A table's codes sixteen scans at a time where the processor has AVX-512: the sixteen phases
// in two vectors of 64-bit lanes, their top 16 bits the indices of one gather. A gather reads
// four bytes an entry, so a table has one entry more than its period (sim_signal_table.h).
using TableCodes = void (*)(std::uint16_t*, std::size_t, std::uint64_t, std::uint64_t,
                            const std::uint16_t*);

__attribute__((target("arch=x86-64-v4"))) void table_codes_avx512(std::uint16_t* codes,
                                                                  std::size_t count,
                                                                  std::uint64_t phase,
                                                                  std::uint64_t advance,
                                                                  const std::uint16_t* table) {
  std::size_t k = 0;
  if (count >= 16) {
    const __m512i step = _mm512_set1_epi64(static_cast<long long>(advance));
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    __m512i low = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(phase)),
                                   _mm512_mullo_epi64(lanes, step));
    __m512i high = _mm512_add_epi64(low, _mm512_slli_epi64(step, 3));
    const __m512i sixteen = _mm512_slli_epi64(step, 4);
    for (; k + 16 <= count; k += 16) {
      const __m256i low_index = _mm512_cvtepi64_epi32(_mm512_srli_epi64(low, kPhaseToIndex));
      const __m256i high_index = _mm512_cvtepi64_epi32(_mm512_srli_epi64(high, kPhaseToIndex));
      const __m512i index = _mm512_inserti64x4(_mm512_castsi256_si512(low_index), high_index, 1);
      const __m512i words = _mm512_i32gather_epi32(index, table, 2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + k), _mm512_cvtepi32_epi16(words));
      low = _mm512_add_epi64(low, sixteen);
      high = _mm512_add_epi64(high, sixteen);
    }
    phase += k * advance;
  }
  for (; k < count; ++k, phase += advance) codes[k] = table[phase >> kPhaseToIndex];
}

// The processor's wide units, and the system's saving of their registers (XCR0), asked once at
// the first use: GCC's own detection (__builtin_cpu_supports) would run its CPUID queries at
// every load of the library, for every program, and on a virtual machine each traps to the host.
struct WideUnits {
  bool avx2 = false;
  bool avx512 = false;
};

WideUnits wide_units() {
  static const WideUnits units = [] {
    WideUnits found;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return found;
    unsigned saved = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(saved_high) : "c"(0));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return found;
    const bool ymm = (saved & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = (saved & 0xE6) == 0xE6;  // and the mask and upper ZMM state
    found.avx2 = ymm && (b & bit_AVX2) != 0;
    found.avx512 = zmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512DQ) != 0 &&
                   (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0;
    return found;
  }();
  return units;
}

bool has_avx512() {
  return wide_units().avx512;
}

// The build for this processor; nullptr: none.
TableCodes wide_table_codes() {
  return has_avx512() ? table_codes_avx512 : nullptr;
}

// The build for this processor; nullptr: none.
NoiseCodes wide_noise_codes() {
  static const NoiseCodes chosen = []() -> NoiseCodes {
    if (has_avx512()) return noise_codes_avx512;
    return wide_units().avx2 ? noise_codes_avx2 : nullptr;
  }();
  return chosen;
}
#endif

struct UnitGain {
  int operator()(int code) const { return code; }
  unsigned shift() const { return 0; }
};

struct ShiftGain {
  unsigned bits;
  int operator()(int code) const { return limit(kMidScale + (code - kMidScale) * (1 << bits)); }
  unsigned shift() const { return bits; }
};

// A block is filled this many scans at a time: each channel's codes into a small array (on
// the stack, also a kernel's), then stored into the block's scans.
constexpr std::size_t kChunkScans = 128;

// Four channels' codes, count scans of them, as one 8-byte group a scan at at, at + stride...
inline void store_four(std::uint8_t* at, std::size_t stride,
                       const std::uint16_t (&codes)[4][kChunkScans], std::size_t count) {
  for (std::size_t k = 0; k < count; ++k, at += stride) {
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t group = std::uint64_t{codes[0][k]} | std::uint64_t{codes[1][k]} << 16 |
                                  std::uint64_t{codes[2][k]} << 32 |
                                  std::uint64_t{codes[3][k]} << 48;
      std::memcpy(at, &group, sizeof group);
    } else {
      for (std::size_t j = 0; j < 4; ++j) store_word(at + 2 * j, codes[j][k]);
    }
  }
}

}  // namespace

Signal default_signal(std::uint32_t channel) {
  switch (channel) {
    case 0:
      return {SignalKind::kSine, 10.0, 1800, kMidScale, 0};
    case 1:
      return {SignalKind::kSquare, 5.0, 1000, kMidScale, 0};
    case 2:
      return {SignalKind::kTriangle, 2.0, 1500, kMidScale, 0};
    case 3:
      return {SignalKind::kNoise, 0.0, 100, kMidScale, 0};
    case 4:
    case 5:
    case 6:
    case 7:
      return {SignalKind::kDaLoopback, 0.0, 0, 0, static_cast<int>(channel - kDaLoopbackFirst)};
    default:
      // Higher channels: sines whose frequency in Hz is the channel number.
      return {SignalKind::kSine, static_cast<double>(channel), 1000, kMidScale, 0};
  }
}

SignalSource::SignalSource(const Signal& signal, std::uint32_t channel, std::uint64_t seed)
    : kind_(signal.kind),
      amplitude_(signal.amplitude),
      offset_(signal.offset),
      da_channel_(signal.da_channel % kDaChannels),
      step_(phase_step(signal.frequency_hz)),
      table_(signal_table(signal.kind, signal.amplitude, signal.offset)),
      noise_key_(mix(seed ^ mix(channel))),
      noise_span_(2 * static_cast<std::uint32_t>(std::max(signal.amplitude, 0)) + 1) {}

int SignalSource::noise_at(std::uint64_t tick) const {
  return noise_code(noise_key_, tick, noise_span_, amplitude_, offset_);
}

int SignalSource::phase_code(std::uint64_t phase) const {
  if (kind_ == SignalKind::kSquare)
    return limit(phase >> 63 ? offset_ - amplitude_ : offset_ + amplitude_);
  if (table_ != nullptr) return table_[phase >> kPhaseToIndex];
  return periodic_code(kind_, amplitude_, offset_, static_cast<double>(phase) * 0x1p-64);
}

int SignalSource::code(std::uint64_t tick, const std::uint16_t (&da_levels)[kDaChannels]) const {
  switch (kind_) {
    case SignalKind::kSine:
    case SignalKind::kSquare:
    case SignalKind::kTriangle:
      return phase_code(tick * step_);
    case SignalKind::kNoise:
      return noise_at(tick);
    case SignalKind::kDc:
      return limit(offset_);
    case SignalKind::kDaLoopback:
      return da_levels[da_channel_] & kMaxCode;
  }
  return 0;
}

void SignalSource::codes(std::uint16_t* codes, std::uint64_t first_tick, std::uint64_t scan_ticks,
                         std::size_t count, unsigned gain_code,
                         const std::uint16_t (&da_levels)[kDaChannels]) const {
  if ((gain_code & 3) == 0) {
    codes_with(codes, first_tick, scan_ticks, count, UnitGain{}, da_levels);
  } else {
    codes_with(codes, first_tick, scan_ticks, count, ShiftGain{gain_code & 3}, da_levels);
  }
}

// Into a contiguous array, with every member the loop needs in a local: the compiler then
// keeps them in registers (a store through a byte pointer could otherwise change them) and
// takes several scans at once where it can.
template <typename Gain>
void SignalSource::codes_with(std::uint16_t* __restrict codes, std::uint64_t first_tick,
                              std::uint64_t scan_ticks, std::size_t count, Gain gain,
                              const std::uint16_t (&da_levels)[kDaChannels]) const {
  const std::uint64_t advance = scan_ticks * step_;
  std::uint64_t phase = first_tick * step_;
  switch (kind_) {
    case SignalKind::kSine:
    case SignalKind::kTriangle:
      if (const std::uint16_t* const table = table_; table != nullptr) {
#ifdef QUENDA_WIDE_NOISE
        if (const TableCodes wide = wide_table_codes(); wide != nullptr && gain.shift() == 0) {
          wide(codes, count, phase, advance, table);
          return;
        }
#endif
        for (std::size_t k = 0; k < count; ++k, phase += advance) {
          codes[k] = static_cast<std::uint16_t>(gain(table[phase >> kPhaseToIndex]));
        }
        return;
      }
      break;
    case SignalKind::kSquare: {
      const auto high = static_cast<std::uint16_t>(gain(limit(offset_ + amplitude_)));
      const auto low = static_cast<std::uint16_t>(gain(limit(offset_ - amplitude_)));
      // A level holds until the phase reaches the next half period (2^63, or 2^64 = 0): the
      // scans up to there are filled at once. An advance of a quarter period or more changes
      // level within a few scans, so it goes scan by scan.
      constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
      for (std::size_t k = 0; k < count;) {
        const bool second_half = (phase >> 63) != 0;
        std::size_t run = count - k;
        if (advance != 0 && advance < kHalf / 2) {
          const std::uint64_t to_edge = (second_half ? 0 : kHalf) - phase;  // mod 2^64
          run = static_cast<std::size_t>(std::min<std::uint64_t>(run, (to_edge - 1) / advance + 1));
        } else if (advance != 0) {
          run = 1;
        }
        std::fill(codes + k, codes + k + run, second_half ? low : high);
        k += run;
        phase += run * advance;
      }
      return;
    }
    case SignalKind::kNoise: {
#ifdef QUENDA_WIDE_NOISE
      if (const NoiseCodes wide = wide_noise_codes(); wide != nullptr) {
        wide(codes, count, first_tick, scan_ticks, noise_key_, noise_span_, amplitude_, offset_,
             gain.shift());
        return;
      }
#endif
      for (std::size_t k = 0; k < count; ++k) {
        codes[k] = static_cast<std::uint16_t>(gain(noise_at(first_tick + k * scan_ticks)));
      }
      return;
    }
    case SignalKind::kDc:
    case SignalKind::kDaLoopback: {
      const auto constant = static_cast<std::uint16_t>(gain(code(first_tick, da_levels)));
      for (std::size_t k = 0; k < count; ++k) codes[k] = constant;
      return;
    }
  }
  // A periodic signal without a table (the process keeps the most tables it will).
  for (std::size_t k = 0; k < count; ++k, phase += advance) {
    codes[k] = static_cast<std::uint16_t>(gain(phase_code(phase)));
  }
}

void SignalSource::fill(std::uint8_t* out, std::size_t stride, std::uint64_t first_tick,
                        std::uint64_t scan_ticks, std::size_t scans, unsigned gain_code,
                        const std::uint16_t (&da_levels)[kDaChannels]) const {
  std::uint16_t chunk[kChunkScans];
  for (std::size_t done = 0; done < scans;) {
    const std::size_t count = std::min(kChunkScans, scans - done);
    codes(chunk, first_tick + done * scan_ticks, scan_ticks, count, gain_code, da_levels);
    for (std::size_t k = 0; k < count; ++k, out += stride) store_word(out, chunk[k]);
    done += count;
  }
}

void fill_scans(const SignalSource* sources, std::uint32_t channels, std::uint8_t* out,
                std::uint64_t first_tick, std::uint64_t scan_ticks, std::size_t scans,
                unsigned gain_code, const std::uint16_t (&da_levels)[kDaChannels]) {
  const std::size_t stride = 2 * std::size_t{channels};
  std::uint16_t chunk[4][kChunkScans];
  for (std::size_t done = 0; done < scans;) {
    const std::size_t count = std::min(kChunkScans, scans - done);
    const std::uint64_t tick = first_tick + done * scan_ticks;
    std::uint8_t* const row = out + done * stride;
    std::uint32_t c = 0;
    // Four channels at a time, their codes put side by side: one 8-byte store a scan.
    for (; c + 4 <= channels; c += 4) {
      for (std::uint32_t j = 0; j < 4; ++j) {
        sources[c + j].codes(chunk[j], tick, scan_ticks, count, gain_code, da_levels);
      }
      if (stride == 8) {
        store_four(row, 8, chunk, count);  // four channels: the stride known, for the compiler
      } else {
        store_four(row + 2 * c, stride, chunk, count);
      }
    }
    for (; c < channels; ++c) {
      sources[c].codes(chunk[0], tick, scan_ticks, count, gain_code, da_levels);
      std::uint8_t* at = row + 2 * c;
      if (stride == 2 && std::endian::native == std::endian::little) {
        std::memcpy(at, chunk[0], 2 * count);  // one channel: its scans are contiguous
        continue;
      }
      for (std::size_t k = 0; k < count; ++k, at += stride) store_word(at, chunk[0][k]);
    }
    done += count;
  }
}

int signal_code(const Signal& signal, std::uint32_t channel, std::uint64_t tick, std::uint64_t seed,
                const std::uint16_t (&da_levels)[kDaChannels]) {
  return SignalSource(signal, channel, seed).code(tick, da_levels);
}

int apply_gain(int code, unsigned gain_code) {
  return ShiftGain{gain_code & 3}(code);
}

}  // namespace quenda::sim
