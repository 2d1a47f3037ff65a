#include "sim/inprocess/sim_acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "protocol/bytes.h"
#include "sim/card/sim_errors.h"

namespace quenda::sim {
namespace {

using Clock = std::chrono::steady_clock;

// The wall time from the start to the moment the sample clock reaches ticks, scaled by the
// pacing. Far-off moments are held at about a century: a stop still ends the wait.
Clock::duration wall_time(long double ticks, const Settings& settings) {
  long double ns = ticks * 1000.0L / 12.0L;
  if (settings.pace == Pace::kFast) ns /= settings.pace_factor;
  constexpr long double kCentury = 3.2e18L;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<long double, std::nano>(std::min(ns, kCentury)));
}

}  // namespace

// What the card's thread is started with; the thread owns it.
struct Acquisition::Launch {
  Acquisition* acquisition;
  Plan plan;
};

std::uint32_t Acquisition::thread_main(void* parameter) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(parameter));
  launch->acquisition->run(launch->plan);
  return 0;
}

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
  stop();
}

std::uint32_t Acquisition::start(const StartRequest& request) {
  if (request.scans == 0 || request.channels == 0) return SIM_ERR_BAD_GEOMETRY;
  const std::uint64_t block_bytes = 2 + 2 * std::uint64_t{request.scans} * request.channels;
  if (block_bytes > kMaxBlockBytes) return SIM_ERR_BLOCK_TOO_LARGE;

  Plan plan{
      request.scans,
      request.channels,
      block_bytes,
      plan_sample_clock(static_cast<std::int8_t>(settings_.model), request.rate, request.channels),
      platform::event_from_driver_id(request.event_id),
      request.snapshot != 0,
      {}};
  const std::size_t capacity = static_cast<std::size_t>(
      std::min<std::uint64_t>(settings_.buffers, kMaxReadyBytes / block_bytes));

  std::lock_guard serial(control_);
  end_thread();
  std::lock_guard guard(lock_);
  try {
    plan.sources.reserve(plan.channels);
    for (std::uint32_t i = 0; i < plan.channels; ++i) plan.sources.push_back(analog_.source(i));
    ring_.reset(capacity, static_cast<std::size_t>(block_bytes));
    auto launch = std::make_unique<Launch>(Launch{this, std::move(plan)});
    thread_ = platform::thread_start(&Acquisition::thread_main, launch.get());
    if (thread_ == platform::kNullHandle) return SIM_ERR_NO_RESOURCES;
    launch.release();  // the thread's now
  } catch (...) {
    return SIM_ERR_NO_RESOURCES;
  }
  return 0;
}

void Acquisition::stop() {
  std::lock_guard serial(control_);
  end_thread();
}

// Called with control_ held, so no start can slip in between.
void Acquisition::end_thread() {
  platform::Handle running = platform::kNullHandle;
  {
    std::lock_guard guard(lock_);
    std::lock_guard pacing(pace_lock_);
    stopping_.store(true);
    running = std::exchange(thread_, platform::kNullHandle);
  }
  wake_.notify_all();
  if (running != platform::kNullHandle) platform::thread_join(running);
  stopping_.store(false);
}

std::uint16_t Acquisition::ready_count() {
  std::lock_guard guard(lock_);
  return static_cast<std::uint16_t>(std::min<std::size_t>(ring_.ready(), 0xFFFF));
}

std::uint32_t Acquisition::read(ReadKind kind, std::uint8_t* out, std::size_t out_size) {
  std::lock_guard guard(lock_);
  if (ring_.ready() == 0) return SIM_ERR_NO_BLOCK_READY;
  const Block& block = kind == ReadKind::kNewest ? ring_.newest() : ring_.oldest();
  // What the block does not cover of the output is zero: the card fills all of it.
  if (kind == ReadKind::kSnapshot) {
    if (out_size < 6) return SIM_ERR_OUTPUT_TOO_SMALL;
    const std::size_t room = out_size - 4;
    const std::size_t copied = std::min(room, block.size);
    std::memcpy(out, block.data(), copied);
    std::memset(out + copied, 0, room - copied);
    put_u32(out + room, static_cast<std::uint32_t>(block.end_tick));
  } else {
    if (out_size < block.size) return SIM_ERR_OUTPUT_TOO_SMALL;
    std::memcpy(out, block.data(), block.size);
    std::memset(out + block.size, 0, out_size - block.size);
  }
  if (kind == ReadKind::kNewest) ring_.drop_all_but_newest();
  ring_.drop_oldest();
  return 0;
}

// One block: the Header (sequence mod 65536), then each scan's samples. The scans of all
// blocks are numbered on from the start; scan s is taken at tick s x scan_ticks, all channels
// of a scan at the same instant. Channel by channel over stretches of scans, so that each
// source runs its own loop; the gain and the D/A levels are those at the start of the block.
// False when a stop came in the meantime.
bool Acquisition::fill(const Plan& plan, std::uint64_t sequence, Block& block) const {
  constexpr std::uint64_t kStretch = 4096;  // scans between two looks at the stop flag
  block.sequence = static_cast<std::uint32_t>(sequence);
  std::uint8_t* const data = block.data();
  put_u16(data, static_cast<std::uint32_t>(sequence & 0xFFFF));
  const std::size_t stride = 2 * std::size_t{plan.channels};
  const std::uint64_t first_scan = sequence * plan.scans;
  const unsigned gain = analog_.gain();
  std::uint16_t da_levels[kDaChannels];
  analog_.da_levels(da_levels);
  for (std::uint64_t k = 0; k < plan.scans; k += kStretch) {
    if (stopping_.load()) return false;
    const std::uint64_t scans = std::min(kStretch, plan.scans - k);
    const std::uint64_t tick = (first_scan + k) * plan.clock.scan_ticks;
    std::uint8_t* at = data + 2 + k * stride;
    for (std::uint32_t i = 0; i < plan.channels; ++i, at += 2) {
      plan.sources[i].fill(at, stride, tick, plan.clock.scan_ticks, static_cast<std::size_t>(scans),
                           gain, da_levels);
    }
  }
  block.end_tick = (first_scan + plan.scans) * plan.clock.scan_ticks;
  return true;
}

void Acquisition::run(const Plan& plan) {
  const Clock::time_point started = Clock::now();
  try {
    Block block;
    {
      std::lock_guard guard(lock_);
      block = ring_.take_storage();
    }
    for (std::uint64_t sequence = 0;; ++sequence) {
      if (!fill(plan, sequence, block)) return;
      const long double end_ticks = static_cast<long double>(sequence + 1) * plan.scans *
                                    static_cast<long double>(plan.clock.scan_ticks);
      if (settings_.pace != Pace::kNone) {
        // A block already due goes out without a call into the kernel. The wait has a lock
        // of its own, so that the reader never waits for this thread's wake-up.
        const Clock::time_point due = started + wall_time(end_ticks, settings_);
        if (Clock::now() < due) {
          std::unique_lock pacing(pace_lock_);
          wake_.wait_until(pacing, due, [&] { return stopping_.load(); });
        }
      }
      {
        std::lock_guard guard(lock_);
        if (stopping_.load()) return;
        ring_.push(std::move(block));
        if (!plan.snapshot) block = ring_.take_storage();
      }
      if (plan.event != platform::kNullHandle) platform::event_set(plan.event);
      if (plan.snapshot) return;
    }
  } catch (...) {
    // Out of memory for a block: the card stops acquiring, as after an overrun.
  }
}

}  // namespace quenda::sim
