#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""quenda scope's trigger, readouts, spectrum and colours in Debian's headless Chromium.

On the simulated card, 16 channels at 5000 scans per second per channel: ch0 a 50 Hz sine
(100 scans a period), ch1 a 123.4 Hz sine (no whole number of scans a period), ch2 noise, the
others DC levels apart. Checks, from what the page draws and shows:
  - a normal trigger on ch0: two successive frames, on different triggers, draw the same
    codes, the trigger's point the first at or above the level after one below it;
  - the frequency readouts within 0.1 % of the set frequencies, the spectrum's peaks within a
    bin of them;
  - 16 channels drawn in 16 distinct colours, those of the tool's one table, which the PNG
    plot of the same 16 channels holds too;
  - the charts fill the window's height; a single trigger stops after its frame; a level
    out of range is refused by the tool with its reason.
Saves a screenshot (QUENDA_SCOPE_SCREENSHOT, or the second argument).

Usage: readouts_test.py QUENDA_TOOL SCREENSHOT. QUENDA_SCOPE_LAUNCHER runs the tool (e.g.
"wine" for quenda.exe, with the plot's data beside it as a user installs it). Exits 77
(skipped) without Chromium, its driver, Selenium or Pillow.
"""
import os
import subprocess
import sys
import tempfile
import time

from scope_browser import (Failure, check_console, launcher, scope_session, scope_state, skip,
                           start_tool, wait_for)

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    from PIL import Image
except ImportError as missing:
    skip(f"{missing.name} is not installed (python3-selenium, python3-pil)")

CHANNELS = 16
TRIGGER_SINE = 50.0
OTHER_SINE = 123.4
LEVEL = 2048
SIGNALS = ",".join([f"ch0=sine:{TRIGGER_SINE:g}:1500:2048", f"ch1=sine:{OTHER_SINE:g}:1200:2048",
                    "ch2=noise:0:300:2048"] +
                   [f"ch{c}=dc:0:0:{200 + 240 * c}" for c in range(3, CHANNELS)])
ARGS = ["--channels", str(CHANNELS), "--rate", "80000", "--scans", "100"]  # 5000 Hz each
TIMEOUT = 60  # for each condition awaited: generous, for a loaded machine


def wait(what, predicate):
    return wait_for(what, predicate, timeout=TIMEOUT)


def set_field(browser, element_id, value):
    field = browser.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(str(value))


def set_trigger(browser, mode):
    set_field(browser, "trigger-level", LEVEL)
    set_field(browser, "trigger-hysteresis", 50)
    Select(browser.find_element(By.ID, "trigger-mode")).select_by_value(mode)
    browser.find_element(By.ID, "trigger-arm").click()


def check_colours(browser, tool, folder):
    palette = wait("the greeting's colours", lambda: scope_state(
        browser, "quendaScope.hello && quendaScope.hello.channel_colours"))
    strokes = wait("16 channels drawn", lambda: scope_state(
        browser, f"quendaScope.strokes && quendaScope.strokes.length === {CHANNELS} && "
                 "quendaScope.strokes"))
    if len(set(strokes)) != CHANNELS:
        raise Failure(f"16 channels should be drawn in 16 colours: {strokes}")
    if strokes != palette[:CHANNELS]:
        raise Failure(f"the page's colours {strokes} are not the tool's table {palette[:CHANNELS]}")
    # The PNG plot of 16 channels (sines, so that no line lies on a panel's edge) draws each
    # in the same colour. A Windows build whose plotting library could not be built has no
    # --plot (QUENDA_WITH_PLOT=0): that part of the check is left out there.
    if os.environ.get("QUENDA_WITH_PLOT") == "0":
        print("left out: the 16-channel PNG's colours (this build has no --plot)")
        return
    sines = ",".join(f"ch{c}=sine:{c + 2}:800:2048" for c in range(CHANNELS))
    env = dict(os.environ, QM3816_SIM=sines)
    # In the work folder by relative names, which mean the same to quenda.exe under Wine.
    run = subprocess.run([*launcher(), tool, "acquire", "-c", f"0-{CHANNELS - 1}", "-r", "16000",
                          "-s", "100", "--blocks", "20", "-o", "plot16.csv", "--plot",
                          "plot16.png"], cwd=folder, env=env, capture_output=True, text=True,
                         timeout=120)
    png = os.path.join(folder, "plot16.png")
    if run.returncode != 0:
        raise Failure(f"quenda acquire --plot failed: {run.stderr}")
    counts = {colour: n for n, colour in Image.open(png).convert("RGB").getcolors(1 << 22)}
    for c, hex_colour in enumerate(palette[:CHANNELS]):
        rgb = tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
        if counts.get(rgb, 0) < 100:
            raise Failure(f"ch{c}'s colour {hex_colour} is not in the 16-channel plot")


def check_trigger(browser):
    Select(browser.find_element(By.ID, "window")).select_by_value("0.05")
    set_trigger(browser, "normal")
    # Two frames drawn one after the other, each on a trigger of its own.
    def two_frames():
        frames = scope_state(browser, "quendaScope.history.slice(-2)")
        # Frames with lost scans in them (a loaded machine's reader may fall behind) are
        # passed over: their gaps are drawn as gaps, not as the signal.
        if len(frames) == 2 and all(f["triggered"] and f["kind"] == "raw" and f["window"] == 0.05
                                    and None not in f["ys"][0] for f in frames) \
                and frames[0]["triggerTime"] != frames[1]["triggerTime"]:
            return frames
        return None

    first, second = wait("two successive frames on triggers", two_frames)
    if first["atTrigger"][0] != second["atTrigger"][0]:
        raise Failure(f"the codes at the trigger differ: {first['atTrigger'][0]} then "
                      f"{second['atTrigger'][0]}")
    if first["ys"][0] != second["ys"][0]:
        raise Failure("a periodic signal on a normal trigger should draw the same codes "
                      "frame after frame")
    x = second["x"]
    at = x.index(min(x, key=abs))
    if abs(x[at]) > 1e-9 or not (second["ys"][0][at] >= LEVEL > second["ys"][0][at - 1]):
        raise Failure(f"the trigger's point (t={x[at]}) should be the first code at or above "
                      f"{LEVEL}: {second['ys'][0][at - 1]}, {second['ys'][0][at]}")
    if not scope_state(browser, "quendaScope.marker !== null"):
        raise Failure("a triggered frame should draw the trigger's marker")
    # The state comes with the status, four times a second.
    wait("the trigger's state shown", lambda: browser.find_element(
        By.ID, "trigger-state").text == "triggered")


def check_readouts(browser):
    def measured():
        r = scope_state(browser, "quendaScope.readouts")
        s = scope_state(browser, "quendaScope.spectra.map(s => s && {peak: s.peak, bin: s.binHz})")
        return (r, s) if r and r[0] and r[1] and s and s[0] and s[1] else None

    readouts, spectra = wait("frequency readouts and spectra", measured)
    for c, expected in ((0, TRIGGER_SINE), (1, OTHER_SINE)):
        frequency = readouts[c]["frequency"]
        if abs(frequency - expected) > 0.001 * expected:
            raise Failure(f"ch{c}'s frequency reads {frequency}, not within 0.1 % of {expected}")
        if abs(readouts[c]["period"] * expected - 1) > 0.001:
            raise Failure(f"ch{c}'s period reads {readouts[c]['period']}")
        peak = spectra[c]["peak"]["frequency"]
        if abs(peak - expected) > spectra[c]["bin"]:
            raise Failure(f"ch{c}'s spectrum peaks at {peak} Hz, not within a bin "
                          f"({spectra[c]['bin']} Hz) of {expected}")
    for c in range(2, CHANNELS):
        if readouts[c] is not None:
            raise Failure(f"noise (ch2) and DC levels have no frequency: ch{c} reads {readouts[c]}")
    shown = browser.find_element(By.CSS_SELECTOR, "#statistics tbody tr:nth-child(2)").text
    if "123.4" not in shown:
        raise Failure(f"the readouts table should show ch1's 123.4 Hz: {shown!r}")


def check_layout(browser):
    heights = scope_state(browser, "[document.getElementById('charts').clientHeight, "
                                   "document.getElementById('spectrum').clientHeight, "
                                   "innerHeight, document.documentElement.scrollHeight]")
    charts, spectrum, window, page = heights
    if charts + spectrum < 0.65 * window or page > window + 2:
        raise Failure(f"the charts should fill the window's height: {heights}")


def check_single_and_refusal(browser):
    set_trigger(browser, "single")
    wait("the single trigger to stop", lambda: scope_state(
        browser, "quendaScope.status.trigger.state === 'stopped'"))
    # The form's fields each send the trigger as they change, so the last of them arms it
    # once more: stopped for good is no new frame over a whole second, then none after it.
    def still_for_a_second():
        drawn = scope_state(browser, "quendaScope.framesDrawn")
        time.sleep(1.0)
        return scope_state(browser, "quendaScope.framesDrawn") == drawn
    wait("a stopped single trigger to send no more frames", still_for_a_second)
    sequence = scope_state(browser, "quendaScope.lastFrame.sequence")
    time.sleep(1.0)
    if scope_state(browser, "quendaScope.lastFrame.sequence") != sequence:
        raise Failure("a stopped single trigger should send no more frames")
    set_field(browser, "trigger-level", 4096)
    browser.find_element(By.ID, "trigger-arm").click()
    wait("the tool's refusal of a level out of range", lambda: scope_state(
        browser, "quendaScope.errors.some(e => e.includes('trigger level 4096 is outside the "
                 "input range, 0 to 4095'))"))
    set_trigger(browser, "normal")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    screenshot = os.environ.get("QUENDA_SCOPE_SCREENSHOT") or (
        sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "scope.png"))
    process, url = start_tool(tool, ARGS, SIGNALS)
    folder = tempfile.mkdtemp(prefix="quenda-scope-readouts-")
    with scope_session(process, folder) as session:
        browser = session.open_browser(os.path.join(folder, "profile"), 1400, 900)
        browser.get(url)
        wait("frames to arrive and be drawn", lambda: scope_state(
            browser, "quendaScope.framesDrawn >= 3"))
        check_colours(browser, tool, folder)
        check_trigger(browser)
        check_readouts(browser)
        check_layout(browser)
        check_single_and_refusal(browser)
        wait("triggered frames again", lambda: scope_state(
            browser, "quendaScope.status.trigger.state === 'triggered'"))
        browser.find_element(By.ID, "cursor-a").send_keys("-0.01")
        browser.find_element(By.ID, "cursor-b").send_keys("0.01")
        wait("the cursors' Δt", lambda: "20.000 ms" in browser.find_element(
            By.ID, "cursor-delta").text)
        browser.save_screenshot(screenshot)
        check_console(browser)
        print(f"readouts test passed; screenshot {screenshot}")


if __name__ == "__main__":
    main()
