#!/usr/bin/python3
"""quenda scope in a real browser: Debian's Chromium, headless, driven by chromium-driver.

Loads the page from a running `quenda scope` on the simulated card, checks the drawn values
against the card's known signals, restarts the acquisition from the page's form, closes the
page and checks that the card runs on until SIGINT. Saves a screenshot (to the path in
QUENDA_SCOPE_SCREENSHOT, or into the build folder) and checks that it is not blank.

Usage: browser_test.py QUENDA_TOOL [SCREENSHOT]. Exits 77 (skipped) when Chromium, its driver or
Selenium is missing.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
SQUARE = "square:5:1000:2048"  # ch0: 1048 and 3048
DC = "dc:0:0:1234"  # ch1: 1234


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    skip("python3-selenium is not installed")
try:
    from PIL import Image
except ImportError:
    skip("python3-pil is not installed")

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    skip("chromium and chromium-driver are not installed")


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=15.0):
    """Polls predicate until it returns something true; fails naming what after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def start_tool(tool, args):
    env = dict(os.environ, QM3816_SIM=f"ch0={SQUARE},ch1={DC}")
    process = subprocess.Popen([tool, "scope", *args], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([process.stdout], [], [], 15)
    if not ready:
        process.kill()
        raise Failure("quenda scope printed no URL within 15 s")
    line = process.stdout.readline()
    if "http://" not in line:
        process.kill()
        raise Failure(f"quenda scope printed no URL: {line!r} {process.stderr.read()}")
    return process, line[line.index("http://"):].split()[0]


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1400,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)


def scope_state(browser, expression):
    return browser.execute_script(f"return window.quendaScope && ({expression});")


def check_drawn_signals(browser):
    # Over the default one-second window both levels of the 5 Hz square show.
    def levels():
        drawn = scope_state(browser, "quendaScope.drawn")
        if drawn and len(drawn) >= 2 and drawn[0] and drawn[1]:
            if drawn[0]["min"] == 1048 and drawn[0]["max"] == 3048:
                return drawn
        return None

    try:
        drawn = wait_for("the square wave's two levels on ch0", levels)
    except Failure:
        raise Failure(f"drawn values: {scope_state(browser, 'quendaScope.drawn')}")
    if drawn[1] != {"min": 1234, "max": 1234}:
        raise Failure(f"ch1 should be the card's DC level 1234, drawn {drawn[1]}")
    stats = scope_state(browser, "quendaScope.lastFrame.stats")
    if abs(stats[1]["mean"] - 1234) > 1e-9:
        raise Failure(f"ch1's mean over the window should be 1234, not {stats[1]['mean']}")
    table = browser.find_element(By.CSS_SELECTOR, "#statistics tbody tr:nth-child(2)").text
    if "1234" not in table:
        raise Failure(f"the statistics table's ch1 row does not show 1234: {table!r}")


def restart_from_form(browser):
    run_before = scope_state(browser, "quendaScope.status.run")
    channels = browser.find_element(By.ID, "set-channels")
    channels.clear()
    channels.send_keys("3")
    browser.find_element(By.ID, "apply").click()
    wait_for("the acquisition to restart with 3 channels", lambda: scope_state(
        browser, f"quendaScope.status.run > {run_before} && "
                 "quendaScope.status.settings.channels === 3 && "
                 "quendaScope.lastFrame.channels === 3"))
    wait_for("frames of the new run to be drawn", lambda: scope_state(
        browser, "quendaScope.lastFrame.run === quendaScope.status.run && "
                 "quendaScope.drawn.length === 3 && quendaScope.drawn[1] && "
                 "quendaScope.drawn[1].min === 1234"))


def check_screenshot(browser, path):
    browser.save_screenshot(path)
    image = Image.open(path).convert("RGB")
    colours = image.getcolors(maxcolors=1 << 20) or []
    background = max(colours)[0] if colours else 0
    total = image.width * image.height
    if len(colours) < 16 or total - background < total // 50:
        raise Failure(f"the screenshot {path} looks blank ({len(colours)} colours)")


def check_console(browser):
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
    if errors:
        raise Failure(f"the page logged errors: {errors}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    screenshot = os.environ.get("QUENDA_SCOPE_SCREENSHOT") or (
        sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "scope.png"))
    process, url = start_tool(tool, ["--channels", "2", "--rate", "4000", "--scans", "100"])
    profile = tempfile.mkdtemp(prefix="quenda-scope-browser-")
    browser = None
    try:
        browser = start_browser(profile)
        browser.set_script_timeout(10)
        browser.get(url)
        wait_for("frames to arrive and be drawn", lambda: scope_state(
            browser, "quendaScope.framesDrawn >= 3"))
        check_drawn_signals(browser)
        restart_from_form(browser)
        check_screenshot(browser, screenshot)
        check_console(browser)

        # Closing the page leaves the card running: the same run goes on reading blocks.
        run = scope_state(browser, "quendaScope.status.run")
        read = scope_state(browser, "quendaScope.status.blocks_read")
        browser.get("about:blank")
        time.sleep(1.0)
        if process.poll() is not None:
            raise Failure(f"quenda scope ended when the page closed: {process.stderr.read()}")
        browser.get(url)
        wait_for("the same run, further on, after reopening", lambda: scope_state(
            browser, f"quendaScope.status && quendaScope.status.run === {run} && "
                     f"quendaScope.status.blocks_read > {read}"))
        browser.quit()
        browser = None

        process.send_signal(signal.SIGINT)
        try:
            status = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("quenda scope did not stop within 10 s of SIGINT")
        err = process.stderr.read()
        if status != 130 or "stopped by SIGINT" not in err:
            raise Failure(f"SIGINT should stop the tool with status 130: {status}, {err!r}")
        print(f"browser test passed; screenshot {screenshot}")
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
    finally:
        if browser:
            browser.quit()
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
