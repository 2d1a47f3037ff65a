// SPDX-License-Identifier: MIT
// The simulated card's analog input signals: one source per A/D channel, evaluated at a tick
// of the card's 12 MHz sample clock. Deterministic: the same channel at the same tick always
// gives the same code, noise included (a hash of seed, channel and tick).
//
// Periodic signals keep their phase as a 64-bit fraction of the period: the phase at a tick
// is tick x step (mod 2^64), with step the frequency over 12 MHz rounded up to the next 2^-64.
// Rounded up, the phase never falls short of the exact one, so the instants at which a square
// wave changes level, or a sine peaks, land on the scan where the exact phase reaches them.
// Sines and triangles are read from a table of one period (sim_signal_table.h) at the top 16
// bits of that phase. A block of scans then costs an addition and a load per sample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda::sim {

inline constexpr double kTimerClockHz = 12000000.0;
inline constexpr int kMaxCode = 4095;
inline constexpr int kMidScale = 2048;
inline constexpr int kDaChannels = 4;
// A/D channels kDaLoopbackFirst .. +3 sample the D/A outputs 0..3 unless overridden.
inline constexpr std::uint32_t kDaLoopbackFirst = 4;

enum class SignalKind { kSine, kSquare, kTriangle, kNoise, kDc, kDaLoopback };

struct Signal {
  SignalKind kind = SignalKind::kDc;
  double frequency_hz = 0;  // sine, square, triangle
  int amplitude = 0;        // codes: peak deviation from the offset
  int offset = kMidScale;   // codes: the centre (the level for dc)
  int da_channel = 0;       // kDaLoopback: which D/A output
};

// The source an A/D channel has when the settings name none for it.
Signal default_signal(std::uint32_t channel);

// A channel's signal made ready for evaluation: its phase step, its table, its noise key.
class SignalSource {
 public:
  SignalSource() = default;
  SignalSource(const Signal& signal, std::uint32_t channel, std::uint64_t seed);

  // The code at a tick, before gain, limited to 0..4095. da_levels: the present D/A output
  // codes (for kDaLoopback).
  int code(std::uint64_t tick, const std::uint16_t (&da_levels)[kDaChannels]) const;

  // The codes of scans consecutive scans, the first at first_tick and one every scan_ticks,
  // with the gain applied, as little-endian words at out, out + stride, out + 2 x stride ...
  // The same codes as code() and apply_gain() give one by one.
  void fill(std::uint8_t* out, std::size_t stride, std::uint64_t first_tick,
            std::uint64_t scan_ticks, std::size_t scans, unsigned gain_code,
            const std::uint16_t (&da_levels)[kDaChannels]) const;

  // The same codes as fill() gives, into count consecutive words (host order) at codes.
  void codes(std::uint16_t* codes, std::uint64_t first_tick, std::uint64_t scan_ticks,
             std::size_t count, unsigned gain_code,
             const std::uint16_t (&da_levels)[kDaChannels]) const;

 private:
  template <typename Gain>
  void codes_with(std::uint16_t* codes, std::uint64_t first_tick, std::uint64_t scan_ticks,
                  std::size_t count, Gain gain,
                  const std::uint16_t (&da_levels)[kDaChannels]) const;
  int noise_at(std::uint64_t tick) const;
  int phase_code(std::uint64_t phase) const;

  SignalKind kind_ = SignalKind::kDc;
  int amplitude_ = 0;
  int offset_ = kMidScale;
  int da_channel_ = 0;
  std::uint64_t step_ = 0;                // phase per tick, 2^64 = one period
  const std::uint16_t* table_ = nullptr;  // sine, triangle; nullptr: evaluated directly
  std::uint64_t noise_key_ = 0;           // from the seed and the channel
  std::uint32_t noise_span_ = 1;          // 2 x amplitude + 1 deviations (amplitude < 2^31)
};

// The scans of a block: channels sources, one per channel position, fill scans scans from
// first_tick on, each scan's channels side by side as little-endian words at out (a stride of
// 2 x channels bytes). The codes of each source's fill().
void fill_scans(const SignalSource* sources, std::uint32_t channels, std::uint8_t* out,
                std::uint64_t first_tick, std::uint64_t scan_ticks, std::size_t scans,
                unsigned gain_code, const std::uint16_t (&da_levels)[kDaChannels]);

// The code of a signal at a tick, before gain, limited to 0..4095: SignalSource's code().
int signal_code(const Signal& signal, std::uint32_t channel, std::uint64_t tick, std::uint64_t seed,
                const std::uint16_t (&da_levels)[kDaChannels]);

// The programmable gain (code 0..3: x1, x2, x4, x8) applied about mid-scale, limited.
int apply_gain(int code, unsigned gain_code);

}  // namespace quenda::sim
