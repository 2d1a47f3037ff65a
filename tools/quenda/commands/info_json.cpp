// SPDX-License-Identifier: MIT
#include "commands/info_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/info_facts.h"
#include "quenda.h"
#include "quenda/provenance.hpp"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/text_encoding.h"

namespace quenda_tool {
namespace {

using nlohmann::json;

json config_info_json() {
  ConfigInfoValues v = read_config_info();
  return {{"name", v.name},
          {"scan_channels", v.scan_channels},
          {"model_value", v.model_value},
          {"max_sample_rate", v.max_sample_rate},
          {"profile_ten", v.profile_ten},
          {"zero_code", v.zero_code},
          {"full_scale_code", v.full_scale_code},
          {"reserved", v.reserved}};
}

json config_record_json() {
  ConfigRecord c = read_config_record();
  json record;
  quenda::for_each_config_field(c, [&record](const quenda::ConfigField& field, const auto& value) {
    record[field.key] = value;
  });
  record["bytes"] = c.bytes;
  return record;
}

json property_text_json() {
  std::string gbk = read_property_text_gbk();
  std::optional<std::string> utf8 = gbk_to_utf8(gbk);
  json bytes = json::array();
  for (char c : gbk) bytes.push_back(static_cast<unsigned char>(c));
  return {{"text", utf8 ? json(*utf8) : json(nullptr)}, {"gbk_bytes", bytes}};
}

json calibration_json() {
  initialise_card();
  CalibrationWords words = read_calibration_words();
  return {{"offset", words.offset},
          {"gain", words.gain},
          {"offset_used", calibration_word_used(words.offset)},
          {"gain_used", calibration_word_used(words.gain)}};
}

// Where the samples come from: "simulated" is true, false or "unknown".
json source_json() {
  const quenda::Provenance p = quenda::library_provenance();
  return {{"transport", p.known() ? json(p.transport) : json(nullptr)},
          {"chosen_by", p.known() ? json(p.chosen_by) : json(nullptr)},
          {"description", p.describe()},
          {"simulated", p.simulated == quenda::Simulated::unknown
                            ? json("unknown")
                            : json(p.simulated == quenda::Simulated::yes)}};
}

json rate_plans_json() {
  json plans = json::array();
  for (int rate : kPlannedRates) {
    for (int channels : kPlannedChannels) {
      plans.push_back(
          {{"rate", rate}, {"channels", channels}, {"per_channel_hz", ChannelFrq(channels, rate)}});
    }
  }
  return plans;
}

}  // namespace

int print_info_json() {
  json info;
  json errors = json::array();
  const CardPresence presence = card_presence();
  info["card"] = {{"present", presence != CardPresence::kAbsent},
                  {"identity_read", presence == CardPresence::kReady}};
  info["source"] = source_json();
  // What the library reports without a card is marked by "card" above.
  info["config_info"] = config_info_json();
  info["property_text"] = property_text_json();
  if (presence == CardPresence::kReady) {
    auto section = [&](const char* name, auto make) {
      try {
        info[name] = make();
      } catch (const CallFailed& e) {
        info[name] = nullptr;
        errors.push_back(e.what());
      }
    };
    section("config_record", config_record_json);
    section("card_frequency_hz", [] {
      float frequency = 0;
      if (!CardFrequency(&frequency)) throw_last_error("CardFrequency");
      return json(frequency);
    });
    section("calibration", calibration_json);
    info["rate_plans"] = rate_plans_json();
  } else {
    errors.push_back(describe_card_presence(presence));
  }
  info["errors"] = errors;
  std::printf("%s\n", info.dump(2).c_str());
  return errors.empty() ? kExitOk : kExitFailure;
}

}  // namespace quenda_tool
