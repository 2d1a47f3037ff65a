// SPDX-License-Identifier: MIT
#include "scope/sample_history.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quenda/measurement.hpp"
#include "quenda_bytes.hpp"

namespace quenda_tool {

using quenda::le16;
namespace {

constexpr unsigned kFanOut = 8;
constexpr unsigned kFanOutBits = 3;

}  // namespace

void SampleAggregate::merge(const SampleAggregate& other) {
  count += other.count;
  if (other.min < min) min = other.min;
  if (other.max > max) max = other.max;
  sum += other.sum;
  sum_of_squares += other.sum_of_squares;
}

double SampleAggregate::mean() const {
  return count == 0 ? NAN : static_cast<double>(sum) / static_cast<double>(count);
}

double SampleAggregate::rms() const {
  return count == 0 ? NAN
                    : std::sqrt(quenda::code_variance(static_cast<double>(count),
                                                      static_cast<double>(sum),
                                                      static_cast<double>(sum_of_squares)));
}

SampleHistory::SampleHistory(unsigned channels, std::uint64_t min_scans)
    : channels_(channels),
      capacity_(std::bit_ceil(std::max<std::uint64_t>(min_scans, 1u << (kFanOutBits * kLevels)))) {
  raw_.reset(new std::uint16_t[std::uint64_t{channels} * capacity_]);
  present_.reset(new std::uint8_t[capacity_]);
  for (unsigned level = 0; level < kLevels; ++level) {
    level_capacity_[level] = capacity_ >> (kFanOutBits * (level + 1));
    levels_[level].reset(new Summary[std::uint64_t{channels} * level_capacity_[level]]);
  }
}

std::uint64_t SampleHistory::bytes_per_scan(unsigned channels) {
  // Per channel two bytes of code and a 24-byte summary per 8, 64, ... samples (3.43 bytes);
  // one presence byte per scan.
  return std::uint64_t{channels} * 6 + 1;
}

void SampleHistory::add_scans(const std::uint8_t* samples, unsigned scans) {
  for (unsigned k = 0; k < scans; ++k) {
    const std::uint64_t slot = end_ & (capacity_ - 1);
    for (unsigned c = 0; c < channels_; ++c) {
      raw_[c * capacity_ + slot] = le16(samples);
      samples += 2;
    }
    present_[slot] = 1;
    if (((end_ + 1) & (kFanOut - 1)) == 0) summarise(end_);
    ++end_;
  }
}

void SampleHistory::add_missing(std::uint64_t scans) {
  if (scans >= capacity_) {
    // Nothing held survives: start over further on, every summary empty.
    end_ += scans;
    std::fill(present_.get(), present_.get() + capacity_, 0);
    for (unsigned level = 0; level < kLevels; ++level) {
      Summary* first = levels_[level].get();
      std::fill(first, first + std::uint64_t{channels_} * level_capacity_[level],
                Summary{0xFFFF, 0, 0, 0, 0});
    }
    return;
  }
  for (std::uint64_t k = 0; k < scans; ++k) {
    present_[end_ & (capacity_ - 1)] = 0;
    if (((end_ + 1) & (kFanOut - 1)) == 0) summarise(end_);
    ++end_;
  }
}

// The summary of 8 consecutive scans of a channel from the raw ring (the 8 slots are
// contiguous: the capacity is a multiple of 8).
SampleHistory::Summary SampleHistory::summarise_raw(unsigned channel, std::uint64_t first) const {
  const std::uint64_t slot = first & (capacity_ - 1);
  const std::uint16_t* v = &raw_[channel * capacity_ + slot];
  const std::uint8_t* present = &present_[slot];
  Summary s{0xFFFF, 0, 0, 0, 0};
  for (unsigned i = 0; i < kFanOut; ++i) {
    if (!present[i]) continue;
    s.min = std::min(s.min, v[i]);
    s.max = std::max(s.max, v[i]);
    ++s.count;
    s.sum += v[i];
    s.sum_of_squares += std::uint64_t{v[i]} * v[i];
  }
  return s;
}

// Scan last_scan completed a run of 8 samples: summarise it, and every higher run that it
// completes too.
void SampleHistory::summarise(std::uint64_t last_scan) {
  const std::uint64_t after = last_scan + 1;
  for (unsigned level = 0; level < kLevels; ++level) {
    const unsigned bits = kFanOutBits * (level + 1);
    if ((after & ((std::uint64_t{1} << bits) - 1)) != 0) return;
    const std::uint64_t index = (after >> bits) - 1;
    const std::uint64_t first_child = index * kFanOut;
    for (unsigned c = 0; c < channels_; ++c) {
      if (level == 0) {
        levels_[0][summary_slot(0, c, index)] = summarise_raw(c, first_child);
        continue;
      }
      Summary s{0xFFFF, 0, 0, 0, 0};
      for (unsigned i = 0; i < kFanOut; ++i) {
        const Summary& child = summary(level - 1, c, first_child + i);
        s.min = std::min(s.min, child.min);
        s.max = std::max(s.max, child.max);
        s.count += child.count;
        s.sum += child.sum;
        s.sum_of_squares += child.sum_of_squares;
      }
      levels_[level][summary_slot(level, c, index)] = s;
    }
  }
}

// Adds the elements [from, to) of one level (-1: the raw samples) to total.
void SampleHistory::add_range(SampleAggregate& total, int level, unsigned channel,
                              std::uint64_t from, std::uint64_t to) const {
  if (level < 0) {
    for (std::uint64_t i = from; i < to; ++i) {
      if (present(i)) total.add(sample(channel, i));
    }
    return;
  }
  for (std::uint64_t i = from; i < to; ++i) {
    const Summary& s = summary(static_cast<unsigned>(level), channel, i);
    total.merge({s.count, s.min, s.max, s.sum, s.sum_of_squares});
  }
}

// From the raw samples up: the ragged ends of the range at each level, the aligned middle
// from the level above. Summaries used lie wholly inside [from, to), so they are complete
// (to <= end) and still held (from >= begin).
SampleAggregate SampleHistory::aggregate(unsigned channel, std::uint64_t from,
                                         std::uint64_t to) const {
  SampleAggregate total;
  from = std::max(from, begin());
  to = std::min(to, end_);
  if (channel >= channels_ || from >= to) return total;
  for (int level = -1;; ++level) {
    const std::uint64_t from_up = (from + kFanOut - 1) / kFanOut * kFanOut;
    const std::uint64_t to_down = to / kFanOut * kFanOut;
    if (level == static_cast<int>(kLevels) - 1 || from_up >= to_down) {
      add_range(total, level, channel, from, to);
      return total;
    }
    add_range(total, level, channel, from, from_up);
    add_range(total, level, channel, to_down, to);
    from = from_up / kFanOut;
    to = to_down / kFanOut;
  }
}

}  // namespace quenda_tool
