# SPDX-License-Identifier: MIT
"""The shared rules (SI quantities, channel lists, the trigger) against the tables in
tests/shared that the C++ API's tests read too."""

import json
import pathlib

import numpy as np
import pytest

from quenda import _rules

SHARED = pathlib.Path(__file__).resolve().parents[2] / "tests" / "shared"


def table(name):
    return json.loads((SHARED / name).read_text(encoding="utf-8"))


@pytest.mark.parametrize("case", table("quantity_cases.json")["cases"], ids=lambda c: c["text"])
def test_quantity(case):
    parse = lambda: _rules.parse_quantity(case["text"], case["quantity"], case.get("signed", False))
    if "error" in case:
        with pytest.raises(ValueError) as refused:
            parse()
        assert str(refused.value) == case["error"]
    else:
        assert parse() == case["value"]


@pytest.mark.parametrize("case", table("channel_list_cases.json")["cases"],
                         ids=lambda c: c["text"] or "empty")
def test_channel_list(case):
    if "error" in case:
        with pytest.raises(ValueError) as refused:
            _rules.parse_channel_list(case["text"], case["card"])
        assert str(refused.value) == case["error"]
    else:
        kept = _rules.parse_channel_list(case["text"], case["card"])
        assert kept == case["kept"]
        assert kept[-1] + 1 == case["scanned"]


@pytest.mark.parametrize("case", table("trigger_cases.json")["conditions"], ids=lambda c: c["text"])
def test_trigger_condition(case):
    if "error" in case:
        with pytest.raises(ValueError) as refused:
            _rules.parse_trigger_condition(case["text"])
        assert str(refused.value) == case["error"]
    else:
        assert _rules.parse_trigger_condition(case["text"]) == (
            case["channel"], case["slope"], case["level"], case["hysteresis"])


@pytest.mark.parametrize("case", table("trigger_cases.json")["captures"], ids=lambda c: c["name"])
def test_trigger_capture(case):
    capture = _rules.TriggeredCapture(
        _rules.EdgeDetector(case["slope"], case["level"], case["hysteresis"]), 0, case["pre"],
        case["post"])
    positions, values, inside = [], [], 0
    for block in case["blocks"]:
        scans = np.array(block["values"], dtype=float).reshape(-1, 1)
        if not block.get("gap_exact", True):
            inside += capture.uncertain_gap(block["first"])
        for first, piece in capture.feed(block["first"], scans):
            positions += range(first, first + len(piece))
            values += piece[:, 0].tolist()
    assert capture.fired == case["fired"]
    if capture.fired:
        assert capture.index == case["index"]
        assert capture.complete
    assert positions == case["positions"]
    assert values == case["values"]
    assert (capture.lost_before, capture.lost_after) == (case["lost_before"], case["lost_after"])
    assert capture.lost_before_exact == case.get("lost_before_exact", True)
    assert inside == case.get("uncertain_inside", 0)


@pytest.mark.parametrize("case", table("trigger_cases.json")["timeouts"], ids=str)
def test_trigger_timeout_scans(case):
    assert _rules.trigger_timeout_scans(case["seconds"], case["per_channel_rate"]) == case["scans"]
