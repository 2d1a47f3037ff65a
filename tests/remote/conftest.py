# SPDX-License-Identifier: MIT
"""The remote card's tests: `quenda serve` on a loopback port of its own, its clients run as
users run them (the tool, C programs, Python), over real sockets.

QUENDA_TOOL names the tool (CTest sets it), QUENDA_LIBRARY the library for Python.
Every wait is bounded by GENEROUS: a bound against a hang, not a speed figure.
"""

import os
import pathlib
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

TOOL = os.environ["QUENDA_TOOL"]
GENEROUS = 60  # seconds
FIRST_LINE = re.compile(r"^remote://(127\.0\.0\.1|\[::1\]|[^ ]+):(\d+) token=([0-9a-f]{32})( tls)?$")


def without_source(text):
    """A run's output without the lines that say where its samples came from and when."""
    return "\n".join(l for l in text.splitlines()
                     if not l.startswith(("# start:", "# source:", "# simulated:"))
                     and not re.match(r"^\s*(samples from|simulated)\s", l)
                     and "reader CPU" not in l and "measured" not in l)


def masked_trace(path):
    """The card's trace with the start request's event id masked: it names the ready event of
    the process whose card it is (the client's in process, the server's remotely). Without
    the queries of the ready blocks (0x222010), whose count and answers depend on when they
    are made: the blocks read and their samples are the same."""
    text = pathlib.Path(path).read_text() if pathlib.Path(path).exists() else ""
    text = re.sub(r"^0x222010 .*\n", "", text, flags=re.M)
    return re.sub(r"^(0x222014 [a-z=0-9]+ in=.{32}).{8}", r"\1EVENTID_", text, flags=re.M)


def without_reads_ahead(local, remote):
    """The remote card's requests (masked_trace) without the block reads that the client made
    ahead and the program never took: those the card in process did not see, each run of
    them just before a stop (0x222018), where the program stopped reading with blocks still
    ready. Returns those requests and how many reads were left out."""
    ours, theirs = local.splitlines(), remote.splitlines()
    kept, left_out, i = [], 0, 0
    for j, line in enumerate(theirs):
        if i < len(ours) and line == ours[i]:
            kept.append(line)
            i += 1
        elif line.startswith("0x22201E ok") and i < len(ours) and ours[i].startswith("0x222018 ") \
                and ours[i] in theirs[j:]:
            between = theirs[j:theirs.index(ours[i], j)]
            if not all(l.startswith("0x22201E ok") for l in between):
                kept.append(line)
                continue
            left_out += 1
        else:
            kept.append(line)
    return "".join(l + "\n" for l in kept), left_out


class Server:
    """quenda serve with the simulated card's settings sim, its stderr in a file; the card's
    trace in the file trace, when given, from the server's start on."""

    def __init__(self, work, sim, args=(), env=None, trace=None):
        self.err_path = work / f"serve-{time.monotonic_ns()}.err"
        full = dict(os.environ, QM3816_SIM=sim + (f",trace={trace}" if trace else ""))
        full.pop("QUENDA_DEVICE", None)
        full.update(env or {})
        self.process = subprocess.Popen([TOOL, "serve", *args], stdout=subprocess.PIPE,
                                        stderr=open(self.err_path, "w"), env=full, text=True)
        line = self.process.stdout.readline().rstrip("\n")
        m = FIRST_LINE.match(line)
        assert m, f"first line {line!r}, stderr: {self.stderr()}"
        self.host, self.port, self.token, self.tls = m.group(1), int(m.group(2)), m.group(3), bool(m.group(4))
        self.address = line.split(" ")[0]
        if trace:
            # The tool's own load opened the card before the tool became the server: not a
            # client's request.
            pathlib.Path(trace).write_text("")

    def stderr(self):
        return self.err_path.read_text()

    def env(self, **more):
        """A client's environment for this server."""
        env = dict(os.environ, QUENDA_DEVICE=self.address, QUENDA_TOKEN=self.token)
        env.update(more)
        return {k: v for k, v in env.items() if v is not None}

    def wait_for(self, pattern, count=1):
        """Waits until the server's stderr holds pattern count times; returns the matches."""
        deadline = time.monotonic() + GENEROUS
        while time.monotonic() < deadline:
            found = re.findall(pattern, self.stderr(), flags=re.M)
            if len(found) >= count:
                return found
            time.sleep(0.02)
        raise AssertionError(f"the server never said {pattern!r}: {self.stderr()}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(GENEROUS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def work(tmp_path):
    return tmp_path


@pytest.fixture
def serve(work):
    """serve(sim="...", args=..., trace=FILE) starts a server, stopped after the test."""
    started = []

    def start(sim="pace=fast:10", args=(), env=None, trace=None):
        server = Server(work, sim, args, env, trace)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


def run_tool(args, env, cwd, timeout=GENEROUS):
    return subprocess.run([TOOL, *args], env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=timeout)


class CutProxy:
    """A TCP relay between a client and the server whose cut() stops carrying bytes without
    closing either connection: a network cable pulled, which only the keepalive notices."""

    def __init__(self, port):
        self.target = port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.cut_off = threading.Event()
        self.sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            self.sockets += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._relay, args=(a, b), daemon=True).start()

    def _relay(self, source, sink):
        while not self.cut_off.is_set():
            try:
                data = source.recv(65536)
            except OSError:
                return
            if not data:
                break
            if self.cut_off.is_set():
                return  # dropped on the floor, as on a dead link
            try:
                sink.sendall(data)
            except OSError:
                return
        if not self.cut_off.is_set():
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def cut(self):
        self.cut_off.set()

    def close(self):
        self.listener.close()
        for s in self.sockets:
            s.close()
