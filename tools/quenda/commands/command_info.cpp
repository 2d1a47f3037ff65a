// SPDX-License-Identifier: MIT
// quenda info: what the card and the library say about themselves.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/info_facts.h"
#include "commands/info_json.h"
#include "quenda.h"
#include "quenda/provenance.hpp"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/platform.h"
#include "support/text_encoding.h"

namespace quenda_tool {
namespace {

// Windows: which QUENDA.dll this is, the real one or the one with the simulated card.
void print_library_file() {
  if (std::optional<LibraryFile> file = loaded_library_file()) {
    std::printf("library\n  file                %s\n  description         %s\n\n",
                file->path.c_str(), file->description.empty() ? "-" : file->description.c_str());
  }
}

// Where the samples come from: the transport the library serves the device with.
void print_source() {
  const quenda::Provenance p = quenda::library_provenance();
  std::printf("source\n");
  std::printf("  samples from        %s\n", p.describe().c_str());
  std::printf("  simulated           %s\n\n",
              std::string(quenda::simulated_word(p.simulated)).c_str());
}

void print_config_info() {
  ConfigInfoValues v = read_config_info();
  std::printf("card (ConfigInfo)\n");
  std::printf("  name                %s\n", v.name.c_str());
  std::printf("  scan channels       %d\n", v.scan_channels);
  std::printf("  model value         %d\n", v.model_value);
  std::printf("  max sample rate     %u samples/s\n", v.max_sample_rate);
  std::printf("  profile ten         %d\n", v.profile_ten);
  std::printf("  zero code           %s\n", format_number(v.zero_code).c_str());
  std::printf("  full scale code     %s\n", format_number(v.full_scale_code).c_str());
  std::printf("  reserved            %d\n", v.reserved);
}

void print_config_record() {
  ConfigRecord c = read_config_record();
  std::printf("configuration record (IOCtl, command 0x80, %d bytes)\n", CONFIG_RECORD_SIZE);
  quenda::for_each_config_field(c, [](const quenda::ConfigField& field, const auto& value) {
    std::printf("  %-19s", std::string(field.label).c_str());
    if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
      std::printf(" %lld\n", static_cast<long long>(value));
    } else {
      for (std::uint8_t b : value) std::printf(" %02X", b);
      std::printf("\n");
    }
  });
  std::printf("  bytes              ");
  for (std::uint8_t b : c.bytes) std::printf(" %02X", b);
  std::printf("\n");
}

void print_property_text() {
  std::string gbk = read_property_text_gbk();
  std::printf("property text (%zu bytes, GBK)\n", gbk.size());
  std::optional<std::string> utf8 = gbk_to_utf8(gbk);
  if (!utf8) {
    std::printf("  (not convertible from GBK on this system)\n");
    return;
  }
  std::string::size_type start = 0;
  while (start <= utf8->size()) {
    std::string::size_type end = utf8->find('\n', start);
    if (end == std::string::npos) end = utf8->size();
    std::printf("  | %s\n", utf8->substr(start, end - start).c_str());
    start = end + 1;
  }
}

void print_card_frequency() {
  float frequency = 0;
  if (!CardFrequency(&frequency)) throw_last_error("CardFrequency");
  std::printf("card frequency (CardFrequency)  %s Hz\n", format_number(frequency).c_str());
}

void print_calibration() {
  initialise_card();
  CalibrationWords words = read_calibration_words();
  std::printf("calibration words after Initial (command 74)\n");
  for (auto [label, word] : {std::pair{"offset", words.offset}, std::pair{"gain  ", words.gain}}) {
    std::printf(
        "  %s              %u%s\n", label, word,
        calibration_word_in_range(word) ? "" : " (outside 256..3840: the library uses 2048)");
  }
  std::uint16_t gain = calibration_word_used(words.gain);
  std::uint16_t offset = calibration_word_used(words.offset);
  std::printf("  meaning             code = raw x %s %+d, limited to 0..4095\n",
              format_number(gain / 2048.0).c_str(), static_cast<int>(offset) - 2048);
}

void print_rate_plans() {
  std::printf("per-channel rate in Hz that a requested rate gives (ChannelFrq)\n");
  std::printf("  %8s", "rate");
  for (int channels : kPlannedChannels)
    std::printf(" %13s", format_text("%d ch", channels).c_str());
  std::printf("\n");
  for (int rate : kPlannedRates) {
    std::printf("  %8d", rate);
    for (int channels : kPlannedChannels) {
      std::printf(" %13s", format_number(ChannelFrq(channels, rate)).c_str());
    }
    std::printf("\n");
  }
}

// Prints every section it can; a section whose call fails is reported and the others still
// run. Returns the exit status.
int run_info() {
  print_library_file();
  const CardPresence presence = card_presence();
  if (presence != CardPresence::kReady) {
    // Only what the library reports without the card's answer, marked as such.
    std::printf(
        "%s\n\nwhat the library reports without it:\n\n",
        presence == CardPresence::kAbsent ? "no card" : "card information not read at load");
    print_source();
    print_config_info();
    std::printf("\n");
    print_property_text();
    std::fflush(stdout);
    std::fprintf(stderr, "quenda: %s\n", describe_card_presence(presence).c_str());
    return kExitFailure;
  }
  int status = kExitOk;
  auto section = [&status](void (*print)()) {
    try {
      print();
    } catch (const CallFailed& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "quenda: %s\n", e.what());
      status = kExitFailure;
    }
    std::printf("\n");
  };
  print_source();
  section(print_config_info);
  section(print_config_record);
  section(print_property_text);
  section(print_card_frequency);
  section(print_calibration);
  section(print_rate_plans);
  std::fflush(stdout);
  return status;
}

}  // namespace

void add_info_command(CLI::App& app, CommandRunner& runner) {
  CLI::App* info = app.add_subcommand("info",
                                      "Show the card's identity, configuration record, "
                                      "property text, frequency and calibration words");
  auto as_json = std::make_shared<bool>(false);
  info->add_flag("--json", *as_json, "One JSON object instead of the text, for scripts");
  info->callback([&runner, as_json] { runner = *as_json ? print_info_json : run_info; });
}

}  // namespace quenda_tool
