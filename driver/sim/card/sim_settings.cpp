// SPDX-License-Identifier: MIT
#include "sim/card/sim_settings.h"

#include "sim/card/sim_parse.h"
#include "sim/card/sim_ring.h"

namespace quenda::sim {
namespace {

constexpr std::uint32_t kMaxPaceFactor = 1000000;
constexpr std::uint32_t kMaxReadDelayMs = 60000;
constexpr std::int64_t kMaxChannel = 65535;
constexpr double kMaxSignalHz = 1000000.0;

// What went wrong with a value, or empty when it was good.
using Problem = FixedText<120>;
using Parts = FixedList<std::string_view, 4>;

Problem parse_byte(std::string_view value, std::uint8_t& out) {
  std::int64_t v = 0;
  if (!parse_integer(value, -128, 255, v)) return Problem("expected 0..255 or -128..127");
  out = static_cast<std::uint8_t>(v);
  return {};
}

Problem parse_cal(std::string_view value, Settings& s) {
  Parts parts;
  std::int64_t offset = 0;
  std::int64_t gain = 0;
  if (!split(value, ':', parts) || parts.size() != 2 ||
      !parse_integer(parts[0], 0, 65535, offset) || !parse_integer(parts[1], 0, 65535, gain)) {
    return Problem("expected OFFSET:GAIN, each 0..65535");
  }
  s.cal_offset = static_cast<std::uint16_t>(offset);
  s.cal_gain = static_cast<std::uint16_t>(gain);
  return {};
}

Problem parse_refuse(std::string_view value, Settings& s) {
  Parts parts;
  std::int64_t code = 0;
  std::int64_t error = 0;
  std::int64_t count = 0;
  if (!split(value, ':', parts) || parts.size() < 2 || parts.size() > 3 ||
      !parse_integer(parts[0], 0, 0xFFFFFFFF, code) ||
      !parse_integer(parts[1], 0, 0xFFFFFFFF, error) ||
      (parts.size() == 3 && !parse_integer(parts[2], 0, 0xFFFFFFFF, count))) {
    return Problem("expected CODE:ERROR[:COUNT], 32-bit values");
  }
  if (!s.refusals.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(error),
                             parts.size() == 3, static_cast<std::uint32_t>(count)})) {
    Problem problem("too many refuse items: at most ");
    problem.append_number(kMaxRefusals);
    return problem;
  }
  return {};
}

Problem parse_pace(std::string_view value, Settings& s) {
  if (value == "real") {
    s.pace = Pace::kReal;
    s.pace_factor = 1;
    return {};
  }
  if (value == "none") {
    s.pace = Pace::kNone;
    return {};
  }
  std::int64_t factor = 0;
  if (value.substr(0, 5) == "fast:" && parse_integer(value.substr(5), 1, kMaxPaceFactor, factor)) {
    s.pace = Pace::kFast;
    s.pace_factor = static_cast<std::uint32_t>(factor);
    return {};
  }
  return Problem("expected real, none or fast:N with N 1..1000000");
}

bool parse_signal_kind(std::string_view name, SignalKind& kind) {
  struct Named {
    std::string_view name;
    SignalKind kind;
  };
  static constexpr Named kKinds[] = {{"sine", SignalKind::kSine},
                                     {"square", SignalKind::kSquare},
                                     {"triangle", SignalKind::kTriangle},
                                     {"noise", SignalKind::kNoise},
                                     {"dc", SignalKind::kDc}};
  for (const Named& k : kKinds) {
    if (k.name == name) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

// chN=KIND:FREQ:AMP:OFFSET
Problem parse_channel(std::string_view key, std::string_view value, Settings& s) {
  std::int64_t channel = 0;
  if (!parse_integer(key.substr(2), 0, kMaxChannel, channel)) {
    return Problem("channel must be 0..65535");
  }
  Parts parts;
  Signal signal;
  std::int64_t amplitude = 0;
  std::int64_t offset = 0;
  if (!split(value, ':', parts) || parts.size() != 4 || !parse_signal_kind(parts[0], signal.kind) ||
      !parse_decimal(parts[1], kMaxSignalHz, signal.frequency_hz) ||
      !parse_integer(parts[2], 0, 4095, amplitude) || !parse_integer(parts[3], 0, 4095, offset)) {
    return Problem(
        "expected sine|square|triangle|noise|dc:FREQ_HZ:AMPLITUDE:OFFSET (codes 0..4095)");
  }
  signal.amplitude = static_cast<int>(amplitude);
  signal.offset = static_cast<int>(offset);
  const auto number = static_cast<std::uint32_t>(channel);
  for (ChannelSignal& given : s.signals) {
    if (given.channel == number) {
      given.signal = signal;
      return {};
    }
  }
  if (!s.signals.push_back({number, signal})) {
    Problem problem("too many chN items: at most ");
    problem.append_number(kMaxChannelSignals);
    problem.append(" channels");
    return problem;
  }
  return {};
}

Problem parse_bounded(std::string_view value, std::int64_t min, std::int64_t max,
                      std::uint32_t& out) {
  std::int64_t v = 0;
  if (!parse_integer(value, min, max, v)) {
    Problem problem("expected ");
    problem.append_number(min);
    problem.append("..");
    problem.append_number(max);
    return problem;
  }
  out = static_cast<std::uint32_t>(v);
  return {};
}

Problem parse_item(std::string_view key, std::string_view value, Settings& s) {
  if (key == "model") return parse_byte(value, s.model);
  if (key == "rate_code") return parse_byte(value, s.rate_code);
  if (key == "cal") return parse_cal(value, s);
  if (key == "absent") {
    if (value != "0" && value != "1") return Problem("expected 0 or 1");
    s.absent = value == "1";
    return {};
  }
  if (key == "refuse") return parse_refuse(value, s);
  if (key == "trace") {
    if (value.empty()) return Problem("expected a file path");
    if (!s.trace_path.assign(value)) {
      s.trace_path.clear();
      Problem problem("the path is longer than ");
      problem.append_number(kMaxTracePath);
      problem.append(" characters");
      return problem;
    }
    return {};
  }
  if (key == "buffers") return parse_bounded(value, 1, kMaxRingBlocks, s.buffers);
  if (key == "pace") return parse_pace(value, s);
  if (key == "read_delay") return parse_bounded(value, 0, kMaxReadDelayMs, s.read_delay_ms);
  if (key == "seed") {
    std::int64_t v = 0;
    if (!parse_integer(value, 0, 0xFFFFFFFF, v)) return Problem("expected 0..4294967295");
    s.seed = static_cast<std::uint64_t>(v);
    return {};
  }
  if (key.size() > 2 && key.substr(0, 2) == "ch") return parse_channel(key, value, s);
  return Problem("unknown key");
}

}  // namespace

Signal Settings::signal_for(std::uint32_t channel) const {
  for (const ChannelSignal& given : signals) {
    if (given.channel == channel) return given.signal;
  }
  return default_signal(channel);
}

bool parse_settings(std::string_view text, Settings& settings, SettingsProblem& problem) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(", ", at);
    const std::string_view item =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    const Problem why = equals == std::string_view::npos || equals == 0
                            ? Problem("expected key=value")
                            : parse_item(item.substr(0, equals), item.substr(equals + 1), settings);
    if (!why.empty()) {
      problem.assign(kSettingsVariable);
      problem.append(": bad item \"");
      problem.append(item);
      problem.append("\": ");
      problem.append(why.view());
      return false;
    }
  }
  return true;
}

}  // namespace quenda::sim
