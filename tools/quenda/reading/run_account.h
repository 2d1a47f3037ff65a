// The account of a run of planned blocks, kept from the headers of the blocks read: each
// block's position in the run, the blocks read and the blocks lost. Read plus lost never
// exceeds the plan, and equals it once the run is complete, also when the last gap runs past
// the planned end. A plan of 0 blocks is a run without a planned end.
#ifndef QUENDA_TOOL_RUN_ACCOUNT_H
#define QUENDA_TOOL_RUN_ACCOUNT_H

#include <cstdint>
#include <optional>

#include "reading/block_sequence.h"

namespace quenda_tool {

class RunAccount {
 public:
  explicit RunAccount(std::uint64_t planned) : planned_(planned) {}

  // Takes the header of the block just read and returns the block's position in the run, or
  // nothing when it lies past the planned end: its gap ran past the end, so every planned
  // position not read was lost, and the run is complete.
  std::optional<std::uint64_t> take(std::uint16_t header) {
    const std::uint64_t position = sequence_.take(header);
    if (planned_ != 0 && position >= planned_) {
      lost_ = planned_ - read_;
      return std::nullopt;
    }
    ++read_;
    lost_ = sequence_.lost();
    return position;
  }

  bool complete() const { return planned_ != 0 && sequence_.positions() >= planned_; }
  std::uint64_t read() const { return read_; }
  std::uint64_t lost() const { return lost_; }

 private:
  std::uint64_t planned_;
  std::uint64_t read_ = 0;
  std::uint64_t lost_ = 0;
  BlockSequence sequence_;
};

}  // namespace quenda_tool

#endif
