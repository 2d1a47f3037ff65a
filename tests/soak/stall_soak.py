#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Long stalls of a reader against a loss-free reference.

A run of `quenda acquire` on the simulated card is stalled for longer than 65536 blocks, by
SIGSTOP and SIGCONT from here or by the card's read_delay (every read waits that long), so
that the blocks' 16-bit sequence number wraps unseen. Channel 0 carries noise that depends
only on the scan, so each CSV row can be checked against a reference run that loses nothing:
the row's time says which scan it holds, and the reference says what that scan's code is.
A count lost that the summary gives as exact must be: every row matches and the summary's
blocks add up to the plan. A gap whose size could not be known (SIGSTOP inside a read, say)
may make it "at least": then the rows up to the CSV's note of that gap must match, and the
rows after it (whose times are the least they can be) are only counted. A read that itself
lasts longer than 65536 blocks (read_delay) leaves its block's moment unknown inside it, so
that mode must give "at least", never an exact count.

The suite runs a short case of each mode; run it by hand at length, e.g.
    tests/soak/stall_soak.py build/tools/quenda/quenda --mode sigstop --seconds 600
and against the kernel driver under Wine with tests/soak/wine_driver_soak.sh.
It prints its figures as one line of key=value pairs.
"""

import argparse
import math
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

NOISE = "ch0=noise:0:2000:2048,seed=7"


def run_tool(tool, arguments, settings, **kwargs):
    """tool: the program, or a list that runs it (["wine", "quenda.exe"])."""
    command = tool if isinstance(tool, list) else [tool]
    env = dict(os.environ, QM3816_SIM=settings)
    return subprocess.Popen([*command, *arguments], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, **kwargs)


def summary_blocks(err):
    """(read, lost, exact, planned) from the summary's blocks line."""
    found = re.search(r"blocks +read (\d+), lost (at least )?(\d+).*?, planned (\d+)", err)
    if not found:
        sys.exit(f"no blocks line in the summary:\n{err}")
    return int(found[1]), int(found[3]), found[2] is None, int(found[4])


def reference_codes(tool, rate, scans_needed, folder):
    """Channel 0's code at every scan of a run that loses nothing: large blocks (a tenth of a
    second each where the block size allows), paced faster than real (pacing never changes the
    samples), and the largest ring, so that a reader or card held up by a loaded machine for
    up to 4096 blocks (8 s at 100000 scans a second) loses nothing."""
    block = min(65535, max(1000, rate // 10))
    blocks = math.ceil(scans_needed / block) + 1
    path = os.path.join(folder, "reference.npy")
    settings = f"{NOISE},pace=fast:50,buffers=4096"
    proc = run_tool(tool, ["acquire", "-c", "1", "-r", str(rate), "-s", str(block), "-b",
                           str(blocks), "--raw", "-f", "npy", "-o", path], settings)
    _, err = proc.communicate(timeout=600)
    read, lost, _, _ = summary_blocks(err)
    if proc.returncode != 0 or lost != 0 or read != blocks:
        sys.exit(f"the reference run lost blocks or failed ({proc.returncode}):\n{err}")
    return np.load(path)[:, 0]


def stalled_run(tool, o, folder):
    """The run with long stalls; returns (summary text, exit status, stalls, csv path)."""
    path = os.path.join(folder, "stalled.csv")
    settings = f"{NOISE},buffers={o.buffers}"
    if o.mode == "read_delay":
        settings += f",read_delay={o.read_delay_ms}"
    # A process group of its own: were a stopped process in an orphaned group (a test
    # runner's, say), the exit of any other member would send the whole group SIGHUP.
    proc = run_tool(tool, ["acquire", "-c", "1", "-r", str(o.rate), "-s", str(o.scans), "-t",
                           str(o.seconds), "--raw", "-o", path], settings, start_new_session=True)
    stalls = 0
    if o.mode == "sigstop":
        chance = random.Random(o.seed)
        block_seconds = o.scans / o.rate
        wrap_seconds = 65536 * block_seconds
        end = time.monotonic() + o.seconds
        while proc.poll() is None:
            time.sleep(chance.uniform(0.5, 3.0))
            stall = chance.uniform(1.05, 1.6) * wrap_seconds
            if time.monotonic() + stall + 1 > end or proc.poll() is not None:
                break
            proc.send_signal(signal.SIGSTOP)
            time.sleep(stall)
            proc.send_signal(signal.SIGCONT)
            stalls += 1
    _, err = proc.communicate(timeout=o.seconds * 3 + 600)
    return err, proc.returncode, stalls, path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tool")
    parser.add_argument("--mode", choices=["read_delay", "sigstop"], default="read_delay")
    parser.add_argument("--seconds", type=float, default=7.5, help="card time of the run")
    parser.add_argument("--rate", type=int, default=100000)
    parser.add_argument("--scans", type=int, default=5)
    parser.add_argument("--buffers", type=int, default=4)
    parser.add_argument("--read-delay-ms", type=int, default=3500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stalled-command",
                        help="run the stalled run with this command instead of the tool (e.g. "
                             "'wine quenda.exe' against a card whose settings it was given)")
    parser.add_argument("--require-exact", action="store_true",
                        help="fail when the count lost is not exact (no stall may land inside a read)")
    o = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        started = time.monotonic()
        stalled_tool = shlex.split(o.stalled_command) if o.stalled_command else o.tool
        err, status, stalls, path = stalled_run(stalled_tool, o, folder)
        wall = time.monotonic() - started
        if status != 0:
            sys.exit(f"the stalled run failed ({status}):\n{err}")
        read, lost, exact, planned = summary_blocks(err)
        reference = reference_codes(o.tool, o.rate, planned * o.scans, folder)
        times, codes, after_uncertain = [], [], 0
        with open(path, encoding="ascii") as f:
            for line in f:
                if line.startswith("# lost blocks"):
                    after_uncertain = after_uncertain or 1
                if line.startswith("#") or line.startswith("time_s"):
                    continue
                if after_uncertain:
                    after_uncertain += 1
                    continue
                t, code = line.split(",")
                times.append(float(t))
                codes.append(int(code))
        rows_uncertain = max(after_uncertain - 1, 0)
        scans = np.rint(np.array(times) * o.rate).astype(np.int64)
        codes = np.array(codes, dtype=np.int64)
        inside = scans < len(reference)
        mismatched = int(np.count_nonzero(~inside)) + int(
            np.count_nonzero(reference[scans[inside]] != codes[inside]))
        figures = {"mode": o.mode, "card_seconds": o.seconds, "wall_seconds": round(wall, 1),
                   "stalls": stalls, "blocks_planned": planned, "blocks_read": read,
                   "blocks_lost": lost, "lost_exact": exact, "rows_compared": len(codes),
                   "rows_mismatched": mismatched, "rows_after_uncertain_gap": rows_uncertain}
        print(" ".join(f"{k}={v}" for k, v in figures.items()))
        problems = []
        if exact and read + lost != planned:
            problems.append("read plus lost is not the plan")
        if exact and rows_uncertain:
            problems.append("an exact count, yet the CSV notes a gap of unknown size")
        if not exact and not after_uncertain:
            problems.append("the count lost is not exact, yet the CSV notes no such gap")
        if not exact and o.require_exact:
            problems.append("the count lost is not exact")
        if exact and o.mode == "read_delay":
            problems.append("an exact count from reads longer than the 16-bit wrap")
        if mismatched or (exact and not len(codes)):
            problems.append(f"{mismatched} of {len(codes)} rows differ from the reference")
        if exact and lost < 65536:
            problems.append("no stall went past the 16-bit wrap: the case proves nothing")
        if problems:
            sys.exit("; ".join(problems) + "\n" + err)


if __name__ == "__main__":
    main()
