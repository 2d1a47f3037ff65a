// Follows the blocks' Header words, the card's block sequence number modulo 65536, and turns
// them into positions in the run and a count of blocks that never arrived: the C++ API's
// rule, which uses the time between reads to tell gaps across the wrap apart.
#ifndef QUENDA_TOOL_BLOCK_SEQUENCE_H
#define QUENDA_TOOL_BLOCK_SEQUENCE_H

#include "quenda/block_sequence.hpp"

namespace quenda_tool {

using BlockSequence = quenda::BlockSequence;

}  // namespace quenda_tool

#endif
