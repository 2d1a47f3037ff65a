// SPDX-License-Identifier: MIT
// The recent samples of every channel, held for the live view: a ring of raw codes per
// channel and above it rings of summaries (minimum, maximum, sum, sum of squares) over runs of
// 8, 64, ... 32768 samples, so that the envelope of a column or the statistics of a window
// cost a few dozen steps however many samples they cover. Memory is reserved at construction
// and left untouched until written, so a short run costs only what it holds.
#ifndef QUENDA_TOOL_SCOPE_SAMPLE_HISTORY_H
#define QUENDA_TOOL_SCOPE_SAMPLE_HISTORY_H

#include <cstdint>
#include <memory>

namespace quenda_tool {

struct SampleAggregate {
  std::uint64_t count = 0;
  std::uint16_t min = 0xFFFF;
  std::uint16_t max = 0;
  std::uint64_t sum = 0;
  std::uint64_t sum_of_squares = 0;

  void add(std::uint16_t code) {
    ++count;
    if (code < min) min = code;
    if (code > max) max = code;
    sum += code;
    sum_of_squares += std::uint64_t{code} * code;
  }
  void merge(const SampleAggregate& other);
  double mean() const;
  double rms() const;  // root of the mean square about the mean (AC RMS), in codes
};

class SampleHistory {
 public:
  // Holds at least min_scans scans (rounded up to a power of two, at least 32768).
  SampleHistory(unsigned channels, std::uint64_t min_scans);

  // samples: scans x channels little-endian words, scan after scan.
  void add_scans(const std::uint8_t* samples, unsigned scans);
  // Scans that never arrived (lost blocks): they keep their place in time, hold no sample.
  void add_missing(std::uint64_t scans);

  unsigned channels() const { return channels_; }
  std::uint64_t capacity() const { return capacity_; }
  // Scans added so far, and the first one still held.
  std::uint64_t end() const { return end_; }
  std::uint64_t begin() const { return end_ > capacity_ ? end_ - capacity_ : 0; }

  // Whether a scan in [begin(), end()) holds samples, and its code on a channel.
  bool present(std::uint64_t scan) const { return present_[scan & (capacity_ - 1)] != 0; }
  std::uint16_t sample(unsigned channel, std::uint64_t scan) const {
    return raw_[channel * capacity_ + (scan & (capacity_ - 1))];
  }
  // The summary of the scans [from, to), clipped to what is held (count 0 when nothing is).
  SampleAggregate aggregate(unsigned channel, std::uint64_t from, std::uint64_t to) const;

  // Bytes held per scan of all channels, for sizing.
  static std::uint64_t bytes_per_scan(unsigned channels);

 private:
  static constexpr unsigned kLevels = 5;  // summaries of 8^1 .. 8^5 samples
  struct Summary {
    std::uint16_t min;
    std::uint16_t max;
    std::uint32_t count;  // samples present
    std::uint32_t sum;    // at most 32768 x 65535
    std::uint64_t sum_of_squares;
  };
  void summarise(std::uint64_t last_scan);
  Summary summarise_raw(unsigned channel, std::uint64_t first) const;
  std::uint64_t summary_slot(unsigned level, unsigned channel, std::uint64_t index) const {
    return channel * level_capacity_[level] + (index & (level_capacity_[level] - 1));
  }
  const Summary& summary(unsigned level, unsigned channel, std::uint64_t index) const {
    return levels_[level][summary_slot(level, channel, index)];
  }
  void add_range(SampleAggregate& total, int level, unsigned channel, std::uint64_t from,
                 std::uint64_t to) const;

  unsigned channels_;
  std::uint64_t capacity_;
  std::uint64_t end_ = 0;
  // Nothing is read before it is written (a scan only in [begin, end), a summary only once
  // complete), so the arrays start uninitialised: pages are touched only as the run fills them.
  std::unique_ptr<std::uint16_t[]> raw_;     // channel after channel, capacity_ each
  std::unique_ptr<std::uint8_t[]> present_;  // per scan
  std::unique_ptr<Summary[]> levels_[kLevels];
  std::uint64_t level_capacity_[kLevels];
};

}  // namespace quenda_tool

#endif
