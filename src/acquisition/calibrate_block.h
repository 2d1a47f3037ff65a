// SPDX-License-Identifier: MIT
// CalibrateBlock: the in-place conversion of a block's samples to calibrated codes 0..4095,
// channel position by channel position, with the calibration switch re-read before each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda {

// The first channel position that the conversion changes for a model; -1 when the model's
// blocks stay raw.
constexpr int first_calibrated_channel(std::int16_t model_code) {
  switch (model_code) {
    case 0:
    case 2:
      return 0;
    case 7:
      return 7;
    case 8:
      return 5;
    default:
      return -1;
  }
}

// One sample: floor(raw x gain / 2048) + offset - 2048, limited to 0..4095, in unsigned
// 32-bit arithmetic (the product of two 16-bit values always fits).
constexpr std::uint16_t calibrate_sample(std::uint16_t raw, std::uint16_t gain,
                                         std::uint16_t offset) {
  const std::uint32_t t = ((std::uint32_t{raw} * gain) >> 11) + offset;
  if (t <= 2048) return 0;
  return static_cast<std::uint16_t>(t - 2048 > 4095 ? 4095 : t - 2048);
}

// Converts, for ModelCode, CalGain and CalOffset of the library state, the samples of block
// (a header word, then scans x channels little-endian words, scan after scan) in place.
// Nothing happens for a model without calibrated channels or while CalibrateEnabled is 0;
// the flag is read again before every channel position, and once it reads 0 the remaining
// positions stay raw. The header and the bytes after the last sample are never touched.
void CalibrateBlock(void* block, std::uint16_t scans, std::uint16_t channels);

// Converts one channel position in every scan: scans samples, the first at first_sample,
// stride_bytes apart. The fast path where the target has one (vector gather of eight scans
// at a time, or plain vector loads when the samples are adjacent).
void calibrate_position(std::uint8_t* first_sample, std::size_t stride_bytes, std::uint32_t scans,
                        std::uint16_t gain, std::uint16_t offset);
// The same with scalar code only, branch-free: the path of targets without vectors.
void calibrate_position_scalar(std::uint8_t* first_sample, std::size_t stride_bytes,
                               std::uint32_t scans, std::uint16_t gain, std::uint16_t offset);

// Test seam: called on the converting thread with each channel position just before the
// flag is re-read for it. nullptr (the default) calls nothing.
using CalibrateChannelHook = void (*)(std::uint16_t position);
void set_calibrate_channel_hook(CalibrateChannelHook hook);

}  // namespace quenda
