// SPDX-License-Identifier: MIT
// The account of a run of planned blocks, kept from the positions of the blocks read (the
// C++ API's, which tell gaps across the 16-bit wrap apart by the time between reads): the
// blocks read and the blocks lost. Read plus lost never exceeds the plan, and equals it once
// the run is complete, also when the last gap runs past the planned end. A plan of 0 blocks
// is a run without a planned end. A gap whose size could not be known inside the plan makes
// the count lost the least possible, and is counted.
#ifndef QUENDA_TOOL_RUN_ACCOUNT_H
#define QUENDA_TOOL_RUN_ACCOUNT_H

#include <cstdint>
#include <optional>

namespace quenda_tool {

class RunAccount {
 public:
  explicit RunAccount(std::uint64_t planned) : planned_(planned) {}

  // Takes the position of the block just read, and whether the gap before it was measured
  // exactly. Returns the position, or nothing when it lies past the planned end: its gap ran
  // past the end, so every planned position not read was lost, and the run is complete.
  std::optional<std::uint64_t> take(std::uint64_t position, bool gap_exact) {
    positions_ = position + 1;
    // Past the end even at the least size the gap can have: the count lost is exact again.
    if (planned_ != 0 && position >= planned_) {
      lost_ = planned_ - read_;
      return std::nullopt;
    }
    if (!gap_exact) ++uncertain_gaps_;
    ++read_;
    lost_ = positions_ - read_;
    return position;
  }

  bool complete() const { return planned_ != 0 && positions_ >= planned_; }
  std::uint64_t read() const { return read_; }
  std::uint64_t lost() const { return lost_; }
  // Gaps inside the run whose size could not be known: lost() is then the least possible.
  std::uint64_t uncertain_gaps() const { return uncertain_gaps_; }
  // The card's blocks up to the last one read, past the planned end too: its pace.
  std::uint64_t positions() const { return positions_; }

 private:
  std::uint64_t planned_;
  std::uint64_t read_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t uncertain_gaps_ = 0;
  std::uint64_t positions_ = 0;
};

}  // namespace quenda_tool

#endif
