# SPDX-License-Identifier: MIT
"""What the browser test and the benchmark share: a running `quenda scope`, Debian's headless
Chromium driven by chromium-driver, and waiting on the page's window.quendaScope."""
import contextlib
import os
import select
import shutil
import subprocess
import sys
import time

SKIP = 77


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    skip("python3-selenium is not installed")

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    skip("chromium and chromium-driver are not installed")


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=15.0):
    """Polls predicate until it returns something true; fails naming what after timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def launcher():
    """QUENDA_SCOPE_LAUNCHER: what runs the tool, e.g. "wine" for quenda.exe (empty: nothing)."""
    return os.environ.get("QUENDA_SCOPE_LAUNCHER", "").split()


def start_tool(tool, args, sim=""):
    """Starts `quenda scope ARGS` on the simulated card; returns the process and its URL."""
    env = dict(os.environ)
    env.pop("QM3816_SIM", None)
    if sim:
        env["QM3816_SIM"] = sim
    process = subprocess.Popen([*launcher(), tool, "scope", *args], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([process.stdout], [], [], 60 if launcher() else 15)
    line = process.stdout.readline() if ready else ""
    if "http://" not in line:
        process.kill()
        raise Failure(f"quenda scope printed no URL: {line!r} {process.stderr.read()}")
    return process, line[line.index("http://"):].split()[0]


def start_browser(profile, width=1400, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    browser.set_script_timeout(10)
    return browser


def scope_state(browser, expression):
    return browser.execute_script(f"return window.quendaScope && ({expression});")


def check_console(browser):
    """Fails on any error the page logged."""
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
    if errors:
        raise Failure(f"the page logged errors: {errors}")


class ScopeSession:
    """A test's browser against a running `quenda scope` (see scope_session)."""

    def __init__(self):
        self.browser = None

    def open_browser(self, profile, width=1400, height=1000):
        self.browser = start_browser(profile, width, height)
        return self.browser

    def close_browser(self):
        if self.browser:
            self.browser.quit()
            self.browser = None


@contextlib.contextmanager
def scope_session(process, folder):
    """The body of a test against the tool's process: a Failure is printed and exits with
    status 1; however it ends, the browser quits, the tool is ended and folder removed."""
    session = ScopeSession()
    try:
        yield session
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
    finally:
        session.close_browser()
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)
