// SPDX-License-Identifier: MIT
#include "sim/card/sim_card.h"

#include <cstring>

#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "sim/card/sim_errors.h"
#include "sim/card/sim_signal_table.h"

namespace quenda::sim {
namespace {

constexpr float kCardFrequencyHz = 12000000.0f;  // the sample clock's timer

struct PortAccess {
  std::uint32_t code;
  std::uint32_t width;
  bool write;
};
constexpr PortAccess kPortAccesses[] = {
    {IOCTL_PORT_IN_BYTE, 1, false}, {IOCTL_PORT_IN_WORD, 2, false}, {IOCTL_PORT_IN_DWORD, 4, false},
    {IOCTL_PORT_OUT_BYTE, 1, true}, {IOCTL_PORT_OUT_WORD, 2, true}, {IOCTL_PORT_OUT_DWORD, 4, true},
};

bool is_block_read(std::uint32_t code) {
  return code == IOCTL_READ_BLOCK || code == IOCTL_READ_RECENT_BLOCK || code == IOCTL_READ_SNAPSHOT;
}

// The requests that see the ring of ready blocks.
bool sees_ring(std::uint32_t code) {
  return code == IOCTL_QUERY_BUFFER || code == IOCTL_READ_BLOCK || code == IOCTL_READ_RECENT_BLOCK;
}

// How long a request waits for a held-up producer to catch up, at most (then it is served
// from the ring as it is).
constexpr std::uint32_t kCatchUpWaitMs = 2000;

// A small answer: zeros over the whole output, then the answer's bytes.
void answer_word(OutBytes out, std::size_t bytes, std::uint32_t value) {
  clear(out);
  if (bytes == 2) {
    put_u16(out.data(), value);
  } else {
    put_u32(out.data(), value);
  }
}

class Locked {
 public:
  explicit Locked(CardHost& host) : host_(host) { host_.lock(); }
  ~Locked() { host_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CardHost& host_;
};

}  // namespace

Card::TablesHeld::TablesHeld() {
  retain_signal_tables();
}

Card::TablesHeld::~TablesHeld() {
  release_signal_tables();
}

Card::Card(const Settings& settings, CardHost& host)
    : settings_(settings),
      host_(host),
      analog_(settings_),
      firmware_(settings_, analog_),
      refusals_(settings_.refusals),
      acquisition_(settings_, analog_) {
  if (TraceSink* trace = host_.trace()) trace_line(*trace, "open ok");
}

Card::~Card() {
  if (TraceSink* trace = host_.trace()) trace_line(*trace, "close");
}

std::uint64_t Card::now_tick() {
  return host_.now_ns() * 12 / 1000;
}

bool Card::control(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size,
                   std::uint8_t* out, std::uint32_t out_size) {
  if (in == nullptr) in_size = 0;
  if (out == nullptr) out_size = 0;
  std::uint32_t error = 0;
  // A refuse= item may give error 0: the request is refused all the same, so whether it was
  // refused is kept apart from the code.
  bool refused = false;
  {
    Locked guard(host_);
    refused = refused_by_settings(code, error);
  }
  if (!refused) {
    if (is_block_read(code) && settings_.read_delay_ms > 0) host_.sleep_ms(settings_.read_delay_ms);
    error = serve_in_card_time(code, InBytes(in, in_size), OutBytes(out, out_size));
    refused = error != 0;
  }
  if (!refused && (code == IOCTL_START_ACQUISITION || code == IOCTL_STOP_ACQUISITION) &&
      !host_.acquisition_changed(code == IOCTL_START_ACQUISITION)) {
    Locked guard(host_);
    acquisition_.stop();
    error = SIM_ERR_NO_RESOURCES;
    refused = true;
  }
  if (refused) {
    Locked guard(host_);
    last_error_ = error;
  }
  if (TraceSink* trace = host_.trace()) {
    trace_request(*trace, code, !refused, error, in, in_size, out_size, out,
                  refused ? 0 : out_size);
  }
  return !refused;
}

// A producer that was held up (its process stopped with it) makes the blocks due when it
// runs again, each one pushing out a block that a card running on would no longer hold. A
// request that sees the ring waits for that rather than hand out such a block; the check and
// the answer go under one hold of the lock, so that no hold-up can come between them.
std::uint32_t Card::serve_in_card_time(std::uint32_t code, InBytes in, OutBytes out) {
  for (std::uint32_t waited = 0;; ++waited) {
    {
      Locked guard(host_);
      if (!sees_ring(code) || waited >= kCatchUpWaitMs ||
          !acquisition_.holds_overrun_block(host_.now_ns())) {
        return serve(code, in, out);
      }
    }
    host_.sleep_ms(1);
  }
}

// refuse= items, first to last: each refuses its code until its count runs out.
bool Card::refused_by_settings(std::uint32_t code, std::uint32_t& error) {
  for (RefuseRule& rule : refusals_) {
    if (rule.code != code) continue;
    if (rule.limited) {
      if (rule.remaining == 0) continue;
      --rule.remaining;
    }
    error = rule.error;
    return true;
  }
  return false;
}

std::uint32_t Card::serve(std::uint32_t code, InBytes in, OutBytes out) {
  switch (code) {
    case IOCTL_CARD_INIT: {
      namespace at = layout::init_request;
      if (in.size() < at::kSize) return SIM_ERR_INPUT_TOO_SHORT;
      firmware_.set_init({get_u16(&in[at::kP1]), get_u16(&in[at::kP2]), get_u32(&in[at::kP3]),
                          get_u16(&in[at::kP4]), true});
      clear(out);
      return 0;
    }
    case IOCTL_COMMAND:
      return firmware_.execute(in, out, now_tick());
    case IOCTL_START_ACQUISITION: {
      if (in.size() < kStartRequestBytes) return SIM_ERR_INPUT_TOO_SHORT;
      const std::uint32_t error =
          acquisition_.start(StartRequest::unpack(in.data()), host_.now_ns());
      if (error == 0) clear(out);
      return error;
    }
    case IOCTL_STOP_ACQUISITION:
      acquisition_.stop();
      clear(out);
      return 0;
    case IOCTL_QUERY_BUFFER:
      if (out.size() < layout::kReadyCountSize) return SIM_ERR_OUTPUT_TOO_SMALL;
      answer_word(out, layout::kReadyCountSize, acquisition_.ready_count());
      return 0;
    case IOCTL_READ_BLOCK:
      return acquisition_.read(ReadKind::kOldest, out.data(), out.size());
    case IOCTL_READ_RECENT_BLOCK:
      return acquisition_.read(ReadKind::kNewest, out.data(), out.size());
    case IOCTL_READ_SNAPSHOT:
      return acquisition_.read(ReadKind::kSnapshot, out.data(), out.size());
    case IOCTL_GET_LAST_ERROR:
      if (out.size() < layout::kErrorCodeSize) return SIM_ERR_OUTPUT_TOO_SMALL;
      answer_word(out, layout::kErrorCodeSize, last_error_);
      return 0;
    case IOCTL_CARD_FREQUENCY: {
      if (out.size() < layout::kCardFrequencySize) return SIM_ERR_OUTPUT_TOO_SMALL;
      std::uint32_t bits = 0;
      std::memcpy(&bits, &kCardFrequencyHz, sizeof bits);
      answer_word(out, layout::kCardFrequencySize, bits);
      return 0;
    }
    default:
      return serve_port(code, in, out);
  }
}

// The card's I/O port space: 64 KiB that remembers every write; word and double-word
// accesses are little-endian over consecutive ports, wrapping at the end of the space.
std::uint32_t Card::serve_port(std::uint32_t code, InBytes in, OutBytes out) {
  const PortAccess* access = nullptr;
  for (const PortAccess& a : kPortAccesses) {
    if (a.code == code) access = &a;
  }
  if (access == nullptr) return SIM_ERR_UNKNOWN_CONTROL_CODE;
  const std::uint32_t width = access->width;
  const bool write = access->write;
  namespace at = layout::port_request;
  if (in.size() < (write ? at::kWriteSize : at::kReadSize)) return SIM_ERR_INPUT_TOO_SHORT;
  if (!write && out.size() < width) return SIM_ERR_OUTPUT_TOO_SMALL;
  clear(out);
  const std::uint32_t port = get_u16(&in[at::kPort]);
  for (std::uint32_t i = 0; i < width; ++i) {
    std::uint8_t& cell = io_ports_[(port + i) % kPortSpaceBytes];
    if (write) {
      cell = in[at::kValue + i];
    } else {
      out[i] = cell;
    }
  }
  return 0;
}

// Every block that is due, each filled without the lock, then one signal for all of them:
// the notification thread wakes once for the batch. Unpaced, one block per step; a backlog
// (a producer that was kept from running) goes out batch_limit() blocks per signal.
std::uint64_t Card::produce() {
  bool published = false;
  std::uint32_t event_id = 0;
  BlockDue due;
  for (std::size_t count = 1;; ++count) {
    BlockLease lease;
    {
      Locked guard(host_);
      due = acquisition_.begin_block(host_.now_ns(), lease);
    }
    if (!due.leased) break;
    Acquisition::fill(lease);
    Locked guard(host_);
    if (acquisition_.end_block(lease)) {
      published = true;
      event_id = acquisition_.event_id();
    }
    if (settings_.pace == Pace::kNone || count >= acquisition_.batch_limit()) break;
  }
  if (published) host_.signal_ready(event_id);
  return due.wait_ns;
}

}  // namespace quenda::sim
