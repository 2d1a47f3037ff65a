#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The remote card against the card in process, on loopback: the same client program
(quenda_remote_client_bench, the 34 functions of libquenda.so) run in process and against
`quenda serve`, paired and alternating, each figure the median of the pairs with its minimum
and maximum. The simulated card runs at its real pace. The client's CPU is its whole process's
user + system time (wait4).

  bench/remote_bench.py [--build build] [--pairs 3] [--seconds 10]

Measured: small calls per second (QueryBuf, one driver request each); the notice latency
(from a block's due time to its read) at 100 blocks/s, p50 and p99; samples per second of a
4-channel run; and the top block rate (1 channel x 5 scans at 100 000 scans/s, 20 000
blocks/s): whether it is kept up with, without loss.

Then the tool at the top block rate, `quenda acquire -c 1 -s 5 -r 100000 -f bin -o /dev/null`
for --seconds, in process and against a `quenda serve` of its own for each run: blocks lost,
blocks per second reached (blocks read over the tool's measured time), and the whole-process
CPU (user + system, wait4) of the client and of the server (its own rusage when it ends:
start-up, the card's production and the RPC), against the one process in process.
"""

import argparse
import json
import os
import pathlib
import re
import signal
import statistics
import subprocess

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


TOP_RATE = ["acquire", "-c", "1", "-s", "5", "-r", "100000", "-f", "bin", "-o", "/dev/null"]


def start_server(tool, env):
    """quenda serve on a loopback port of its own: the process and the client's settings."""
    server = subprocess.Popen([str(tool), "serve"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address, token = server.stdout.readline().split()[:2]
    return server, dict(env, QUENDA_DEVICE=address, QUENDA_TOKEN=token.removeprefix("token="))


def stop_server(server):
    """Ends the server; its whole process's CPU seconds."""
    server.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(server.pid, 0)
    server.returncode = 0
    server.stdout.close()
    return usage.ru_utime + usage.ru_stime


def run_tool(tool, env, seconds):
    """The tool at the top block rate: its figures, with its whole process's CPU time."""
    blocks = str(int(seconds * 20000))
    process = subprocess.Popen([str(tool), *TOP_RATE, "-b", blocks], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.stdout.close()
    read = re.search(r"blocks\s+read (\d+), lost (\d+)", out)
    over = re.search(r"over ([0-9.]+) s", out)
    if status != 0 or not read or not over:
        raise SystemExit(f"quenda {' '.join(TOP_RATE)} failed: {out}")
    return {"blocks_read": int(read.group(1)), "blocks_lost": int(read.group(2)),
            "blocks_per_second": int(read.group(1)) / float(over.group(1)),
            "client_cpu_s": usage.ru_utime + usage.ru_stime}


def tool_pairs(tool, card, pairs, seconds):
    results = {"in process": [], "remote": []}
    for _ in range(pairs):
        local = run_tool(tool, card, seconds)
        local["server_cpu_s"] = 0.0
        results["in process"].append(local)
        server, remote_env = start_server(tool, card)
        try:
            remote = run_tool(tool, remote_env, seconds)
        finally:
            remote_server_cpu = stop_server(server)
        remote["server_cpu_s"] = remote_server_cpu
        results["remote"].append(remote)
    for runs in results.values():
        for r in runs:
            r["cpu_s"] = r["client_cpu_s"] + r["server_cpu_s"]
    return results


def spread(values):
    return f"{statistics.median(values):.6g} [{min(values):.6g}, {max(values):.6g}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(pathlib.Path(__file__).resolve().parents[1] / "build"))
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    tool, client = build / "tools/quenda/quenda", build / "bench/quenda_remote_client_bench"
    cache = (build / "CMakeCache.txt").read_text()
    build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, flags=re.M)
    card = dict(os.environ, QM3816_SIM="pace=real")
    card.pop("QUENDA_DEVICE", None)
    server, remote = start_server(tool, card)
    try:
        print(f"loopback, {os.cpu_count()} processors, build {build_type.group(1) or '(none)'}, "
              f"card pace real, load average before: "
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
    finally:
        stop_server(server)
    results = tool_pairs(tool, card, options.pairs, options.seconds)
    print(f"\nquenda acquire at 20 000 blocks/s (1 channel x 5 scans), {options.seconds:g} s, "
          "a server of its own per remote run; CPU seconds of the whole processes")
    for where, runs in results.items():
        print(f"  {where:11s} " + "  ".join(
            f"{figure} {spread([r[figure] for r in runs])}"
            for figure in ("blocks_lost", "blocks_per_second", "client_cpu_s", "server_cpu_s",
                           "cpu_s")))
    print(f"\nload average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
