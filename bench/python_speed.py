#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python package's speed, against the command-line tool in the same run.

stream  The card's top rate at its smallest block: one channel at 100000 samples/s, 5 scans a
        block, so 20000 blocks a second, for --seconds seconds (30) at the card's real pace.
        Every block must be read: none lost. --cores N holds the run to N cores (2: a 2-core
        machine).
bulk    An acquisition of 8 M samples (4 channels x 1000 scans x 2000 blocks) at --pace
        (fast:2000: 20000 blocks a second, a pace at which the tool loses nothing): CPU per
        sample written of acquire() against the tool's `quenda acquire --format bin`, each the
        median (min-max) of --repeats runs, interleaved, with the peak memory of each. A run
        that lost a block is refused: not counted, and reported. The ratio must be at most 1
        and acquire() must lose nothing.

Each measurement runs in a process of its own; its CPU time (user + system, the simulated
card's thread included, as it runs in the process) comes from wait4.

    /usr/bin/python3 bench/python_speed.py [--build build] [--seconds 30] [--cores 2]
                                           [--repeats 5] [--pace fast:2000]

Prints the figures and exits 1 when a goal is missed.
"""

import argparse
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BLOCKS_PER_SECOND = 20000
BULK = dict(channels=4, rate=40000, scans=1000, blocks=2000)  # 8 000 000 samples

STREAM_PROGRAM = """
import json, sys, time, quenda
blocks = int(sys.argv[1])
with quenda.Card() as card:
    read = 0
    start = time.monotonic()
    for _ in card.stream(channels=1, rate=100000, scans=5, blocks=blocks):
        read += 1
    print(json.dumps({"read": read, "lost": blocks - read, "seconds": time.monotonic() - start}))
"""

# The CPU of the acquire() call itself, every thread of the process counted (the simulated
# card's too); the interpreter's start and numpy's import are not the call's.
BULK_PROGRAM = """
import json, resource, sys, quenda
settings = json.loads(sys.argv[1])
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
with quenda.Card() as card:
    before = cpu()
    try:
        data, lost = card.acquire(**settings), 0
    except quenda.BlocksLost as error:
        data, lost = error.data, error.lost
    spent = cpu() - before
print(json.dumps({"samples": int(data.size), "lost": lost, "cpu": spent}))
"""


def run_measured(command, env, cores, quiet=False):
    """Runs command, reaped by wait4; returns its standard output, its standard error (when
    quiet; else it goes to ours), its rusage and its wall seconds."""
    affinity = None
    if cores:
        allowed = sorted(os.sched_getaffinity(0))[:cores]
        affinity = lambda: os.sched_setaffinity(0, allowed)  # noqa: E731
    start = time.monotonic()
    with tempfile.TemporaryFile("w+") as errors_file:
        child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True,
                                 stderr=errors_file if quiet else None, preexec_fn=affinity)
        output = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        child.stdout.close()
        errors_file.seek(0)
        errors = errors_file.read()
    wall = time.monotonic() - start
    if child.returncode != 0:
        sys.exit(f"{command[0]} failed with status {child.returncode}")
    return output, errors, usage, wall


def cpu_of(usage):
    return usage.ru_utime + usage.ru_stime


def environment(build, sim):
    return dict(os.environ, QM3816_SIM=sim, PYTHONPATH=str(SOURCE / "python"),
                QUENDA_LIBRARY=str(build / "libquenda.so"))


def measure_stream(build, seconds, cores):
    blocks = seconds * BLOCKS_PER_SECOND
    output, _, usage, _ = run_measured([sys.executable, "-c", STREAM_PROGRAM, str(blocks)],
                                       environment(build, "pace=real"), cores)
    result = json.loads(output)
    result.update(planned=blocks, cpu=cpu_of(usage))
    return result


TOOL_BLOCKS = re.compile(r"blocks\s+read (\d+), lost (\d+)")


def measure_bulk(build, repeats, cores, pace):
    """Medians over the runs that lost nothing, and the runs refused for a loss."""
    runs = {"python": [], "python process": [], "tool": [], "python MB": [], "tool MB": []}
    refused = {"python": 0, "tool": 0}
    samples = BULK["channels"] * BULK["scans"] * BULK["blocks"]
    tool = build / "tools" / "quenda" / "quenda"
    env = environment(build, f"pace={pace}")
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(repeats):
            output, _, usage, _ = run_measured(
                [sys.executable, "-c", BULK_PROGRAM, json.dumps(BULK)], env, cores)
            result = json.loads(output)
            if result["lost"]:
                refused["python"] += 1
            else:
                runs["python"].append(result["cpu"] / samples)
                runs["python process"].append(cpu_of(usage) / samples)
                runs["python MB"].append(usage.ru_maxrss / 1024)
            _, errors, usage, _ = run_measured(
                [str(tool), "acquire", "--channels", str(BULK["channels"]), "--rate",
                 str(BULK["rate"]), "--scans", str(BULK["scans"]), "--blocks",
                 str(BULK["blocks"]), "--format", "bin", "--output", folder + "/samples.bin"],
                env, cores, quiet=True)
            counted = TOOL_BLOCKS.search(errors)
            if counted is None or int(counted.group(2)) != 0:
                refused["tool"] += 1
            else:
                runs["tool"].append(cpu_of(usage) / samples)
                runs["tool MB"].append(usage.ru_maxrss / 1024)
    return runs, refused, samples


def spread(values, scale, digits=1):
    if not values:
        return "-"
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"({min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=SOURCE / "build")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--cores", type=int, default=0, help="hold each run to this many cores")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--pace", default="fast:2000", help="the card's pace for bulk")
    args = parser.parse_args()

    stream = measure_stream(args.build, args.seconds, args.cores)
    stream_ok = stream["read"] == stream["planned"]  # a block lost is one not read
    print(f"stream: {stream['read']} of {stream['planned']} blocks read, {stream['lost']} lost, "
          f"in {stream['seconds']:.1f} s ({stream['read'] / stream['seconds']:.0f} blocks/s), "
          f"CPU {stream['cpu']:.1f} s ({100 * stream['cpu'] / stream['seconds']:.0f} % of one "
          f"core){f', on {args.cores} cores' if args.cores else ''}: "
          f"{'ok' if stream_ok else 'MISSED'}")

    runs, refused, samples = measure_bulk(args.build, args.repeats, args.cores, args.pace)
    bulk_ok = bool(runs["python"]) and bool(runs["tool"]) and refused["python"] == 0
    ratio = (statistics.median(runs["python"]) / statistics.median(runs["tool"])
             if bulk_ok else float("nan"))
    bulk_ok = bulk_ok and ratio <= 1.0
    print(f"bulk: {samples} samples at pace {args.pace}, load average "
          f"{os.getloadavg()[0]:.1f}; CPU per sample written, median (min-max) in ns:")
    print(f"  Python acquire()   {spread(runs['python'], 1e9)}, the whole Python process "
          f"(start and numpy import included) {spread(runs['python process'], 1e9)}, peak "
          f"{spread(runs['python MB'], 1)} MB; {refused['python']} of {args.repeats} runs lost "
          f"blocks (refused)")
    print(f"  the tool's process {spread(runs['tool'], 1e9)}, peak {spread(runs['tool MB'], 1)} "
          f"MB; {refused['tool']} of {args.repeats} runs lost blocks (refused)")
    print(f"  ratio of the medians {ratio:.2f} (goal at most 1, nothing lost): "
          f"{'ok' if bulk_ok else 'MISSED'}")
    return 0 if stream_ok and bulk_ok else 1


if __name__ == "__main__":
    sys.exit(main())
