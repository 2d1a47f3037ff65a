#include "sim/card/sim_signal.h"

#include <algorithm>
#include <cmath>

namespace quenda::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

int limit(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxCode)));
}

// The position within the period at tick, in [0, 1).
double phase(double frequency_hz, std::uint64_t tick) {
  const double cycles = frequency_hz * (static_cast<double>(tick) / kTimerClockHz);
  return cycles - std::floor(cycles);
}

// splitmix64: a well-mixed 64-bit value from any input, so noise needs no state.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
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

int signal_code(const Signal& signal, std::uint32_t channel, std::uint64_t tick, std::uint64_t seed,
                const std::uint16_t (&da_levels)[kDaChannels]) {
  const double amplitude = signal.amplitude;
  const double offset = signal.offset;
  switch (signal.kind) {
    case SignalKind::kSine:
      return limit(offset + amplitude * std::sin(kTwoPi * phase(signal.frequency_hz, tick)));
    case SignalKind::kSquare:
      return limit(phase(signal.frequency_hz, tick) < 0.5 ? offset + amplitude
                                                          : offset - amplitude);
    case SignalKind::kTriangle: {
      // -1 at the start of the period, +1 at its middle.
      const double p = phase(signal.frequency_hz, tick);
      return limit(offset + amplitude * (1.0 - 4.0 * std::fabs(p - 0.5)));
    }
    case SignalKind::kNoise: {
      const std::uint64_t r = mix(seed ^ mix(channel ^ mix(tick)));
      const std::int64_t span = 2 * static_cast<std::int64_t>(signal.amplitude) + 1;
      const std::int64_t deviation = static_cast<std::int64_t>(r % span) - signal.amplitude;
      return limit(offset + static_cast<double>(deviation));
    }
    case SignalKind::kDc:
      return limit(offset);
    case SignalKind::kDaLoopback:
      return da_levels[signal.da_channel % kDaChannels] & kMaxCode;
  }
  return 0;
}

int apply_gain(int code, unsigned gain_code) {
  const int scaled = kMidScale + (code - kMidScale) * (1 << (gain_code & 3));
  return std::clamp(scaled, 0, kMaxCode);
}

}  // namespace quenda::sim
