// SPDX-License-Identifier: MIT
#include "sim/card/sim_signal_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sim/card/sim_memory.h"

namespace quenda::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

int limit(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxCode)));
}

// Whether value lies so near a half code that an error of margin could round it either way.
bool near_half(double value, double margin) {
  return std::fabs(value - std::floor(value) - 0.5) <= margin;
}

// The quarter period's sines come from a unit vector turned by one entry's angle at a time,
// set afresh from sin() and cos() every kFreshEvery entries: its error stays below 1e-12, a
// thousandth of kSineMargin (per code of amplitude and offset). An entry whose codes that error
// could round differently takes sin() itself, so the table is the one that sin() at every entry
// gives, at some 200 calls instead of 16385.
constexpr std::uint32_t kFreshEvery = 256;
constexpr double kSineMargin = 1e-9;

void build(std::uint16_t* table, SignalKind kind, int amplitude, int offset) {
  if (kind == SignalKind::kSine) {
    // A quarter of the period: sin(pi - x) = sin(x), sin(pi + x) = -sin(x).
    constexpr std::uint32_t kQuarter = kTableEntries / 4;
    constexpr std::uint32_t kHalf = kTableEntries / 2;
    const double turn_cos = std::cos(kTwoPi / kTableEntries);
    const double turn_sin = std::sin(kTwoPi / kTableEntries);
    // Rounding in offset + s is relative to both.
    const double margin = kSineMargin * (std::fabs(static_cast<double>(amplitude)) +
                                         std::fabs(static_cast<double>(offset)) + 1);
    double c = 1, v = 0;
    for (std::uint32_t i = 0; i <= kQuarter; ++i) {
      const double angle = kTwoPi * i / kTableEntries;
      if (i % kFreshEvery == 0) {
        v = std::sin(angle);
        c = std::cos(angle);
      }
      double s = amplitude * v;
      if (near_half(offset + s, margin) || near_half(offset - s, margin)) {
        s = amplitude * std::sin(angle);
      }
      const double turned_c = c * turn_cos - v * turn_sin;
      v = v * turn_cos + c * turn_sin;
      c = turned_c;
      const auto up = static_cast<std::uint16_t>(limit(offset + s));
      const auto down = static_cast<std::uint16_t>(limit(offset - s));
      table[i] = up;
      table[kHalf - i] = up;
      table[kHalf + i] = down;
      if (i > 0) table[kTableEntries - i] = down;
    }
  } else {
    // The triangle's rule in integers, exactly: at entry i it is offset + amplitude x
    // (1 - |i - 32768| / 16384), a multiple of 2^-14 that the rule's doubles hold without
    // rounding; rounded half up is then (16384 x that + 8192) >> 14.
    constexpr unsigned kUnitBits = kTablePhaseBits - 2;
    constexpr std::int64_t kUnit = std::int64_t{1} << kUnitBits;
    for (std::uint32_t i = 0; i < kTableEntries; ++i) {
      const std::int64_t from_middle = std::abs(static_cast<std::int64_t>(i) - 2 * kUnit);
      const std::int64_t scaled =
          std::int64_t{offset} * kUnit + std::int64_t{amplitude} * (kUnit - from_middle);
      table[i] = static_cast<std::uint16_t>(
          std::clamp<std::int64_t>((scaled + kUnit / 2) >> kUnitBits, 0, kMaxCode));
    }
  }
}

struct Entry {
  SignalKind kind;
  int amplitude;
  int offset;
  std::uint16_t* table;
};

// The tables kept, behind a spin lock: they are only built at the start of an acquisition,
// so the lock is hardly ever contended, and it needs nothing from the host.
struct TableCache {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  Entry entries[kMaxTables] = {};
  std::uint32_t count = 0;
  std::uint32_t holders = 0;  // open cards

  void lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { busy.clear(std::memory_order_release); }
};

constinit TableCache g_cache;

}  // namespace

int periodic_code(SignalKind kind, int amplitude, int offset, double phase) {
  if (kind == SignalKind::kSine) return limit(offset + amplitude * std::sin(kTwoPi * phase));
  // Triangle: -1 at the start of the period, +1 at its middle.
  return limit(offset + amplitude * (1.0 - 4.0 * std::fabs(phase - 0.5)));
}

const std::uint16_t* signal_table(SignalKind kind, int amplitude, int offset) {
  if (kind != SignalKind::kSine && kind != SignalKind::kTriangle) return nullptr;
  g_cache.lock();
  const std::uint16_t* found = nullptr;
  for (std::uint32_t i = 0; i < g_cache.count && found == nullptr; ++i) {
    const Entry& e = g_cache.entries[i];
    if (e.kind == kind && e.amplitude == amplitude && e.offset == offset) found = e.table;
  }
  if (found == nullptr && g_cache.count < kMaxTables) {
    auto* table = static_cast<std::uint16_t*>(
        qm_card_allocate((kTableEntries + kTablePadding) * sizeof(std::uint16_t)));
    if (table != nullptr) {
      build(table, kind, amplitude, offset);
      for (std::uint32_t i = 0; i < kTablePadding; ++i) table[kTableEntries + i] = 0;
      g_cache.entries[g_cache.count++] = {kind, amplitude, offset, table};
      found = table;
    }
  }
  g_cache.unlock();
  return found;
}

void retain_signal_tables() {
  g_cache.lock();
  ++g_cache.holders;
  g_cache.unlock();
}

// Under the same lock as the lookups: a card that opens meanwhile either keeps the tables
// alive or finds them gone and builds them anew.
void release_signal_tables() {
  g_cache.lock();
  if (g_cache.holders > 0 && --g_cache.holders == 0) {
    for (std::uint32_t i = 0; i < g_cache.count; ++i) qm_card_release(g_cache.entries[i].table);
    g_cache.count = 0;
  }
  g_cache.unlock();
}

}  // namespace quenda::sim
