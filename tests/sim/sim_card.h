// SPDX-License-Identifier: MIT
// A simulated card opened through the device routing, as the library opens it, with the
// settings given; helpers for exact requests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "protocol/control_codes.h"
#include "support/bounded_call.h"
#include "transport/transport.h"

namespace quenda::sim::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kCardPath = "\\\\.\\QM3816";
// What an output holds before a request: shows which bytes the card wrote.
inline constexpr std::uint8_t kUntouched = 0xEE;

struct Reply {
  bool ok = false;
  Bytes out;
};

class SimCard {
 public:
  explicit SimCard(const std::string& settings = "") {
    ::setenv("QM3816_SIM", settings.c_str(), 1);
    handle_ = transport::device_open(kCardPath);
  }
  ~SimCard() { close(); }
  SimCard(const SimCard&) = delete;
  SimCard& operator=(const SimCard&) = delete;

  platform::Handle handle() const { return handle_; }
  bool is_open() const { return handle_ != platform::kInvalidHandle; }
  void close() {
    // Closing ends the card's acquisition thread: one that never ends fails the test within
    // a bound instead of hanging the suite.
    if (is_open()) {
      quenda::test::finish_within("the close of the card",
                                  [this] { transport::device_close(handle_); });
    }
    handle_ = platform::kInvalidHandle;
  }

  Reply request(std::uint32_t code, const Bytes& in, std::uint32_t out_size) {
    Reply reply;
    reply.out.assign(out_size, kUntouched);
    reply.ok = transport::device_control(handle_, code, in.empty() ? nullptr : in.data(),
                                         static_cast<std::uint32_t>(in.size()),
                                         out_size == 0 ? nullptr : reply.out.data(), out_size);
    return reply;
  }

  // A request on caller-owned buffers, which may be one and the same.
  bool raw(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
           std::uint32_t out_size) {
    return transport::device_control(handle_, code, in, in_size, out, out_size);
  }

  // A 100-byte command block whose first bytes are head, answered into 100 bytes.
  Reply command(std::initializer_list<int> head, std::uint32_t out_size = 100) {
    Bytes block(100, 0);
    std::size_t i = 0;
    for (int b : head) block[i++] = static_cast<std::uint8_t>(b);
    return request(IOCTL_COMMAND, block, out_size);
  }

  std::uint32_t last_error() {
    Reply r = request(IOCTL_GET_LAST_ERROR, {}, 4);
    return r.ok ? get32(r.out, 0) : 0xFFFFFFFF;
  }

  static std::uint32_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
  }
  static std::uint32_t get32(const Bytes& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
  }

 private:
  platform::Handle handle_ = platform::kInvalidHandle;
};

}  // namespace quenda::sim::test
