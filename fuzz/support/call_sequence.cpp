// SPDX-License-Identifier: MIT
#include "fuzz/support/call_sequence.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "acquisition/calibrate_block.h"
#include "core/library_state.h"
#include "fuzz/support/guarded_buffer.h"
#include "fuzz/support/page_guarded_buffer.h"
#include "fuzz/support/require.h"
#include "quenda.h"

namespace quenda::fuzz {
namespace {

// Argument values at the edges of the checks the functions make.
constexpr std::uint32_t kEdgeValues[] = {
    0,          1,          2,          3,
    4,          5,          7,          8,
    50,         51,         63,         64,
    65,         99,         100,        101,
    255,        256,        2999,       3000,
    4095,       4096,       65535,      65536,
    65537,      100000,     100001,     0x7FFFFFFF,
    0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFE7960 /* -100000 */,
    0xFFFE795F /* -100001 */};

// A byte-sized command code, mostly one the firmware knows or the library answers itself.
constexpr std::uint8_t kCommandCodes[] = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 60, 61, 70, 74, 0x80};

enum Call : std::uint8_t {
  kGetLastADError,
  kInitial,
  kConfigInfo,
  kCardFrequency,
  kGetADPropStrSize,
  kGetADPropString,
  kIOCtl,
  kZorInit,
  kZorDI,
  kZorDO,
  kZorSetPGA,
  kZorSetChn,
  kZorStartAD,
  kZorADR1,
  kZorADResult,
  kZorDA,
  kZorCounterOut,
  kZorUsbInportb,
  kZorUsbOutportb,
  kStartIntr,
  kStartSnapshot,
  kStopIntr,
  kQueryBuf,
  kADResult,
  kADResultRecent,
  kGetSnapshot,
  kRegisterNotify,
  kChannelFrq,
  kInportb,
  kInport,
  kInportdw,
  kOutportb,
  kOutport,
  kOutportdw,
  kCallCount
};
static_assert(kCallCount == 34);

class Runner {
 public:
  Runner(ByteReader& in, const SequenceLimits& limits, std::intptr_t window)
      : in_(in), limits_(limits), window_(window) {}

  void call(Call which);

 private:
  std::uint32_t arg() {
    switch (in_.byte() % 4) {
      case 0:
        return in_.byte();
      case 1:
        return kEdgeValues[in_.byte() % std::size(kEdgeValues)];
      default:
        return in_.u32();
    }
  }

  // The pure functions must leave the last error as it was.
  template <typename F>
  void keeps_last_error(F&& f) {
    const std::int32_t before = GetLastADError();
    f();
    FUZZ_REQUIRE(GetLastADError() == before);
  }

  void config_info();
  void io_ctl();
  void counted_read(Call which);
  void usb_outportb();
  void start(bool snapshot);
  void block_read(bool recent);
  void snapshot_read();
  void channel_frq();
  void register_notify();
  void check_calibrated(const PageGuardedBuffer& buffer, std::uint32_t scans,
                        std::uint16_t channels);

  // What the application knows of its blocks: the result of the last start that succeeded,
  // with that start's scans and channels. It sizes every block buffer from these, as an
  // application does; the library's own state plays no part.
  struct AcceptedStart {
    std::uint32_t block_bytes = 0;
    std::uint32_t scans = 0;
    std::uint16_t channels = 0;
  };

  ByteReader& in_;
  const SequenceLimits& limits_;
  std::intptr_t window_;
  AcceptedStart accepted_;
};

void Runner::config_info() {
  GuardedBuffer name(8), scan(4), model(4), rate(4), ten(4), zero(4), full(4), reserved(4);
  keeps_last_error([&] {
    ConfigInfo(name.as<char>(), scan.as<std::int32_t>(), model.as<std::int32_t>(),
               rate.as<std::uint32_t>(), ten.as<std::int32_t>(), zero.as<float>(), full.as<float>(),
               reserved.as<std::int32_t>());
  });
  for (const GuardedBuffer* b : {&name, &scan, &model, &rate, &ten, &zero, &full, &reserved}) {
    b->check();
  }
  FUZZ_REQUIRE(std::memcmp(name.data(), "ZOR3816", 8) == 0);
  FUZZ_REQUIRE(*reserved.as<std::int32_t>() == 0);
}

void Runner::io_ctl() {
  const std::uint8_t shape = in_.byte() % 4;
  if (shape <= 1) {
    // The block exchange of both sizes 100, on two buffers or one.
    GuardedBuffer first(100), second(100);
    in_.copy_to(first.data(), 100);
    first.data()[0] = kCommandCodes[first.data()[0] % std::size(kCommandCodes)];
    GuardedBuffer& out = shape == 0 ? second : first;
    const std::uint32_t result = IOCtl(100, first.data(), 100, out.data());
    first.check();
    second.check();
    FUZZ_REQUIRE(result <= 1);
    return;
  }
  std::int32_t in_size = 0;
  std::int32_t out_size = 0;
  if (shape == 2) {
    in_size = in_.byte() % 201;
    out_size = in_.byte() % 201;
  } else {
    // Positive sizes stay within what is worth allocating; negative ones stay as they are.
    const auto size_from = [](std::uint32_t value) {
      const auto size = static_cast<std::int32_t>(value);
      return size > 4096 ? size % 4097 : size;
    };
    in_size = size_from(arg());
    out_size = size_from(arg());
  }
  // A negative size has no buffer behind it: the library must not touch it.
  const auto bytes_for = [](std::int32_t size) -> std::size_t {
    return size >= 0 ? static_cast<std::size_t>(size) : 0;
  };
  const std::size_t in_bytes = bytes_for(in_size);
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[in_bytes]);
  const std::size_t copied = in_.copy_to(input.get(), in_bytes);
  std::memset(input.get() + copied, 0, in_bytes - copied);
  GuardedBuffer out(bytes_for(out_size));
  const std::uint32_t result = IOCtl(in_size, input.get(), out_size, out.data());
  out.check();
  FUZZ_REQUIRE(result <= 1);
}

void Runner::counted_read(Call which) {
  const std::uint32_t count = arg();
  const std::uint16_t n = static_cast<std::uint16_t>(count);
  GuardedBuffer values(2 * std::size_t{n});
  auto* v = values.as<std::uint16_t>();
  std::uint32_t result = 0;
  std::uint16_t largest = 0xFFFF;
  std::uint16_t written = n;
  if (which == kZorDI) {
    result = Zor_DI(count, v);
    largest = 0xFF;
  } else if (which == kZorADResult) {
    result = Zor_ADResult(count, v);
    largest = 0x0FFF;
  } else {
    result = Zor_USB_Inportb(arg(), count, v);
    largest = 0xFF;
    written = n < 64 ? n : 64;
  }
  values.check();
  FUZZ_REQUIRE(result <= 1);
  if (result == 1) {
    for (std::uint16_t i = 0; i < written; ++i) FUZZ_REQUIRE(v[i] <= largest);
  }
}

void Runner::usb_outportb() {
  const std::uint32_t port = arg();
  const std::uint32_t count = arg();
  const std::uint16_t n = static_cast<std::uint16_t>(count);
  // Exactly n elements, no slack: a read past them is caught by the sanitizer.
  std::unique_ptr<std::uint16_t[]> values(new std::uint16_t[n]);
  for (std::uint16_t i = 0; i < n; ++i) values[i] = in_.u16();
  FUZZ_REQUIRE(Zor_USB_Outportb(port, count, values.get()) <= 1);
}

void Runner::start(bool snapshot) {
  const std::uint32_t p1 = arg();
  std::uint32_t scans = arg();
  const std::uint32_t p3 = arg();
  std::uint32_t channels = arg();
  const auto rate = static_cast<std::int32_t>(arg());
  const std::uint32_t p6 = arg();
  const std::uint32_t amp_gain = arg();
  const std::uint32_t p8 = snapshot ? arg() : 0;
  if (limits_.small_geometry) {
    // Geometries the simulated card refuses (above 16 MiB) stay as they are; others are
    // kept small, so that a card filling blocks as fast as it can stays quick.
    const std::uint64_t bytes = 2 * std::uint64_t{scans} * (channels & 0xFFFF) + 2;
    if (bytes <= (16u << 20) && bytes > (64u << 10)) {
      scans = 5 + scans % 64;
      channels = (channels & 0xFFFF0000) | (1 + channels % 40);
    }
  }
  const std::uint32_t result = snapshot
                                   ? StartSnapshot(p1, scans, p3, channels, rate, p6, amp_gain, p8)
                                   : StartIntr(p1, scans, p3, channels, rate, p6, amp_gain);
  if (result != 0) {
    const std::uint64_t expected = 2 * std::uint64_t{scans} * (channels & 0xFFFF) + 2;
    FUZZ_REQUIRE(result == expected);
    FUZZ_REQUIRE(state().TransferBytes == result);
    accepted_ = {result, scans, static_cast<std::uint16_t>(channels)};
  }
}

// Every converted sample of a read that succeeded lies within 0..4095 (every sample, when
// the card delivers 12-bit samples).
void Runner::check_calibrated(const PageGuardedBuffer& buffer, std::uint32_t scans,
                              std::uint16_t channels) {
  int first = first_calibrated_channel(state().Profile.ModelCode);
  if (limits_.samples_are_12_bit) {
    first = 0;
  } else if (first < 0 || state().CalibrateEnabled.load() == 0) {
    return;
  }
  if (channels == 0) return;
  const std::size_t held =
      buffer.size() < 2 ? 0 : (buffer.size() - 2) / (2 * std::size_t{channels});
  const std::size_t converted = scans < held ? scans : held;
  const std::uint8_t* samples = buffer.data() + 2;
  for (std::size_t k = 0; k < converted; ++k) {
    for (std::size_t pos = static_cast<std::size_t>(first); pos < channels; ++pos) {
      const std::uint8_t* at = samples + 2 * (k * channels + pos);
      FUZZ_REQUIRE((at[0] | at[1] << 8) <= 4095);
    }
  }
}

void Runner::block_read(bool recent) {
  // The size that the last accepted start returned (0 before any): a read of more faults.
  const std::uint32_t length = accepted_.block_bytes;
  if (length > limits_.max_buffer_bytes) return;
  PageGuardedBuffer buffer(length, in_.byte());
  const bool calibrating = state().CalibrateEnabled.load() != 0;
  const std::uint32_t result = recent ? ADResultRecent(buffer.data()) : ADResult(buffer.data());
  buffer.check();
  FUZZ_REQUIRE(result <= 1);
  if (result == 1 && (calibrating || limits_.samples_are_12_bit)) {
    check_calibrated(buffer, accepted_.scans, accepted_.channels);
  }
}

void Runner::snapshot_read() {
  // Channels of the last accepted start, scans of this call's own.
  const std::uint16_t channels = accepted_.channels;
  std::uint32_t scans = arg();
  std::uint64_t length = 2 * std::uint64_t{scans} * channels + 6;
  const bool refused_by_size = scans > 65535 || length > UINT32_MAX;
  if (!refused_by_size && length > limits_.max_buffer_bytes) {
    scans =
        static_cast<std::uint32_t>((limits_.max_buffer_bytes - 6) / (2 * std::size_t{channels}));
    length = 2 * std::uint64_t{scans} * channels + 6;
  }
  // A size the library refuses by itself comes with an empty buffer: nothing may be written.
  PageGuardedBuffer buffer(refused_by_size ? 0 : static_cast<std::size_t>(length), in_.byte());
  GuardedBuffer tail(4);
  const bool calibrating = state().CalibrateEnabled.load() != 0;
  const std::uint32_t result = GetSnapshot(buffer.data(), scans, tail.as<std::uint32_t>());
  buffer.check();
  tail.check();
  FUZZ_REQUIRE(result <= 1);
  if (refused_by_size) FUZZ_REQUIRE(result == 0);
  if (result == 1) {
    FUZZ_REQUIRE(std::memcmp(tail.data(), buffer.data() + buffer.size() - 4, 4) == 0);
    if (calibrating || limits_.samples_are_12_bit) check_calibrated(buffer, scans, channels);
  }
}

void Runner::channel_frq() {
  const auto channels = static_cast<std::int32_t>(arg());
  const auto rate = static_cast<std::int32_t>(arg());
  double frequency = 0;
  keeps_last_error([&] { frequency = ChannelFrq(channels, rate); });
  FUZZ_REQUIRE(!std::isnan(frequency));
  const std::int16_t model = state().Profile.ModelCode;
  if (model == 0 || model == 2 || model == 7) {
    FUZZ_REQUIRE(std::isfinite(frequency) && frequency > 0);
  }
}

void Runner::register_notify() {
  const std::uint32_t slot = in_.byte() % 6;
  std::intptr_t window = 0;
  switch (in_.byte() % 4) {
    case 0:
      window = 0;
      break;
    case 1:
      window = window_;
      break;
    case 2:
      window = -1;
      break;
    default:
      window = 1 << 20;  // no such descriptor
      break;
  }
  const std::uint32_t message = arg();
  const auto w_param = static_cast<std::uintptr_t>(arg());
  const auto l_param = static_cast<std::intptr_t>(static_cast<std::int32_t>(arg()));
  FUZZ_REQUIRE(RegisterNotify(slot, window, message, w_param, l_param) <= 1);
}

void Runner::call(Call which) {
  switch (which) {
    case kGetLastADError:
      FUZZ_REQUIRE(GetLastADError() == GetLastADError());
      break;
    case kInitial: {
      const std::uint32_t p1 = arg(), p2 = arg(), p3 = arg(), p4 = arg();
      FUZZ_REQUIRE(Initial(p1, p2, p3, p4) <= 1);
      break;
    }
    case kConfigInfo:
      config_info();
      break;
    case kCardFrequency: {
      GuardedBuffer frequency(4);
      FUZZ_REQUIRE(CardFrequency(frequency.as<float>()) <= 1);
      frequency.check();
      break;
    }
    case kGetADPropStrSize:
      keeps_last_error([] { FUZZ_REQUIRE(GetADPropStrSize() == 70); });
      break;
    case kGetADPropString: {
      GuardedBuffer text(71);
      keeps_last_error([&] { FUZZ_REQUIRE(GetADPropString(text.as<char>()) == 1); });
      text.check();
      FUZZ_REQUIRE(text.data()[70] == 0);
      break;
    }
    case kIOCtl:
      io_ctl();
      break;
    case kZorInit: {
      const std::uint32_t p1 = arg(), p2 = arg(), p3 = arg();
      FUZZ_REQUIRE(Zor_Init(p1, p2, p3) <= 1);
      break;
    }
    case kZorDI:
    case kZorADResult:
    case kZorUsbInportb:
      counted_read(which);
      break;
    case kZorDO: {
      const std::uint32_t p1 = arg(), p2 = arg();
      FUZZ_REQUIRE(Zor_DO(p1, p2) <= 1);
      break;
    }
    case kZorSetPGA:
      FUZZ_REQUIRE(Zor_SetPGA(arg()) <= 1);
      break;
    case kZorSetChn:
      FUZZ_REQUIRE(Zor_SetChn(arg()) <= 1);
      break;
    case kZorStartAD:
      FUZZ_REQUIRE(Zor_StartAD() <= 1);
      break;
    case kZorADR1: {
      GuardedBuffer value(2);
      FUZZ_REQUIRE(Zor_ADR1(value.as<std::uint16_t>()) <= 1);
      value.check();
      break;
    }
    case kZorDA: {
      const std::uint32_t value = arg(), channel = arg();
      FUZZ_REQUIRE(Zor_DA(value, channel) <= 1);
      break;
    }
    case kZorCounterOut: {
      const std::uint32_t p1 = arg(), p2 = arg(), p3 = arg(), p4 = arg();
      FUZZ_REQUIRE(Zor_CounterOut(p1, p2, p3, p4) <= 1);
      break;
    }
    case kZorUsbOutportb:
      usb_outportb();
      break;
    case kStartIntr:
      start(false);
      break;
    case kStartSnapshot:
      start(true);
      break;
    case kStopIntr:
      FUZZ_REQUIRE(StopIntr() <= 1);
      break;
    case kQueryBuf:
      QueryBuf();
      break;
    case kADResult:
      block_read(false);
      break;
    case kADResultRecent:
      block_read(true);
      break;
    case kGetSnapshot:
      snapshot_read();
      break;
    case kRegisterNotify:
      register_notify();
      break;
    case kChannelFrq:
      channel_frq();
      break;
    case kInportb:
      inportb(arg());
      break;
    case kInport:
      inport(arg());
      break;
    case kInportdw:
      inportdw(arg());
      break;
    case kOutportb: {
      const std::uint32_t port = arg(), value = arg();
      outportb(port, value);
      break;
    }
    case kOutport: {
      const std::uint32_t port = arg(), value = arg();
      outport(port, value);
      break;
    }
    case kOutportdw: {
      const std::uint32_t port = arg(), value = arg();
      outportdw(port, value);
      break;
    }
    case kCallCount:
      break;
  }
}

}  // namespace

void run_call_sequence(ByteReader input, const SequenceLimits& limits, std::intptr_t window) {
  Runner runner(input, limits, window);
  for (std::size_t n = 0; n < limits.max_calls && !input.exhausted(); ++n) {
    runner.call(static_cast<Call>(input.byte() % kCallCount));
  }
}

}  // namespace quenda::fuzz
