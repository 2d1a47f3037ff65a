#include "reading/card_acquisition.h"

#include "quenda.h"
#include "support/error_codes.h"

namespace quenda_tool {

CardAcquisition::CardAcquisition(unsigned scans, unsigned channels, int rate, bool calibrated) {
  block_bytes_ = StartIntr(QUENDA_START_P1, scans, QUENDA_START_P3, channels, rate, QUENDA_START_P6,
                           calibrated ? QUENDA_AMPGAIN_CALIBRATED : QUENDA_AMPGAIN_RAW);
  started_at_ = std::chrono::steady_clock::now();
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
