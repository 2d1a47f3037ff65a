// SPDX-License-Identifier: MIT
// The tool against the shared table of measurement cases (tests/shared), which the C++ API's
// and the Python package's tests read too; volts after a gain change through the tool and
// through Python; the AC RMS of known signals; and the provenance in every output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "csv_table.h"
#include "output/run_metadata.h"
#include "python_runner.h"
#include "shared/measurement_cases.h"
#include "support/sample_units.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

using nlohmann::json;
using quenda_shared::kRelative;
using quenda_shared::measurement_cases;

// The number after label in text ("per channel         250 Hz"), or NaN.
double number_after(const std::string& text, const std::string& label) {
  const std::string::size_type at = text.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(MeasurementTable, VoltsAtEveryGainAndFullScale) {
  const json& cases = measurement_cases();
  for (const json& row : cases.at("volts")) {
    const quenda_tool::SampleUnits units(row.at("full_scale").get<double>(),
                                         row.at("gain").get<unsigned>(),
                                         cases.at("zero_code").get<double>(),
                                         cases.at("full_scale_code").get<double>());
    const double want = row.at("volts").get<double>();
    EXPECT_NEAR(units.value(row.at("code").get<double>()), want, std::fabs(want) * kRelative)
        << row.dump();
  }
}

TEST(MeasurementTable, GainsTheToolTakes) {
  for (const json& row : measurement_cases().at("gains")) {
    const std::string factor = std::to_string(row.at("factor").get<int>());
    ToolResult r = run_tool({{"read", "1", "--gain", factor}, "", {}});
    EXPECT_EQ(r.exit_status, 0) << factor << ": " << r.err;
    EXPECT_NE(r.out.find("gain x" + factor), std::string::npos) << r.out;
  }
  for (const json& refused : measurement_cases().at("refused_gains")) {
    const std::string factor = std::to_string(refused.get<int>());
    ToolResult r = run_tool({{"read", "1", "--gain", factor}, "", {}});
    EXPECT_EQ(r.exit_status, 2) << factor;
    EXPECT_NE(r.err.find("--gain"), std::string::npos) << r.err;
  }
}

// One card per model: its channel limit, with the limit's near misses, and every rate plan
// of the table through quenda rate.
TEST(MeasurementTable, ChannelLimitsAndRatePlansOfEachModel) {
  const json& cases = measurement_cases();
  for (const json& limit_row : cases.at("channel_limits")) {
    const int model = limit_row.at("model").get<int>();
    const int limit = limit_row.at("scan_channels").get<int>();
    const std::string sim = "model=" + std::to_string(model);
    ToolResult at_limit = run_tool({{"rate", "-c", std::to_string(limit), "-r", "1000"}, sim, {}});
    EXPECT_EQ(at_limit.exit_status, 0) << sim << ": " << at_limit.err;
    for (int refused : {limit + 1, 0, 64}) {
      ToolResult r = run_tool({{"rate", "-c", std::to_string(refused), "-r", "1000"}, sim, {}});
      EXPECT_EQ(r.exit_status, 2) << sim << " -c " << refused;
      if (refused > limit) {
        EXPECT_NE(r.err.find("give 1 to " + std::to_string(limit)), std::string::npos) << r.err;
      }
    }
    int plans = 0;
    for (const json& row : cases.at("rate_plans")) {
      if (row.at("model").get<int>() != model) continue;
      ++plans;
      std::vector<std::string> args = {"rate", "-c", std::to_string(row.at("channels").get<int>())};
      if (row.contains("rate")) {
        args.insert(args.end(), {"-r", std::to_string(row.at("rate").get<int>())});
      } else {
        std::ostringstream hz;
        hz.precision(17);
        hz << row.at("per_channel_hz").get<double>();
        args.insert(args.end(), {"--per-channel-rate", hz.str()});
      }
      ToolResult r = run_tool({args, sim, {}});
      ASSERT_EQ(r.exit_status, 0) << row.dump() << "\n" << r.err;
      const json& expect = row.at("expect");
      EXPECT_EQ(number_after(r.out, "requested rate "), expect.at("rate").get<double>())
          << row.dump() << "\n" << r.out;
      const double hz = expect.at("per_channel_hz").get<double>();
      // quenda rate prints ten significant digits.
      EXPECT_NEAR(number_after(r.out, "per channel         "), hz, hz * 1e-9) << row.dump();
      EXPECT_NE(r.out.find(expect.at("rate_is_per_channel").get<bool>()
                               ? "(per channel on this card)"
                               : "(shared by the channels on this card)"),
                std::string::npos)
          << row.dump() << "\n" << r.out;
    }
    EXPECT_GT(plans, 0) << sim;
  }
}

TEST(MeasurementTable, RefusedRates) {
  for (const json& row : measurement_cases().at("refused_rates")) {
    std::vector<std::string> args = {"rate", "-c", std::to_string(row.at("channels").get<int>())};
    if (row.contains("rate")) {
      args.insert(args.end(), {"-r", std::to_string(row.at("rate").get<int>())});
    } else {
      args.insert(args.end(),
                  {"--per-channel-rate", std::to_string(row.at("per_channel_hz").get<double>())});
    }
    ToolResult r = run_tool({args, "", {}});
    EXPECT_EQ(r.exit_status, 2) << row.dump() << "\n" << r.out;
  }
}

// Not in the sanitizer builds: a sanitized library does not load into the interpreter.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The maxima of ch0 and ch1 in a CSV of volts.
std::pair<double, double> csv_maxima(const std::string& csv) {
  CsvTable table = parse_csv(csv);
  double a = -INFINITY, b = -INFINITY;
  for (const std::vector<double>& row : table.rows) {
    a = std::max(a, row.at(1));
    b = std::max(b, row.at(2));
  }
  return {a, b};
}

// Gain x2 and a 10 V range: the sine of channel 0 clips at full scale (5 V at x2), the
// square's 1000 codes above zero at x1 are 4.885 V; and so at every gain.
TEST(GainEndToEnd, PythonAndTheToolGiveTheSameVoltsAtEveryGain) {
  const std::string library = QUENDA_LIBRARY_PATH;
  const std::string python_path = std::string(QUENDA_SOURCE_DIR) + "/python";
  for (int gain : {1, 2, 4, 8}) {
    ScratchFolder folder;
    ToolResult r = run_tool({{"acquire", "-c", "2", "-r", "1000", "-s", "10", "-b", "1", "--gain",
                              std::to_string(gain), "--full-scale", "10", "-o",
                              folder.path("out.csv")},
                             "",
                             {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto [tool_sine, tool_square] = csv_maxima(read_file(folder.path("out.csv")));
    PythonResult py = run_python_with(
        "QUENDA_LIBRARY=" + library + " PYTHONPATH=" + python_path,
        "import quenda\n"
        "with quenda.Card() as card:\n"
        "    card.set_gain(" + std::to_string(gain) + ")\n"
        "    d = card.acquire(channels=2, rate=1000, scans=10, blocks=1, full_scale=10)\n"
        "    print(repr(d[:, 0].max()), repr(d[:, 1].max()), d.unit, d.per_channel_rate)\n");
    ASSERT_EQ(py.status, 0) << py.out;
    double py_sine = 0, py_square = 0;
    char unit[8] = {};
    double hz = 0;
    ASSERT_EQ(std::sscanf(py.out.c_str(), "%lf %lf %7s %lf", &py_sine, &py_square, unit, &hz), 4)
        << py.out;
    EXPECT_STREQ(unit, "V");
    EXPECT_EQ(hz, 500.0);
    // The CSV holds six decimals.
    EXPECT_NEAR(tool_sine, py_sine, 5e-7) << "gain " << gain;
    EXPECT_NEAR(tool_square, py_square, 5e-7) << "gain " << gain;
    // 1000 codes at x1, G times as many at xG up to full scale: the same volts until the
    // card clips (at x4 and x8, full scale is 2.5 V and 1.25 V).
    const double codes = std::min(1000.0 * gain, 2047.0);
    EXPECT_NEAR(py_square, codes * 10.0 / (2047.0 * gain), 1e-12) << "gain " << gain;
    if (gain == 2) {
      EXPECT_EQ(py_sine, 5.0);  // full scale at x2; the square 4.885 V
    }
  }
}
#endif

// The summary's AC RMS is about the mean: a centred sine of amplitude A gives A / sqrt 2,
// a square of amplitude A gives A, a DC level 0, whatever the offset; mean, min, max and
// peak-to-peak in the same unit.
TEST(Statistics, AcRmsOfASineASquareAndADcLevel) {
  // 100 Hz sine and 50 Hz square at 1000 Hz per channel: 10 and 20 scans per period, and
  // the run of 1000 scans holds whole periods of both.
  const std::string sim =
      "pace=fast:10,ch0=sine:100:1000:2048,ch1=square:50:500:3000,ch2=dc:0:0:1000";
  for (bool volts : {false, true}) {
    std::vector<std::string> args = {"acquire", "-c", "3", "-r", "3000", "-s", "100",
                                     "-b", "10", "-o", "/dev/null"};
    if (volts) args.insert(args.end(), {"--full-scale", "10"});
    ToolResult r = run_tool({args, sim, {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const double k = volts ? 10.0 / 2047 : 1.0;
    std::map<std::string, std::vector<double>> rows;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      if (name.size() == 3 && name.rfind("ch", 0) == 0) {
        std::vector<double>& values = rows[name];
        for (double v; words >> v;) values.push_back(v);
      }
    }
    ASSERT_EQ(rows.size(), 3u) << r.err;
    // min, max, mean, ac_rms, peak_to_peak
    const double sine_rms = rows["ch0"].at(3), square_rms = rows["ch1"].at(3);
    EXPECT_NEAR(sine_rms, 1000 / std::sqrt(2.0) * k, 1.0 * k) << r.err;
    EXPECT_NEAR(rows["ch0"].at(2), volts ? 0 : 2048, 0.5 * k) << r.err;
    EXPECT_NEAR(square_rms, 500 * k, 1e-4) << r.err;
    EXPECT_NEAR(rows["ch1"].at(2), volts ? (3000 - 2048) * k : 3000, 1e-4) << r.err;
    EXPECT_NEAR(rows["ch1"].at(4), 1000 * k, 1e-4) << r.err;
    EXPECT_EQ(rows["ch2"].at(3), 0) << r.err;
    EXPECT_NEAR(rows["ch2"].at(0), volts ? (1000 - 2048) * k : 1000, 1e-4) << r.err;
    EXPECT_EQ(rows["ch2"].at(4), 0) << r.err;
    if (!volts) {  // codes: min, max and peak-to-peak are whole numbers, printed so
      EXPECT_NE(r.err.find("       1000       1000"), std::string::npos) << r.err;
    }
  }
}

// Every output says whether the card is simulated: info's text and JSON, the CSV's
// metadata and the JSON beside a .npy, on the shipped library (a simulated-card build) and
// on a library marked as a build for the card's driver.
TEST(Provenance, EveryOutputSaysWhetherTheCardIsSimulated) {
  struct Case {
    const char* library_dir;  // "" for the shipped library
    const char* word;
    const char* source;
  };
  const Case cases[] = {
      {"", "true", "simulated card (the library's default)"},
      {QUENDA_MARKED_DRIVER_DIR, "false", "card driver (the library's default)"},
  };
  for (const Case& c : cases) {
    if (*c.library_dir) setenv("LD_LIBRARY_PATH", c.library_dir, 1);
    ToolResult info = run_tool({{"info"}, "", {}});
    ToolResult as_json = run_tool({{"info", "--json"}, "", {}});
    ScratchFolder folder;
    ToolResult csv = run_tool(
        {{"acquire", "-c", "2", "-r", "2000", "-s", "10", "-b", "2", "-o", folder.path("a.csv")},
         "",
         {}});
    ToolResult npy = run_tool({{"acquire", "-c", "2", "-r", "2000", "-s", "10", "-b", "2", "-f",
                                "npy", "-o", folder.path("a.npy")},
                               "",
                               {}});
    unsetenv("LD_LIBRARY_PATH");
    ASSERT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("  samples from        ") + c.source + "\n"
                            "  simulated           " + c.word + "\n"),
              std::string::npos)
        << info.out;
    const json source = json::parse(as_json.out).at("source");
    EXPECT_EQ(source.at("simulated").dump(), c.word);
    EXPECT_EQ(source.at("description"), c.source);
    ASSERT_EQ(csv.exit_status, 0) << csv.err;
    const std::string text = read_file(folder.path("a.csv"));
    EXPECT_NE(text.find(std::string("# simulated: ") + c.word + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("# source: ") + c.source + "\n"), std::string::npos) << text;
    ASSERT_EQ(npy.exit_status, 0) << npy.err;
    const json beside = json::parse(read_file(folder.path("a.npy.json")));
    EXPECT_EQ(beside.at("simulated").dump(), c.word);
    EXPECT_EQ(beside.at("card"), "ZOR3816");
    EXPECT_EQ(beside.at("source"), c.source);
    EXPECT_EQ(beside.at("channel_names"), json({"ch0", "ch1"}));
    EXPECT_EQ(beside.at("channels"), 2);
    EXPECT_EQ(beside.at("unit"), "code");
    EXPECT_EQ(beside.at("per_channel_rate_hz"), 1000.0);
    EXPECT_EQ(list_folder(folder), (std::vector<std::string>{"a.csv", "a.npy", "a.npy.json"}));
  }
  // A transport the library does not have: nothing is claimed.
  setenv("QUENDA_DEVICE", "driver", 1);
  ToolResult info = run_tool({{"info", "--json"}, "", {}});
  unsetenv("QUENDA_DEVICE");
  EXPECT_EQ(json::parse(info.out).at("source").at("simulated"), "unknown") << info.out;
}

TEST(Provenance, ThePlotTitleNamesTheCardAndItsSource) {
  quenda::Provenance sim{"sim", "the library's default", quenda::Simulated::yes};
  EXPECT_EQ(quenda_tool::card_and_source("ZOR3816", sim), "ZOR3816 (simulated card)");
  EXPECT_EQ(quenda_tool::card_and_source("ZOR3816", {}), "ZOR3816 (source unknown)");
}

}  // namespace
}  // namespace quenda_tool_tests
