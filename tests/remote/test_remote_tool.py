# SPDX-License-Identifier: MIT
"""The tool and C programs against `quenda serve`: the same results and driver requests as
in process, the ownership of the card, the token, and the failures when either side goes."""

import os
import re
import signal
import subprocess
import time

import pytest

from conftest import (GENEROUS, TOOL, CutProxy, masked_trace, run_tool, without_reads_ahead,
                      without_source)

EXAMPLES = os.environ.get("QUENDA_EXAMPLES", "")
# A sequence of calls that touches every kind of request: the identity, the ports, the D/A,
# the counter, a snapshot and acquisitions with notifications.
SEQUENCE = [
    ["info"],
    ["dio", "--pattern", "0xA5"],
    ["da", "-c", "1", "-v", "3000"],
    ["snapshot", "-c", "2", "-r", "1000", "-s", "100"],
    ["acquire", "-c", "2", "-r", "1000", "-s", "50", "-b", "5", "-o", "run.csv"],
    ["acquire", "-c", "4", "-r", "8000", "-s", "200", "-b", "8", "--raw", "-o", "raw.csv"],
]


def run_sequence(work, folder, env):
    folder.mkdir()
    said = []
    for args in SEQUENCE:
        done = run_tool(args, env, folder)
        assert done.returncode == 0, f"{args}: {done.stderr}"
        said.append(without_source(done.stdout))
    for name in ("run.csv", "raw.csv"):
        said.append(without_source((folder / name).read_text()))
    if EXAMPLES:
        for program in ("example_first_look", "example_acquire_blocks"):
            done = subprocess.run([os.path.join(EXAMPLES, program)], env=env, cwd=folder,
                                  capture_output=True, text=True, timeout=GENEROUS)
            assert done.returncode == 0, f"{program}: {done.stderr}"
            said.append(done.stdout)
    return said


def test_same_results_and_requests_as_in_process(work, serve):
    local_trace, remote_trace = work / "local.trace", work / "remote.trace"
    local_env = dict(os.environ, QM3816_SIM=f"pace=fast:10,trace={local_trace}")
    local_env.pop("QUENDA_DEVICE", None)
    local = run_sequence(work, work / "local", local_env)
    server = serve(trace=remote_trace)
    remote = run_sequence(work, work / "remote", server.env())
    for index, (a, b) in enumerate(zip(local, remote)):
        assert a == b, f"step {index} differs"
    local_requests, remote_requests = masked_trace(local_trace), masked_trace(remote_trace)
    assert local_requests.count("\n") > 50
    # The client reads the blocks it knows are ready in one batch: where a run ended with
    # blocks ready, the server's card saw those reads too.
    remote_requests, _ = without_reads_ahead(local_requests, remote_requests)
    assert local_requests == remote_requests


@pytest.mark.parametrize("remote,left_out", [
    ("R1\nR2\nS\n", 1),              # one read ahead before the stop
    ("R1\nR2\nR3\nS\n", 2),
    ("R1\nS\n", 0),                  # the same requests
    ("R1\nR2\nX\nS\n", 0),           # another request between: no read ahead
    ("R1\nS\nR2\n", 0),              # a read after the stop is a request of its own
])
def test_reads_ahead_are_left_out_only_before_a_stop(remote, left_out):
    local = "R1\nS\n"
    name = {"R1": "0x22201E ok in= out=12 got=01", "R2": "0x22201E ok in= out=12 got=02",
            "R3": "0x22201E ok in= out=12 got=03", "S": "0x222018 ok in= out=0 got=",
            "X": "0x22204C ok in= out=4 got=00"}
    def lines(text):
        return "".join(name[l] + "\n" for l in text.split())
    kept, count = without_reads_ahead(lines(local), lines(remote))
    assert count == left_out
    assert (kept == lines(local)) == (left_out > 0 or remote == local)


def test_the_tool_says_where_the_samples_came_from(work, serve):
    server = serve()
    done = run_tool(["acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "2", "-o", "x.csv"],
                    server.env(), work)
    assert done.returncode == 0, done.stderr
    assert "# source: remote (QUENDA_DEVICE)" in (work / "x.csv").read_text()


def long_acquisition(server, work, name="long.csv"):
    """A client that acquires until stopped, once the server says it owns the card."""
    client = subprocess.Popen([TOOL, "acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "1000000",
                               "-o", str(work / name)], env=server.env(), cwd=work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    owner = server.wait_for(r"^quenda serve: (\S+) owns the card$")[-1]
    deadline = time.monotonic() + GENEROUS
    output = work / name
    while time.monotonic() < deadline and (not output.exists() or output.stat().st_size < 2000):
        time.sleep(0.02)  # until blocks are coming
    return client, owner


def test_a_second_client_is_refused_naming_the_owner(work, serve):
    server = serve()
    client, owner = long_acquisition(server, work)
    second = run_tool(["info"], server.env(), work)
    assert second.returncode != 0
    assert f"the card is in use by {owner}" in second.stderr, second.stderr
    client.send_signal(signal.SIGINT)
    assert client.wait(GENEROUS) == 130, client.stderr.read()  # stopped by SIGINT
    server.wait_for(rf"^quenda serve: {re.escape(owner)} closed the device")
    assert run_tool(["info"], server.env(), work).returncode == 0  # free again


def test_a_killed_client_gives_the_card_back(work, serve):
    trace = work / "card.trace"
    server = serve(trace=trace)
    client, owner = long_acquisition(server, work)
    client.kill()
    client.wait()
    server.wait_for(rf"^quenda serve: {re.escape(owner)} went away; the card is stopped and free$")
    # The card was stopped: it produces no more blocks, and the next client owns it.
    done = run_tool(["info"], server.env(), work)
    assert done.returncode == 0, done.stderr


def test_a_killed_server_fails_the_clients_calls(work, serve):
    server = serve()
    client, _ = long_acquisition(server, work)
    server.process.kill()
    server.process.wait()
    status = client.wait(GENEROUS)
    said = client.stderr.read()
    assert status != 0
    assert "the device is no longer open" in said, said
    # A new client finds no server, and says so at once.
    done = run_tool(["info"], server.env(), work)
    assert done.returncode != 0
    assert "the server cannot be reached" in done.stderr, done.stderr


def test_a_cut_network(work, serve):
    server = serve()
    proxy = CutProxy(server.port)
    try:
        env = server.env(QUENDA_DEVICE=f"remote://127.0.0.1:{proxy.port}")
        client = subprocess.Popen([TOOL, "acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "1000000",
                                   "-o", str(work / "cut.csv")], env=env, cwd=work,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        server.wait_for(r"owns the card$")
        time.sleep(0.3)
        proxy.cut()
        # The server's keepalive notices the silent owner and frees the card; the client's
        # calls time out and it ends with the device lost.
        server.wait_for(r"went away; the card is stopped and free$")
        assert client.wait(GENEROUS) != 0
        assert "the device is no longer open" in client.stderr.read()
        assert run_tool(["info"], server.env(), work).returncode == 0
    finally:
        proxy.close()


@pytest.mark.parametrize("case", ["one more", "one less", "other case", "reversed", "empty",
                                  "missing", "another server's"])
def test_a_wrong_token_is_refused_before_the_card(work, serve, case):
    trace = work / "card.trace"
    server = serve(trace=trace)
    right = server.token
    token = {"one more": right + "0", "one less": right[:-1], "other case": right.upper(),
             "reversed": right[::-1], "empty": "", "missing": None,
             "another server's": "0" * 32}[case]
    if case == "other case" and token == right:
        token = right[:-1] + "A"  # a token without letters: one upper-case letter in place
    done = run_tool(["info"], server.env(QUENDA_TOKEN=token), work)
    assert done.returncode != 0
    expected = ("needs the server's token in QUENDA_TOKEN" if case in ("empty", "missing")
                else "the server refused the token (QUENDA_TOKEN)")
    assert expected in done.stderr, done.stderr
    assert trace.read_text() == ""  # no request reached the card
    if case not in ("empty", "missing"):
        assert "its token is not this server's" in server.stderr()
    assert run_tool(["info"], server.env(), work).returncode == 0


@pytest.mark.parametrize("device,said", [
    ("remote:127.0.0.1:1", "QUENDA_DEVICE=remote:127.0.0.1:1 is not remote://HOST:PORT"),
    ("remote://", "QUENDA_DEVICE=remote:// is not remote://HOST:PORT"),
    ("remote://127.0.0.1:1", "remote card at 127.0.0.1:1: the server cannot be reached"),
])
def test_a_device_setting_that_reaches_no_server(work, device, said):
    env = dict(os.environ, QUENDA_DEVICE=device, QUENDA_TOKEN="0" * 32)
    done = run_tool(["info"], env, work)
    assert done.returncode != 0
    assert said in done.stderr, done.stderr


def test_tls_with_a_self_signed_certificate(work, serve):
    cert, key = work / "cert.pem", work / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    server = serve(args=["--cert", str(cert), "--key", str(key)])
    assert server.tls
    done = run_tool(["acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "3", "-o", "t.csv"],
                    server.env(QUENDA_TLS_CA=str(cert)), work)
    assert done.returncode == 0, done.stderr
    plain = run_tool(["info"], server.env(), work)  # a client that does not speak TLS
    assert plain.returncode != 0
    assert "remote card at" in plain.stderr


@pytest.mark.parametrize("args,said", [
    (["--cert", "/nonexistent.pem", "--key", "/nonexistent.pem"], "--cert"),
    (["--port", "65536"], "--port"),
    (["--listen", ""], "--listen: give an address"),
])
def test_serve_refuses_bad_options(work, args, said):
    done = run_tool(["serve", *args], dict(os.environ), work)
    assert done.returncode == 2 and said in done.stderr, done.stderr


def test_serve_says_when_the_port_is_taken(work, serve):
    server = serve()
    done = run_tool(["serve", "--port", str(server.port)], dict(os.environ), work)
    assert done.returncode == 1
    assert f"cannot listen on 127.0.0.1:{server.port}" in done.stderr, done.stderr


def test_the_scope_runs_against_the_remote_card(work, serve):
    trace = work / "scope.trace"
    server = serve(trace=trace)
    scope = subprocess.Popen([TOOL, "scope", "-c", "2", "-r", "2000", "-s", "100"], env=server.env(),
                             cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = scope.stdout.readline()
    if not first:  # a build without the live view says so, and why
        assert scope.wait(GENEROUS) == 1
        assert "quenda: scope is not in this build" in scope.stderr.read()
        return
    assert first.startswith("quenda scope: http://127.0.0.1:"), first
    server.wait_for(r"owns the card$")
    # Until the server's card has handed over a block: its read went over, so the scope
    # counts the block, even when stopped while the answer is on its way.
    deadline = time.monotonic() + GENEROUS
    while time.monotonic() < deadline and "\n0x22201E ok" not in "\n" + trace.read_text():
        time.sleep(0.02)
    scope.send_signal(signal.SIGINT)
    assert scope.wait(GENEROUS) == 130
    said = scope.stderr.read()
    blocks = re.search(r"stopped by SIGINT; blocks read (\d+), lost 0", said)
    assert blocks and int(blocks.group(1)) > 0, said
    server.wait_for(r"closed the device; the card is stopped and free$")
