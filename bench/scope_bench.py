#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Benchmarks of quenda scope, run by hand:  bench/scope_bench.py [QUENDA_TOOL] [SECONDS]

1. Processor time of `quenda scope` with one page open in headless Chromium, against
   `quenda acquire` writing CSV to /dev/null, over the same span of card time in the same run,
   both measured from the kernel's per-thread run time once running (start-up left out; each
   pair three times, alternating; the medians' ratio is what counts):
   at 4 channels x 25 000 samples/s, and at the top block rate (blocks of 5 scans of 1 channel
   at 100 000 samples/s, 20 000 blocks/s).
2. The delay from a block's read to its frame on the socket (the tool's median over its last
   256 frames), against the frame period.
3. Frames per second that the page draws with 32 channels on screen, overlaid and one panel
   per channel.
Needs chromium, chromium-driver and python3-selenium.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "quenda", "scope", "tests"))
from scope_browser import scope_state, start_browser, start_tool, wait_for  # noqa: E402

FRAME_PERIOD_MS = 1000 / 30
CASES = [
    ("4 channels x 25000 samples/s", ["--channels", "4", "--rate", "100000", "--scans", "1000"]),
    ("top block rate (5 scans x 1 channel)", ["--channels", "1", "--rate", "100000", "--scans",
                                              "5"]),
]


def run_time(pid):
    """Processor time of every thread of pid so far, in seconds (the kernel's schedstat)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that just ended
    return total / 1e9


def stop(process, browser):
    """Closes the browser and stops `quenda scope`, however the measurement ended."""
    try:
        if browser:
            browser.quit()
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def acquire_cpu(tool, args, seconds):
    process = subprocess.Popen([tool, "acquire", *args, "--seconds", str(seconds + 3), "-o",
                                "/dev/null"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(1)
    start = run_time(process.pid)
    time.sleep(seconds)
    used = run_time(process.pid) - start
    process.wait()
    return used


def scope_cpu(tool, args, seconds, profile):
    """quenda scope with one page for `seconds`; returns its CPU and the page's last status."""
    process, url = start_tool(tool, args)
    browser = None
    try:
        browser = start_browser(profile)
        browser.get(url)
        wait_for("the first frame", lambda: scope_state(browser, "quendaScope.framesDrawn > 0"))
        time.sleep(1)
        start = run_time(process.pid)
        time.sleep(seconds)
        used = run_time(process.pid) - start
        status = scope_state(browser, "quendaScope.status")
    finally:
        stop(process, browser)
    return used, status


def page_fps(tool, layout, profile, seconds):
    process, url = start_tool(tool, ["--channels", "32", "--rate", "100000", "--scans", "100"])
    browser = None
    try:
        browser = start_browser(profile, 1400, 1000)
        browser.get(url)
        wait_for("the first frame", lambda: scope_state(browser, "quendaScope.framesDrawn > 0"))
        browser.execute_script(
            f"const s = document.getElementById('layout'); s.value = '{layout}';"
            "s.dispatchEvent(new Event('change'));")
        time.sleep(1)
        start = scope_state(browser, "[quendaScope.framesDrawn, quendaScope.framesReceived]")
        time.sleep(seconds)
        end = scope_state(browser, "[quendaScope.framesDrawn, quendaScope.framesReceived]")
    finally:
        stop(process, browser)
    return (end[0] - start[0]) / seconds, (end[1] - start[1]) / seconds


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/tools/quenda/quenda"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    profile = tempfile.mkdtemp(prefix="quenda-scope-bench-")
    print(f"CPU over {seconds:g} s of card time, median of 3 (acquire to /dev/null vs scope "
          "with one page):")
    for name, args in CASES:
        acquire, scope, latencies = [], [], []
        for _ in range(3):
            acquire.append(acquire_cpu(tool, args, seconds))
            cpu, status = scope_cpu(tool, args, seconds, profile)
            scope.append(cpu)
            latencies.append(status["latency_p50_ms"])
            lost = status["blocks_lost"]
            if lost:
                print(f"  note: the scope run lost {lost} blocks")
        a, s = statistics.median(acquire), statistics.median(scope)
        print(f"  {name}: acquire {a:.3f} s, scope {s:.3f} s, ratio {s / a:.2f} "
              f"(at most 1.5 wanted)")
        print(f"    block read to frame on the socket: median {statistics.median(latencies):.1f} "
              f"ms (frame period {FRAME_PERIOD_MS:.1f} ms)")
    print("Page drawing with 32 channels (100 000 samples/s in all, 1 s window):")
    for layout in ("overlay", "panels"):
        drawn, received = page_fps(tool, layout, profile, seconds)
        print(f"  {layout}: {drawn:.1f} frames drawn per second ({received:.1f} received)")


if __name__ == "__main__":
    main()
