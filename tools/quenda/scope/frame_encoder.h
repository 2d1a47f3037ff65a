// SPDX-License-Identifier: MIT
// The waveform frames sent to the page: what a view of width pixels over a window of seconds
// needs from the history, in a binary layout the page reads with typed arrays.
//
// Layout, little-endian:
//   0  u32 magic "QSF2"        4  u16 kind (1 envelope, 2 raw points)   6  u16 channels
//   8  u32 points             12  u32 run id                           16  u32 frame sequence
//  20  u32 flags (bit 0: placed on a trigger)                          24  f64 time of point 0
//  (s from the run's start)   32  f64 time between points (s)          40  f64 time of the end
//  of the window (one past its newest scan)                            48  f64 window (s)
//  56  f64 time of the trigger's sample (NaN when not triggered)       64  u32 detail scans D
//  68  u32 0                  72  f64 scans per second (per channel)
//  80  channels x 4 f64: the window's min, max, mean, rms per channel (NaN when empty)
//  then per channel: an envelope's points minima, then its points maxima; raw points' codes;
//  then per channel: the codes of the D scans up to the window's end (D a power of two, or 0;
//  at least 4096 where held, even for a shorter window), for the page's frequency and spectrum. A
//  code of 0xFFFF marks a point with no samples (before the run, or no longer held).
#ifndef QUENDA_TOOL_SCOPE_FRAME_ENCODER_H
#define QUENDA_TOOL_SCOPE_FRAME_ENCODER_H

#include <cstdint>
#include <optional>
#include <vector>

namespace quenda_tool {

class SampleHistory;

struct ViewRequest {
  unsigned width = 800;       // pixel columns of the chart
  double window_seconds = 1;  // the time span shown, ending at the newest scan
  bool detail = true;         // with the detail scans (not every frame needs them)
};

enum class FrameKind : std::uint16_t { kEnvelope = 1, kRaw = 2 };

struct FramePlan {
  FrameKind kind = FrameKind::kRaw;
  std::uint64_t window_scans = 0;  // scans the window spans
  std::uint64_t window_first = 0;  // first scan of the window that exists (0 at the earliest)
  std::uint64_t end = 0;           // one past the newest scan
  std::uint64_t first_point = 0;   // raw: the first scan; envelope: the first column
  std::uint64_t points = 0;
  std::uint64_t scans_per_column = 1;
  std::uint64_t column_origin = 0;       // envelope column k covers origin + k x its width on
  std::optional<std::uint64_t> trigger;  // the trigger's scan, when placed on one
  std::uint64_t detail_scans = 0;        // the newest raw scans sent besides
};

constexpr std::uint32_t kFrameMagic = 0x32465351;  // "QSF2"
constexpr std::size_t kFrameHeaderBytes = 80;
// The detail scans of all channels of a frame together at most (and per channel at most the
// larger figure): enough for the page's spectrum without making every frame heavy.
constexpr std::uint64_t kDetailSamples = 1u << 17;
constexpr std::uint64_t kDetailScansPerChannel = 1u << 16;
constexpr std::uint64_t kFewestDetailScans = 1u << 12;
constexpr std::uint16_t kNoSample = 0xFFFF;

// The scans a view's window spans (at least one, at most what is held).
std::uint64_t window_scans(std::uint64_t held_scans, double scan_rate, const ViewRequest& view);

// Raw points while the window holds at most two scans per column, else an envelope whose
// columns are aligned to whole multiples of the column width in scans, so that a column's
// extremes stay put as the window moves on; on a trigger, aligned to the trigger's scan
// instead, so that it stays put on the display. The window ends before end.
FramePlan plan_frame(std::uint64_t end, std::uint64_t held_scans, double scan_rate,
                     const ViewRequest& view, unsigned channels,
                     std::optional<std::uint64_t> trigger = std::nullopt);

// The frame's size in bytes for channels channels.
std::size_t frame_bytes(const FramePlan& plan, unsigned channels);

struct FrameStamp {
  std::uint32_t run_id = 0;
  std::uint32_t sequence = 0;
  double scan_rate = 1;
  double window_seconds = 1;
};

// The envelope columns a page was last sent. A column wholly in the past does not change
// while it is held, so the next frame of the same run and column width computes only the
// newest columns and copies the rest from here.
class ColumnCache {
 public:
  // Keeps what it holds only for the same run, column width and channel count.
  void prepare(std::uint32_t run_id, const FramePlan& plan, unsigned channels);
  // The column's minimum and maximum on a channel, or nullptr.
  const std::uint16_t* find(unsigned channel, std::uint64_t column) const;
  void keep(unsigned channel, std::uint64_t column, std::uint16_t min, std::uint16_t max);

 private:
  std::uint32_t run_id_ = 0;
  std::uint64_t scans_per_column_ = 0;
  unsigned channels_ = 0;
  std::uint64_t slots_ = 0;             // a power of two, more than a frame's columns
  std::vector<std::uint64_t> columns_;  // per channel and slot: the column held, plus one
  std::vector<std::uint16_t> values_;   // per channel and slot: minimum, maximum
};

// Writes the header into frame (already frame_bytes long).
void encode_frame_header(const FramePlan& plan, unsigned channels, const FrameStamp& stamp,
                         std::vector<std::uint8_t>& frame);
// Writes one channel's statistics and points; cache (prepared for the plan) may be null.
void encode_frame_channel(const SampleHistory& history, unsigned channel, unsigned channels,
                          const FramePlan& plan, std::vector<std::uint8_t>& frame,
                          ColumnCache* cache = nullptr);

}  // namespace quenda_tool

#endif
