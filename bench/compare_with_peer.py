#!/usr/bin/python3
"""Whole-process CPU per sample of a `quenda acquire` run against the peer users would run
instead, Debian's sigrok-cli with its demo driver, in one paired invocation.

Both acquire 8 million samples (4 channels x 2 million scans), unpaced, to a file: binary
(our 16-bit words against the peer's WAV) and CSV. The two commands run in turn, ours then
the peer's, pair after pair, and the ratio is taken pair by pair, so a machine whose speed
drifts during the run still gives a fair ratio; the medians are reported. CPU is the user
plus system time of the finished process, all its threads included, as the kernel accounts
it (wait4). Without sigrok-cli only our figures are printed.

    bench/compare_with_peer.py [--pairs N] [--quenda PATH] [--top-rate SECONDS]

--top-rate also runs the tool at the card's top rate with the smallest blocks (1 channel, 5
scans a block, 20000 blocks a second) for that long and reports the cores it used, the
blocks lost and, when strace is installed, the system calls per block.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CHANNELS = 4
SCANS = 2_000_000
SAMPLES = CHANNELS * SCANS
BLOCK_SCANS = 1000

TOP_RATE_BLOCKS_PER_S = 20000


def quenda_command(quenda, fmt, path):
    return [quenda, "acquire", "-c", str(CHANNELS), "-r", "40000", "-s", str(BLOCK_SCANS),
            "-b", str(SCANS // BLOCK_SCANS), "-f", fmt, "-o", path]


def peer_command(fmt, path):
    return ["sigrok-cli", "--driver",
            f"demo:analog_channels={CHANNELS}:logic_channels=0", "--config", "samplerate=1m",
            "--samples", str(SCANS), "-O", fmt, "-o", path]


def run(command, env=None):
    """Runs command to its end; returns (cpu seconds, wall seconds, exit status, stderr)."""
    started = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    child.stderr.close()
    wall = time.monotonic() - started
    return usage.ru_utime + usage.ru_stime, wall, child.returncode, stderr.decode(errors="replace")


def per_sample_us(cpu_seconds):
    return cpu_seconds / SAMPLES * 1e6


def compare(quenda, pairs, folder, has_peer):
    env = dict(os.environ, QM3816_SIM="pace=none")
    rows = []
    for label, ours_fmt, peer_fmt in (("binary", "bin", "wav"), ("CSV", "csv", "csv")):
        ours_path = os.path.join(folder, f"quenda.{ours_fmt}")
        peer_path = os.path.join(folder, f"peer.{peer_fmt}")
        ours, peers, ratios, failed = [], [], [], 0
        # One pair before counting warms the caches and the files for both.
        for index in range(pairs + 1):
            cpu, _, status, err = run(quenda_command(quenda, ours_fmt, ours_path), env)
            if status != 0:
                sys.exit(f"quenda failed (exit {status}):\n{err}")
            peer_cpu = None
            if has_peer:
                peer_cpu, _, peer_status, _ = run(peer_command(peer_fmt, peer_path))
                if peer_status != 0:
                    failed += 1  # the demo driver sometimes aborts: the pair is not counted
                    continue
            if index == 0:
                continue
            ours.append(cpu)
            if peer_cpu is not None:
                peers.append(peer_cpu)
                ratios.append(cpu / peer_cpu)
        rows.append((label, ours, peers, ratios, failed))
    return rows


def print_comparison(rows, pairs):
    print(f"whole-process CPU per sample, {SAMPLES} samples ({CHANNELS} channels x {SCANS} "
          f"scans), unpaced, median of {pairs} paired runs")
    print(f"{'output':8} {'quenda us/sample':>17} {'peer us/sample':>15} "
          f"{'quenda/peer':>12} {'(min-max)':>15}")
    for label, ours, peers, ratios, failed in rows:
        ours_text = f"{per_sample_us(statistics.median(ours)):.4f}" if ours else "-"
        if ratios:
            peer_text = f"{per_sample_us(statistics.median(peers)):.4f}"
            ratio_text = f"{statistics.median(ratios):.3f}"
            spread = f"({min(ratios):.3f}-{max(ratios):.3f})"
        else:
            peer_text = ratio_text = spread = "-"
        note = f"  {failed} peer run(s) failed, not counted" if failed else ""
        print(f"{label:8} {ours_text:>17} {peer_text:>15} {ratio_text:>12} {spread:>15}{note}")


def top_rate(quenda, seconds, folder):
    command = [quenda, "acquire", "-c", "1", "-r", "100000", "-s", "5", "-t", str(seconds),
               "-f", "bin", "-o", os.path.join(folder, "top.bin")]
    cpu, wall, status, err = run(command)
    if status != 0:
        sys.exit(f"quenda failed at the top rate (exit {status}):\n{err}")
    lost = re.search(r"blocks\s+read (\d+), lost (\d+)", err)
    print(f"top rate, 1 channel x 5 scans, {TOP_RATE_BLOCKS_PER_S} blocks/s for {seconds} s: "
          f"{cpu / wall:.3f} cores, blocks read {lost.group(1) if lost else '?'}, "
          f"lost {lost.group(2) if lost else '?'}")
    if shutil.which("strace") is None:
        print("  system calls per block: strace is not installed")
        return
    counts = os.path.join(folder, "strace.txt")
    _, _, status, err = run(["strace", "-f", "-c", "-o", counts] + command)
    lost = re.search(r"blocks\s+read (\d+), lost (\d+)", err)
    blocks = int(lost.group(1)) + int(lost.group(2)) if lost else seconds * TOP_RATE_BLOCKS_PER_S
    calls = {}
    with open(counts) as table:
        for line in table:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit() and not fields[-1].startswith("-"):
                calls[fields[-1]] = int(fields[3])
    total = calls.pop("total", sum(calls.values()))
    busiest = sorted(calls.items(), key=lambda item: -item[1])[:6]
    print(f"  system calls per block (strace -f -c): {total / blocks:.2f}: " +
          ", ".join(f"{name} {count / blocks:.2f}" for name, count in busiest))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", type=int, default=5, help="paired runs per output (5)")
    parser.add_argument("--quenda", default=None,
                        help="the tool (default: build/tools/quenda/quenda of this tree)")
    parser.add_argument("--top-rate", type=int, default=0, metavar="SECONDS",
                        help="also measure the top block rate for this long")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    quenda = args.quenda or os.path.join(root, "build", "tools", "quenda", "quenda")
    if not os.access(quenda, os.X_OK):
        sys.exit(f"{quenda}: not built (cmake --build build), or give --quenda")
    has_peer = shutil.which("sigrok-cli") is not None
    if not has_peer:
        print("sigrok-cli is not installed (scripts/ensure-packages peer, or apt-get install "
              "sigrok-cli): our figures only")
    with tempfile.TemporaryDirectory(prefix="quenda-bench-") as folder:
        print_comparison(compare(quenda, max(args.pairs, 1), folder, has_peer), args.pairs)
        if args.top_rate > 0:
            top_rate(quenda, args.top_rate, folder)


if __name__ == "__main__":
    main()
