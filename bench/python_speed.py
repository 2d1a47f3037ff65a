#!/usr/bin/python3
"""The Python package's speed, against the command-line tool in the same run.

stream  The card's top rate at its smallest block: one channel at 100000 samples/s, 5 scans a
        block, so 20000 blocks a second, for --seconds seconds (30) at the card's real pace.
        Every block must be read: none lost. --cores N holds the run to N cores (2: a 2-core
        machine).
bulk    An acquisition of 8 M samples (8 channels x 1000 scans x 1000 blocks, the card filling
        blocks as fast as it can): CPU seconds per sample of acquire() against the tool's
        `quenda acquire --format bin`, each the median of --repeats runs, interleaved. The
        ratio must be at most 2.

Each measurement runs in a process of its own; its CPU time (user + system, the simulated
card's thread included, as it runs in the process) comes from wait4.

    /usr/bin/python3 bench/python_speed.py [--build build] [--seconds 30] [--cores 2]

Prints the figures and exits 1 when a goal is missed.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BLOCKS_PER_SECOND = 20000
BULK = dict(channels=8, rate=100000, scans=1000, blocks=1000)  # 8 000 000 samples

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
    data = card.acquire(**settings)
    spent = cpu() - before
print(json.dumps({"samples": int(data.size), "cpu": spent}))
"""


def run_measured(command, env, cores, quiet=False):
    """Runs command; returns (its standard output, its CPU seconds, its wall seconds)."""
    affinity = None
    if cores:
        allowed = sorted(os.sched_getaffinity(0))[:cores]
        affinity = lambda: os.sched_setaffinity(0, allowed)  # noqa: E731
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True,
                             stderr=subprocess.DEVNULL if quiet else None, preexec_fn=affinity)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if child.returncode != 0:
        sys.exit(f"{command[0]} failed with status {child.returncode}")
    return output, usage.ru_utime + usage.ru_stime, wall


def environment(build, sim):
    return dict(os.environ, QM3816_SIM=sim, PYTHONPATH=str(SOURCE / "python"),
                QUENDA_LIBRARY=str(build / "libquenda.so"))


def measure_stream(build, seconds, cores):
    blocks = seconds * BLOCKS_PER_SECOND
    output, cpu, _ = run_measured([sys.executable, "-c", STREAM_PROGRAM, str(blocks)],
                                  environment(build, "pace=real"), cores)
    result = json.loads(output)
    result.update(planned=blocks, cpu=cpu)
    return result


def measure_bulk(build, repeats, cores):
    python_runs, python_process_runs, tool_runs = [], [], []
    samples = BULK["channels"] * BULK["scans"] * BULK["blocks"]
    tool = build / "tools" / "quenda" / "quenda"
    env = environment(build, "pace=none")
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(repeats):
            output, process_cpu, _ = run_measured(
                [sys.executable, "-c", BULK_PROGRAM, json.dumps(BULK)], env, cores)
            python_runs.append(json.loads(output)["cpu"] / samples)
            python_process_runs.append(process_cpu / samples)
            _, cpu, _ = run_measured(
                [str(tool), "acquire", "--channels", str(BULK["channels"]), "--rate",
                 str(BULK["rate"]), "--scans", str(BULK["scans"]), "--blocks",
                 str(BULK["blocks"]), "--format", "bin", "--output", folder + "/samples.bin"],
                env, cores, quiet=True)
            tool_runs.append(cpu / samples)
    return (statistics.median(python_runs), statistics.median(python_process_runs),
            statistics.median(tool_runs), samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=SOURCE / "build")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--cores", type=int, default=0, help="hold each run to this many cores")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    stream = measure_stream(args.build, args.seconds, args.cores)
    stream_ok = stream["read"] == stream["planned"]  # a block lost is one not read
    print(f"stream: {stream['read']} of {stream['planned']} blocks read, {stream['lost']} lost, "
          f"in {stream['seconds']:.1f} s ({stream['read'] / stream['seconds']:.0f} blocks/s), "
          f"CPU {stream['cpu']:.1f} s ({100 * stream['cpu'] / stream['seconds']:.0f} % of one "
          f"core){f', on {args.cores} cores' if args.cores else ''}: "
          f"{'ok' if stream_ok else 'MISSED'}")

    python_cost, process_cost, tool_cost, samples = measure_bulk(args.build, args.repeats,
                                                                 args.cores)
    ratio = python_cost / tool_cost
    bulk_ok = ratio <= 2.0
    print(f"bulk: {samples} samples, CPU per sample: Python acquire() {1e9 * python_cost:.1f} ns "
          f"(the whole Python process, start and numpy import included: "
          f"{1e9 * process_cost:.1f} ns), the tool's whole process (quenda acquire --format bin) "
          f"{1e9 * tool_cost:.1f} ns; ratio {ratio:.2f} (goal at most 2): "
          f"{'ok' if bulk_ok else 'MISSED'}")
    return 0 if stream_ok and bulk_ok else 1


if __name__ == "__main__":
    sys.exit(main())
