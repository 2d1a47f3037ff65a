# SPDX-License-Identifier: MIT
"""The package's block sequence rule against the table of cases the C++ API's tests read."""

import json

import pytest

from conftest import SOURCE
from quenda._block_sequence import BlockSequence

CASES = json.loads((SOURCE / "tests" / "shared" / "block_sequence_cases.json").read_text())["cases"]


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_every_case_of_the_shared_table(case):
    sequence = BlockSequence(case["block_seconds"])
    sequence.started(case.get("start_seconds", 0.0))
    positions = [sequence.take(*read) for read in case["reads"]]
    assert positions == case["positions"]
    assert sequence.lost == case["lost"]
    assert sequence.lost_exact == case["lost_exact"]
    assert sequence.positions == positions[-1] + 1
