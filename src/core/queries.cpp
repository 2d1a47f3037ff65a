// SPDX-License-Identifier: MIT
// Identity and configuration queries: the card name, the profile values, the driver's
// frequency and the descriptive property text.
#include <cstring>

#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace {

constexpr char kCardName[] = "ZOR3816";

// The property text in GBK (code page 936), 70 bytes and the terminating zero. In UTF-8 it
// reads "QM3816－12位AD,4路12位DA\n8DI8DO \n AMPGain=0输出原始AD值,否则输出校准值".
constexpr char kPropertyText[] =
    "QM3816\xA3\xAD"
    "12\xCE\xBB"
    "AD,4\xC2\xB7"
    "12\xCE\xBB"
    "DA\n8DI8DO \n AMPGain=0\xCA\xE4\xB3\xF6\xD4\xAD\xCA\xBC"
    "AD\xD6\xB5,\xB7\xF1\xD4\xF2\xCA\xE4\xB3\xF6\xD0\xA3\xD7\xBC\xD6\xB5";
static_assert(sizeof kPropertyText == 71, "70 text bytes and the zero");

}  // namespace

extern "C" QUENDA_API void QUENDA_CALL ConfigInfo(char* name, std::int32_t* scanChannels,
                                                  std::int32_t* modelValue,
                                                  std::uint32_t* maxSampleRate,
                                                  std::int32_t* profileTen, float* zeroCode,
                                                  float* fullScaleCode, std::int32_t* reserved) {
  const quenda::CardProfile& p = quenda::state().Profile;
  std::memcpy(name, kCardName, sizeof kCardName);
  *scanChannels = p.ScanChannels;
  *modelValue = p.ModelValue;
  *maxSampleRate = p.MaxSampleRate;
  *profileTen = p.ProfileTen;
  *zeroCode = p.ZeroCode;
  *fullScaleCode = p.FullScaleCode;
  *reserved = 0;
}

extern "C" QUENDA_API std::uint32_t QUENDA_CALL CardFrequency(float* frequency) {
  using namespace quenda;
  set_error(ERR_NONE);
  if (!device_is_open()) return 0;
  std::uint8_t answer[4] = {};
  if (!driver_request(IOCTL_CARD_FREQUENCY, nullptr, 0, answer, sizeof answer)) return 0;
  std::uint32_t bits = get_u32(answer);
  std::memcpy(frequency, &bits, sizeof bits);
  return 1;
}

extern "C" QUENDA_API std::uint32_t QUENDA_CALL GetADPropStrSize(void) {
  return sizeof kPropertyText - 1;
}

extern "C" QUENDA_API std::uint32_t QUENDA_CALL GetADPropString(char* text) {
  std::memcpy(text, kPropertyText, sizeof kPropertyText);
  return 1;
}
