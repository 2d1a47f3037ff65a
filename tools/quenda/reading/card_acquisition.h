// One event-driven acquisition on the card: started with StartIntr, stopped with StopIntr
// (by stop(), or by the destructor when a failure leaves the run early).
#ifndef QUENDA_TOOL_CARD_ACQUISITION_H
#define QUENDA_TOOL_CARD_ACQUISITION_H

#include <chrono>
#include <cstdint>

namespace quenda_tool {

class CardAcquisition {
 public:
  // Throws CallFailed when the card refuses the start.
  CardAcquisition(unsigned scans, unsigned channels, int rate, bool calibrated);
  ~CardAcquisition();
  CardAcquisition(const CardAcquisition&) = delete;
  CardAcquisition& operator=(const CardAcquisition&) = delete;

  // Throws CallFailed when the card refuses the stop; the run counts as stopped either way.
  void stop();
  // The byte size of one block: a header word and scans x channels samples.
  std::uint32_t block_bytes() const { return block_bytes_; }
  // When the card accepted the start: where the run's time, and its first gap, begin.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }

 private:
  std::chrono::steady_clock::time_point started_at_;
  std::uint32_t block_bytes_ = 0;
  bool running_ = false;
};

}  // namespace quenda_tool

#endif
