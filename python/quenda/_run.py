# SPDX-License-Identifier: MIT
"""One event-driven acquisition (StartIntr) from its start to its stop, with its notification
socket.

The socket's lifetime is the point of this module. The library may post to a registered
socket until its slot is switched off and acquisition has stopped; a socket closed before
then (by the garbage collector, say) frees its descriptor number for the next file opened,
which would then receive the library's posts. So every registered socket is held here, in
a table of the module and in no cycle of the caller's objects, until the run's teardown has
stopped the card and switched the slot off; only then is it closed. The teardown runs when
the run is stopped, and also when a forgotten run is collected or the interpreter exits.
"""

import select
import socket
import sys
import threading
import time
import weakref

from . import _errors
from ._block_sequence import BlockSequence
from ._library import CALL_LOCK, library
from ._parameters import ampgain

_MESSAGE = 0x0401 + 0x3816  # a user message number, as the C++ API uses
_WINDOWS = sys.platform == "win32"
_monotonic = time.monotonic

# Registered sockets by run, held until their run's teardown (see the module's comment).
_REGISTERED: "dict[int, tuple[socket.socket, socket.socket]]" = {}
# Teardowns waiting for the lock on threads of their own (see _teardown).
_PENDING: "list[threading.Thread]" = []


def finish_pending_teardowns():
    """Waits for the teardowns of collected runs: a new start must not be stopped by an old
    run's late stop. Called without the lock."""
    while _PENDING:
        _PENDING.pop().join()


def _teardown(key, slot, collected=False):
    """Stop, switch the slot off, then close the socket: in this order. Returns the stop's
    error code and whether it was accepted.

    A run that the collector ends may end while the lock is held, even by this thread, in
    the middle of a call and the reading of its error code: its teardown then waits for the
    lock on a thread of its own, and its socket stays open until then."""
    if collected and not CALL_LOCK.acquire(blocking=False):
        waiting = threading.Thread(target=_teardown, args=(key, slot), daemon=True)
        _PENDING.append(waiting)
        waiting.start()
        return 0, True
    if not collected:
        CALL_LOCK.acquire()
    try:
        lib = library()
        stopped = lib.StopIntr() != 0
        code = 0 if stopped else lib.GetLastADError()
        lib.RegisterNotify(slot, 0, 0, 0, 0)
    finally:
        CALL_LOCK.release()
    for end in _REGISTERED.pop(key, ()):
        end.close()
    return code, stopped


def query_ready(lib):
    """The blocks ready (QueryBuf). QueryBuf sets ERR_NONE on entry, so its code tells a
    failure from no block ready."""
    with CALL_LOCK:
        ready = lib.QueryBuf()
        code = lib.GetLastADError() if ready == 0 else 0
    if code:
        raise _errors.Error("QueryBuf", code)
    return ready


class Run:
    """A started acquisition; read() gives the next block's words (header first)."""

    _next_key = 0

    def __init__(self, channels, rate, scans, calibrated, p1, p3, p6, slot, per_channel_hz):
        self.channels, self.scans, self.slot = channels, scans, slot
        self.block_words = scans * channels + 1
        block_seconds = scans / per_channel_hz if per_channel_hz > 0 else 0.1
        # Posts can be dropped (a full socket) or late: the card is asked again at least
        # about once per block period.
        self.poll_seconds = min(max(block_seconds, 0.001), 0.1)
        self.sequence = BlockSequence(scans / per_channel_hz if per_channel_hz > 0 else 0)
        self._ready = 0
        self._ready_seen = 0
        self._lib = lib = library()
        self._ad_result = lib.ADResult  # looked up once: it is called for every block
        self._key = Run._next_key
        Run._next_key += 1
        self._reader = None
        # Windows: no window; the slot is switched off (window 0) and the card polled. The
        # call still lets the library check the slot before the start.
        window, message = 0, 0
        if not _WINDOWS:
            registered, self._reader = socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM)
            self._reader.setblocking(False)
            _REGISTERED[self._key] = (registered, self._reader)
            window, message = registered.fileno(), _MESSAGE
        with CALL_LOCK:
            if not lib.RegisterNotify(slot, window, message, 0, 0):
                error = _errors.Error("RegisterNotify", lib.GetLastADError())
                self._close_sockets()
                raise error
            asked = time.monotonic()
            block_bytes = lib.StartIntr(p1, scans, p3, channels, rate, p6, ampgain(calibrated))
            if block_bytes == 0:
                error = _errors.Error("StartIntr", lib.GetLastADError())
                lib.RegisterNotify(slot, 0, 0, 0, 0)
                self._close_sockets()
                raise error
        self.block_bytes = block_bytes
        self._previous_read = time.monotonic()
        self.sequence.started(self._previous_read - asked)
        self._finalizer = weakref.finalize(self, _teardown, self._key, slot, True)

    def _close_sockets(self):
        for end in _REGISTERED.pop(self._key, ()):
            end.close()

    @property
    def running(self):
        return self._finalizer.alive

    def stop(self):
        """Stops the card; raises Error when the driver refuses (the run is over all the same)."""
        if not self._finalizer.detach():
            return
        code, stopped = _teardown(self._key, self.slot)
        if not stopped:
            raise _errors.Error("StopIntr", code)

    def _wait_for_post(self, seconds):
        if self._reader is None:
            time.sleep(min(seconds, self.poll_seconds))
            return
        readable, _, _ = select.select([self._reader], [], [], min(seconds, self.poll_seconds))
        if readable:
            self._drain()

    def _drain(self):
        try:
            while self._reader.recv(64):
                pass
        except BlockingIOError:
            pass

    def read_into(self, address, timeout):
        """Reads the next block into the buffer at address (block_words words). False when
        no block came within timeout seconds."""
        deadline = None
        while self._ready == 0:
            # Posts left from blocks already read only make the wait below return at once.
            self._ready = self._ready_seen = query_ready(self._lib)
            if self._ready:
                break
            now = time.monotonic()
            if deadline is None:
                deadline = now + timeout
            elif now >= deadline:
                return False
            self._wait_for_post(deadline - now)
        with CALL_LOCK:
            # The driver call alone is timed: the card handed the block over inside it.
            begin = _monotonic()
            read = self._ad_result(address)
            self._read_end = end = _monotonic()
            if not read:
                raise _errors.Error("ADResult", self._lib.GetLastADError())
        self._read_seconds = end - begin
        self._ready -= 1
        return True

    def position_of(self, header):
        """The position in the run of the block just read, with this header word; counts lost
        blocks, using the time since the previous read to tell gaps across the wrap apart."""
        end = self._read_end
        seconds = end - self._previous_read
        self._previous_read = end
        return self.sequence.take(header, seconds, self._ready_seen, self._read_seconds)

