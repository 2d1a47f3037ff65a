# SPDX-License-Identifier: MIT
"""The package against the shared table of measurement cases (tests/shared), which the C++
API's and the tool's tests read too: volts at every gain and full scale, gain factors,
channel limits and rate plans on the simulated card of each model, refused rates, and
provenance from a library's mark."""

import json
import os

import numpy as np
import pytest

import quenda
from quenda import _measurement, _provenance

from conftest import SOURCE, run_program

CASES = json.loads((SOURCE / "tests" / "shared" / "measurement_cases.json").read_text())
MODELS = sorted({row["model"] for row in CASES["rate_plans"]})


def test_volts_at_every_gain_and_full_scale(card):
    assert (card.info().zero_code, card.info().full_scale_code) == (
        CASES["zero_code"], CASES["full_scale_code"])
    for row in CASES["volts"]:
        card.set_gain(row["gain"])
        volts = card.to_volts(np.array([row["code"]], dtype=np.uint16), row["full_scale"])
        assert volts[0] == pytest.approx(row["volts"], rel=1e-12, abs=1e-300), row
        assert card.units(row["full_scale"]).unit == "V"
    card.set_gain(1)


def test_gain_factors_and_their_codes(card):
    for row in CASES["gains"]:
        assert _measurement.gain_code(row["factor"]) == row["code"]
    for factor in CASES["refused_gains"]:
        with pytest.raises(ValueError, match="gain must be the factor 1, 2, 4 or 8"):
            card.set_gain(factor)


def test_refused_rates(card):
    for row in CASES["refused_rates"]:
        with pytest.raises(ValueError):
            if "rate" in row:
                card.plan_card_rate(row["channels"], row["rate"])
            else:
                card.plan_per_channel_rate(row["channels"], row["per_channel_hz"])


# Each model's card in a process of its own: its channel limit, and every rate plan of it.
PLANS_OF_THE_MODEL = """
    import json, sys
    import quenda
    cases = json.loads(sys.argv[1])
    out = {"limit": None, "plans": []}
    with quenda.Card() as card:
        limit = card.info().scan_channels
        card.plan_card_rate(limit, 1000)
        refused = []
        for channels in (limit + 1, 0, -1, 64):
            try:
                card.plan_card_rate(channels, 1000)
            except ValueError as error:
                refused.append(f"channels must be 1 to {limit} " in str(error))
        out["limit"] = limit if all(refused) and len(refused) == 4 else "accepted too many"
        for row in cases:
            plan = (card.plan_card_rate(row["channels"], row["rate"]) if "rate" in row else
                    card.plan_per_channel_rate(row["channels"], row["per_channel_hz"]))
            out["plans"].append({"rate": plan.rate, "per_channel_hz": plan.per_channel_hz,
                                 "rate_is_per_channel": plan.rate_is_per_channel})
    print(json.dumps(out))
"""


@pytest.mark.parametrize("model", MODELS)
def test_channel_limit_and_rate_plans_of_each_model(model):
    rows = [row for row in CASES["rate_plans"] if row["model"] == model]
    limit, = [r["scan_channels"] for r in CASES["channel_limits"] if r["model"] == model]
    code = PLANS_OF_THE_MODEL.replace("sys.argv[1]", repr(json.dumps(rows)))
    got = json.loads(run_program(code, f"model={model}"))
    assert got["limit"] == limit
    for row, plan in zip(rows, got["plans"]):
        expect = row["expect"]
        assert plan["rate"] == expect["rate"], row
        assert plan["per_channel_hz"] == pytest.approx(expect["per_channel_hz"], rel=1e-12), row
        assert plan["rate_is_per_channel"] == expect["rate_is_per_channel"], row
    assert len(got["plans"]) == len(rows) > 0


def test_provenance_from_the_mark_and_quenda_device():
    for row in CASES["provenance"]:
        p = _provenance.provenance_from(row["mark"], row["device"])
        assert p.transport == row["transport"], row
        assert p.simulated_word == row["simulated"], row


# The shipped library is marked as a simulated-card build; tests/CMakeLists.txt builds one
# marked as a build for the card's driver and names it here.
MARKED_DRIVER = os.environ.get("QUENDA_MARKED_DRIVER")
SOURCE_OF_THE_RUN = """
    import quenda
    from quenda import _provenance
    p = _provenance.library_provenance(quenda.library())
    line = [str(p.simulated), p.describe()]
    if p.transport is not None:
        with quenda.Card() as card:
            data = card.acquire(2, 2000, 10, 1)
            line += [str(data.simulated), data.info.source, str(card.source().simulated)]
    print("|".join(line))
"""


@pytest.mark.skipif(MARKED_DRIVER is None, reason="run by CTest, which builds the library "
                    "marked as a driver build (QUENDA_MARKED_DRIVER)")
@pytest.mark.parametrize("library, device, expected", [
    ("shipped", None, ["True", "simulated card (the library's default)"]),
    ("driver", None, ["False", "card driver (the library's default)"]),
    ("driver", "sim", ["True", "simulated card (QUENDA_DEVICE)"]),
    ("driver", "driver", ["False", "card driver (QUENDA_DEVICE)"]),
    # A transport the build does not have: the library opens no device, and nothing is said.
    ("shipped", "driver", ["None", "unknown (the library says nothing of its transport)"]),
    ("shipped", "Sim", ["None", "unknown (the library says nothing of its transport)"]),
])
def test_the_result_says_whether_the_card_is_simulated(library, device, expected):
    path = os.environ["QUENDA_LIBRARY"] if library == "shipped" else MARKED_DRIVER
    env = {"QUENDA_LIBRARY": path, "QUENDA_DEVICE": device or ""}
    line = run_program(SOURCE_OF_THE_RUN, "pace=fast:10", extra_env=env).strip().split("|")
    simulated, source = expected
    assert line[:2] == [simulated, source]
    if simulated != "None":  # the run's array and the card say the same
        assert line[2:] == [simulated, source, simulated]
