#include "output/waveform_envelope.h"

#include <algorithm>

#include "support/le_bytes.h"
#include "support/wide_math.h"

namespace quenda_tool {

WaveformEnvelope::WaveformEnvelope(unsigned channels, std::uint64_t planned_scans)
    : channels_(channels), planned_scans_(std::max<std::uint64_t>(planned_scans, 1)) {
  std::uint64_t count = std::min(planned_scans_, kColumns);
  columns_.resize(count);
  for (std::uint64_t c = 0; c < count; ++c) {
    // The first scan s with s * count / planned == c, ceil(c * planned / count), over the
    // 128-bit product: planned may be near 2^57. c and count are below 1000, so the
    // product's remainder is found from theirs.
    const bool rounds_up = c * (planned_scans_ % count) % count != 0;
    columns_[c].first_scan = mul_div_floor(c, planned_scans_, count) + (rounds_up ? 1 : 0);
    columns_[c].min.assign(channels, 0xFFFF);
    columns_[c].max.assign(channels, 0);
  }
}

void WaveformEnvelope::add_block(std::uint64_t first_scan, const std::uint8_t* samples,
                                 unsigned scans) {
  const std::uint64_t count = columns_.size();
  for (unsigned k = 0; k < scans; ++k) {
    std::uint64_t scan = first_scan + k;
    if (scan >= planned_scans_) return;
    Column& column = columns_[static_cast<std::size_t>(mul_div_floor(scan, count, planned_scans_))];
    column.filled = true;
    for (unsigned c = 0; c < channels_; ++c) {
      std::uint16_t v = le16(samples + 2 * (std::size_t{k} * channels_ + c));
      column.min[c] = std::min(column.min[c], v);
      column.max[c] = std::max(column.max[c], v);
    }
  }
}

}  // namespace quenda_tool
