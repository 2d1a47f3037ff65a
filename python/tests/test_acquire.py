# SPDX-License-Identifier: MIT
"""Acquisition and streams on the default simulated card: the card's known signals, volts,
block sequence numbers, and the stop at the end of a with block."""

import math

import numpy as np
import pytest

import quenda


def expected_signals(scans, hz):
    """Channels 0..4 of the simulated card at scans 0..scans-1 of an acquisition at hz."""
    t = np.arange(scans) / hz
    sine = 2048 + 1800 * np.sin(2 * math.pi * 10 * t)
    square = np.where((t * 5) % 1.0 < 0.5, 3048, 1048)
    phase = (t * 2) % 1.0
    triangle = 2048 - 1500 + 3000 * np.where(phase < 0.5, 2 * phase, 2 - 2 * phase)
    return sine, square, triangle


def test_acquire_gives_the_cards_signals(card):
    hz = card.plan_rate(8, 8000)
    data = card.acquire(channels=8, rate=8000, scans=100, blocks=5)
    assert (data.shape, data.dtype, hz) == ((500, 8), np.uint16, 1000.0)
    assert data.flags.c_contiguous
    sine, square, triangle = expected_signals(500, hz)
    np.testing.assert_allclose(data[:, 0], sine, atol=1.0)
    np.testing.assert_array_equal(data[:, 1], square)
    np.testing.assert_allclose(data[:, 2], triangle, atol=1.0)
    assert np.all(np.abs(data[:, 3].astype(int) - 2048) <= 100)  # noise about 2048
    np.testing.assert_array_equal(data[:, 4:], 2048)  # the D/A loop-backs at power-on


def test_acquire_in_volts(card):
    codes = card.acquire(2, 2000, 50, 2)
    volts = card.acquire(2, 2000, 50, 2, full_scale=10.0)
    assert volts.dtype == np.float64
    np.testing.assert_allclose(volts, (codes.astype(float) - 2048) * 10.0 / 2047)
    assert volts[0, 1] == pytest.approx(1000 * 10.0 / 2047)  # square high: 1000 codes up


def test_stream_yields_blocks_in_order(card):
    seen = []
    for block in card.stream(channels=2, rate=2000, scans=50, blocks=4):
        assert block.data.shape == (50, 2)
        seen.append((block.sequence, block.position, block.lost))
    assert seen == [(0, 0, 0), (1, 1, 0), (2, 2, 0), (3, 3, 0)]
    sine, _, _ = expected_signals(200, 1000.0)
    streamed = list(card.stream(2, 2000, 50, blocks=4, full_scale=1.0))
    joined = np.concatenate([b.data for b in streamed])
    np.testing.assert_allclose(joined[:, 0], (sine - 2048) / 2047, atol=1 / 2047)


def test_leaving_the_with_block_stops_the_stream():
    with quenda.Card() as card:
        stream = card.stream(1, 10000, 10)
        next(stream)
    with pytest.raises(StopIteration):
        next(stream)  # stopped with the card's block
    with quenda.Card() as card:
        # A pace that a loaded machine keeps up with: what is checked is the new start.
        assert card.acquire(1, 1000, 10, 2).shape == (20, 1)


def test_a_stream_times_out_when_no_block_is_due(card):
    stream = card.stream(1, -10, 5, timeout=0.05)  # the first block is due after 5 s
    with pytest.raises(quenda.Timeout):
        next(stream)
    assert card.acquire(1, 10000, 10, 1).shape == (10, 1)  # the time-out stopped it
