// SPDX-License-Identifier: MIT
#include "fuzz/support/fuzz_driver.h"

#include <cstring>

#include "fuzz/support/require.h"
#include "platform/platform.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"

namespace quenda::fuzz {
namespace {

class FuzzSession : public transport::DeviceSession {
 public:
  explicit FuzzSession(FuzzDriver& driver) : driver_(driver) {}
  bool control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
               std::uint32_t out_size) override {
    return driver_.answer(code, in, in_size, out, out_size);
  }

 private:
  FuzzDriver& driver_;
};

// Error codes worth reaching often: none, the library's own, the simulated card's, extremes.
constexpr std::int32_t kErrorCodes[] = {0,    2,    3,    10, 11, 12,         13,
                                        16,   17,   18,   19, 20, 4097,       4100,
                                        4102, 4103, 4104, -1, 1,  0x7FFFFFFF, INT32_MIN};

// Reads every input byte, so that the sanitizer sees an input shorter than its stated size.
std::uint32_t touch_input(const void* in, std::uint32_t in_size) {
  FUZZ_REQUIRE(in != nullptr || in_size == 0);
  std::uint32_t sum = 0;
  const auto* p = static_cast<const volatile std::uint8_t*>(in);
  for (std::uint32_t i = 0; i < in_size; ++i) sum += p[i];
  return sum;
}

}  // namespace

std::unique_ptr<transport::DeviceSession> FuzzDriver::open(std::string_view) {
  // One value in sixteen: the card is absent.
  if (!answers_.exhausted() && answers_.byte() % 16 == 15) return nullptr;
  return std::make_unique<FuzzSession>(*this);
}

bool FuzzDriver::answer(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                        std::uint32_t out_size) {
  touch_input(in, in_size);
  FUZZ_REQUIRE(out != nullptr || out_size == 0);
  if (answers_.exhausted()) return true;
  const std::uint8_t decision = answers_.byte();
  auto* bytes = static_cast<std::uint8_t*>(out);
  switch (decision % 8) {
    case 0: {  // refused; the error code comes with the refusal (and the fetch is fuzzed too)
      return false;
    }
    case 1:  // accepted, nothing written
      break;
    case 2: {  // accepted, a short answer
      const std::uint32_t n = out_size == 0 ? 0 : answers_.u16() % (out_size + 1);
      answers_.copy_to(bytes, n);
      break;
    }
    case 3: {  // accepted, an error code as the answer (for the error fetch)
      std::uint8_t word[4];
      put_u32(word,
              static_cast<std::uint32_t>(kErrorCodes[answers_.byte() % std::size(kErrorCodes)]));
      if (out_size > 0) std::memcpy(bytes, word, out_size < 4 ? out_size : 4);
      break;
    }
    default: {  // accepted, the whole output: input bytes as far as they go, then a fill
      const std::size_t copied = answers_.copy_to(bytes, out_size);
      const std::uint8_t fill = decision;
      if (copied < out_size) std::memset(bytes + copied, fill, out_size - copied);
      break;
    }
  }
  // An accepted start may see its ready event signalled a few times, as blocks come in.
  if (code == IOCTL_START_ACQUISITION && in_size >= 20) {
    const std::uint32_t event_id = get_u32(static_cast<const std::uint8_t*>(in) + 16);
    const platform::Handle event = platform::event_from_driver_id(event_id);
    for (int n = (decision >> 3) % 4; n > 0 && event != platform::kNullHandle; --n) {
      platform::event_set(event);
    }
  }
  return true;
}

}  // namespace quenda::fuzz
