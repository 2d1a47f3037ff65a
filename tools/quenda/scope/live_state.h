// SPDX-License-Identifier: MIT
// What the card's reader and the page server share: the current run's settings and counts,
// its sample history and statistics, and the commands clients asked for. The reader holds the
// lock only to add a block; the server only to copy counts or one channel of a frame, or to
// search the newest scans for a page's trigger (bounded: TriggerSearch), never across a socket
// operation, so the reader never waits for a client.
#ifndef QUENDA_TOOL_SCOPE_LIVE_STATE_H
#define QUENDA_TOOL_SCOPE_LIVE_STATE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reading/channel_statistics.h"
#include "scope/frame_encoder.h"
#include "scope/run_settings.h"
#include "scope/sample_history.h"
#include "scope/trigger_search.h"
#include "support/sample_units.h"

namespace quenda_tool {

// The card's fixed facts the page needs.
struct CardFacts {
  std::string name;
  unsigned scan_channels = 0;
  double zero_code = 2048;
  double full_scale_code = 4095;
  double full_scale_volts = 0;  // 0: show codes
  std::string source;           // where the samples come from (quenda::Provenance::describe)
  std::string simulated;        // "true", "false" or "unknown"
};

struct RunStatus {
  std::uint32_t run_id = 0;
  RunSettings settings;
  double planned_rate = 0;   // per channel, from ChannelFrq
  double measured_rate = 0;  // per channel, scans of the blocks seen over the time they took
  double held_seconds = 0;   // the longest window the history can show
  double block_seconds = 0;
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  bool lost_exact = true;  // false after a gap whose size could not be known
  std::vector<quenda::CodeSums> run_statistics;
  std::optional<unsigned> analog_out[4];
  std::optional<bool> digital_out[8];  // each line's level as last written
};

class LiveState {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxPendingCommands = 32;
  // The history's budget: at least a minute of scans where this fits.
  static constexpr double kHistorySeconds = 60;
  static constexpr std::uint64_t kHistoryBytes = 40u << 20;

  explicit LiveState(CardFacts card) : card_(std::move(card)) {}

  const CardFacts& card() const { return card_; }

  // The reader's side.
  void begin_run(const RunSettings& settings, double planned_rate);
  void add_block(std::uint64_t position, const std::uint8_t* samples);
  // A gap before the next block whose size could not be known (see quenda::BlockSequence).
  void note_uncertain_gap();
  std::vector<CardCommand> take_commands();
  void note_analog_out(unsigned output, unsigned value);
  void note_digital_out(int line, unsigned value);
  // Notices for every client: the writes as sent, restarts, failures (JSON text).
  void publish(const std::string& message);

  // The server's side.
  void set_publisher(std::function<void(std::string)> publisher);
  // Frames follow the blocks: when a block comes and no frame is due, add_block (on the
  // reader's thread) calls listener with the time for the next one, the block's own time or
  // one frame period after the last, whichever is later. So frames come at most once a
  // period, each block is in one within a period, and an idle run wakes nobody. The listener
  // must only post, never wait.
  void set_data_listener(std::function<void(Clock::time_point)> listener,
                         Clock::duration frame_period);
  bool post_command(CardCommand command);  // false when too many are waiting
  RunStatus status() const;
  // Encodes the view of the current run into frame, with the columns a page already has in
  // cache, placed by the page's trigger; nullopt when there is nothing new since scans_seen
  // (updated), no frame is due by the trigger, or the run changed on the way. run_seen other
  // than the run's id asks for a frame even if nothing is new. The time point is the read of
  // the newest block in the frame.
  std::optional<Clock::time_point> encode_frame(const ViewRequest& view, std::uint32_t sequence,
                                                std::uint64_t& scans_seen, std::uint32_t& run_seen,
                                                ColumnCache& cache, TriggerSearch& trigger,
                                                std::vector<std::uint8_t>& frame) const;
  // The unit of the page's values (codes, or volts with a full-scale voltage; gain x1).
  SampleUnits units() const;

 private:
  void add_block_locked(std::uint64_t position, const std::uint8_t* samples, Clock::time_point now);

  const CardFacts card_;
  mutable std::mutex mutex_;
  std::function<void(std::string)> publisher_;
  std::function<void(Clock::time_point)> data_listener_;
  Clock::duration frame_period_{};
  Clock::time_point frame_due_{};  // the time of the frame last asked for
  std::uint32_t run_id_ = 0;
  RunSettings settings_;
  double planned_rate_ = 0;
  std::unique_ptr<SampleHistory> history_;
  std::unique_ptr<ChannelStatistics> statistics_;
  Clock::time_point run_start_{};
  Clock::time_point newest_read_{};
  std::uint64_t blocks_read_ = 0;
  std::uint64_t positions_ = 0;
  std::uint64_t uncertain_gaps_ = 0;
  std::deque<CardCommand> commands_;
  std::optional<unsigned> analog_out_[4];
  std::optional<bool> digital_out_[8];
};

}  // namespace quenda_tool

#endif
