# SPDX-License-Identifier: MIT
"""The result's memory: what is written at any place, its last word included, stays there,
whether the kernel populates the pages ahead or refuses that advice."""

import mmap

import numpy as np
import pytest

from quenda import _result_memory
from quenda._result_memory import ResultWords

# Sizes around a page and a populating step: one word, an odd count that ends inside a page,
# one step exactly, one word more.
COUNTS = [1, 2, mmap.PAGESIZE // 2 + 1, (1 << 20) // 2, (1 << 20) // 2 + 1, 3 * (1 << 19) + 7]


@pytest.mark.parametrize("refused", [False, True])
@pytest.mark.parametrize("count", COUNTS)
def test_every_word_written_in_steps_is_kept(count, refused, monkeypatch):
    if refused:  # an advice that no kernel knows: the pages then fault in as written
        monkeypatch.setattr(_result_memory, "_MADV_POPULATE_WRITE", 0x7FFF)
    memory = ResultWords(count)
    words = memory.array
    assert words.dtype == np.uint16 and words.shape == (count,) and words.flags.writeable
    expected = (np.arange(count) * 7 + 3).astype(np.uint16)
    step = 4001  # a block's words, as a whole acquisition writes them
    for start in range(0, count, step):
        end = min(start + step, count)
        memory.ready(2 * end)
        words[start:end] = expected[start:end]
    memory.ready(2 * count + 2)  # past the end: nothing more to populate
    assert np.array_equal(words, expected)
