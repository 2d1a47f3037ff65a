# SPDX-License-Identifier: MIT
"""Fresh memory for a whole acquisition's result: a uint16 array that the blocks are read
straight into, with its pages made ready a little ahead of the reads.

The first write into fresh memory costs a page fault per page. numpy asks for transparent
huge pages for arrays this size, and a huge page's fault clears 2 MiB at once; on a virtual
machine whose host backs the memory lazily that clear can cost more than the whole rest of
the acquisition, and varies widely from run to run. So, where the platform allows, the result
lives in a private anonymous mapping of its own (ordinary pages, no huge-page advice, numpy's
own settings untouched), and its pages are populated a step at a time just ahead of the
reads (MADV_POPULATE_WRITE: one call per step instead of one fault per page). Only the pages
read into, and at most one step beyond, are ever resident. Where the kernel lacks that
advice, the pages fault in one by one as they are written; elsewhere (Windows) the array is
numpy's own.
"""

import mmap
from typing import Optional

import numpy as np

_STEP_BYTES = 1 << 20
_MADV_POPULATE_WRITE = 23  # Linux 5.14; the mmap module does not name it
_PRIVATE = getattr(mmap, "MAP_PRIVATE", None)
_ANONYMOUS = getattr(mmap, "MAP_ANONYMOUS", None)


class ResultWords:
    """count uint16 words in fresh memory: array, and ready(end) before bytes up to end are
    written."""

    def __init__(self, count: int) -> None:
        # The mapping while its pages are populated ahead; None for numpy's own memory, or
        # once the kernel has refused the advice.
        self._map: Optional[mmap.mmap] = None
        self._ready_bytes = 0
        if _PRIVATE is not None and _ANONYMOUS is not None and hasattr(mmap.mmap, "madvise"):
            try:
                self._map = mmap.mmap(-1, 2 * count, flags=_PRIVATE | _ANONYMOUS)
            except OSError as error:  # as numpy says it
                raise MemoryError(f"cannot map {2 * count} bytes for the result") from error
            self.array = np.frombuffer(self._map, dtype=np.uint16, count=count)
        else:
            self.array = np.empty(count, dtype=np.uint16)
        self._size = 2 * count

    def ready(self, end: int) -> None:
        """Populates the pages up to byte end (and up to one step beyond)."""
        mapping = self._map
        if mapping is None or min(end, self._size) <= self._ready_bytes:
            return
        start = self._ready_bytes  # a page boundary, or the end
        stop = min(max(end, start + _STEP_BYTES), self._size)
        try:
            mapping.madvise(_MADV_POPULATE_WRITE, start, stop - start)
        except OSError:
            # An older kernel: the pages fault in as they are written.
            self._map = None
            return
        self._ready_bytes = min(-(-stop // mmap.PAGESIZE) * mmap.PAGESIZE, self._size)
