# SPDX-License-Identifier: MIT
"""The registered socket outlives the acquisition: a stream collected mid-acquisition stops
the card and switches its slot off before its socket is closed, so no post of the library
lands on a descriptor that a new socket reuses."""

import gc
import socket
import time

import pytest

import quenda
from quenda import _run


def test_a_collected_stream_posts_nothing_to_a_reused_descriptor():
    card = quenda.Card()
    stream = card.stream(1, 10000, 10)  # a post every 0.1 ms of the card's clock
    next(stream)
    (registered, _), = _run._REGISTERED.values()
    number = registered.fileno()
    holder = [stream, card]
    holder.append(holder)  # a cycle: only the collector frees it
    del stream, card, registered, holder
    gc.collect()
    assert _run._REGISTERED == {}

    pairs = [socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM) for _ in range(4)]
    ends = [end for pair in pairs for end in pair]
    try:
        assert number in [end.fileno() for end in ends], "the descriptor number was not reused"
        time.sleep(0.3)  # posts of a card still running would arrive meanwhile
        for end in ends:
            end.setblocking(False)
            with pytest.raises(BlockingIOError):
                end.recv(64)
        assert quenda.Card().acquire(1, 10000, 10, 1).shape == (10, 1)  # the card is free
    finally:
        for end in ends:
            end.close()


def test_a_stream_collected_during_a_call_ends_after_the_call():
    card = quenda.Card()
    stream = card.stream(1, 10000, 10)
    next(stream)
    (registered, _), = _run._REGISTERED.values()
    with _run.CALL_LOCK:  # as if the collector ran in the middle of a call
        del stream
        gc.collect()
        assert registered.fileno() != -1, "closed while the card may still post to it"
    # The next start waits for that teardown, which stops the old run and not the new one.
    assert card.acquire(1, 10000, 10, 3).shape == (30, 1)
    assert _run._REGISTERED == {}
    assert registered.fileno() == -1
