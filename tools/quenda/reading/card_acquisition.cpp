#include "reading/card_acquisition.h"

#include "quenda.h"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// The start's p1 must be non-zero; p3 and p6 are the driver's and are sent as 0.
constexpr std::uint32_t kStartP1 = 1;

}  // namespace

CardAcquisition::CardAcquisition(unsigned scans, unsigned channels, int rate, bool calibrated) {
  block_bytes_ = StartIntr(kStartP1, scans, 0, channels, rate, 0, calibrated ? 1 : 0);
  if (block_bytes_ == 0) throw_last_error("StartIntr");
  running_ = true;
}

CardAcquisition::~CardAcquisition() {
  if (running_) StopIntr();
}

void CardAcquisition::stop() {
  if (!running_) return;
  running_ = false;
  if (!StopIntr()) throw_last_error("StopIntr");
}

}  // namespace quenda_tool
