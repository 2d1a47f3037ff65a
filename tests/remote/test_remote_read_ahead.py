# SPDX-License-Identifier: MIT
"""The block reads that the remote client makes ahead of the library, through the 34
functions against `quenda serve`, compared with the same calls in process: what the program
sees is the same; the server's card sees the reads of the blocks known ready at the first of
them. The ring is frozen by a stop before the reads (the card keeps its ready blocks readable
until the next start), so that every count is exact."""

import json
import os
import signal
import subprocess
import sys
import time

from conftest import GENEROUS

# The program: start 1 channel x 5 scans, wait for at least six ready blocks, stop, then the
# steps of argv[2]; prints what it saw as JSON. After each step it notes how many block reads
# and ready-count queries the card's trace (argv[1]) holds. "R" is ADResult, "D" ADResult until it fails, "Q"
# QueryBuf, "P" QueryBuf a second after the last step, "N" ADResultRecent, "S" a new start and its stop once six blocks are ready, "W"
# writes the file argv[3] and waits until it is gone.
CLIENT = r"""
import ctypes, json, os, pathlib, sys, time
lib = ctypes.CDLL(os.environ["QUENDA_LIBRARY"])
lib.QueryBuf.restype = ctypes.c_uint16
lib.StartIntr.argtypes = [ctypes.c_uint32] * 4 + [ctypes.c_int32] + [ctypes.c_uint32] * 2
trace, steps, marker = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
said = []
def reads():
    lines = trace.read_text().splitlines()
    return [sum(1 for l in lines if l.startswith(code)) for code in ("0x22201E ", "0x222010 ")]
def start():
    bytes = lib.StartIntr(1, 5, 0, 1, 1000, 0, 0)
    assert bytes == 12, lib.GetLastADError()
    deadline = time.monotonic() + 30
    while lib.QueryBuf() < 6 and time.monotonic() < deadline:
        time.sleep(0.01)
    assert lib.StopIntr() == 1
    said.append(["ready", lib.QueryBuf(), reads()])
assert lib.Initial(0, 0, 0, 0) == 1, lib.GetLastADError()
start()
block = ctypes.create_string_buffer(12)
for step in steps:
    if step in "RND":
        for _ in range(100 if step == "D" else 1):
            ok = (lib.ADResultRecent if step == "N" else lib.ADResult)(block)
            said.append([step, ok, lib.GetLastADError(), block.raw.hex() if ok else "", reads()])
            if not ok:
                break
    elif step in "QP":
        if step == "P":
            time.sleep(1)  # the notices of the blocks made before the stop are in
        said.append([step, lib.QueryBuf(), lib.GetLastADError(), reads()])
    elif step == "S":
        start()
    elif step == "W":
        pathlib.Path(marker).write_text("reading")
        while pathlib.Path(marker).exists():
            time.sleep(0.01)
print(json.dumps(said))
"""


def run_client(work, env, trace, steps, marker="-", wait=True):
    process = subprocess.Popen([sys.executable, "-c", CLIENT, str(trace), steps, str(marker)],
                               env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    if not wait:
        return process
    out, err = process.communicate(timeout=GENEROUS)
    assert process.returncode == 0, err
    return json.loads(out)


def both(work, serve, steps, sim=""):
    """The steps in process, then against a server of the same card: both runs' entries."""
    local_trace, remote_trace = work / "local.trace", work / "remote.trace"
    env = dict(os.environ, QM3816_SIM=f"pace=real,trace={local_trace}{sim}")
    env.pop("QUENDA_DEVICE", None)
    local = run_client(work, env, local_trace, steps)
    server = serve(sim="pace=real" + sim, trace=remote_trace)
    return local, run_client(work, server.env(), remote_trace, steps), remote_trace


def header(entry):
    return int.from_bytes(bytes.fromhex(entry[3][:4]), "little")


def seen(said):
    """What the program saw, with the ready counts taken relative to the first (the runs
    stopped at different counts) and the blocks' contents; without the trace counts."""
    n = said[0][1]
    out = []
    for entry in said[1:]:
        if entry[0] in ("Q", "P", "ready"):
            out.append([entry[0], entry[1] - n, *entry[2:-1]])
        else:
            out.append(entry[:-1])
    return out


def reads_seen(said):
    return [entry[-1][0] for entry in said]


def queries_seen(said):
    return [entry[-1][1] for entry in said]


def test_a_batch_that_the_client_drains(work, serve):
    """Every ready block read, then one more: the server's card sees every ready block read
    at the program's first read; the program sees each block in order, then the card's own
    refusal (SIM_ERR_NO_BLOCK_READY), as in process."""
    local, remote, _ = both(work, serve, "DQ")
    for said in (local, remote):
        n = said[0][1]
        blocks = [e for e in said if e[0] == "D"]
        assert [header(e) for e in blocks[:-1]] == list(range(n))
        assert blocks[-1][:3] == ["D", 0, 4102]
        assert said[-1][:3] == ["Q", 0, 0]
    n = min(local[0][1], remote[0][1])
    assert [e[:4] for e in local[1:n + 1]] == [e[:4] for e in remote[1:n + 1]]
    assert reads_seen(local)[1:3] == [1, 2]
    assert reads_seen(remote)[1:3] == [remote[0][1]] * 2  # one batch of them all
    assert reads_seen(remote)[-2] == remote[0][1] + 1  # the read past them goes over alone


def test_fewer_reads_than_fetched_then_a_new_start(work, serve):
    """Two blocks read of the n fetched: the count says n - 2 as in process; a new start
    drops the blocks held, and the new run's blocks are read from its first."""
    local, remote, _ = both(work, serve, "RRQSRQ")
    assert seen(local)[:3] == seen(remote)[:3]
    for said in (local, remote):
        n = said[0][1]
        assert said[3][:3] == ["Q", n - 2, 0]
        second = said[4][1]
        assert said[5][:2] == ["R", 1] and header(said[5]) == 0
        assert said[6][:3] == ["Q", second - 1, 0]
    assert local[5][3] == remote[5][3]
    n, again = remote[0][1], remote[4][1]
    # All n read at the first read; the new run's ready blocks at its first.
    assert reads_seen(remote)[1:7] == [n, n, n, n, n + again, n + again]


def test_the_newest_block_after_a_batch(work, serve):
    """ADResultRecent with blocks held: the newest, and none left after it, as in process.
    The server's card has handed over all of them: the read of the newest does not reach it."""
    local, remote, remote_trace = both(work, serve, "RNQR")
    for said in (local, remote):
        n = said[0][1]
        assert said[2][:2] == ["N", 1] and header(said[2]) == n - 1
        assert said[3][:3] == ["Q", 0, 0]
        assert said[4][:3] == ["R", 0, 4102]
    assert seen(local) == seen(remote) or local[0][1] != remote[0][1]
    assert "0x222022 " not in remote_trace.read_text()
    assert "0x222022 ok" in (work / "local.trace").read_text()


def test_a_refused_first_read_ends_the_batch(work, serve):
    """The card refuses the batch's first read: nothing more is read on the server, the
    program gets the card's error, and the next read goes over alone."""
    local, remote, remote_trace = both(work, serve, "RRQ", sim=",refuse=0x22201E:4105:1")
    assert seen(local) == seen(remote)
    for said in (local, remote):
        n = said[0][1]
        assert said[1][:3] == ["R", 0, 4105]
        assert said[2][:2] == ["R", 1] and header(said[2]) == 0
        assert said[3][:3] == ["Q", n - 1, 0]
    assert reads_seen(remote)[1:3] == [1, 2]
    assert "0x22201E refused=4105" in remote_trace.read_text()


def test_the_server_killed_while_blocks_are_held(work, serve):
    """Blocks held in the client when the server dies: the program may still get held blocks,
    in order; then every call fails as for a device that is not open, and none hangs."""
    server = serve(sim="pace=real", trace=work / "remote.trace")
    marker = work / "marker"
    client = run_client(work, server.env(), work / "remote.trace", "RWDQ", marker, wait=False)
    deadline = time.monotonic() + GENEROUS
    while not marker.exists() and time.monotonic() < deadline and client.poll() is None:
        time.sleep(0.01)
    assert marker.exists(), client.stderr.read()
    server.process.send_signal(signal.SIGKILL)
    server.process.wait()
    marker.unlink()
    out, err = client.communicate(timeout=GENEROUS)
    assert client.returncode == 0, err
    said = json.loads(out)
    reads = [e for e in said if e[0] in "RD"]
    # Held blocks (never more than were ready), in order, then the failure: ERR_DEVICE_NOT_OPEN.
    assert [header(e) for e in reads[:-1]] == list(range(len(reads) - 1))
    assert 1 <= len(reads) - 1 <= said[0][1]
    assert reads[-1][1:3] == [0, 2]
    assert said[-1][:3] == ["Q", 0, 2]
    assert "the device is no longer open" in err


def test_a_query_after_a_read_of_a_held_block_stays_here(work, serve):
    """A query right after a read answered from the held blocks is answered from them, without
    reaching the server's card (no notice came: the card stopped a second before); a query
    right after a query goes over (a program waiting for more blocks sees them come)."""
    local, remote, _ = both(work, serve, "PRQQRQ")
    assert seen(local) == seen(remote)
    for said in (local, remote):
        n = said[0][1]
        assert said[1][:3] == ["P", n, 0]
        assert [e[:3] for e in said[3:5]] == [["Q", n - 1, 0]] * 2
        assert said[6][:3] == ["Q", n - 2, 0]
    q = queries_seen(local)[1]
    assert queries_seen(local)[2:] == [q, q + 1, q + 2, q + 2, q + 3]
    q = queries_seen(remote)[1]
    assert queries_seen(remote)[2:] == [q, q, q + 1, q + 1, q + 1]
