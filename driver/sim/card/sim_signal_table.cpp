#include "sim/card/sim_signal_table.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quenda::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

int limit(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxCode)));
}

// The tables live in static storage, not on the heap: nothing to free when the library is
// unloaded (the storage goes with it) and nothing destroyed at exit while a card thread may
// still read one. Pages of slots never used are never touched, so they cost no memory.
// No initialisers: static storage starts zeroed, and the slots stay in the zero pages.
struct Slot {
  SignalKind kind;
  int amplitude;
  int offset;
  std::uint16_t codes[kTableEntries];
};

std::mutex g_lock;         // guards g_used and the slots' contents while they are built
std::uint32_t g_used = 0;  // slots filled, in order
Slot g_slots[kMaxTables];

void build(Slot& slot, SignalKind kind, int amplitude, int offset) {
  slot.kind = kind;
  slot.amplitude = amplitude;
  slot.offset = offset;
  std::uint16_t* const table = slot.codes;
  if (kind == SignalKind::kSine) {
    // One sin() per quarter of the period: sin(pi - x) = sin(x), sin(pi + x) = -sin(x).
    constexpr std::uint32_t kQuarter = kTableEntries / 4;
    constexpr std::uint32_t kHalf = kTableEntries / 2;
    for (std::uint32_t i = 0; i <= kQuarter; ++i) {
      const double s = amplitude * std::sin(kTwoPi * i / kTableEntries);
      const auto up = static_cast<std::uint16_t>(limit(offset + s));
      const auto down = static_cast<std::uint16_t>(limit(offset - s));
      table[i] = up;
      table[kHalf - i] = up;
      table[kHalf + i] = down;
      if (i > 0) table[kTableEntries - i] = down;
    }
  } else {
    for (std::uint32_t i = 0; i < kTableEntries; ++i) {
      table[i] = static_cast<std::uint16_t>(
          periodic_code(kind, amplitude, offset, static_cast<double>(i) / kTableEntries));
    }
  }
}

}  // namespace

int periodic_code(SignalKind kind, int amplitude, int offset, double phase) {
  if (kind == SignalKind::kSine) return limit(offset + amplitude * std::sin(kTwoPi * phase));
  // Triangle: -1 at the start of the period, +1 at its middle.
  return limit(offset + amplitude * (1.0 - 4.0 * std::fabs(phase - 0.5)));
}

const std::uint16_t* signal_table(SignalKind kind, int amplitude, int offset) {
  if (kind != SignalKind::kSine && kind != SignalKind::kTriangle) return nullptr;
  std::lock_guard guard(g_lock);
  for (std::uint32_t i = 0; i < g_used; ++i) {
    const Slot& slot = g_slots[i];
    if (slot.kind == kind && slot.amplitude == amplitude && slot.offset == offset) {
      return slot.codes;
    }
  }
  if (g_used == kMaxTables) return nullptr;
  Slot& slot = g_slots[g_used++];
  build(slot, kind, amplitude, offset);
  return slot.codes;
}

}  // namespace quenda::sim
