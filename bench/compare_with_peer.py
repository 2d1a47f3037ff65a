#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Whole-process CPU per sample of a `quenda acquire` run against the peer users would run
instead, Debian's sigrok-cli with its demo driver, in one paired invocation.

Both acquire 8 million samples (4 channels x 2 million scans): binary (our 16-bit words
against the peer's WAV) to a file and to /dev/null, and CSV to a file. The simulated card
runs at --pace (fast:2000 by default: the card's clock 2000 times faster, 20000 blocks a
second) and the CSV runs at --csv-pace (fast:200), paces at which the tool reads every block. A run of ours that lost a block is
refused: its pair is not counted, the refusals are reported, and when no pair is left the
benchmark fails; a figure per planned sample would claim work that was not done. CPU is
counted per sample written.

The two commands run in turn, ours then the peer's, pair after pair, and the ratio is taken
pair by pair, so a machine whose speed drifts during the run still gives a fair ratio; the
medians are reported with their min and max. CPU is the user plus system time of the
finished process, all its threads included, as the kernel accounts it (wait4). Without
sigrok-cli only our figures are printed.

    bench/compare_with_peer.py [--pairs N] [--quenda PATH] [--pace PACE] [--csv-pace PACE]
                                [--top-rate SECONDS]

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


BLOCKS_LINE = re.compile(r"blocks\s+read (\d+), lost (\d+)")


def blocks_of(stderr):
    """(read, lost) from the tool's run summary; None when it printed none."""
    found = BLOCKS_LINE.search(stderr)
    return (int(found.group(1)), int(found.group(2))) if found else None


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



def run_ours(quenda, fmt, path, env):
    """One run of ours: its CPU seconds, or None when it lost a block. Exits when it failed."""
    cpu, _, status, err = run(quenda_command(quenda, fmt, path), env)
    if status != 0:
        sys.exit(f"quenda failed (exit {status}):\n{err}")
    blocks = blocks_of(err)
    if blocks is None:
        sys.exit(f"quenda printed no block count:\n{err}")
    read, lost = blocks
    return None if lost or read * BLOCK_SCANS * CHANNELS != SAMPLES else cpu


# label, our format, the peer's, to a file (or /dev/null), and whether --csv-pace applies.
OUTPUTS = (("binary, file", "bin", "wav", True, False),
           ("binary, /dev/null", "bin", "wav", False, False), ("CSV, file", "csv", "csv", True, True))


def compare(quenda, pairs, folder, has_peer, paces):
    rows = []
    for label, ours_fmt, peer_fmt, to_file, csv_pace in OUTPUTS:
        pace = paces[1] if csv_pace else paces[0]
        env = dict(os.environ, QM3816_SIM=f"pace={pace}")
        ours_path = os.path.join(folder, f"quenda.{ours_fmt}") if to_file else os.devnull
        peer_path = os.path.join(folder, f"peer.{peer_fmt}") if to_file else os.devnull
        ours, peers, ratios, failed, refused = [], [], [], 0, 0
        # One pair before counting warms the caches and the files for both.
        for index in range(pairs + 1):
            cpu = run_ours(quenda, ours_fmt, ours_path, env)
            if cpu is None:
                refused += 1
                continue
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
        if not ours:
            sys.exit(f"refused: every run of ours ({label}) lost blocks at pace {pace}; "
                     f"try a slower --pace")
        rows.append((f"{label}, pace {pace}", ours, peers, ratios, failed, refused))
    return rows


def spread(values, scale=1.0, digits=2):
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"({min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f})")


def print_comparison(rows, pairs):
    print(f"whole-process CPU per sample written, {SAMPLES} samples ({CHANNELS} channels x "
          f"{SCANS} scans), nothing lost; median (min-max) of up to {pairs} paired runs; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'output':34} {'quenda ns/sample':>22} {'peer ns/sample':>22} {'quenda/peer':>20}")
    for label, ours, peers, ratios, failed, refused in rows:
        ours_text = spread(ours, 1e9 / SAMPLES) if ours else "-"
        peer_text = spread(peers, 1e9 / SAMPLES) if peers else "-"
        ratio_text = spread(ratios, digits=3) if ratios else "-"
        note = f"  {failed} peer run(s) failed, not counted" if failed else ""
        if refused:
            note += f"  {refused} run(s) of ours lost blocks, refused"
        print(f"{label:34} {ours_text:>22} {peer_text:>22} {ratio_text:>20}{note}")


def top_rate(quenda, seconds, folder):
    command = [quenda, "acquire", "-c", "1", "-r", "100000", "-s", "5", "-t", str(seconds),
               "-f", "bin", "-o", os.path.join(folder, "top.bin")]
    cpu, wall, status, err = run(command)
    if status != 0:
        sys.exit(f"quenda failed at the top rate (exit {status}):\n{err}")
    blocks = blocks_of(err)
    if blocks is None or blocks[1]:
        sys.exit(f"refused: the top-rate run lost blocks or printed no count:\n{err}")
    print(f"top rate, 1 channel x 5 scans, {TOP_RATE_BLOCKS_PER_S} blocks/s for {seconds} s, "
          f"pace real: {cpu / wall:.3f} cores, blocks read {blocks[0]}, lost 0")
    if shutil.which("strace") is None:
        print("  system calls per block: strace is not installed")
        return
    counts = os.path.join(folder, "strace.txt")
    _, _, status, err = run(["strace", "-f", "-c", "-o", counts] + command)
    counted = blocks_of(err)
    blocks = sum(counted) if counted else seconds * TOP_RATE_BLOCKS_PER_S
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
    parser.add_argument("--pace", default="fast:2000",
                        help="the simulated card's pace for the binary runs (fast:2000)")
    parser.add_argument("--csv-pace", default="fast:200",
                        help="the pace for the CSV runs, whose writing takes longer (fast:200)")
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
        rows = compare(quenda, max(args.pairs, 1), folder, has_peer, (args.pace, args.csv_pace))
        print_comparison(rows, args.pairs)
        if args.top_rate > 0:
            top_rate(quenda, args.top_rate, folder)


if __name__ == "__main__":
    main()
