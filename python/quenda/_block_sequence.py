# SPDX-License-Identifier: MIT
"""The positions of an acquisition's blocks and the count lost, from each block's header word
(the card's block sequence number modulo 65536) and the time between reads: the rule of the
C++ API's quenda::BlockSequence (include/quenda/block_sequence.hpp), checked against the same
table of cases.

The header alone cannot tell a gap of n blocks from one of n + 65536. The card's pace is
known, so the time between two reads says about how many blocks the card made meanwhile; a
block may have waited in the card's ring (which keeps the newest blocks) for at most the
ring's length. The card hands a block over at some moment of its read, so the least time
between two blocks runs from the end of one read to the start of the next, the most from the
start of one to the end of the next: a read that itself lasted long widens the range. Of the
counts the header allows, the one that fits is taken; when none or
several fit, the step is not exact and takes the least count that can be, so that the count
lost is a lower bound, never a wrong exact number."""

import math

_isfinite = math.isfinite

RING_BLOCKS = 4096.0
PACE_TOLERANCE = 0.01
SLACK_SECONDS = 0.05
WRAP = 65536
_SLOWEST, _FASTEST = 1 - PACE_TOLERANCE, 1 + PACE_TOLERANCE


def resolve(low_bits, least_seconds, most_seconds, block_seconds, ring_blocks):
    """(skipped, exact) for one gap: the header difference low_bits (0..65535), the least and
    the most seconds between the card's handing over of the two blocks, the card's time per
    block, the ring's length."""
    if (not block_seconds > 0 or not least_seconds >= 0 or not most_seconds >= least_seconds
            or not _isfinite(most_seconds) or not _isfinite(block_seconds)):
        return low_bits, False
    slack = SLACK_SECONDS / block_seconds + 1
    least = least_seconds / block_seconds * _SLOWEST - 1 - ring_blocks - slack
    most = most_seconds / block_seconds * _FASTEST - 1 + ring_blocks + slack
    if not most < 1e18:
        return low_bits, False
    wraps = math.ceil((least - low_bits) / WRAP) if least > low_bits else 0
    first = low_bits + wraps * WRAP
    if first > most:
        return low_bits, False
    return int(first), first + WRAP > most


class BlockSequence:
    """Follows one run's headers; take() gives each block's position in the run."""

    def __init__(self, block_seconds):
        self.block_seconds = block_seconds
        self.ring = RING_BLOCKS
        self.positions = 0  # blocks read plus blocks lost so far
        self.lost = 0
        self.uncertain_gaps = 0
        self.last_exact = True
        self.previous_read_seconds = 0.0  # the last read's own length (the start's, at first)

    @property
    def lost_exact(self):
        return self.uncertain_gaps == 0

    def started(self, start_seconds):
        """How long the call that started the run lasted: the first block's gap is counted
        from its end, and may have begun at its start."""
        self.previous_read_seconds = max(float(start_seconds), 0.0)

    def take(self, header, seconds, ready=0, read_seconds=0.0):
        """The position of the block with this header, read seconds after the previous read
        ended (the start, for the first), from a ready count of ready (0: not known), by a
        read (the driver call alone) that lasted read_seconds."""
        self.ring = max(self.ring, float(ready))
        read_seconds = min(max(float(read_seconds), 0.0), max(seconds, 0.0))
        skipped, exact = resolve((header - self.positions) & 0xFFFF, seconds - read_seconds,
                                 seconds + self.previous_read_seconds, self.block_seconds,
                                 self.ring)
        self.previous_read_seconds = read_seconds
        self.last_exact = exact
        if not exact:
            self.uncertain_gaps += 1
        self.lost += skipped
        position = self.positions + skipped
        self.positions = position + 1
        return position
