// SPDX-License-Identifier: MIT
// A scripted stand-in for the card's driver: it records every request (control code, input
// bytes, output size) and answers each from a script, so that tests can check the exact
// bytes the library sends and feed it exact answers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "transport/inprocess/device_driver.h"

namespace quenda::test {

using Bytes = std::vector<std::uint8_t>;

struct Request {
  std::uint32_t code = 0;
  Bytes in;
  std::uint32_t out_size = 0;
};

struct Answer {
  bool accept = true;
  std::int32_t error = 0;  // when refused: what the following error fetch answers
  Bytes out;               // written to the output, at most out_size bytes

  static Answer ok(Bytes out = {}) { return {true, 0, std::move(out)}; }
  static Answer refuse(std::int32_t error) { return {false, error, {}}; }
};

class ScriptedDriver : public transport::DeviceDriver {
 public:
  // Answers queued for one control code, used first come first served. A code with no
  // queued answer is accepted and its output left untouched. The error fetch
  // (IOCTL_GET_LAST_ERROR) after a refusal answers the refusal's code unless scripted.
  void script(std::uint32_t code, Answer answer);
  // The answer for every later request with this code, once its queue is empty.
  void always(std::uint32_t code, Answer answer);
  // Whether the device can be opened.
  void set_absent(bool absent) { absent_ = absent; }
  // Drops every queued and standing answer (e.g. the card information that LoadedLibrary
  // scripts, before a deferred load with an answer of the test's own).
  void clear_script();

  std::vector<Request> requests() const;
  // Requests with this code only.
  std::vector<Request> requests(std::uint32_t code) const;
  void clear_requests();
  int opens() const { return opens_; }
  int closes() const { return closes_; }

  std::unique_ptr<transport::DeviceSession> open(std::string_view path) override;

 private:
  friend class ScriptedSession;
  bool answer(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
              std::uint32_t out_size);

  mutable std::mutex lock_;
  std::vector<Request> requests_;
  std::vector<std::pair<std::uint32_t, std::deque<Answer>>> queued_;
  std::vector<std::pair<std::uint32_t, Answer>> always_;
  std::int32_t pending_error_ = 0;
  bool has_pending_error_ = false;
  bool absent_ = false;
  int opens_ = 0;
  int closes_ = 0;
};

// Bytes from a list of values, for short literals: bytes({0x20, 0x00}).
inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Bytes from hex text, pairs of digits with optional spaces: from_hex("20 00 27").
Bytes from_hex(std::string_view text);

// A 100-byte response block whose first bytes are head.
Bytes response_block(std::initializer_list<int> head);

// Installs a ScriptedDriver as the device driver and loads the library over it; unloads and
// restores the default driver at the end. The library state is the process-wide one.
class LoadedLibrary {
 public:
  // Scripts the load's card information answer from model and rate code before loading.
  explicit LoadedLibrary(int model = 0, int rate_code = 10, bool absent = false,
                         bool defer_load = false);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void load();
  void unload();
  ScriptedDriver& driver() { return *driver_; }

 private:
  std::unique_ptr<ScriptedDriver> driver_;
  bool loaded_ = false;
};

}  // namespace quenda::test
