// SPDX-License-Identifier: MIT
// A fixed table of shared objects addressed by small handle values, the way a kernel hands
// out handles. Values are base + 4 x slot, so they fit the 32 bits a driver request carries
// and are never 0 or all ones.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace quenda::platform {

template <typename Object, std::size_t Capacity>
class HandleTable {
 public:
  explicit HandleTable(Handle base) : base_(base) {}

  // kNullHandle when the table is full.
  Handle insert(std::shared_ptr<Object> object) {
    std::lock_guard guard(lock_);
    for (std::size_t slot = 0; slot < Capacity; ++slot) {
      if (objects_[slot]) continue;
      objects_[slot] = std::move(object);
      return base_ + 4 * slot;
    }
    return kNullHandle;
  }

  std::shared_ptr<Object> find(Handle handle) {
    std::size_t slot = 0;
    if (!slot_of(handle, slot)) return nullptr;
    std::lock_guard guard(lock_);
    return objects_[slot];
  }

  std::shared_ptr<Object> remove(Handle handle) {
    std::size_t slot = 0;
    if (!slot_of(handle, slot)) return nullptr;
    std::lock_guard guard(lock_);
    return std::move(objects_[slot]);
  }

 private:
  bool slot_of(Handle handle, std::size_t& slot) const {
    if (handle < base_ || (handle - base_) % 4 != 0) return false;
    slot = (handle - base_) / 4;
    return slot < Capacity;
  }

  const Handle base_;
  std::mutex lock_;
  std::array<std::shared_ptr<Object>, Capacity> objects_;
};

}  // namespace quenda::platform
