// SPDX-License-Identifier: MIT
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
  std::uint64_t planned_scans() const { return planned_scans_; }

  // Folds a shorter envelope's columns into this one's (each into the column that holds its
  // first scan): how an envelope grows for a run without a planned end.
  void absorb(const WaveformEnvelope& shorter);

 private:
  unsigned channels_;
  std::uint64_t planned_scans_;
  std::vector<Column> columns_;
};

// The envelope of a run without a planned end, in bounded memory: it starts over a first
// span and doubles the span whenever a block goes past it, folding the columns in pairs.
class GrowingEnvelope {
 public:
  GrowingEnvelope(unsigned channels, std::uint64_t first_span) : envelope_(channels, first_span) {}
  void add_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans);
  const WaveformEnvelope& envelope() const { return envelope_; }

 private:
  WaveformEnvelope envelope_;
};

}  // namespace quenda_tool

#endif
