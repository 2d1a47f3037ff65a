#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""quenda scope in a real browser: Debian's Chromium, headless, driven by chromium-driver.

Loads the page from a running `quenda scope` on the simulated card, checks the drawn values
against the card's known signals, restarts the acquisition from the page's form, closes the
page and checks that the card runs on until SIGINT; checks that a foreign Host and a
WebSocket without the run's token are refused. Saves a screenshot (to the path in
QUENDA_SCOPE_SCREENSHOT, or into the build folder) and checks that it is not blank.

Usage: browser_test.py QUENDA_TOOL [SCREENSHOT]. Exits 77 (skipped) when Chromium, its driver or
Selenium is missing.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from scope_browser import (Failure, check_console, scope_session, scope_state, skip, start_tool,
                           wait_for)

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from PIL import Image
except ImportError as missing:
    skip(f"{missing.name} is not installed (python3-selenium, python3-pil)")

SQUARE = "square:5:1000:2048"  # ch0: 1048 and 3048
DC = "dc:0:0:1234"  # ch1: 1234
SIGNALS = f"ch0={SQUARE},ch1={DC}"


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
    # The square of 1000 codes about 2048: AC RMS 1000 (give or take the window's edges).
    if abs(stats[0]["rms"] - 1000) > 5:
        raise Failure(f"ch0's AC RMS over the window should be about 1000, not {stats[0]['rms']}")
    # Codes in whole numbers: no frequency or period for a DC level, peak-to-peak 0, mean
    # 1234, AC RMS 0.0; its minimum and maximum in the row's tooltip.
    row = browser.find_element(By.CSS_SELECTOR, "#statistics tbody tr:nth-child(2)")
    if row.text.split()[1:] != ["–", "–", "0", "1234.0", "0.0"]:
        raise Failure(f"the readouts' ch1 row should read – – 0 1234.0 0.0: {row.text!r}")
    if not row.get_attribute("title").startswith("window (code): min 1234, max 1234"):
        raise Failure(f"the ch1 row's tooltip should give min and max 1234: {row.get_attribute('title')!r}")
    unit = browser.find_element(By.ID, "statistics-unit").text
    if unit != "(code)":
        raise Failure(f"the statistics should say their unit, (code), not {unit!r}")
    header = browser.find_element(By.ID, "card-name").text
    if not header.startswith("ZOR3816: "):
        raise Failure(f"the header should name the card ZOR3816 and its source: {header!r}")


def type_into(field, text):
    """As a person does: into the field, over what it holds."""
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text)
    if field.get_attribute("value") != text:
        raise Failure(f"typed {text!r}, the field holds {field.get_attribute('value')!r}")


def restart_from_form(browser):
    run_before = scope_state(browser, "quendaScope.status.run")
    type_into(browser.find_element(By.ID, "set-channels"), "4")
    browser.find_element(By.ID, "apply").click()
    wait_for("the acquisition to restart with 4 channels", lambda: scope_state(
        browser, f"quendaScope.status.run > {run_before} && "
                 "quendaScope.status.settings.channels === 4 && "
                 "quendaScope.lastFrame.channels === 4"))
    wait_for("frames of the new run to be drawn", lambda: scope_state(
        browser, "quendaScope.lastFrame.run === quendaScope.status.run && "
                 "quendaScope.drawn.length === 4 && quendaScope.drawn[1] && "
                 "quendaScope.drawn[1].min === 1234"))


def write_analog_output(browser):
    type_into(browser.find_element(By.ID, "da-0"), "3000")
    browser.find_element(By.ID, "da-set-0").click()
    wait_for("the D/A write to be carried out and shown", lambda: scope_state(
        browser, "quendaScope.writes.some(w => w.call === 'Zor_DA(3000, 0)' && w.ok)"))
    shown = browser.find_element(By.ID, "writes").text
    if "Zor_DA(3000, 0)" not in shown:
        raise Failure(f"the write is not in the page's list: {shown!r}")


def check_outputs_shown(browser):
    """A page opened after the write shows the D/A output's code from the tool's status."""
    wait_for("the fresh page's D/A 0 fields to show the code written, 3000", lambda: scope_state(
        browser, "document.getElementById('da-0').value === '3000' && "
                 "document.getElementById('da-slider-0').value === '3000'"))
    others = scope_state(browser, "[1, 2, 3].map(o => document.getElementById(`da-${o}`).value)")
    if others != ["2048"] * 3:
        raise Failure(f"D/A outputs never written should keep their first code 2048: {others}")


def check_screenshot(browser, path):
    browser.save_screenshot(path)
    image = Image.open(path).convert("RGB")
    colours = image.getcolors(maxcolors=1 << 20) or []
    background = max(colours)[0] if colours else 0
    total = image.width * image.height
    if len(colours) < 16 or total - background < total // 50:
        raise Failure(f"the screenshot {path} looks blank ({len(colours)} colours)")


def http_status(authority, host, target, websocket=False, origin=None):
    """The status line's code of one request to the tool, sent as given (no client library
    that would put its own Host in)."""
    lines = [f"GET {target} HTTP/1.1", f"Host: {host}"]
    if websocket:
        lines += ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
    else:
        lines.append("Connection: close")
    if origin:
        lines.append(f"Origin: {origin}")
    address, port = authority.rsplit(":", 1)
    with socket.create_connection((address, int(port)), timeout=10) as connection:
        connection.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        reply = connection.recv(4096).decode("latin-1")
    return int(reply.split()[1]) if reply.startswith("HTTP/1.1 ") else reply


def check_refusals(url):
    """A foreign Host and a WebSocket without the run's token are refused; their near misses
    too, and the right ones served."""
    authority = url.split("/")[2]
    token = url.split("token=", 1)[1]
    origin = f"http://{authority}"
    cases = [
        ("the page's own Host", authority, "/", False, None, 200),
        ("a foreign Host", "evil.example", "/", False, None, 403),
        ("the Host with one character more", authority + "0", "/", False, None, 403),
        ("the Host with one character less", authority[:-1], "/", False, None, 403),
        ("a WebSocket with the token", authority, f"/ws?token={token}", True, origin, 101),
        ("a WebSocket without a token", authority, "/ws", True, origin, 403),
        ("a WebSocket with an empty token", authority, "/ws?token=", True, origin, 403),
        ("a WebSocket with the token one short", authority, f"/ws?token={token[:-1]}", True,
         origin, 403),
        ("a WebSocket with the token and a foreign Host", "evil.example",
         f"/ws?token={token}", True, origin, 403),
    ]
    for what, host, target, websocket, from_origin, expected in cases:
        status = http_status(authority, host, target, websocket, from_origin)
        if status != expected:
            raise Failure(f"{what}: answered {status!r}, expected {expected}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    screenshot = os.environ.get("QUENDA_SCOPE_SCREENSHOT") or (
        sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "scope.png"))
    process, url = start_tool(tool, ["--channels", "2", "--rate", "4000", "--scans", "100"],
                              SIGNALS)
    profile = tempfile.mkdtemp(prefix="quenda-scope-browser-")
    with scope_session(process, profile) as session:
        check_refusals(url)
        browser = session.open_browser(profile)
        browser.get(url)
        wait_for("frames to arrive and be drawn", lambda: scope_state(
            browser, "quendaScope.framesDrawn >= 3"))
        check_drawn_signals(browser)
        restart_from_form(browser)
        write_analog_output(browser)
        # A full window for the picture.
        wait_for("a full window of the new run", lambda: scope_state(
            browser, "quendaScope.lastFrame.endTime >= quendaScope.lastFrame.window"))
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
        check_outputs_shown(browser)
        session.close_browser()

        # Under Wine a signal is no Ctrl-C (that needs a console, which the Windows tool test
        # gives quenda.exe acquire): QUENDA_SCOPE_NO_SIGINT leaves the stop out, and the
        # process is ended below.
        if not os.environ.get("QUENDA_SCOPE_NO_SIGINT"):
            process.send_signal(signal.SIGINT)
            try:
                status = process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("quenda scope did not stop within 10 s of SIGINT")
            err = process.stderr.read()
            if status != 130 or "stopped by SIGINT" not in err:
                raise Failure(f"SIGINT should stop the tool with status 130: {status}, {err!r}")
        print(f"browser test passed; screenshot {screenshot}")


if __name__ == "__main__":
    main()
