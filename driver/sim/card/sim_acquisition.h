// SPDX-License-Identifier: MIT
// Block acquisition: blocks of scans x channels samples, paced by the sample clock, pushed
// into the ring of ready blocks. The card has no thread of its own: its host calls the
// producer's step from a thread of its own whenever the last step asked it to. Each block is
// taken out (begin_block), filled (fill, without the host's lock, so that a reader is never
// kept waiting while samples are computed) and published (end_block). Started by an accepted
// start, ended by a stop, by the next start and by the end of the card.
//
// Not locked: the card calls every member but fill() with its host's lock held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/layouts.h"
#include "sim/card/sim_analog.h"
#include "sim/card/sim_clock.h"
#include "sim/card/sim_ring.h"
#include "sim/card/sim_settings.h"

namespace quenda::sim {

inline constexpr std::size_t kStartRequestBytes = layout::start_request::kSize;
// The largest block the card fills (Header and samples), and the most block data it keeps
// ready: the ring holds at most kMaxReadyBytes / block size blocks.
inline constexpr std::uint64_t kMaxBlockBytes = 16u << 20;
inline constexpr std::uint64_t kMaxReadyBytes = 128u << 20;
// produce(): nothing is running.
inline constexpr std::uint64_t kProducerIdle = ~std::uint64_t{0};

// The 32-byte input of IOCTL_START_ACQUISITION, little-endian.
struct StartRequest {
  std::uint32_t scans = 0;
  std::uint32_t rate = 0;  // models 0 and 2: the rate divided by the channels
  std::uint32_t p6 = 0;
  std::uint32_t p8 = 0;
  std::uint32_t event_id = 0;  // the ready event as the driver knows it
  std::uint16_t amp_gain = 0;
  std::uint16_t p1 = 0;
  std::uint16_t p3 = 0;
  std::uint16_t channels = 0;
  std::uint16_t snapshot = 0;  // non-zero: one block, then the card stops by itself

  static StartRequest unpack(const std::uint8_t* bytes);
};

enum class ReadKind { kOldest, kNewest, kSnapshot };

// The first block of a batch waits for the others at most this long. Blocks that come
// faster are published together, a batch per wake-up of the producer, each block at most
// this late and with the sequence and Header it has alone; slower blocks come one by one,
// each when it is due.
inline constexpr std::uint64_t kMostBatchDelayNs = 800000;
// The same at pace=fast:N, whose card runs N times faster than the wall clock: a run for
// throughput (a benchmark, a test), where a wake-up of the producer, the notification
// thread and the reader for every 0.8 ms of wall time costs more than the blocks' work.
// No block is ever more than 1 ms late, at any pace.
inline constexpr std::uint64_t kMostFastBatchDelayNs = 1000000;

// A block taken out for filling, and everything that filling it needs: the producer fills it
// without the host's lock, from these copies only. The sources stay valid until end_block
// (a start meanwhile keeps them for it).
struct BlockLease {
  Block block;
  std::uint64_t sequence = 0;
  const SignalSource* sources = nullptr;
  std::uint32_t channels = 0;
  std::uint64_t scans = 0;
  std::uint64_t scan_ticks = 0;
  unsigned gain = 0;
  std::uint16_t da_levels[kDaChannels] = {};
  std::uint32_t generation = 0;
};

// What begin_block found: a block to fill (leased), or the wait until the producer's next
// step (kProducerIdle: not until a start).
struct BlockDue {
  bool leased = false;
  std::uint64_t wait_ns = kProducerIdle;
};

class Acquisition {
 public:
  Acquisition(const Settings& settings, const AnalogInputs& analog);
  ~Acquisition();
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  // Ends any running acquisition, then starts this one at now_ns. 0 or the driver error
  // refusing it; a refused start leaves the running acquisition alone.
  std::uint32_t start(const StartRequest& request, std::uint64_t now_ns);
  void stop();
  bool running() const { return running_; }
  std::uint16_t ready_count() const;
  // Whether the oldest ready block is one that a card running on in real time would have
  // pushed out of its ring by now_ns (see sim_acquisition.cpp).
  bool holds_overrun_block(std::uint64_t now_ns) const;
  // Copies a ready block straight into the caller's out, all out_size bytes of it (zeros
  // past the block), and takes it from the ring (kNewest also drops the older ones). A
  // snapshot read puts the Header and as many samples as fit before the last four bytes, and
  // the tail in those four. When refused, out is left as it was.
  std::uint32_t read(ReadKind kind, std::uint8_t* out, std::size_t out_size);

  // The producer: at now_ns, takes out the next block when it is due (pace none: at once),
  // or says how long to wait: until the last block that may join the next block's batch is
  // due. The lease must go back through end_block before the next begin_block.
  BlockDue begin_block(std::uint64_t now_ns, BlockLease& lease);
  // Fills the leased block: its Header (sequence mod 65536), then each scan's samples. Reads
  // nothing but the lease: called without the host's lock.
  static void fill(BlockLease& lease);
  // Publishes the filled block; true when it went into the ring. A block whose acquisition
  // was stopped or replaced meanwhile is dropped.
  bool end_block(BlockLease& lease);
  std::uint32_t event_id() const { return event_id_; }
  // The most blocks of one batch: half the ring, so that a batch never pushes out a block
  // the reader has not yet been told of.
  std::size_t batch_limit() const { return ring_.capacity() > 1 ? ring_.capacity() / 2 : 1; }

 private:
  std::uint64_t due_ns(std::uint64_t sequence) const;
  // Moves past the blocks that the ring would only push out again.
  void skip_behind(std::uint64_t now_ns);
  std::uint64_t batch_end_ns(std::uint64_t sequence) const;
  std::uint64_t most_batch_delay_ns() const {
    return settings_.pace == Pace::kFast ? kMostFastBatchDelayNs : kMostBatchDelayNs;
  }
  // Ends the acquisition and gives back its ring and sources.
  void release();

  const Settings& settings_;
  const AnalogInputs& analog_;
  bool running_ = false;
  std::uint64_t scans_ = 0;
  std::uint32_t channels_ = 0;
  SampleClock clock_;
  std::uint32_t event_id_ = 0;
  bool snapshot_ = false;
  std::uint64_t started_ns_ = 0;
  std::uint64_t next_sequence_ = 0;
  SignalSource* sources_ = nullptr;  // one per channel position, from the host
  // Counts starts: a lease of an older acquisition is not published.
  std::uint32_t generation_ = 0;
  bool leased_ = false;
  const SignalSource* leased_sources_ = nullptr;
  // A start or release came during a lease of these sources: end_block gives them back.
  bool leased_sources_orphaned_ = false;
  BlockRing ring_;
};

}  // namespace quenda::sim
