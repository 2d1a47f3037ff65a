# SPDX-License-Identifier: MIT
"""quenda.hdf5.save: a result saved from Python in the layout the tool writes (the shared
table tests/shared/hdf5_layout.json), read back with h5py."""

import dataclasses
import json
import pathlib

import numpy as np
import pytest

import quenda
import quenda.hdf5

h5py = pytest.importorskip("h5py")
LAYOUT = json.loads((pathlib.Path(__file__).resolve().parents[2] / "tests" / "shared" /
                     "hdf5_layout.json").read_text())


def check_layout(f, channels, kind):
    for name, d in LAYOUT["datasets"].items():
        ds = f[name]
        maxshape = tuple(channels if m == "channels" else m for m in d["maxshape"])
        assert (len(ds.shape), ds.maxshape, ds.dtype.str) == (d["rank"], maxshape, d[kind]), name
        assert sorted(ds.attrs) == d["attributes"], name
    # The tool's attributes are a superset (the unit's description, the volts' scale).
    assert set(LAYOUT["root_attributes"]) <= set(f.attrs)


@pytest.mark.parametrize("full_scale, kind", [(None, "codes"), (10.0, "volts")])
def test_a_saved_result_reads_back_in_the_tools_layout(card, tmp_path, full_scale, kind):
    data = card.acquire(channels=4, rate=4000, scans=100, blocks=10, full_scale=full_scale)
    path = tmp_path / "run.h5"
    quenda.hdf5.save(path, data, card=card, rate=4000, scans_per_block=100, compression=4)
    with h5py.File(path, "r") as f:
        check_layout(f, 4, kind)
        samples = f["samples"]
        assert samples.shape == (1000, 4)
        np.testing.assert_array_equal(samples[()], data.astype(samples.dtype))
        assert list(samples.attrs["channel_names"]) == ["ch0", "ch1", "ch2", "ch3"]
        assert samples.attrs["unit"] == ("V" if full_scale else "code")
        assert samples.compression == "gzip"
        np.testing.assert_array_equal(f["block_first_scan"][()], np.arange(10) * 100)
        np.testing.assert_array_equal(f["block_gap_exact"][()], np.ones(10))
        assert f.attrs["per_channel_rate_hz"] == 1000.0
        assert f.attrs["card"] == card.info().name and f.attrs["start_time"].endswith("Z")
        # The run says it came from the simulated card (the shipped library's default).
        assert (f.attrs["simulated"], f.attrs["source"]) == (
            "true", "simulated card (the library's default)")


def test_save_refuses_what_is_not_scans_by_channels(tmp_path):
    with pytest.raises(ValueError, match="scans x channels"):
        quenda.hdf5.save(tmp_path / "x.h5", np.zeros(10), rate=1000, scans_per_block=10)


def test_a_gap_not_measured_is_kept_per_block(tmp_path):
    data = np.zeros((30, 1), dtype=np.uint16)
    path = tmp_path / "gaps.h5"
    quenda.hdf5.save(path, data, rate=1000, scans_per_block=10,
                     block_first_scan=[0, 10, 70000], block_gap_exact=[True, True, False])
    with h5py.File(path, "r") as f:
        assert list(f["block_gap_exact"][()]) == [1, 1, 0]
        assert list(f["block_first_scan"][()]) == [0, 10, 70000]
    with pytest.raises(ValueError, match="one value per block"):
        quenda.hdf5.save(path, data, rate=1000, scans_per_block=10,
                         block_first_scan=[0, 10, 70000], block_gap_exact=[True, False])


@pytest.mark.parametrize("exact", [True, False])
def test_a_captures_count_lost_while_waiting_is_saved_with_its_exactness(card, tmp_path, exact):
    """The trigger's attributes as the tool writes them; where a gap before the trigger could
    not be measured, the first block's first scan is the least it can be (its gap not exact)."""
    got = card.acquire(channels=1, rate=None, per_channel_rate=1000, scans=50,
                       trigger="ch0:rising:2048", pretrigger=30, samples=60)
    info = got.info
    fired = dataclasses.replace(info.trigger, lost_before=250, lost_before_exact=exact)
    data = quenda.Recording(np.asarray(got), dataclasses.replace(info, trigger=fired))
    path = tmp_path / "capture.h5"
    quenda.hdf5.save(path, data, card=card, rate=info.plan.rate, scans_per_block=50)
    with h5py.File(path, "r") as f:
        assert (f.attrs["trigger_lost_before"], f.attrs["trigger_lost_before_exact"]) == (
            250, 1 if exact else 0)
        assert list(f["block_first_scan"][()]) == [fired.index - 30]
        assert list(f["block_gap_exact"][()]) == [1 if exact else 0]
