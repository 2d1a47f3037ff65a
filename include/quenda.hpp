// SPDX-License-Identifier: MIT
// QUENDA's C++ API: C++17 or later, over the 34 functions of quenda.h and nothing else.
// What needs the system's own headers (the notification window, the GBK conversion) is built
// out of line in the small quenda_cpp library: link quenda::quenda_cpp (CMake) or take
// `pkg-config --libs quenda-cpp`. Including this header brings in only the C++ standard
// library and quenda.h.
//
//   quenda::Card card;                              // Initial; throws quenda::Error
//   quenda::Acquisition run = card.acquire({4, 1000, 100});
//   while (auto block = run.wait(std::chrono::seconds(1))) {
//     std::uint16_t first = (*block)(0, 0);         // scan 0, channel 0
//   }                                               // leaving the scope stops the card
//
// The rules:
//  - Failures are exceptions, and every exception of this API is a quenda::Error. A refused
//    call throws quenda::Error with the code that GetLastADError reported, its name and its
//    meaning; a card whose identity was not read at load throws quenda::CardNotIdentified
//    from everything that plans a rate or starts; an argument out of its range throws
//    quenda::InvalidArgument naming it and its range; a snapshot late throws quenda::Timeout,
//    a second start while one runs quenda::Busy, a system without sockets or windows
//    quenda::SystemError. Only std::bad_alloc passes through as it is.
//  - Units, gain, channel limits and rate plans are those of quenda/measurement.hpp; the
//    gain is a factor (1, 2, 4, 8), and the gain that set_gain set is the one volts use.
//  - One library call at a time: every call of this API takes one process-wide lock for the
//    call and the reading of its error code, so threads using this API cannot mix results.
//    Calls of the C functions made directly, beside this API, are not covered by it.
//  - One acquisition (or snapshot) at a time in the process: the card has one geometry.
//  - An Acquisition owns its start. Its destructor stops the card, switches its notification
//    slot off and closes its window, in that order. On Windows its window belongs to the
//    thread that started it, and wait() is to be called on that thread.
#ifndef QUENDA_HPP
#define QUENDA_HPP

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "quenda.h"
#include "quenda/measurement.hpp"
#include "quenda/provenance.hpp"
#include "quenda/run_info.hpp"
#include "quenda/block_sequence.hpp"
#include "quenda_bytes.hpp"
#include "quenda_errors.hpp"
#include "quenda_notify.hpp"
#include "quenda/channel_list.hpp"
#include "quenda/quantity.hpp"
#include "quenda/trigger.hpp"

namespace quenda {

// ---- Errors ---------------------------------------------------------------------------

// What CardNotIdentified says.
inline constexpr std::string_view kCardNotIdentified =
    "the card's information could not be read when the library was loaded, so its model and "
    "top rate are unknown and a rate or start would be planned for another card; load the "
    "library again (start the program again) once the card answers";

class Error : public std::runtime_error {
 public:
  // A call that failed, with the code that GetLastADError reported for it.
  Error(std::string_view call, std::int32_t code)
      : Error(call, code, name_of(code), meaning_of(code), describe(call, code)) {}

  std::int32_t code() const noexcept { return code_; }
  // The code's symbolic name; empty for a code of the driver that QUENDA does not know.
  std::string_view name() const noexcept { return name_; }
  // The code's meaning in words. A failure that left ERR_NONE was refused by the driver
  // without a code.
  std::string_view meaning() const noexcept { return meaning_; }
  // The library function that failed.
  const std::string& call() const noexcept { return call_; }

 protected:
  Error(std::string_view call, std::int32_t code, std::string_view name, std::string_view meaning,
        const std::string& message)
      : std::runtime_error(message), code_(code), name_(name), meaning_(meaning), call_(call) {}

 private:
  static std::string_view name_of(std::int32_t code) noexcept {
    const ErrorCode* entry = find_error_code(code);
    return code == ERR_NONE || entry == nullptr ? std::string_view{} : entry->name;
  }
  static std::string_view meaning_of(std::int32_t code) noexcept {
    if (code == ERR_NONE) return kRefusedWithoutCode;
    const ErrorCode* entry = find_error_code(code);
    return entry ? entry->meaning : kDriverCodeMeaning;
  }
  // "StartIntr failed: error 4103 (SIM_ERR_BLOCK_TOO_LARGE: the block is larger ...)";
  // "... failed: the driver refused the request and gave no error code".
  static std::string describe(std::string_view call, std::int32_t code) {
    return std::string(call) + " failed: " +
           (code == ERR_NONE ? std::string(kRefusedWithoutCode)
                             : "error " + describe_error_code(code));
  }

  std::int32_t code_;
  std::string_view name_;
  std::string_view meaning_;
  std::string call_;
};

// The library could not read the card's information when it was loaded, so it knows
// neither the card's model nor its top rate: a rate planned or a start made now would be
// built for another card. code() is ERR_NONE and name() empty: no call failed now.
class CardNotIdentified : public Error {
 public:
  explicit CardNotIdentified(std::string_view call)
      : Error(call, ERR_NONE, std::string_view{}, kCardNotIdentified,
              std::string(call) + " not called: " + std::string(kCardNotIdentified)) {}
};

// A failure that no library call reported: code() is ERR_NONE, name() and meaning() empty,
// what() says it; call() is the API function that refused.
class ApiError : public Error {
 public:
  ApiError(std::string_view call, const std::string& message)
      : Error(call, ERR_NONE, std::string_view{}, std::string_view{}, message) {}
};

// An argument outside its range; the message names the argument and the range.
class InvalidArgument : public ApiError {
 public:
  using ApiError::ApiError;
};

// A snapshot that did not become ready in time.
class Timeout : public ApiError {
 public:
  using ApiError::ApiError;
};

// A trigger that did not fire within its time-out (TriggerSettings::timeout_seconds).
class TriggerTimeout : public Timeout {
 public:
  TriggerTimeout(std::string_view call, const std::string& message, std::uint64_t seen)
      : Timeout(call, message), seen_(seen) {}
  // The scans per channel that passed (read and lost) while the trigger waited; the least it
  // can be when the message says "at least" (a gap that could not be measured).
  std::uint64_t seen() const noexcept { return seen_; }

 private:
  std::uint64_t seen_;
};

// A start while another acquisition or snapshot of the process holds the card.
class Busy : public ApiError {
 public:
  using ApiError::ApiError;
};

// The system gave no notification socket or window, or no text converter.
class SystemError : public ApiError {
 public:
  using ApiError::ApiError;
};

// ---- Named parameters -----------------------------------------------------------------

// The four values that Initial hands to the card's driver (the library gives them no
// meaning; the simulated card keeps them in its information block).
struct InitialParameters {
  std::uint16_t p1 = QUENDA_INITIAL_P1;
  std::uint16_t p2 = QUENDA_INITIAL_P2;
  std::uint32_t p3 = QUENDA_INITIAL_P3;
  std::uint16_t p4 = QUENDA_INITIAL_P4;
};

// The starts' values for the card's driver: p1 must be non-zero (ERR_BAD_P1), and a snapshot
// start sends 1 in its place; p3, p6 and p8 are sent as given.
struct DriverParameters {
  std::uint16_t p1 = QUENDA_START_P1;
  std::uint16_t p3 = QUENDA_START_P3;
  std::uint32_t p6 = QUENDA_START_P6;
  std::uint32_t p8 = QUENDA_SNAPSHOT_P8;
};

struct AcquisitionSettings {
  std::uint16_t channels = 1;  // 1 to the card's scan channels (ConfigInfo)
  // The card's own request: N Hz when positive (shared by the channels, or per channel on
  // model 7), one scan every -rate seconds when negative; -100000..100000 but not 0.
  // plan_card_rate() tells what it gives per channel.
  std::int32_t rate = 1000;
  // When not 0, the per-channel rate in Hz asked for instead (above 0): the card is given
  // the rate that comes closest (plan_per_channel_rate()), and rate is not used.
  double per_channel_rate = 0;
  // The input range in volts at gain x1 (10 for +-10 V): Block::value() gives volts with the
  // gain set_gain() set; 0: codes.
  double full_scale = 0;
  std::uint32_t scans = 100;  // scans per block, 5..65535
  bool calibrated = true;     // AMPGain: codes converted with the calibration words
  DriverParameters driver = {};
  std::uint32_t slot = 0;  // the notification slot the acquisition uses, 0..3
};

// ---- What the card reports --------------------------------------------------------------

struct CardInfo {
  std::string name;  // "ZOR3816"
  std::int32_t scan_channels = 0;
  std::int32_t model_value = 0;
  std::uint32_t max_sample_rate = 0;  // 0: the card's information was not read at load
  std::int32_t profile_ten = 0;
  float zero_code = 0;        // the code of 0 V
  float full_scale_code = 0;  // the code of full scale
  std::int32_t reserved = 0;  // ConfigInfo's last value; the library sets 0
};

// The 44-byte configuration record, decoded (offsets in quenda.h, CONFIG_*); its fields
// are listed once, with their offsets and words, in for_each_config_field below.
struct ConfigRecord {
  std::array<std::uint8_t, CONFIG_RECORD_SIZE> bytes{};
  std::uint16_t base_channels = 0;
  std::uint16_t scan_channels = 0;
  std::uint16_t model_value = 0;
  std::uint32_t max_sample_rate = 0;
  std::uint16_t profile_ten = 0;
  std::int32_t zero_code = 0;
  std::int32_t full_scale_code = 0;
  std::uint8_t profile_byte20 = 0;
  std::array<std::uint8_t, 6> profile_bytes21{};
  std::uint8_t fixed_ten = 0;
  std::uint16_t fixed_1000 = 0;
  std::uint8_t fixed_zero30 = 0;
  std::uint16_t scan_channels_again = 0;
  std::uint16_t fixed_2000 = 0;
  std::uint32_t fixed_zero35 = 0;
  std::uint16_t profile_word39 = 0;
  std::uint8_t profile_byte41 = 0;
  std::uint8_t cal_read_code = 0;
  std::uint8_t profile_byte43 = 0;
};

// What one field of the configuration record is.
struct ConfigField {
  // Its key: the name of its member of ConfigRecord, but for cal_read_code, which goes by
  // what it is, calibration_command (the tool's JSON has had that key).
  std::string_view key;
  std::string_view label;  // in words, for people
  std::size_t offset;      // its first byte in the record (CONFIG_*); its size is the member's
};

// The configuration record's fields in the record's order: calls visit(field, member) with
// each field and its member of record (a ConfigRecord, const or not). What decodes the record
// and what shows it take the fields from here.
template <class Record, class Visit>
constexpr void for_each_config_field(Record& record, Visit&& visit) {
  visit(ConfigField{"base_channels", "base channels", CONFIG_BASE_CHANNELS}, record.base_channels);
  visit(ConfigField{"scan_channels", "scan channels", CONFIG_SCAN_CHANNELS}, record.scan_channels);
  visit(ConfigField{"model_value", "model value", CONFIG_MODEL_VALUE}, record.model_value);
  visit(ConfigField{"max_sample_rate", "max sample rate", CONFIG_MAX_SAMPLE_RATE},
        record.max_sample_rate);
  visit(ConfigField{"profile_ten", "profile ten", CONFIG_PROFILE_TEN}, record.profile_ten);
  visit(ConfigField{"zero_code", "zero code", CONFIG_ZERO_CODE}, record.zero_code);
  visit(ConfigField{"full_scale_code", "full scale code", CONFIG_FULL_SCALE_CODE},
        record.full_scale_code);
  visit(ConfigField{"profile_byte20", "profile byte 20", CONFIG_PROFILE_BYTE20},
        record.profile_byte20);
  visit(ConfigField{"profile_bytes21", "profile bytes 21-26", CONFIG_PROFILE_BYTES21},
        record.profile_bytes21);
  visit(ConfigField{"fixed_ten", "fixed byte 27", CONFIG_FIXED_TEN}, record.fixed_ten);
  visit(ConfigField{"fixed_1000", "fixed word 28", CONFIG_FIXED_1000}, record.fixed_1000);
  visit(ConfigField{"fixed_zero30", "fixed byte 30", CONFIG_FIXED_ZERO30}, record.fixed_zero30);
  visit(ConfigField{"scan_channels_again", "scan channels again", CONFIG_SCAN_CHANNELS_2},
        record.scan_channels_again);
  visit(ConfigField{"fixed_2000", "fixed word 33", CONFIG_FIXED_2000}, record.fixed_2000);
  visit(ConfigField{"fixed_zero35", "fixed value 35", CONFIG_FIXED_ZERO35}, record.fixed_zero35);
  visit(ConfigField{"profile_word39", "profile word 39", CONFIG_PROFILE_WORD39},
        record.profile_word39);
  visit(ConfigField{"profile_byte41", "profile byte 41", CONFIG_PROFILE_BYTE41},
        record.profile_byte41);
  visit(ConfigField{"calibration_command", "calibration command", CONFIG_CAL_READ_CODE},
        record.cal_read_code);
  visit(ConfigField{"profile_byte43", "profile byte 43", CONFIG_PROFILE_BYTE43},
        record.profile_byte43);
}

// The calibration words, read with command 74.
struct CalibrationWords {
  std::uint16_t offset = 0;  // 2048 adds nothing
  std::uint16_t gain = 0;    // in units of 1/2048
};

namespace detail {

inline std::mutex& call_lock() {
  static std::mutex lock;
  return lock;
}

// The gain factor last set through this API (1 until then).
inline std::atomic<unsigned>& gain_in_use() {
  static std::atomic<unsigned> factor{1};
  return factor;
}

// Set while an acquisition or snapshot holds the card's one geometry.
inline std::atomic<bool>& card_started() {
  static std::atomic<bool> started{false};
  return started;
}

// Runs a library call under the lock; a result of 0 is a failure, reported with the code
// that the call left.
template <class Call>
auto checked(std::string_view name, Call call) {
  std::lock_guard<std::mutex> hold(call_lock());
  auto result = call();
  if (result == 0) throw Error(name, GetLastADError());
  return result;
}

// For the calls whose result cannot tell a failure (port reads, port writes): the code
// tells it.
template <class Call>
auto checked_by_code(std::string_view name, Call call) {
  std::lock_guard<std::mutex> hold(call_lock());
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (std::int32_t code = GetLastADError(); code != ERR_NONE) throw Error(name, code);
  } else {
    auto result = call();
    if (std::int32_t code = GetLastADError(); code != ERR_NONE) throw Error(name, code);
    return result;
  }
}

// A command block exchange (IOCtl with both sizes 100); throws Error named call.
inline std::array<std::uint8_t, 100> exchange_command(const std::array<std::uint8_t, 100>& block,
                                                      std::string_view call) {
  std::array<std::uint8_t, 100> response{};
  checked(call, [&] { return IOCtl(100, block.data(), 100, response.data()); });
  return response;
}

}  // namespace detail

// The UTF-8 form of a GBK text (code page 936), or nothing when it is not valid GBK or the
// system has no converter for it (built in the quenda_cpp library).
std::optional<std::string> gbk_to_utf8(std::string_view gbk);

// Decodes the configuration record from the first 44 bytes of an IOCtl response.
inline ConfigRecord decode_config_record(const std::uint8_t* r) {
  ConfigRecord c;
  std::copy(r, r + CONFIG_RECORD_SIZE, c.bytes.begin());
  for_each_config_field(
      c, [r](const ConfigField& field, auto& member) { get_le(r + field.offset, member); });
  return c;
}

// ---- Reading what the card reports (Card's methods of the same meaning call these) ------

// ConfigInfo's values.
inline CardInfo read_card_info() {
  char name[16] = {};
  CardInfo v;
  ConfigInfo(name, &v.scan_channels, &v.model_value, &v.max_sample_rate, &v.profile_ten,
             &v.zero_code, &v.full_scale_code, &v.reserved);
  name[sizeof name - 1] = '\0';
  v.name = name;
  return v;
}

// The configuration record, asked for with command 0x80; throws Error.
inline ConfigRecord read_config_record() {
  return decode_config_record(detail::exchange_command({CMD_CONFIG_RECORD}, "IOCtl(0x80)").data());
}

// The property text as the library holds it (GBK).
inline std::string read_property_text_gbk() {
  std::vector<char> text(GetADPropStrSize() + 1, '\0');
  GetADPropString(text.data());
  return std::string(text.data(), text.size() - 1);
}

// The calibration words, read with command 74 (what every start reads again); throws Error.
inline CalibrationWords read_calibration_words() {
  const std::array<std::uint8_t, 100> response =
      detail::exchange_command({74, 0, 0, 1}, "IOCtl(74)");
  return {le16(response.data()), le16(response.data() + 2)};
}

// One block of an acquisition: a view of the acquisition's buffer, valid until its next
// wait(). Samples are codes, scan after scan.
class Block {
 public:
  Block(const std::uint16_t* samples, std::uint32_t scans, std::uint16_t channels,
        std::uint16_t sequence, std::uint64_t position, std::uint64_t lost, bool lost_exact = true,
        bool gap_exact = true, const Units& units = {}) noexcept
      : samples_(samples),
        scans_(scans),
        channels_(channels),
        sequence_(sequence),
        position_(position),
        lost_(lost),
        lost_exact_(lost_exact),
        gap_exact_(gap_exact),
        units_(units) {}

  std::uint32_t scans() const noexcept { return scans_; }
  std::uint16_t channels() const noexcept { return channels_; }
  std::size_t size() const noexcept { return std::size_t{scans_} * channels_; }
  // The sample of scan (0..scans-1) at channel position (0..channels-1).
  std::uint16_t operator()(std::uint32_t scan, std::uint16_t channel) const noexcept {
    return samples_[std::size_t{scan} * channels_ + channel];
  }
  // The same sample in the run's unit (RunInfo::unit): volts, or the code.
  double value(std::uint32_t scan, std::uint16_t channel) const noexcept {
    return units_.value((*this)(scan, channel));
  }
  const std::uint16_t* data() const noexcept { return samples_; }
  const std::uint16_t* begin() const noexcept { return samples_; }
  const std::uint16_t* end() const noexcept { return samples_ + size(); }

  // The header word: the card's sequence number of the block, modulo 65536.
  std::uint16_t sequence() const noexcept { return sequence_; }
  // The block's position in the run, from 0, lost blocks counted.
  std::uint64_t position() const noexcept { return position_; }
  // Blocks of the run lost so far (before this one).
  std::uint64_t lost() const noexcept { return lost_; }
  // False once a gap lasted too long for the 16-bit sequence number to measure (see
  // BlockSequence): position() and lost() are then the least they can be.
  bool lost_exact() const noexcept { return lost_exact_; }
  // Whether the gap just before this block was measured exactly.
  bool gap_exact() const noexcept { return gap_exact_; }

 private:
  const std::uint16_t* samples_;
  std::uint32_t scans_;
  std::uint16_t channels_;
  std::uint16_t sequence_;
  std::uint64_t position_;
  std::uint64_t lost_;
  bool lost_exact_;
  bool gap_exact_;
  Units units_;
};

// One snapshot block, read whole.
struct Snapshot {
  RunInfo info;  // the run's rate, start, channels, unit and provenance
  std::uint32_t scans = 0;
  std::uint16_t channels = 0;
  std::uint16_t header = 0;
  std::uint32_t tail = 0;              // the 32-bit value after the samples
  std::vector<std::uint16_t> samples;  // scans x channels, scan after scan
  std::uint16_t operator()(std::uint32_t scan, std::uint16_t channel) const {
    return samples[std::size_t{scan} * channels + channel];
  }
};

// A capture around a trigger (Card::acquire with TriggerSettings): the rules are
// quenda/trigger.hpp's, the tool's --trigger.
struct TriggerSettings {
  // The scan position of the channel (0 to channels - 1), the slope, and the level and
  // hysteresis in the run's unit: volts with full_scale, else codes.
  TriggerCondition condition;
  std::uint64_t pretrigger = 0;  // scans kept before the trigger's sample
  std::uint64_t samples = 0;     // scans kept in all, pretrigger included; above pretrigger
  // Card time (seconds) to wait for the trigger; then TriggerTimeout. 0: no limit.
  double timeout_seconds = 0;
};

// The scans kept around a trigger, and where they lie in the run. Only the card's own
// samples are here: lost scans after the trigger leave rows out (positions jump there),
// and nothing is filled in.
struct Capture {
  RunInfo info;  // the run's rate, start, channels, unit and provenance
  std::string trigger;  // the condition in words: "ch0 rising through 2.5 V, hysteresis 0 V"
  std::uint16_t channels = 0;
  std::vector<std::uint16_t> samples;    // codes, kept scans x channels, scan after scan
  std::vector<std::uint64_t> positions;  // each kept scan's position in the run
  std::uint64_t trigger_index = 0;       // the trigger sample's position in the run
  double trigger_time = 0;               // its time in seconds: trigger_index / per-channel rate
  std::uint64_t trigger_row = 0;         // its row among the kept scans (= pretrigger)
  std::uint64_t lost_before = 0;         // scans lost while waiting (the history started over)
  std::uint64_t lost_after = 0;          // scans of the capture lost after the trigger
  // False when a gap before the trigger could not be measured: lost_before, trigger_index,
  // trigger_time and every position are then the least they can be ("at least").
  bool lost_before_exact = true;
  // False when a gap inside the capture could not be measured (quenda/block_sequence.hpp):
  // the positions after it, and lost_after, are then the least they can be.
  bool lost_exact = true;

  std::size_t scans() const noexcept { return positions.size(); }
  std::uint16_t operator()(std::size_t scan, std::uint16_t channel) const {
    return samples[scan * channels + channel];
  }
  // The same sample in the run's unit (info.unit): volts, or the code.
  double value(std::size_t scan, std::uint16_t channel) const {
    return info.units.value((*this)(scan, channel));
  }
};

// An event-driven acquisition (StartIntr), from its start to its stop.
class Acquisition {
 public:
  Acquisition(Acquisition&& other) noexcept
      : window_(std::move(other.window_)),
        settings_(other.settings_),
        info_(std::move(other.info_)),
        words_(std::move(other.words_)),
        block_bytes_(other.block_bytes_),
        sequence_(other.sequence_),
        started_at_(other.started_at_),
        previous_read_(other.previous_read_),
        ready_(other.ready_),
        ready_seen_(other.ready_seen_),
        poll_interval_(other.poll_interval_),
        running_(std::exchange(other.running_, false)) {}
  // Stops the acquisition this one held (without throwing), then takes other's.
  Acquisition& operator=(Acquisition&& other) noexcept {
    if (this != &other) {
      finish(false);
      window_ = std::move(other.window_);
      settings_ = other.settings_;
      info_ = std::move(other.info_);
      words_ = std::move(other.words_);
      block_bytes_ = other.block_bytes_;
      sequence_ = other.sequence_;
      started_at_ = other.started_at_;
      previous_read_ = other.previous_read_;
      ready_ = other.ready_;
      ready_seen_ = other.ready_seen_;
      poll_interval_ = other.poll_interval_;
      running_ = std::exchange(other.running_, false);
    }
    return *this;
  }
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  ~Acquisition() { finish(false); }

  // The next block, or nothing when none came within timeout (any std::chrono::duration)
  // or wake() was called. Blocks come in the order the card made them; lost() counts those
  // the card dropped before they were read. A timeout of 0 takes a block that is ready
  // without waiting.
  template <class Rep, class Period>
  std::optional<Block> wait(std::chrono::duration<Rep, Period> timeout) {
    return wait_into(timeout, nullptr);
  }

  // wait(), with the block's samples read straight into samples: room for scans x channels
  // words, whose word before it is lent for the header and put back. The card's copy is then
  // the only one (a writer's buffer, say); the Block views samples. nullptr: as wait().
  template <class Rep, class Period>
  std::optional<Block> wait_into(std::chrono::duration<Rep, Period> timeout,
                                 std::uint16_t* samples) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    for (;;) {
      if (ready_ == 0) ready_seen_ = ready_ = query_ready();
      if (ready_ > 0) return read_block(samples);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      // Posts can be dropped (a full socket) or late, so the card is asked again at least
      // about once per block period.
      if (window_.wait((std::min)(left, poll_interval_)).woken) return std::nullopt;
    }
  }

  // Ends a wait() under way (or the next one) at once, without a block: for a stop asked for
  // on another thread or, on Linux, in a signal handler (it only sends one byte).
  void wake() const noexcept { window_.wake(); }

  // Stops the card; throws Error when the driver refuses (the acquisition counts as
  // stopped all the same). The destructor stops without throwing.
  void stop() { finish(true); }

  // The byte size of one block (the start's result): header word and samples.
  std::uint32_t block_bytes() const noexcept { return block_bytes_; }
  const AcquisitionSettings& settings() const noexcept { return settings_; }
  // The run's card, provenance, rate plan, start time, channels and unit.
  const RunInfo& info() const noexcept { return info_; }
  // Blocks lost so far: exact while lost_exact(), else the least possible.
  std::uint64_t lost() const noexcept { return sequence_.lost(); }
  bool lost_exact() const noexcept { return sequence_.lost_exact(); }
  // When the card accepted the start: the run's time, and its first gap, begin there.
  std::chrono::steady_clock::time_point started_at() const noexcept { return started_at_; }

 private:
  friend class Card;

  Acquisition(const AcquisitionSettings& settings, RunInfo info) try
      : settings_(settings),
        info_(std::move(info)),
        sequence_(info_.per_channel_rate > 0 ? settings.scans / info_.per_channel_rate : 0) {
    settings_.rate = info_.plan.rate;
    const double per_channel_rate = info_.per_channel_rate;
    const double block_seconds = per_channel_rate > 0 ? settings.scans / per_channel_rate : 0.1;
    poll_interval_ = std::chrono::milliseconds(
        static_cast<long>(std::clamp(block_seconds * 1000.0, 1.0, 100.0)));
    std::lock_guard<std::mutex> hold(detail::call_lock());
    if (!RegisterNotify(settings.slot, window_.handle(), detail::NotifyWindow::kMessage, 0, 0)) {
      throw Error("RegisterNotify", GetLastADError());
    }
    const DriverParameters& d = settings.driver;
    info_.start_time = std::chrono::system_clock::now();
    const auto asked = std::chrono::steady_clock::now();
    const std::uint32_t bytes =
        StartIntr(d.p1, settings.scans, d.p3, settings.channels, settings_.rate, d.p6,
                  settings.calibrated ? QUENDA_AMPGAIN_CALIBRATED : QUENDA_AMPGAIN_RAW);
    if (bytes == 0) {
      const std::int32_t code = GetLastADError();
      RegisterNotify(settings.slot, 0, 0, 0, 0);
      throw Error("StartIntr", code);
    }
    block_bytes_ = bytes;
    started_at_ = previous_read_ = std::chrono::steady_clock::now();
    sequence_.started(std::chrono::duration<double>(started_at_ - asked).count());
    words_.resize((std::size_t{bytes} + 1) / 2);
    running_ = true;
  } catch (const Error&) {
    throw;
  } catch (const std::runtime_error& e) {  // the notification window's
    throw SystemError("Card::acquire", e.what());
  }

  // QueryBuf sets ERR_NONE on entry, so its code tells a failure from no block ready.
  static std::uint16_t query_ready() {
    return detail::checked_by_code("QueryBuf", [] { return QueryBuf(); });
  }

  // Into words_, or with the samples at samples (the header on the word before it, which is
  // put back).
  Block read_block(std::uint16_t* samples) {
    std::uint16_t* const block = samples != nullptr ? samples - 1 : words_.data();
    std::uint16_t header = 0;
    // The driver call alone is timed: the card handed the block over somewhere inside it.
    std::chrono::steady_clock::time_point begin, end;
    detail::checked("ADResult", [&] {
      const std::uint16_t lent = *block;
      begin = std::chrono::steady_clock::now();
      const std::uint32_t read = ADResult(block);
      end = std::chrono::steady_clock::now();
      header = *block;
      *block = lent;
      return read;
    });
    const double seconds = std::chrono::duration<double>(end - previous_read_).count();
    const double read_seconds = std::chrono::duration<double>(end - begin).count();
    previous_read_ = end;
    --ready_;
    words_from_little_endian(&header, 1);
    words_from_little_endian(block + 1, std::size_t{settings_.scans} * settings_.channels);
    const std::uint64_t position = sequence_.take(header, seconds, ready_seen_, read_seconds);
    return Block(block + 1, settings_.scans, settings_.channels, header, position, sequence_.lost(),
                 sequence_.lost_exact(), sequence_.last_gap_exact(), info_.units);
  }

  // Stop, switch the slot off, then (in the window's destructor) close the window: once
  // RegisterNotify has returned, no pass posts to the window any more.
  void finish(bool report) {
    if (!running_) return;
    running_ = false;
    std::int32_t refused = ERR_NONE;
    bool stopped;
    {
      std::lock_guard<std::mutex> hold(detail::call_lock());
      stopped = StopIntr() != 0;
      if (!stopped) refused = GetLastADError();
      RegisterNotify(settings_.slot, 0, 0, 0, 0);
    }
    detail::card_started() = false;  // a running acquisition is the one that claimed the card
    if (!stopped && report) throw Error("StopIntr", refused);
  }

  detail::NotifyWindow window_;
  AcquisitionSettings settings_;
  RunInfo info_;
  std::vector<std::uint16_t> words_;
  std::uint32_t block_bytes_ = 0;
  BlockSequence sequence_;
  // The end of the last read (the start before the first): the time between reads tells
  // gaps across the 16-bit wrap apart.
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point previous_read_;
  std::uint16_t ready_ = 0;
  std::uint16_t ready_seen_ = 0;  // the ready count the current reads came from
  std::chrono::milliseconds poll_interval_{100};
  bool running_ = false;
};

// The card, as the library loaded it. Several Card objects share the one card.
class Card {
 public:
  // Initialises the card; throws Error (ERR_DEVICE_NOT_OPEN when there is no card).
  explicit Card(const InitialParameters& parameters = {}) {
    detail::checked("Initial", [&] {
      return Initial(parameters.p1, parameters.p2, parameters.p3, parameters.p4);
    });
  }

  CardInfo info() const { return read_card_info(); }
  ConfigRecord config_record() const { return read_config_record(); }

  // The property text as the library holds it (GBK), and decoded to UTF-8.
  std::string property_text_gbk() const { return read_property_text_gbk(); }
  std::string property_text() const {
    std::optional<std::string> utf8 = gbk_to_utf8(property_text_gbk());
    if (!utf8) {
      throw SystemError("Card::property_text",
                        "the system has no GBK converter for the property text");
    }
    return *utf8;
  }

  float card_frequency() const {
    float frequency = 0;
    detail::checked("CardFrequency", [&] { return CardFrequency(&frequency); });
    return frequency;
  }

  // The calibration words, read with command 74 (what every start reads again).
  CalibrationWords calibration_words() const { return read_calibration_words(); }

  // The per-channel rate in Hz that the card's own request rate gives with channels on
  // this card (ChannelFrq): plan_card_rate(channels, rate).per_channel_hz.
  double plan_rate(std::int32_t channels, std::int32_t rate) const {
    return plan_card_rate(channels, rate).per_channel_hz;
  }

  // The plan of the card's own request rate (1..100000 Hz or -1..-100000, one scan every N
  // seconds) with channels (1 to the card's scan channels); throws InvalidArgument.
  RatePlan plan_card_rate(std::int32_t channels, std::int32_t rate) const {
    require_identified("ChannelFrq");
    require_channels(channels);
    if (auto refused = refuse_rate("rate", rate)) throw InvalidArgument("ChannelFrq", *refused);
    return quenda::plan_card_rate(channels, rate, ChannelFrq);
  }

  // The request that gives closest to hz per channel, and what it gives; throws
  // InvalidArgument.
  RatePlan plan_per_channel_rate(std::int32_t channels, double hz) const {
    require_identified("ChannelFrq");
    require_channels(channels);
    if (auto refused = refuse_per_channel_rate("per_channel_rate", hz, channels, ChannelFrq)) {
      throw InvalidArgument("ChannelFrq", *refused);
    }
    return quenda::plan_per_channel_rate(channels, hz, ChannelFrq);
  }

  // The gain in use: the factor this process last set with set_gain, 1 before that (the
  // card's gain after power-on).
  static unsigned gain() noexcept { return detail::gain_in_use(); }

  // Starts event-driven acquisition; throws Error when the card refuses, InvalidArgument
  // for channels or a rate out of range, Busy while another run holds the card.
  Acquisition acquire(const AcquisitionSettings& settings) {
    RunInfo info = plan_run(settings, "StartIntr");
    claim_card();
    try {
      return Acquisition(settings, std::move(info));
    } catch (...) {
      detail::card_started() = false;
      throw;
    }
  }

  // Acquires until the capture around trigger is complete, then stops: the pretrigger scans
  // before the trigger's sample and the rest from it on (see quenda/trigger.hpp). Throws
  // TriggerTimeout when it did not fire within trigger.timeout_seconds of card time,
  // Timeout when the card delivers nothing for 5 s and two block periods, InvalidArgument
  // for a trigger outside the scan or lengths that do not fit, and what acquire() throws.
  Capture acquire(const AcquisitionSettings& settings, const TriggerSettings& trigger) {
    check_trigger(settings, trigger);
    Acquisition run = acquire(settings);
    const std::size_t channels = settings.channels;
    Capture c;
    c.info = run.info();
    c.channels = settings.channels;
    const TriggerCondition& t = trigger.condition;
    c.trigger = describe_trigger(t, c.info.unit);
    TriggeredCapture<std::uint16_t> capture(EdgeDetector(t.slope, t.level, t.hysteresis), channels,
                                            trigger.pretrigger,
                                            trigger.samples - trigger.pretrigger);
    const double rate = c.info.per_channel_rate;
    const std::uint64_t timeout_scans = trigger_timeout_scans(trigger.timeout_seconds, rate);
    const double block_seconds = rate > 0 ? settings.scans / rate : 0;
    const std::chrono::duration<double> stall(5 + 2 * block_seconds);
    const Units units = c.info.units;
    while (!capture.complete()) {
      if (capture.timed_out(timeout_scans)) {
        throw TriggerTimeout("Card::acquire",
                             "the trigger (" + c.trigger + ") did not fire within " +
                                 short_number(trigger.timeout_seconds) + " s of card time (" +
                                 (capture.lost_before_exact() ? "" : "at least ") +
                                 std::to_string(capture.positions()) + " samples per channel seen)",
                             capture.positions());
      }
      std::optional<Block> block = run.wait(stall);
      if (!block) {
        throw Timeout("Card::acquire",
                      "no block came from the card for " + short_number(stall.count()) + " s");
      }
      const std::uint64_t first = block->position() * settings.scans;
      if (!block->gap_exact() && capture.uncertain_gap(first)) c.lost_exact = false;
      capture.feed(
          first, block->data(), settings.scans,
          [&](const std::uint16_t* scan) { return units.value(scan[t.channel]); },
          [&](std::uint64_t from, const std::uint16_t* scans, std::uint64_t n) {
            c.samples.insert(c.samples.end(), scans, scans + n * channels);
            for (std::uint64_t k = 0; k < n; ++k) c.positions.push_back(from + k);
          });
    }
    run.stop();
    c.trigger_index = capture.trigger_index();
    c.trigger_time = rate > 0 ? static_cast<double>(c.trigger_index) / rate : 0;
    c.trigger_row = capture.pre();
    c.lost_before = capture.lost_before();
    c.lost_before_exact = capture.lost_before_exact();
    c.lost_after = capture.lost_after();
    return c;
  }

  // Takes one snapshot block (StartSnapshot, GetSnapshot) and stops; throws Timeout when the
  // block is not ready within timeout (any std::chrono::duration).
  template <class Rep, class Period>
  Snapshot snapshot(const AcquisitionSettings& settings,
                    std::chrono::duration<Rep, Period> timeout) {
    RunInfo info = plan_run(settings, "StartSnapshot");
    claim_card();
    struct Release {
      ~Release() {
        std::lock_guard<std::mutex> hold(detail::call_lock());
        if (started) StopIntr();
        detail::card_started() = false;
      }
      bool started = false;
    } release;
    const DriverParameters& d = settings.driver;
    info.start_time = std::chrono::system_clock::now();
    detail::checked("StartSnapshot", [&] {
      return StartSnapshot(d.p1, settings.scans, d.p3, settings.channels, info.plan.rate, d.p6,
                           settings.calibrated ? QUENDA_AMPGAIN_CALIBRATED : QUENDA_AMPGAIN_RAW,
                           d.p8);
    });
    release.started = true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    while (detail::checked_by_code("QueryBuf", [] { return QueryBuf(); }) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw Timeout("GetSnapshot", "the snapshot block was not ready in time");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Snapshot s;
    s.info = std::move(info);
    s.scans = settings.scans;
    s.channels = settings.channels;
    const std::size_t samples = std::size_t{s.scans} * s.channels;
    std::vector<std::uint16_t> words(samples + 3);  // header, samples, the 4-byte tail
    detail::checked("GetSnapshot",
                    [&] { return GetSnapshot(words.data(), settings.scans, &s.tail); });
    release.started = false;
    detail::checked("StopIntr", [] { return StopIntr(); });
    words_from_little_endian(words.data(), samples + 1);
    s.header = words[0];
    s.samples.assign(words.begin() + 1, words.begin() + 1 + static_cast<std::ptrdiff_t>(samples));
    return s;
  }

  // ---- The firmware's direct commands ----
  void firmware_init(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
    detail::checked("Zor_Init", [&] { return Zor_Init(p1, p2, p3); });
  }
  // count (at most 100) digital input bytes: lines 0..7 as 0/1, then the pattern.
  std::vector<std::uint16_t> digital_inputs(std::uint16_t count = 9) {
    std::vector<std::uint16_t> values(count);
    detail::checked("Zor_DI", [&] { return Zor_DI(count, values.data()); });
    return values;
  }
  void digital_output(std::uint8_t p1, std::uint8_t p2) {
    detail::checked("Zor_DO", [&] { return Zor_DO(p1, p2); });
  }
  // Sets the gain: the factor 1, 2, 4 or 8 (Zor_SetPGA takes its code 0..3); throws
  // InvalidArgument for another value. The volts of later runs use it.
  void set_gain(unsigned factor) {
    const std::optional<std::uint8_t> code = gain_code(factor);
    if (!code) throw InvalidArgument("Zor_SetPGA", *refuse_gain("gain", factor));
    detail::checked("Zor_SetPGA", [&] { return Zor_SetPGA(*code); });
    detail::gain_in_use() = factor;
  }
  void select_channel(std::uint8_t channel) {
    detail::checked("Zor_SetChn", [&] { return Zor_SetChn(channel); });
  }
  void start_conversion() {
    detail::checked("Zor_StartAD", [] { return Zor_StartAD(); });
  }
  std::uint16_t read_conversion() {
    std::uint16_t value = 0;
    detail::checked("Zor_ADR1", [&] { return Zor_ADR1(&value); });
    return value;
  }
  // count (at most 50) conversion results, 12 bits each.
  std::vector<std::uint16_t> read_conversions(std::uint16_t count) {
    std::vector<std::uint16_t> values(count);
    detail::checked("Zor_ADResult", [&] { return Zor_ADResult(count, values.data()); });
    return values;
  }
  void analog_output(std::uint16_t value, std::uint8_t channel) {
    detail::checked("Zor_DA", [&] { return Zor_DA(value, channel); });
  }
  void counter_output(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4) {
    detail::checked("Zor_CounterOut", [&] { return Zor_CounterOut(p1, p2, p3, p4); });
  }
  // A run of at most 64 bytes of the firmware's port space.
  std::vector<std::uint16_t> firmware_port_in(std::uint16_t port, std::uint16_t count) {
    std::vector<std::uint16_t> values((std::min<std::uint16_t>)(count, 64));
    detail::checked("Zor_USB_Inportb", [&] {
      return Zor_USB_Inportb(port, static_cast<std::uint32_t>(values.size()), values.data());
    });
    return values;
  }
  void firmware_port_out(std::uint16_t port, const std::vector<std::uint16_t>& values) {
    if (values.size() > 64) {
      throw InvalidArgument("Zor_USB_Outportb",
                            "values: " + std::to_string(values.size()) +
                                " bytes; a firmware port run holds 0 to 64");
    }
    detail::checked("Zor_USB_Outportb", [&] {
      return Zor_USB_Outportb(port, static_cast<std::uint32_t>(values.size()), values.data());
    });
  }
  // A raw command block exchange (IOCtl with both sizes 100).
  std::array<std::uint8_t, 100> command(const std::array<std::uint8_t, 100>& block) const {
    return detail::exchange_command(block, "IOCtl");
  }

  // ---- Ports, through the driver ----
  std::uint16_t port_in8(std::uint16_t port) {
    return detail::checked_by_code("inportb", [&] { return inportb(port); });
  }
  std::uint16_t port_in16(std::uint16_t port) {
    return detail::checked_by_code("inport", [&] { return inport(port); });
  }
  std::uint32_t port_in32(std::uint16_t port) {
    return detail::checked_by_code("inportdw", [&] { return inportdw(port); });
  }
  void port_out8(std::uint16_t port, std::uint8_t value) {
    detail::checked_by_code("outportb", [&] { outportb(port, value); });
  }
  void port_out16(std::uint16_t port, std::uint16_t value) {
    detail::checked_by_code("outport", [&] { outport(port, value); });
  }
  void port_out32(std::uint16_t port, std::uint32_t value) {
    detail::checked_by_code("outportdw", [&] { outportdw(port, value); });
  }

 private:
  void require_identified(std::string_view call) const {
    if (info().max_sample_rate == 0) throw CardNotIdentified(call);
  }

  void require_channels(long channels) const {
    if (auto refused = refuse_channels("channels", channels, info().scan_channels)) {
      throw InvalidArgument("ChannelFrq", *refused);
    }
  }

  // The plan, units and provenance of a run with these settings; throws InvalidArgument.
  RunInfo plan_run(const AcquisitionSettings& settings, std::string_view call) const {
    require_identified(call);
    if (settings.full_scale != 0) {
      if (auto refused = refuse_full_scale("full_scale", settings.full_scale)) {
        throw InvalidArgument(call, *refused);
      }
    }
    const CardInfo card = info();
    RunInfo run;
    run.plan = settings.per_channel_rate != 0
                   ? plan_per_channel_rate(settings.channels, settings.per_channel_rate)
                   : plan_card_rate(settings.channels, settings.rate);
    run.card = card.name;
    run.source = library_provenance();
    run.simulated = run.source.simulated;
    run.per_channel_rate = run.plan.per_channel_hz;
    run.channels = channel_names(settings.channels);
    run.units = Units{settings.full_scale, gain(), card.zero_code, card.full_scale_code};
    run.unit = run.units.unit();
    return run;
  }

  static void check_trigger(const AcquisitionSettings& settings, const TriggerSettings& t) {
    auto refuse = [](const std::string& why) { throw InvalidArgument("Card::acquire", why); };
    if (settings.channels == 0) return;  // acquire() refuses it
    if (t.condition.channel >= settings.channels) {
      refuse("trigger.condition.channel: " + std::to_string(t.condition.channel) +
             " is not scanned; give 0 to " + std::to_string(settings.channels - 1));
    }
    if (!std::isfinite(t.condition.level) || !(t.condition.hysteresis >= 0) ||
        !std::isfinite(t.condition.hysteresis)) {
      refuse("trigger.condition: the level must be a number and the hysteresis 0 or more");
    }
    if (t.samples <= t.pretrigger) {
      refuse("trigger.samples: " + std::to_string(t.samples) +
             " leaves no sample for the trigger; give more than pretrigger (" +
             std::to_string(t.pretrigger) + ")");
    }
    const std::uint64_t most = kMostPretriggerBytes / (std::uint64_t{2} * settings.channels);
    if (t.pretrigger > most) {
      refuse("trigger.pretrigger: " + std::to_string(t.pretrigger) + " scans do not fit the " +
             std::to_string(kMostPretriggerBytes >> 20) + " MiB kept for them; give at most " +
             std::to_string(most));
    }
    if (!(t.timeout_seconds >= 0) || !std::isfinite(t.timeout_seconds)) {
      refuse("trigger.timeout_seconds: give 0 (no limit) or the seconds to wait");
    }
  }

  // 0.5 as "0.5", 3000 as "3000": six decimals at most, without trailing zeros.
  static std::string short_number(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }

  // "ch0 rising through 2.5 V, hysteresis 0 V"
  static std::string describe_trigger(const TriggerCondition& t, const std::string& unit) {
    return "ch" + std::to_string(t.channel) + " " + slope_name(t.slope) + " through " +
           short_number(t.level) + " " + unit + ", hysteresis " + short_number(t.hysteresis) + " " +
           unit;
  }

  static void claim_card() {
    if (detail::card_started().exchange(true)) {
      throw Busy("Card::acquire", "an acquisition or snapshot is running: stop it first");
    }
  }
};

}  // namespace quenda

#endif
