// SPDX-License-Identifier: MIT
#include "scope/client_messages.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "scope/access_token.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

using nlohmann::json;

class Refused {
 public:
  explicit Refused(std::string reason) : reason(std::move(reason)) {}
  std::string reason;
};

// Reads the fields of one message and refuses any it does not know.
class Fields {
 public:
  Fields(const json& object, const std::string& type) : object_(object), type_(type) {}

  long long integer(const char* name, long long low, long long high) const {
    const json* v = find(name);
    const bool in_range = v && v->is_number_integer() &&
                          !(v->is_number_unsigned() && v->get<unsigned long long>() > 1ull << 62) &&
                          v->get<long long>() >= low && v->get<long long>() <= high;
    if (!in_range) {
      throw Refused(format_text("\"%s\" of a \"%s\" message must be an integer from %lld to %lld",
                                name, type_.c_str(), low, high));
    }
    return v->get<long long>();
  }

  double number(const char* name, double low, double high) const {
    const json* v = find(name);
    if (!v || !v->is_number() || !(v->get<double>() > low) || v->get<double>() > high) {
      throw Refused(format_text("\"%s\" of a \"%s\" message must be a number above %g, at most %g",
                                name, type_.c_str(), low, high));
    }
    return v->get<double>();
  }

  bool flag(const char* name, std::optional<bool> fallback = std::nullopt) const {
    const json* v = find(name);
    if (!v && fallback) return *fallback;
    if (!v || !v->is_boolean()) {
      throw Refused(
          format_text("\"%s\" of a \"%s\" message must be true or false", name, type_.c_str()));
    }
    return v->get<bool>();
  }

  std::string text(const char* name) const {
    const json* v = find(name);
    if (!v || !v->is_string()) {
      throw Refused(
          format_text("\"%s\" of a \"%s\" message must be a string", name, type_.c_str()));
    }
    return v->get<std::string>();
  }

  bool has(const char* name) const { return find(name) != nullptr; }

  void allow_only(std::initializer_list<const char*> names) const {
    for (const auto& [key, value] : object_.items()) {
      bool known = key == "type" || key == "token";
      for (const char* name : names) known = known || key == name;
      if (!known) {
        throw Refused(
            format_text("unknown field \"%s\" in a \"%s\" message", key.c_str(), type_.c_str()));
      }
    }
  }

 private:
  const json* find(const char* name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }
  const json& object_;
  const std::string& type_;
};

// The condition goes through the parser of `quenda acquire --trigger`, so the page and the
// command line take the same text; the range checks are the live view's own (its channels
// are the card's, its level is on the scale the page shows).
ClientMessage read_trigger(const Fields& f, const MessageLimits& limits) {
  f.allow_only({"mode", "condition"});
  TriggerMessage m;
  const std::string mode = f.text("mode");
  const std::optional<TriggerMode> named = trigger_mode_named(mode);
  if (!named) {
    throw Refused("\"mode\" of a \"trigger\" message must be off, auto, normal or single, not \"" +
                  mode + "\"");
  }
  m.trigger.mode = *named;
  if (*named == TriggerMode::off && !f.has("condition")) return m;
  const quenda::Parsed<quenda::TriggerCondition> condition =
      quenda::parse_trigger_condition(f.text("condition"));
  if (!condition) throw Refused("\"condition\" of a \"trigger\" message: " + condition.error);
  const quenda::TriggerCondition& c = *condition.value;
  if (c.channel >= limits.max_channels) {
    throw Refused(format_text("trigger channel %u is not on the card (ch0 to ch%u)", c.channel,
                              limits.max_channels - 1));
  }
  if (!(c.level >= limits.lowest_level && c.level <= limits.highest_level)) {
    throw Refused(format_text("trigger level %g is outside the input range, %g to %g", c.level,
                              limits.lowest_level, limits.highest_level));
  }
  if (c.hysteresis > limits.highest_level - limits.lowest_level) {
    throw Refused(format_text("trigger hysteresis %g is more than the input range, %g",
                              c.hysteresis, limits.highest_level - limits.lowest_level));
  }
  m.trigger.condition = c;
  return m;
}

ClientMessage read_message(const json& object, const std::string& type,
                           const MessageLimits& limits) {
  Fields f(object, type);
  if (type == "view") {
    f.allow_only({"width", "window", "paused"});
    ViewMessage m;
    m.view.width = static_cast<unsigned>(f.integer("width", 16, 8192));
    m.view.window_seconds = f.number("window", 0, 3600);
    m.paused = f.flag("paused", false);
    return m;
  }
  if (type == "settings") {
    f.allow_only({"channels", "rate", "scans", "raw"});
    RestartCommand m;
    m.settings.channels = static_cast<unsigned>(f.integer("channels", 1, limits.max_channels));
    m.settings.rate = static_cast<int>(f.integer("rate", kLowestRate, kHighestRate));
    m.settings.scans = static_cast<unsigned>(f.integer("scans", kFewestScans, kMostScans));
    m.settings.raw = f.flag("raw");
    return CardCommand{m};
  }
  if (type == "da") {
    f.allow_only({"output", "value"});
    AnalogOutCommand m;
    m.output = static_cast<unsigned>(f.integer("output", 0, 3));
    m.value = static_cast<unsigned>(f.integer("value", 0, 4095));
    return CardCommand{m};
  }
  if (type == "do") {
    f.allow_only({"line", "level", "pattern"});
    DigitalOutCommand m;
    if (f.has("pattern") == f.has("line")) {
      throw Refused("a \"do\" message gives either \"line\" and \"level\" or \"pattern\"");
    }
    if (f.has("pattern")) {
      m.line = -1;
      m.value = static_cast<unsigned>(f.integer("pattern", 0, 255));
    } else {
      m.line = static_cast<int>(f.integer("line", 0, 7));
      m.value = f.flag("level") ? 1 : 0;
    }
    return CardCommand{m};
  }
  if (type == "trigger") return read_trigger(f, limits);
  throw Refused(format_text("unknown message type \"%s\"", type.c_str()));
}

}  // namespace

ParsedMessage parse_client_message(std::string_view text, const AccessToken& token,
                                   const MessageLimits& limits) {
  ParsedMessage parsed;
  if (text.size() > kMaxClientMessageBytes) {
    // %llu rather than %zu: the Windows C library's printf knows no z.
    parsed.error = format_text("message of %llu bytes refused: at most %llu",
                               static_cast<unsigned long long>(text.size()),
                               static_cast<unsigned long long>(kMaxClientMessageBytes));
    return parsed;
  }
  json object = json::parse(text, nullptr, false);
  if (object.is_discarded()) {
    parsed.error = "message refused: not JSON";
    return parsed;
  }
  if (!object.is_object()) {
    parsed.error = "message refused: not a JSON object";
    return parsed;
  }
  auto token_field = object.find("token");
  if (token_field == object.end() || !token_field->is_string() ||
      !token.matches(token_field->get_ref<const std::string&>())) {
    parsed.error = "message refused: missing or wrong token";
    return parsed;
  }
  auto type_field = object.find("type");
  if (type_field == object.end() || !type_field->is_string()) {
    parsed.error = "message refused: no \"type\"";
    return parsed;
  }
  try {
    parsed.message = read_message(object, type_field->get<std::string>(), limits);
  } catch (const Refused& r) {
    parsed.error = "message refused: " + r.reason;
  }
  return parsed;
}

}  // namespace quenda_tool
