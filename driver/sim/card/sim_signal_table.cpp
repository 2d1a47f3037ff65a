#include "sim/card/sim_signal_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace quenda::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

int limit(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxCode)));
}

using Table = std::unique_ptr<std::uint16_t[]>;
using Shape = std::tuple<SignalKind, int, int>;

Table build(SignalKind kind, int amplitude, int offset) {
  Table table(new std::uint16_t[kTableEntries]);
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
  return table;
}

struct TableCache {
  std::mutex lock;
  std::map<Shape, Table> tables;
};

TableCache& cache() {
  // Never destroyed: a card thread may still read a table while the process exits.
  static TableCache* const instance = new TableCache;
  return *instance;
}

}  // namespace

int periodic_code(SignalKind kind, int amplitude, int offset, double phase) {
  if (kind == SignalKind::kSine) return limit(offset + amplitude * std::sin(kTwoPi * phase));
  // Triangle: -1 at the start of the period, +1 at its middle.
  return limit(offset + amplitude * (1.0 - 4.0 * std::fabs(phase - 0.5)));
}

const std::uint16_t* signal_table(SignalKind kind, int amplitude, int offset) {
  if (kind != SignalKind::kSine && kind != SignalKind::kTriangle) return nullptr;
  TableCache& c = cache();
  std::lock_guard guard(c.lock);
  const Shape shape{kind, amplitude, offset};
  auto found = c.tables.find(shape);
  if (found != c.tables.end()) return found->second.get();
  if (c.tables.size() >= kMaxTables) return nullptr;
  return c.tables.emplace(shape, build(kind, amplitude, offset)).first->second.get();
}

}  // namespace quenda::sim
