// SPDX-License-Identifier: MIT
// Shared pieces of the acquisition tests: a library loaded over the scripted driver and
// initialised with chosen calibration words, and readers of the StartRequest's fields.
#pragma once

#include <cstdint>

#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {

inline Answer calibration_answer(int offset, int gain) {
  return Answer::ok(
      response_block({offset & 0xFF, (offset >> 8) & 0xFF, gain & 0xFF, (gain >> 8) & 0xFF}));
}

// Loaded for model and initialised; every calibration read answers offset and gain.
// The requests of the load and of Initial are cleared.
class InitializedLibrary {
 public:
  explicit InitializedLibrary(int model = 0, int offset = 2048, int gain = 2048) : lib_(model) {
    lib_.driver().always(IOCTL_COMMAND, calibration_answer(offset, gain));
    EXPECT_EQ(Initial(0, 0, 0, 0), 1u);
    lib_.driver().clear_requests();
  }
  ScriptedDriver& driver() { return lib_.driver(); }
  LoadedLibrary& library() { return lib_; }

 private:
  LoadedLibrary lib_;
};

// Fields of a sent StartRequest.
struct SentStart {
  std::uint32_t scans, rate, p6, p8, event;
  std::uint16_t amp_gain, p1, p3, channels, snapshot, reserved;
};

inline SentStart decode_start(const Bytes& in) {
  EXPECT_EQ(in.size(), 32u);
  if (in.size() != 32) return {};
  const std::uint8_t* b = in.data();
  return {get_u32(b),      get_u32(b + 4),  get_u32(b + 8),  get_u32(b + 12),
          get_u32(b + 16), get_u16(b + 20), get_u16(b + 22), get_u16(b + 24),
          get_u16(b + 26), get_u16(b + 28), get_u16(b + 30)};
}

}  // namespace quenda::test
