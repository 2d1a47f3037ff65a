// The default device driver of this process: the simulated QM3816 card, serving the path
// \\.\QM3816. Every open reads the settings anew and gets a card of its own at power-on.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/device_driver.h"
#include "platform/never_destroyed.h"
#include "protocol/layouts.h"
#include "sim/inprocess/sim_session.h"

namespace quenda::platform {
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

}  // namespace

DeviceDriver& default_device_driver() {
  static NeverDestroyed<SimulatedCardDriver> driver;
  return driver.get();
}

}  // namespace quenda::platform
