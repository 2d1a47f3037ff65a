// Placeholder: the simulated card lands here next. Until then the device is absent.
#include "platform/device_driver.h"
#include "platform/never_destroyed.h"

namespace quenda::platform {
namespace {
class AbsentDriver : public DeviceDriver {
 public:
  std::unique_ptr<DeviceSession> open(std::string_view) override { return nullptr; }
};
}  // namespace

DeviceDriver& default_device_driver() {
  static NeverDestroyed<AbsentDriver> driver;
  return driver.get();
}
}  // namespace quenda::platform
