// SPDX-License-Identifier: MIT
// The "sim" transport: the simulated QM3816 card in this process, serving the path
// \\.\QM3816 through the in-process routing. Every open reads the settings anew and gets a
// card of its own at power-on.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/never_destroyed.h"
#include "protocol/layouts.h"
#include "sim/inprocess/sim_session.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::transport {
namespace {

constexpr std::string_view kDevicePath = layout::kDevicePath;

class SimulatedCardDriver : public DeviceDriver {
 public:
  std::unique_ptr<DeviceSession> open(std::string_view path) override {
    if (path != kDevicePath) return nullptr;
    try {
      auto settings = std::make_unique<sim::Settings>();
      sim::SettingsProblem problem;
      const char* text = std::getenv(sim::kSettingsVariable);
      if (text != nullptr && !sim::parse_settings(text, *settings, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return nullptr;
      }
      std::unique_ptr<sim::TraceFile> trace;
      if (!settings->trace_path.empty()) {
        trace = std::make_unique<sim::TraceFile>();
        if (!trace->open(settings->trace_path.c_str())) {
          std::fprintf(stderr, "%s: bad item \"trace=%s\": cannot open the file\n",
                       sim::kSettingsVariable, settings->trace_path.c_str());
          return nullptr;
        }
      }
      if (settings->absent) {
        if (trace) sim::trace_line(*trace, "open absent");
        return nullptr;
      }
      return std::make_unique<sim::CardSession>(*settings, std::move(trace));
    } catch (...) {
      return nullptr;
    }
  }
};

Handle open_simulated_card(const char* path) {
  static platform::NeverDestroyed<SimulatedCardDriver> driver;
  return inprocess_open(driver.get(), path);
}

}  // namespace

extern const Transport sim_transport;
const Transport sim_transport = {"sim", open_simulated_card, inprocess_control, inprocess_close};

}  // namespace quenda::transport
