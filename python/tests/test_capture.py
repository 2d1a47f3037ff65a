# SPDX-License-Identifier: MIT
"""Card.acquire(trigger=...) on the simulated card's known signals: the card cases of
tests/shared/trigger_cases.json (the C++ API's tests run the same ones), each capture checked
against the same samples acquired without a trigger; a capture refused before the card
starts; and, with a reader too slow for the card, gaps that are said, never filled in."""

import json
import pathlib

import numpy as np
import pytest

import quenda
from conftest import run_program

SHARED = pathlib.Path(__file__).resolve().parents[2] / "tests" / "shared"
CASES = json.loads((SHARED / "trigger_cases.json").read_text(encoding="utf-8"))["card_captures"]


def _arguments(case):
    return dict(channels=case["channels"], rate=None, per_channel_rate=1000,
                scans=case["scans"], full_scale=case.get("full_scale"))


@pytest.mark.parametrize("case", CASES, ids=lambda c: c["name"])
def test_card_case_of_the_shared_table(card, case):
    arguments = _arguments(case)
    asked = dict(trigger=case["trigger"], pretrigger=case["pretrigger"],
                 samples=case["samples"], trigger_timeout=case.get("timeout"))
    if "seen" in case:
        with pytest.raises(quenda.TriggerTimeout) as refused:
            card.acquire(**arguments, **asked)
        assert refused.value.seen == case["seen"]
        assert str(refused.value) == (
            "the trigger (ch5 rising through 3000 code, hysteresis 0 code) did not fire within "
            "0.5 s of card time (500 samples per channel seen)")
        return
    got = card.acquire(**arguments, **asked)
    fired = got.info.trigger
    pre, samples = case["pretrigger"], case["samples"]
    assert got.shape == (samples, case["channels"])
    assert got.dtype == (np.float64 if case.get("full_scale") else np.uint16)
    if case["index"] is not None:
        assert fired.index == case["index"]
    assert fired.row == pre
    assert fired.time == pytest.approx(fired.index / 1000, abs=1e-12)
    assert (fired.lost_before, fired.lost_after, fired.lost_exact) == (0, 0, True)
    assert list(fired.positions) == list(range(fired.index - pre, fired.index - pre + samples))

    # The card's own samples at those positions, from a run without a trigger.
    blocks = -(-(fired.index + samples) // case["scans"])
    plain = card.acquire(**arguments, blocks=blocks)
    assert np.array_equal(np.asarray(got), np.asarray(plain[fired.index - pre:][:samples]))

    # The trigger's sample is past the level on its slope, and no sample since the signal
    # was last on the other side is.
    channel, slope, level, _ = quenda.parse_trigger_condition(case["trigger"])
    values = np.asarray(plain[:, channel], dtype=float)
    rising = slope == "rising"
    past = (lambda v: v >= level) if rising else (lambda v: v <= level)
    armed = (lambda v: v < level) if rising else (lambda v: v > level)
    assert past(values[fired.index])
    k = fired.index
    while k > 0 and not armed(values[k - 1]):
        k -= 1
        assert not past(values[k]), f"an earlier armed sample past the level: {k}"
    assert k > 0, "nothing armed the trigger"


@pytest.mark.parametrize("asked, error, message", [
    (dict(trigger="ch2:rising:2048", samples=10), ValueError,
     "trigger: channel 2 is not scanned; give 0 to 1"),
    (dict(trigger="ch1:rising:2048", samples=10, pretrigger=10), ValueError,
     r"samples: 10 leaves no sample for the trigger; give more than pretrigger \(10\)"),
    (dict(trigger="ch1:rising:2048"), TypeError, "give the capture's length, samples"),
    (dict(trigger="ch1:rising:2048", samples=10, blocks=1), TypeError,
     "give the capture's length as samples, not blocks"),
    (dict(trigger="ch1:rising:2048", samples=10, trigger_timeout=0), ValueError,
     "trigger_timeout must be seconds of card time above 0, not 0"),
    (dict(trigger="ch1:Rising:2048", samples=10), ValueError,
     '"Rising" is not a slope'),
    (dict(trigger="ch0:rising:2048", pretrigger=67108865, samples=67108866), ValueError,
     "pretrigger: 67108865 scans do not fit the 256 MiB kept for them; give at most 67108864"),
    (dict(pretrigger=5, blocks=1), TypeError,
     "pretrigger, samples and trigger_timeout go with trigger"),
    (dict(), TypeError, "give blocks, or a trigger and samples"),
])
def test_a_capture_that_cannot_be_is_refused_before_the_start(card, asked, error, message):
    with pytest.raises(error, match=message):
        card.acquire(2, None, 100, per_channel_rate=1000, **asked)
    # The near miss: the last channel and the largest pretrigger are taken, and the card
    # was left free.
    got = card.acquire(2, None, 100, per_channel_rate=1000, trigger="ch1:rising:2048",
                       pretrigger=9, samples=10)
    assert got.shape == (10, 2) and got.info.trigger.row == 9


def test_gaps_around_the_trigger_are_said_not_filled():
    """A reader slower than the card (buffers=4, read_delay=20): the capture raises
    BlocksLost with the capture, whose rows are each the card's sample at the position its
    info says (ch1's square wave tells the position from the value)."""
    out = run_program("""
        import numpy as np
        import quenda
        with quenda.Card() as card:
            try:
                card.acquire(2, None, 64, per_channel_rate=1000, trigger="ch1:rising:2048",
                             pretrigger=30, samples=2000)
                print("nothing lost")
            except quenda.BlocksLost as lost:
                data, fired = lost.data, lost.data.info.trigger
                positions = fired.positions.astype(np.int64)
                assert len(data) == len(positions) == 2000 - fired.lost_after == 2000 - lost.lost
                assert positions[30] == fired.index and fired.index % 200 == 0
                assert np.array_equal(positions[:31], np.arange(fired.index - 30, fired.index + 1))
                steps = np.diff(positions)
                assert (steps >= 1).all()
                end = fired.index - 30 + 2000 - 1
                assert int((steps - 1).sum()) + end - positions[-1] == fired.lost_after
                high = positions % 200 < 100
                assert np.array_equal(data[:, 1], np.where(high, 3048, 1048))
                assert fired.lost_before_exact  # every gap of a read of 20 ms is measured
                print("lost", fired.lost_after, str(lost).split(" were")[0])
        """, "buffers=4,read_delay=20,pace=fast:10")
    assert out.startswith("lost "), out
    assert out.rstrip().endswith("of 2000 scans of the capture"), out


def test_lost_while_waiting_is_the_least_after_reads_longer_than_the_wrap():
    """Reads of 3.5 s at 100 kHz per channel in blocks of 5 scans last longer than 65536
    blocks: the gap before the block with the trigger cannot be measured, so lost_before and
    the index are the least they can be. ch0's square wave rises in every block."""
    out = run_program("""
        import quenda
        with quenda.Card() as card:
            got = card.acquire(1, None, 5, per_channel_rate=100000, calibrated=False,
                               trigger="ch0:rising:2048", samples=1)
            fired = got.info.trigger
            # It fires in the first block read, after the lost ones (0 at the least, may be).
            print(0 < fired.index - fired.lost_before < 5, fired.lost_before_exact,
                  fired.lost_exact, list(fired.positions) == [fired.index], int(got[0, 0]))
            try:  # a level above every code: it never fires
                card.acquire(1, None, 5, per_channel_rate=100000, calibrated=False,
                             trigger="ch0:rising:5000", samples=1, trigger_timeout=0.1)
            except quenda.TriggerTimeout as timeout:
                print(timeout.seen_exact, f"(at least {timeout.seen} samples" in str(timeout))
        """, "buffers=4,ch0=square:25000:1000:2048,read_delay=3500")
    assert out.split() == ["True", "False", "True", "True", "3048", "False", "True"], out
