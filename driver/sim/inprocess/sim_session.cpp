#include "sim/inprocess/sim_session.h"

#include <cstring>
#include <thread>

#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "sim/card/sim_errors.h"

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

}  // namespace

CardSession::CardSession(Settings settings, std::unique_ptr<Trace> trace)
    : settings_(std::move(settings)),
      trace_(std::move(trace)),
      opened_(std::chrono::steady_clock::now()),
      analog_(settings_),
      firmware_(settings_, analog_),
      io_ports_(kPortSpaceBytes, 0),
      refusals_(settings_.refusals),
      acquisition_(settings_, analog_) {
  if (trace_) trace_->line("open ok");
}

CardSession::~CardSession() {
  acquisition_.stop();
  if (trace_) trace_->line("close");
}

std::uint64_t CardSession::now_tick() const {
  const auto elapsed = std::chrono::steady_clock::now() - opened_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() * 12 / 1000);
}

bool CardSession::control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                          std::uint32_t out_size) {
  if (in == nullptr) in_size = 0;
  if (out == nullptr) out_size = 0;
  auto* const out_bytes = static_cast<std::uint8_t*>(out);
  std::uint32_t error = 0;
  // A refuse= item may give error 0: the request is refused all the same, so whether it was
  // refused is kept apart from the code.
  bool refused = false;
  Bytes input;
  try {
    // The input is copied first: the caller may pass one buffer as both input and output.
    const auto* in_bytes = static_cast<const std::uint8_t*>(in);
    input.assign(in_bytes, in_bytes + in_size);
    refused = refused_by_settings(code, error);
    if (!refused) {
      if (is_block_read(code) && settings_.read_delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settings_.read_delay_ms));
      }
      error = answers_in_place(code) ? serve_in_place(code, out_bytes, out_size)
                                     : serve_through_copy(code, input, out_bytes, out_size);
      refused = error != 0;
    }
  } catch (...) {
    error = SIM_ERR_NO_RESOURCES;
    refused = true;
  }
  if (refused) {
    std::lock_guard guard(lock_);
    last_error_ = error;
  }
  if (trace_) {
    trace_->request(code, !refused, error, input.data(), static_cast<std::uint32_t>(input.size()),
                    out_size, out_bytes, refused ? 0 : out_size);
  }
  return !refused;
}

// The hot requests of an acquisition write their answer straight into the caller's output,
// all of it, and leave it alone when they refuse.
bool CardSession::answers_in_place(std::uint32_t code) {
  return is_block_read(code) || code == IOCTL_QUERY_BUFFER;
}

std::uint32_t CardSession::serve_in_place(std::uint32_t code, std::uint8_t* out,
                                          std::uint32_t out_size) {
  switch (code) {
    case IOCTL_QUERY_BUFFER:
      if (out_size < layout::kReadyCountSize) return SIM_ERR_OUTPUT_TOO_SMALL;
      put_u16(out, acquisition_.ready_count());
      std::memset(out + layout::kReadyCountSize, 0, out_size - layout::kReadyCountSize);
      return 0;
    case IOCTL_READ_BLOCK:
      return acquisition_.read(ReadKind::kOldest, out, out_size);
    case IOCTL_READ_RECENT_BLOCK:
      return acquisition_.read(ReadKind::kNewest, out, out_size);
    default:
      return acquisition_.read(ReadKind::kSnapshot, out, out_size);
  }
}

// Every other request is answered into a zeroed buffer of the output's size, copied out only
// when the request was served.
std::uint32_t CardSession::serve_through_copy(std::uint32_t code, const Bytes& in,
                                              std::uint8_t* out, std::uint32_t out_size) {
  Bytes answer(out_size, 0);
  const std::uint32_t error = serve(code, in, answer);
  if (error == 0 && out_size > 0) std::memcpy(out, answer.data(), out_size);
  return error;
}

// refuse= items, first to last: each refuses its code until its count runs out.
bool CardSession::refused_by_settings(std::uint32_t code, std::uint32_t& error) {
  std::lock_guard guard(lock_);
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

std::uint32_t CardSession::serve(std::uint32_t code, const Bytes& in, Bytes& out) {
  switch (code) {
    case IOCTL_CARD_INIT: {
      namespace at = layout::init_request;
      if (in.size() < at::kSize) return SIM_ERR_INPUT_TOO_SHORT;
      std::lock_guard guard(lock_);
      firmware_.set_init({get_u16(&in[at::kP1]), get_u16(&in[at::kP2]), get_u32(&in[at::kP3]),
                          get_u16(&in[at::kP4]), true});
      return 0;
    }
    case IOCTL_COMMAND: {
      std::lock_guard guard(lock_);
      return firmware_.execute(in, out, now_tick());
    }
    case IOCTL_START_ACQUISITION:
      if (in.size() < kStartRequestBytes) return SIM_ERR_INPUT_TOO_SHORT;
      return acquisition_.start(StartRequest::unpack(in.data()));
    case IOCTL_STOP_ACQUISITION:
      acquisition_.stop();
      return 0;
    case IOCTL_GET_LAST_ERROR: {
      if (out.size() < 4) return SIM_ERR_OUTPUT_TOO_SMALL;
      std::lock_guard guard(lock_);
      put_u32(out.data(), last_error_);
      return 0;
    }
    case IOCTL_CARD_FREQUENCY: {
      if (out.size() < 4) return SIM_ERR_OUTPUT_TOO_SMALL;
      std::uint32_t bits = 0;
      std::memcpy(&bits, &kCardFrequencyHz, sizeof bits);
      put_u32(out.data(), bits);
      return 0;
    }
    default:
      return serve_port(code, in, out);
  }
}

// The card's I/O port space: 64 KiB that remembers every write; word and double-word
// accesses are little-endian over consecutive ports, wrapping at the end of the space.
std::uint32_t CardSession::serve_port(std::uint32_t code, const Bytes& in, Bytes& out) {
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
  const std::uint32_t port = get_u16(&in[at::kPort]);
  std::lock_guard guard(lock_);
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

}  // namespace quenda::sim
