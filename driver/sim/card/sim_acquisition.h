// Block acquisition: blocks of scans x channels samples, paced by the sample clock, pushed
// into the ring of ready blocks. The card has no thread of its own: its host calls produce()
// from a thread of its own whenever the last call asked it to, and produce() fills and
// publishes each block when it is due. Started by an accepted start, ended by a stop, by the
// next start and by the end of the card.
//
// Not locked: the card calls every member with its host's lock held.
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

// What produce() did: the wait until it wants to be called again (0: at once, kProducerIdle:
// not until a start), and whether a block was published for the ready event event_id.
struct Produced {
  std::uint64_t wait_ns = kProducerIdle;
  bool published = false;
  std::uint32_t event_id = 0;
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
  // Copies a ready block straight into the caller's out, all out_size bytes of it (zeros
  // past the block), and takes it from the ring (kNewest also drops the older ones). A
  // snapshot read puts the Header and as many samples as fit before the last four bytes, and
  // the tail in those four. When refused, out is left as it was.
  std::uint32_t read(ReadKind kind, std::uint8_t* out, std::size_t out_size);

  // The producer's step at now_ns: publishes the next block when it is due.
  Produced produce(std::uint64_t now_ns);

 private:
  void fill(std::uint64_t sequence, Block& block) const;
  std::uint64_t due_ns(std::uint64_t sequence) const;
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
  BlockRing ring_;
};

}  // namespace quenda::sim
