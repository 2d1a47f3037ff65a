// Block acquisition: the card's thread fills blocks of scans x channels samples, paced by the
// sample clock, pushes each into the ring of ready blocks and signals the ready event once
// per block. Started by an accepted start, ended by a stop, by the next start and by the end
// of the session; no thread outlives the Acquisition.
//
// The thread is one of the platform layer's (platform::thread_start), not a std::thread: in
// the Windows build the stop may come from the library's unload under the loader lock, where
// a std::thread could not be joined (its exit waits for that lock), while a platform thread
// announces its end without needing it. (At process exit no request reaches the card at all:
// see src/platform/inprocess.)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"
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

class Acquisition {
 public:
  Acquisition(const Settings& settings, const AnalogInputs& analog);
  ~Acquisition();
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  // Ends any running acquisition, then starts this one. 0 or the driver error refusing it;
  // a refused start leaves the running acquisition alone.
  std::uint32_t start(const StartRequest& request);
  void stop();
  std::uint16_t ready_count();
  // Copies a ready block straight into the caller's out, all out_size bytes of it (zeros
  // past the block), and takes it from the ring (kNewest also drops the older ones). A
  // snapshot read puts the Header and as many samples as fit before the last four bytes, and
  // the tail in those four. When refused, out is left as it was.
  std::uint32_t read(ReadKind kind, std::uint8_t* out, std::size_t out_size);

 private:
  struct Plan {
    std::uint64_t scans;
    std::uint32_t channels;
    std::uint64_t block_bytes;
    SampleClock clock;
    platform::Handle event;
    bool snapshot;
    std::vector<SignalSource> sources;  // one per channel position
  };
  struct Launch;
  static std::uint32_t thread_main(void* launch);
  void run(const Plan& plan);
  bool fill(const Plan& plan, std::uint64_t sequence, Block& block) const;
  void end_thread();

  const Settings& settings_;
  const AnalogInputs& analog_;
  std::mutex control_;    // serialises start and stop
  std::mutex lock_;       // guards ring_ and thread_
  std::mutex pace_lock_;  // the pacing wait's, and stopping_'s stores
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  BlockRing ring_;
  platform::Handle thread_ = platform::kNullHandle;
};

}  // namespace quenda::sim
