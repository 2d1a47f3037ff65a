// Follows the blocks' Header words, the card's block sequence number modulo 65536, and turns
// them into positions in the run and a count of blocks that never arrived: the C++ API's.
#ifndef QUENDA_TOOL_BLOCK_SEQUENCE_H
#define QUENDA_TOOL_BLOCK_SEQUENCE_H

#include "quenda.hpp"

namespace quenda_tool {

using BlockSequence = quenda::BlockSequence;

}  // namespace quenda_tool

#endif
