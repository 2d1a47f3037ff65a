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
constexpr std::size_t kNoiseChunk = 256;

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

// The build for this processor; nullptr: none.
NoiseCodes wide_noise_codes() {
  static const NoiseCodes chosen = []() -> NoiseCodes {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
      return noise_codes_avx512;
    }
    return __builtin_cpu_supports("avx2") ? noise_codes_avx2 : nullptr;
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

void SignalSource::fill(std::uint8_t* out, std::size_t stride, std::uint64_t first_tick,
                        std::uint64_t scan_ticks, std::size_t scans, unsigned gain_code,
                        const std::uint16_t (&da_levels)[kDaChannels]) const {
  if ((gain_code & 3) == 0) {
    fill_with(out, stride, first_tick, scan_ticks, scans, UnitGain{}, da_levels);
  } else {
    fill_with(out, stride, first_tick, scan_ticks, scans, ShiftGain{gain_code & 3}, da_levels);
  }
}

template <typename Gain>
void SignalSource::fill_with(std::uint8_t* out, std::size_t stride, std::uint64_t first_tick,
                             std::uint64_t scan_ticks, std::size_t scans, Gain gain,
                             const std::uint16_t (&da_levels)[kDaChannels]) const {
  const std::uint64_t advance = scan_ticks * step_;
  std::uint64_t phase = first_tick * step_;
  switch (kind_) {
    case SignalKind::kSine:
    case SignalKind::kTriangle:
      if (table_ != nullptr) {
        for (std::size_t k = 0; k < scans; ++k, out += stride, phase += advance) {
          store_word(out, gain(table_[phase >> kPhaseToIndex]));
        }
        return;
      }
      break;
    case SignalKind::kSquare: {
      const int high = gain(limit(offset_ + amplitude_));
      const int low = gain(limit(offset_ - amplitude_));
      for (std::size_t k = 0; k < scans; ++k, out += stride, phase += advance) {
        store_word(out, phase >> 63 ? low : high);
      }
      return;
    }
    case SignalKind::kNoise: {
#ifdef QUENDA_WIDE_NOISE
      if (const NoiseCodes wide = wide_noise_codes(); wide != nullptr) {
        std::uint16_t codes[kNoiseChunk];
        for (std::size_t done = 0; done < scans;) {
          const std::size_t count = std::min(kNoiseChunk, scans - done);
          wide(codes, count, first_tick + done * scan_ticks, scan_ticks, noise_key_, noise_span_,
               amplitude_, offset_, gain.shift());
          for (std::size_t k = 0; k < count; ++k, out += stride) store_word(out, codes[k]);
          done += count;
        }
        return;
      }
#endif
      for (std::size_t k = 0; k < scans; ++k, out += stride) {
        store_word(out, gain(noise_at(first_tick + k * scan_ticks)));
      }
      return;
    }
    case SignalKind::kDc:
    case SignalKind::kDaLoopback: {
      const int constant = gain(code(first_tick, da_levels));
      for (std::size_t k = 0; k < scans; ++k, out += stride) {
        store_word(out, constant);
      }
      return;
    }
  }
  // A periodic signal without a table (the process keeps the most tables it will).
  for (std::size_t k = 0; k < scans; ++k, out += stride, phase += advance) {
    store_word(out, gain(phase_code(phase)));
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
