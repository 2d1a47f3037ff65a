// The simulated card's analog input signals: one source per A/D channel, evaluated at a tick
// of the card's 12 MHz sample clock. Deterministic: the same channel at the same tick always
// gives the same code, noise included (a hash of seed, channel and tick).
#pragma once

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

// The code of a signal at a tick, before gain, limited to 0..4095. da_levels: the present
// D/A output codes (for kDaLoopback).
int signal_code(const Signal& signal, std::uint32_t channel, std::uint64_t tick, std::uint64_t seed,
                const std::uint16_t (&da_levels)[kDaChannels]);

// The programmable gain (code 0..3: x1, x2, x4, x8) applied about mid-scale, limited.
int apply_gain(int code, unsigned gain_code);

}  // namespace quenda::sim
