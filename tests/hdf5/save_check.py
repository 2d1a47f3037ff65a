#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The C++ helper quenda/hdf5.hpp against the other front ends, read back with h5py.

    save_check.py SAVE_PROGRAM QUENDA_TOOL LIBQUENDA

The same simulated runs saved by the C++ helper (save_program), by the tool's --format hdf5
and by the Python package's quenda.hdf5.save: each file in the shared layout
(tests/shared/hdf5_layout.json), the three with the same datasets, samples, attributes and
attribute types; a capture around a trigger, its samples and its trigger's attributes, in
all three. The program links
libhdf5 and the library does not. Prints "ok" or exits with what differs."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

import h5py
import numpy as np

program, tool, library = sys.argv[1:4]
source = pathlib.Path(__file__).resolve().parents[2]
layout = json.loads((source / "tests" / "shared" / "hdf5_layout.json").read_text())
env = dict(os.environ, QM3816_SIM="pace=fast:10", QUENDA_LIBRARY=library,
           PYTHONPATH=str(source / "python"))
problems = []


def run(*args):
    done = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        sys.exit(f"{args}: status {done.returncode}\n{done.stderr}")
    return done.stdout


def check_layout(name, f, kind):
    for dataset, d in layout["datasets"].items():
        ds = f[dataset]
        channels = f["samples"].shape[1]
        maxshape = tuple(channels if m == "channels" else m for m in d["maxshape"])
        got = (len(ds.shape), ds.maxshape, ds.dtype.str, sorted(ds.attrs))
        if got != (d["rank"], maxshape, d[kind], d["attributes"]):
            problems.append(f"{name}: {dataset} is {got}")
    missing = set(layout["root_attributes"]) - set(f.attrs)
    if missing:
        problems.append(f"{name}: no root attributes {sorted(missing)}")


def attribute_type(value):
    return type(value).__name__ if not hasattr(value, "dtype") else value.dtype.str


SAVE_FROM_PYTHON = """
import sys, quenda, quenda.hdf5
with quenda.Card() as card:
    data = card.acquire(channels=4, rate=4000, scans=100, blocks=10, full_scale=FULL_SCALE)
    quenda.hdf5.save(sys.argv[1], data, card=card, rate=4000, scans_per_block=100)
"""

SAVE_CAPTURE_FROM_PYTHON = """
import sys, quenda, quenda.hdf5
with quenda.Card() as card:
    data = card.acquire(channels=1, rate=None, per_channel_rate=1000, scans=50,
                        trigger="ch0:rising:2048", pretrigger=30, samples=60)
    quenda.hdf5.save(sys.argv[1], data, card=card, rate=data.info.plan.rate, scans_per_block=50)
"""

with tempfile.TemporaryDirectory() as folder:
    for kind, full_scale in (("codes", None), ("volts", 10)):
        files = {name: os.path.join(folder, f"{name}-{kind}.h5") for name in ("cpp", "tool", "python")}
        run(program, files["cpp"], kind)
        volts = ["--full-scale", "10"] if full_scale else []
        run(tool, "acquire", "-c", "4", "-r", "4000", "-s", "100", "-b", "10", "--format", "hdf5",
            "-o", files["tool"], *volts)
        run(sys.executable, "-c", SAVE_FROM_PYTHON.replace("FULL_SCALE", repr(full_scale)),
            files["python"])
        opened = {name: h5py.File(path, "r") for name, path in files.items()}
        for name, f in opened.items():
            check_layout(f"{name} ({kind})", f, kind)
        cpp, others = opened["cpp"], {n: f for n, f in opened.items() if n != "cpp"}
        for name, f in others.items():
            if sorted(f) != sorted(cpp):
                problems.append(f"{kind}: datasets {sorted(cpp)} against {name}'s {sorted(f)}")
            if not np.array_equal(cpp["samples"][()], f["samples"][()]):
                problems.append(f"{kind}: the samples differ from {name}'s")
            for dataset in ("block_first_scan", "block_gap_exact"):
                if not np.array_equal(cpp[dataset][()], f[dataset][()]):
                    problems.append(f"{kind}: {dataset} differs from {name}'s")
            for dataset in ("samples",):
                for key in cpp[dataset].attrs:
                    if list(np.atleast_1d(cpp[dataset].attrs[key])) != list(
                            np.atleast_1d(f[dataset].attrs[key])):
                        problems.append(f"{kind}: {dataset}.{key} differs from {name}'s")
            for key in set(cpp.attrs) & set(f.attrs):
                a, b = cpp.attrs[key], f.attrs[key]
                if attribute_type(a) != attribute_type(b):
                    problems.append(f"{kind}: attribute {key} is {attribute_type(a)}, "
                                    f"{name}'s {attribute_type(b)}")
                elif key not in ("writer", "start_time") and a != b:
                    problems.append(f"{kind}: attribute {key} is {a!r}, {name}'s {b!r}")
        if set(cpp.attrs) != set(opened["python"].attrs):
            problems.append(f"{kind}: root attributes {sorted(cpp.attrs)} against Python's "
                            f"{sorted(opened['python'].attrs)}")
        if cpp.attrs["writer"] != "quenda C++ API (quenda/hdf5.hpp)":
            problems.append(f"writer: {cpp.attrs['writer']}")
        for f in opened.values():
            f.close()

    # A capture around a trigger: the rows of the tool's same capture.
    capture, tool_capture = os.path.join(folder, "capture.h5"), os.path.join(folder, "tool.h5")
    index = int(run(program, capture, "capture"))
    run(tool, "acquire", "--per-channel-rate", "1k", "-c", "1", "-s", "50", "--trigger",
        "ch0:rising:2048", "--pretrigger", "30", "--samples", "60", "--format", "hdf5", "-o",
        tool_capture)
    python_capture = os.path.join(folder, "python-capture.h5")
    run(sys.executable, "-c", SAVE_CAPTURE_FROM_PYTHON, python_capture)
    with h5py.File(capture, "r") as c, h5py.File(tool_capture, "r") as t, \
            h5py.File(python_capture, "r") as p:
        for name, f in (("C++", c), ("tool", t), ("Python", p)):
            check_layout(f"{name}'s capture", f, "codes")
            if not np.array_equal(c["samples"][()], f["samples"][()]):
                problems.append(f"capture: the samples differ from {name}'s")
            trigger = {key: f.attrs[key] for key in f.attrs if key.startswith("trigger")}
            expected = {"trigger": "ch0 rising through 2048 code, hysteresis 0 code",
                        "trigger_fired": 1, "trigger_index": 100, "trigger_time_s": 0.1,
                        "trigger_row": 30, "trigger_lost_before": 0,
                        "trigger_lost_before_exact": 1}
            if trigger != expected or any(attribute_type(f.attrs[k]) != attribute_type(
                    c.attrs[k]) for k in expected):
                problems.append(f"capture: {name}'s trigger attributes are {trigger}")
        if index != 100 or c["samples"].shape != (60, 1):
            problems.append(f"capture: index {index}, shape {c['samples'].shape}")
        # The rows' positions as one stretch from scan 70; the tool's blocks as it wrote them.
        for name, f in (("C++", c), ("Python", p)):
            if list(f["block_first_scan"][()]) != [70] or list(f["block_gap_exact"][()]) != [1]:
                problems.append(f"capture: {name}'s blocks {list(f['block_first_scan'][()])}")

    # After a gap before the trigger that could not be measured: the count lost while
    # waiting is the least, and so is every position, from the first block on.
    least = os.path.join(folder, "capture-least.h5")
    run(program, least, "capture-least")
    with h5py.File(least, "r") as f:
        said = (f.attrs["trigger_lost_before"], f.attrs["trigger_lost_before_exact"],
                list(f["block_first_scan"][()]), list(f["block_gap_exact"][()]))
        if said != (250, 0, [70], [0]):
            problems.append(f"capture at the least: {said}")

    # libhdf5 is the helper's: the program links it, the library does not.
    def linked(path):
        return subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    if "libhdf5" not in linked(program) or "libhdf5" in linked(library):
        problems.append("libhdf5 is linked where it should not be, or not where it should")

print(" ".join(problems) if problems else "ok")
sys.exit(1 if problems else 0)
