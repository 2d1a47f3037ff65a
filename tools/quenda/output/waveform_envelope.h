// The picture of a whole run in bounded memory: the run's planned scans are divided into a
// fixed number of columns, and each column keeps the minimum and maximum of each channel.
#ifndef QUENDA_TOOL_WAVEFORM_ENVELOPE_H
#define QUENDA_TOOL_WAVEFORM_ENVELOPE_H

#include <cstdint>
#include <vector>

namespace quenda_tool {

class WaveformEnvelope {
 public:
  static constexpr std::uint64_t kColumns = 1000;

  // planned_scans: the scans the whole run will have (at least 1).
  WaveformEnvelope(unsigned channels, std::uint64_t planned_scans);

  // samples: scans x channels little-endian words; first_scan: the position of the first.
  void add_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans);

  struct Column {
    std::uint64_t first_scan = 0;  // the first scan position the column covers
    bool filled = false;
    std::vector<std::uint16_t> min, max;  // per channel
  };
  const std::vector<Column>& columns() const { return columns_; }
  unsigned channels() const { return channels_; }

 private:
  unsigned channels_;
  std::uint64_t planned_scans_;
  std::vector<Column> columns_;
};

}  // namespace quenda_tool

#endif
