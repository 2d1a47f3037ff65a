# SPDX-License-Identifier: MIT
"""Shared set-up of the package's tests.

The tests in this process use one simulated card, paced ten times faster than a real one
(QM3816_SIM is read once, when the library is loaded). Tests that need another card run a
short program in a process of their own: run_program().

The library is the one named by QUENDA_LIBRARY (CTest sets it), else the source tree's
build/libquenda.so; the export lists that the build writes from quenda.h are in QUENDA_ABI_DIR
(CTest sets it), else build/abi.
"""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
os.environ.setdefault("QUENDA_LIBRARY", str(SOURCE / "build" / "libquenda.so"))
os.environ.setdefault("QM3816_SIM", "pace=fast:10")
ABI_DIR = pathlib.Path(os.environ.get("QUENDA_ABI_DIR", SOURCE / "build" / "abi"))

GENEROUS = 60  # seconds: a bound against a hang, not a speed figure


@pytest.fixture
def card():
    import quenda
    with quenda.Card() as c:
        yield c


def run_program(code, sim, expect_status=0, extra_env=None):
    """Runs code with python in a process of its own, on a card with the settings sim.
    Returns its standard output; fails the test when the status is not expect_status."""
    env = dict(os.environ, QM3816_SIM=sim, PYTHONPATH=str(SOURCE / "python"))
    env.update(extra_env or {})
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=GENEROUS)
    assert done.returncode == expect_status, (
        f"status {done.returncode}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    return done.stdout
