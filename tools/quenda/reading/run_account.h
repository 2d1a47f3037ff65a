// The account of a run of planned blocks, kept from the headers of the blocks read and the
// times of the reads: each block's position in the run, the blocks read and the blocks lost.
// Read plus lost never exceeds the plan, and equals it once the run is complete, also when
// the last gap runs past the planned end. A plan of 0 blocks is a run without a planned end.
// A gap whose size cannot be known (see BlockSequence) makes the later positions and the
// count lost the least possible, and is counted.
#ifndef QUENDA_TOOL_RUN_ACCOUNT_H
#define QUENDA_TOOL_RUN_ACCOUNT_H

#include <cstdint>
#include <optional>

#include "reading/block_sequence.h"

namespace quenda_tool {

class RunAccount {
 public:
  RunAccount(std::uint64_t planned, double block_seconds)
      : planned_(planned), sequence_(block_seconds) {}

  // Takes the header of the block just read, the seconds since the previous read ended (the
  // start, for the first) and the ready count the read came from. Returns the block's
  // position in the run, or nothing when it lies past the planned end: its gap ran past the
  // end, so every planned position not read was lost, and the run is complete.
  std::optional<std::uint64_t> take(std::uint16_t header, double seconds, std::uint32_t ready) {
    const std::uint64_t position = sequence_.take(header, seconds, ready);
    // Past the end even at the least size the gap can have: the count lost is exact again.
    if (planned_ != 0 && position >= planned_) {
      lost_ = planned_ - read_;
      return std::nullopt;
    }
    if (!sequence_.last_gap_exact()) ++uncertain_gaps_;
    ++read_;
    lost_ = sequence_.lost();
    return position;
  }

  bool complete() const { return planned_ != 0 && sequence_.positions() >= planned_; }
  std::uint64_t read() const { return read_; }
  std::uint64_t lost() const { return lost_; }
  // The card's blocks up to the last one read, past the planned end too: its pace.
  std::uint64_t positions() const { return sequence_.positions(); }
  // Gaps inside the run whose size could not be known: lost() is then the least possible.
  std::uint64_t uncertain_gaps() const { return uncertain_gaps_; }
  bool last_gap_exact() const { return sequence_.last_gap_exact(); }

 private:
  std::uint64_t planned_;
  std::uint64_t read_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t uncertain_gaps_ = 0;
  BlockSequence sequence_;
};

}  // namespace quenda_tool

#endif
