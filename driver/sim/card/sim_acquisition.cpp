// SPDX-License-Identifier: MIT
#include "sim/card/sim_acquisition.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "protocol/bytes.h"
#include "sim/card/sim_errors.h"
#include "sim/card/sim_memory.h"

namespace quenda::sim {

StartRequest StartRequest::unpack(const std::uint8_t* bytes) {
  StartRequest r;
  namespace at = layout::start_request;
  r.scans = get_u32(bytes + at::kScans);
  r.rate = get_u32(bytes + at::kRate);
  r.p6 = get_u32(bytes + at::kP6);
  r.p8 = get_u32(bytes + at::kP8);
  r.event_id = get_u32(bytes + at::kEventId);
  r.amp_gain = get_u16(bytes + at::kAmpGain);
  r.p1 = get_u16(bytes + at::kP1);
  r.p3 = get_u16(bytes + at::kP3);
  r.channels = get_u16(bytes + at::kChannels);
  r.snapshot = get_u16(bytes + at::kSnapshot);
  return r;
}

Acquisition::Acquisition(const Settings& settings, const AnalogInputs& analog)
    : settings_(settings), analog_(analog) {}

Acquisition::~Acquisition() {
  release();
}

void Acquisition::release() {
  running_ = false;
  ++generation_;
  // Sources that a block is being filled from are given back when it ends.
  if (leased_ && sources_ == leased_sources_) {
    leased_sources_orphaned_ = true;
  } else {
    qm_card_release(sources_);
  }
  sources_ = nullptr;
  ring_.release();
}

std::uint32_t Acquisition::start(const StartRequest& request, std::uint64_t now_ns) {
  if (request.scans == 0 || request.channels == 0) return SIM_ERR_BAD_GEOMETRY;
  const std::uint64_t block_bytes = 2 + 2 * std::uint64_t{request.scans} * request.channels;
  if (block_bytes > kMaxBlockBytes) return SIM_ERR_BLOCK_TOO_LARGE;
  auto* sources = static_cast<SignalSource*>(
      qm_card_allocate(sizeof(SignalSource) * std::size_t{request.channels}));
  if (sources == nullptr) return SIM_ERR_NO_RESOURCES;

  release();
  sources_ = sources;
  for (std::uint32_t i = 0; i < request.channels; ++i)
    new (&sources_[i]) SignalSource(analog_.source(i));
  scans_ = request.scans;
  channels_ = request.channels;
  clock_ =
      plan_sample_clock(static_cast<std::int8_t>(settings_.model), request.rate, request.channels);
  event_id_ = request.event_id;
  snapshot_ = request.snapshot != 0;
  started_ns_ = now_ns;
  next_sequence_ = 0;
  ring_.reset(static_cast<std::size_t>(
                  std::min<std::uint64_t>(settings_.buffers, kMaxReadyBytes / block_bytes)),
              static_cast<std::size_t>(block_bytes));
  running_ = true;
  return 0;
}

// The blocks already ready stay readable until the next start.
void Acquisition::stop() {
  running_ = false;
}

std::uint16_t Acquisition::ready_count() const {
  return static_cast<std::uint16_t>(std::min<std::size_t>(ring_.ready(), 0xFFFF));
}

std::uint32_t Acquisition::read(ReadKind kind, std::uint8_t* out, std::size_t out_size) {
  if (ring_.ready() == 0) return SIM_ERR_NO_BLOCK_READY;
  const Block& block = kind == ReadKind::kNewest ? ring_.newest() : ring_.oldest();
  const std::size_t size = ring_.block_bytes();
  // What the block does not cover of the output is zero: the card fills all of it.
  if (kind == ReadKind::kSnapshot) {
    if (out_size < 6) return SIM_ERR_OUTPUT_TOO_SMALL;
    const std::size_t room = out_size - 4;
    const std::size_t copied = std::min(room, size);
    std::memcpy(out, block.data(), copied);
    std::memset(out + copied, 0, room - copied);
    put_u32(out + room, static_cast<std::uint32_t>(block.end_tick));
  } else {
    if (out_size < size) return SIM_ERR_OUTPUT_TOO_SMALL;
    std::memcpy(out, block.data(), size);
    std::memset(out + size, 0, out_size - size);
  }
  if (kind == ReadKind::kNewest) ring_.drop_all_but_newest();
  ring_.drop_oldest();
  return 0;
}

// The moment block sequence is complete: its last scan's end on the sample clock, in
// nanoseconds from the start, scaled by the pacing. Far-off moments are held at about a
// century.
std::uint64_t Acquisition::due_ns(std::uint64_t sequence) const {
  const long double ticks =
      static_cast<long double>(sequence + 1) * scans_ * static_cast<long double>(clock_.scan_ticks);
  long double ns = ticks * 1000.0L / 12.0L;
  if (settings_.pace == Pace::kFast) ns /= settings_.pace_factor;
  constexpr long double kCentury = 3.2e18L;
  return started_ns_ + static_cast<std::uint64_t>(std::min(ns, kCentury));
}

// When the batch that starts with block sequence is due: at the last block due within
// most_batch_delay_ns() of it, at most batch_limit() blocks in all.
std::uint64_t Acquisition::batch_end_ns(std::uint64_t sequence) const {
  const std::uint64_t first = due_ns(sequence);
  const std::uint64_t period = std::max<std::uint64_t>(due_ns(sequence + 1) - first, 1);
  const std::uint64_t extra =
      std::min<std::uint64_t>(most_batch_delay_ns() / period, batch_limit() - 1);
  return extra == 0 ? first : due_ns(sequence + extra);
}

// A producer kept from running (its process stopped, say) finds many blocks due at once; all
// but the newest ring-full would be made only to be pushed out. A card runs on in real time:
// the blocks before those are counted lost without being made, and the ones made carry the
// sequence numbers and times that a card that ran on would give them.
void Acquisition::skip_behind(std::uint64_t now_ns) {
  const std::uint64_t keep = ring_.capacity();
  if (now_ns < due_ns(next_sequence_ + keep)) return;
  const long double block_ns =
      static_cast<long double>(due_ns(next_sequence_ + keep) - due_ns(next_sequence_)) / keep;
  auto newest = static_cast<std::uint64_t>(
      static_cast<long double>(next_sequence_ + keep) +
      static_cast<long double>(now_ns - due_ns(next_sequence_ + keep)) / std::max(block_ns, 1.0L));
  while (newest > next_sequence_ + keep && due_ns(newest) > now_ns) --newest;
  const std::uint64_t first_kept = newest + 1 - keep;
  if (first_kept <= next_sequence_) return;
  ring_.count_lost(first_kept - next_sequence_);
  next_sequence_ = first_kept;
}

// A card runs on while its reader is held up; the ring then holds the newest blocks only.
// An in-process producer is held up with its process (stopped, say), and until it catches up
// the ring still holds blocks that such a card would have pushed out long ago: a reader must
// not be given those. A block counts as pushed out once the ring's length of newer blocks was
// due, and a little more (batches are up to most_batch_delay_ns() late).
bool Acquisition::holds_overrun_block(std::uint64_t now_ns) const {
  if (!running_ || snapshot_ || settings_.pace == Pace::kNone || ring_.ready() == 0) return false;
  constexpr std::uint64_t kOverrunAllowanceNs = 20000000;
  return due_ns(ring_.oldest().sequence + ring_.capacity()) + kOverrunAllowanceNs < now_ns;
}

BlockDue Acquisition::begin_block(std::uint64_t now_ns, BlockLease& lease) {
  BlockDue result;
  if (!running_) return result;
  if (settings_.pace != Pace::kNone && now_ns < due_ns(next_sequence_)) {
    result.wait_ns = batch_end_ns(next_sequence_) - now_ns;
    return result;
  }
  if (settings_.pace != Pace::kNone && !snapshot_) skip_behind(now_ns);  // a snapshot: one block
  std::uint8_t* bytes = ring_.take_storage();
  if (bytes == nullptr) {
    // No memory for a block: the card stops acquiring, as after an overrun.
    running_ = false;
    return result;
  }
  const std::uint64_t sequence = next_sequence_++;
  lease.block.bytes = bytes;
  lease.sequence = sequence;
  lease.block.sequence = sequence;
  lease.block.end_tick = (sequence + 1) * scans_ * clock_.scan_ticks;
  lease.sources = sources_;
  lease.channels = channels_;
  lease.scans = scans_;
  lease.scan_ticks = clock_.scan_ticks;
  // The gain and the D/A levels are those at the start of the block.
  lease.gain = analog_.gain();
  analog_.da_levels(lease.da_levels);
  lease.generation = generation_;
  leased_ = true;
  leased_sources_ = sources_;
  result.leased = true;
  result.wait_ns = 0;
  return result;
}

// The scans of all blocks are numbered on from the start; scan s is taken at tick
// s x scan_ticks, all channels of a scan at the same instant.
void Acquisition::fill(BlockLease& lease) {
  std::uint8_t* const data = lease.block.data();
  put_u16(data, static_cast<std::uint32_t>(lease.sequence & 0xFFFF));
  const std::uint64_t first_tick = lease.sequence * lease.scans * lease.scan_ticks;
  fill_scans(lease.sources, lease.channels, data + 2, first_tick, lease.scan_ticks,
             static_cast<std::size_t>(lease.scans), lease.gain, lease.da_levels);
}

bool Acquisition::end_block(BlockLease& lease) {
  leased_ = false;
  if (leased_sources_orphaned_) {
    qm_card_release(const_cast<SignalSource*>(leased_sources_));
    leased_sources_orphaned_ = false;
  }
  leased_sources_ = nullptr;
  if (lease.generation != generation_) {
    qm_card_release(lease.block.bytes);  // storage of an acquisition that is gone
    return false;
  }
  if (!running_) {
    ring_.give_back(lease.block.bytes);
    return false;
  }
  ring_.push(lease.block);
  if (snapshot_) running_ = false;
  return true;
}

}  // namespace quenda::sim
