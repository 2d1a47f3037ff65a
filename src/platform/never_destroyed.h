// SPDX-License-Identifier: MIT
// A process-wide object built on first use and never destroyed, so that the unload steps,
// which may run during static destruction, still find it intact.
#pragma once

#include <new>
#include <utility>

namespace quenda::platform {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace quenda::platform
