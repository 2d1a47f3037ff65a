// SPDX-License-Identifier: MIT
#include "support/scripted_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "acquisition/notification_thread.h"
#include "lifecycle/lifecycle.h"
#include "protocol/control_codes.h"
#include "support/bounded_call.h"

namespace quenda::test {

class ScriptedSession : public transport::DeviceSession {
 public:
  explicit ScriptedSession(ScriptedDriver& driver) : driver_(driver) {}
  ~ScriptedSession() override {
    std::lock_guard guard(driver_.lock_);
    ++driver_.closes_;
  }
  bool control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
               std::uint32_t out_size) override {
    return driver_.answer(code, in, in_size, out, out_size);
  }

 private:
  ScriptedDriver& driver_;
};

void ScriptedDriver::script(std::uint32_t code, Answer answer) {
  std::lock_guard guard(lock_);
  for (auto& [c, queue] : queued_) {
    if (c == code) {
      queue.push_back(std::move(answer));
      return;
    }
  }
  queued_.push_back({code, std::deque<Answer>{std::move(answer)}});
}

void ScriptedDriver::always(std::uint32_t code, Answer answer) {
  std::lock_guard guard(lock_);
  for (auto& [c, a] : always_) {
    if (c == code) {
      a = std::move(answer);
      return;
    }
  }
  always_.push_back({code, std::move(answer)});
}

void ScriptedDriver::clear_script() {
  std::lock_guard guard(lock_);
  queued_.clear();
  always_.clear();
}

std::vector<Request> ScriptedDriver::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::vector<Request> ScriptedDriver::requests(std::uint32_t code) const {
  std::lock_guard guard(lock_);
  std::vector<Request> out;
  std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(out),
               [code](const Request& r) { return r.code == code; });
  return out;
}

void ScriptedDriver::clear_requests() {
  std::lock_guard guard(lock_);
  requests_.clear();
}

std::unique_ptr<transport::DeviceSession> ScriptedDriver::open(std::string_view) {
  std::lock_guard guard(lock_);
  if (absent_) return nullptr;
  ++opens_;
  return std::make_unique<ScriptedSession>(*this);
}

bool ScriptedDriver::answer(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                            std::uint32_t out_size) {
  std::lock_guard guard(lock_);
  Request request;
  request.code = code;
  if (in != nullptr && in_size > 0) {
    const auto* p = static_cast<const std::uint8_t*>(in);
    request.in.assign(p, p + in_size);
  }
  request.out_size = out_size;
  requests_.push_back(std::move(request));

  Answer chosen;
  bool found = false;
  for (auto& [c, queue] : queued_) {
    if (c == code && !queue.empty()) {
      chosen = std::move(queue.front());
      queue.pop_front();
      found = true;
      break;
    }
  }
  if (!found) {
    for (auto& [c, a] : always_) {
      if (c == code) {
        chosen = a;
        found = true;
        break;
      }
    }
  }
  if (!found && code == IOCTL_GET_LAST_ERROR && has_pending_error_) {
    std::uint32_t e = static_cast<std::uint32_t>(pending_error_);
    chosen = Answer::ok(
        bytes({int(e & 0xFF), int((e >> 8) & 0xFF), int((e >> 16) & 0xFF), int((e >> 24) & 0xFF)}));
    found = true;
  }
  if (!found) chosen = Answer::ok();
  if (code == IOCTL_GET_LAST_ERROR) has_pending_error_ = false;

  if (!chosen.accept) {
    pending_error_ = chosen.error;
    has_pending_error_ = true;
    return false;
  }
  std::size_t n = std::min<std::size_t>(chosen.out.size(), out_size);
  if (n > 0) std::memcpy(out, chosen.out.data(), n);
  return true;
}

Bytes from_hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return out;
}

Bytes response_block(std::initializer_list<int> head) {
  Bytes out(100, 0);
  std::size_t i = 0;
  for (int v : head) out[i++] = static_cast<std::uint8_t>(v);
  return out;
}

LoadedLibrary::LoadedLibrary(int model, int rate_code, bool absent, bool defer_load)
    : driver_(std::make_unique<ScriptedDriver>()) {
  Bytes info = response_block({});
  info[2] = static_cast<std::uint8_t>(rate_code);
  info[4] = static_cast<std::uint8_t>(model);
  driver_->script(IOCTL_COMMAND, Answer::ok(info));
  driver_->set_absent(absent);
  transport::set_device_driver(driver_.get());
  if (!defer_load) load();
}

LoadedLibrary::~LoadedLibrary() {
  unload();
  transport::set_device_driver(nullptr);
  // Teardown fails on what the unload left behind.
  if (driver_->opens() != driver_->closes()) {
    ADD_FAILURE() << "device sessions left open after unload: " << driver_->opens() << " opened, "
                  << driver_->closes() << " closed";
  }
  if (notification_thread_alive()) ADD_FAILURE() << "notification thread left after unload";
}

void LoadedLibrary::load() {
  library_load();
  loaded_ = true;
}

void LoadedLibrary::unload() {
  if (!loaded_) return;
  // An unload that waits for a thread nobody wakes must fail its test, not hang the suite.
  finish_within("the unload", [] { library_unload(false); });
  loaded_ = false;
}

}  // namespace quenda::test
