#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The remote card against the card in process, on loopback: the same client program
(quenda_remote_client_bench, the 34 functions of libquenda.so) run in process and against
`quenda serve`, paired and alternating, each figure the median of the pairs with its minimum
and maximum. The simulated card runs at its real pace. The client's CPU is its whole process's
user + system time (wait4).

  bench/remote_bench.py [--build build] [--pairs 3]

Measured: small calls per second (QueryBuf, one driver request each); the notice latency
(from a block's due time to its read) at 100 blocks/s, p50 and p99; samples per second of a
4-channel run; and the top block rate (1 channel x 5 scans at 100 000 scans/s, 20 000
blocks/s): whether it is kept up with, without loss.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

CASES = [
    # name, client arguments, the figures shown
    ("small calls", ["requests", "5000"], ["per_second"]),
    ("notice latency, 100 blocks/s", ["latency", "4"], ["p50_us", "p99_us", "blocks_lost"]),
    ("4 channels x 1000 scans, 100 000 samples/s", ["run", "4", "1000", "100000", "4"],
     ["samples_per_second", "blocks_lost", "cpu_us_per_sample"]),
    ("top block rate, 1 channel x 5 scans", ["run", "1", "5", "100000", "5"],
     ["blocks_read", "blocks_lost", "samples_per_second"]),
]


def run_client(client, args, env):
    """The client's line of figures, with its whole process's CPU time."""
    process = subprocess.Popen([client, *args], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(process.pid, 0)
    out, err = process.stdout.read(), process.stderr.read()
    if status != 0:
        raise SystemExit(f"{client} {' '.join(args)} failed: {err}")
    figures = json.loads(out)
    figures["cpu_s"] = usage.ru_utime + usage.ru_stime
    samples = figures.get("samples_per_second", 0) * figures.get("seconds", 0)
    figures["cpu_us_per_sample"] = figures["cpu_s"] / samples * 1e6 if samples else 0
    return figures


def spread(values):
    return f"{statistics.median(values):.4g} [{min(values):.4g}, {max(values):.4g}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(pathlib.Path(__file__).resolve().parents[1] / "build"))
    parser.add_argument("--pairs", type=int, default=3)
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    tool, client = build / "tools/quenda/quenda", build / "bench/quenda_remote_client_bench"
    card = dict(os.environ, QM3816_SIM="pace=real")
    card.pop("QUENDA_DEVICE", None)
    server = subprocess.Popen([str(tool), "serve"], env=card, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        address, token = server.stdout.readline().split()[:2]
        remote = dict(card, QUENDA_DEVICE=address, QUENDA_TOKEN=token.removeprefix("token="))
        print(f"loopback, {os.cpu_count()} processors, load average before: "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}; medians of {options.pairs} pairs "
              "[min, max]")
        for name, args, shown in CASES:
            results = {"in process": [], "remote": []}
            for _ in range(options.pairs):
                results["in process"].append(run_client(str(client), args, card))
                results["remote"].append(run_client(str(client), args, remote))
            print(f"\n{name}")
            for where, runs in results.items():
                print(f"  {where:11s} " + "  ".join(
                    f"{figure} {spread([r[figure] for r in runs])}" for figure in shown))
        print(f"\nload average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
