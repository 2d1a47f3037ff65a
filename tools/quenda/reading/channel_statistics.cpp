#include "reading/channel_statistics.h"

#include <cmath>

#include "support/le_bytes.h"

namespace quenda_tool {

void ChannelStatistics::add_block(const std::uint8_t* samples, unsigned scans) {
  for (unsigned k = 0; k < scans; ++k) {
    for (Accumulator& a : accumulators_) {
      std::uint16_t v = le16(samples);
      samples += 2;
      if (v < a.min) a.min = v;
      if (v > a.max) a.max = v;
      a.sum += v;
      a.sum_of_squares += static_cast<double>(v) * v;
    }
  }
  for (Accumulator& a : accumulators_) a.count += scans;
}

ChannelSummary ChannelStatistics::summary(unsigned channel) const {
  const Accumulator& a = accumulators_.at(channel);
  ChannelSummary s;
  s.count = a.count;
  if (a.count == 0) return s;
  s.min = a.min;
  s.max = a.max;
  s.mean = static_cast<double>(a.sum) / static_cast<double>(a.count);
  s.rms = std::sqrt(a.sum_of_squares / static_cast<double>(a.count));
  return s;
}

}  // namespace quenda_tool
