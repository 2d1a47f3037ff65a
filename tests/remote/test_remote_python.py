# SPDX-License-Identifier: MIT
"""The Python package against `quenda serve`, unchanged: the same samples as in process, and
calls that fail as for a device that is not open once the server is gone."""

import json
import os
import pathlib
import subprocess
import sys
import time

from conftest import GENEROUS

PYTHON_DIR = str(pathlib.Path(__file__).resolve().parents[2] / "python")

ACQUIRE = """
import json, quenda
with quenda.Card() as card:
    data = card.acquire(channels=4, rate=8000, scans=100, blocks=6)
    print(json.dumps({"data": data.tolist(), "inputs": card.digital_inputs().tolist()}))
"""

# Acquires until the server is killed (the file named by argv[1] appears once it owns the
# card), then tries the calls again: each must fail, none may hang.
OUTLIVE_THE_SERVER = """
import json, pathlib, sys, time, quenda
said = {}
with quenda.Card() as card:
    stream = card.stream(1, 1000, 50)
    next(stream)
    pathlib.Path(sys.argv[1]).write_text("streaming")
    try:
        for _ in stream:
            pass
        said["stream"] = "ended"
    except quenda.Error as e:
        said["stream"] = e.name or type(e).__name__
    for name, call in [("inputs", card.digital_inputs), ("acquire", lambda: card.acquire(1, 1000, 50, 1))]:
        try:
            call()
            said[name] = "answered"
        except quenda.Error as e:
            said[name] = e.name
print(json.dumps(said))
"""


def run_python(code, env, *args):
    env = dict(env, PYTHONPATH=PYTHON_DIR)
    return subprocess.run([sys.executable, "-c", code, *args], env=env, capture_output=True,
                          text=True, timeout=GENEROUS)


def test_python_gets_the_same_samples_as_in_process(serve):
    local_env = dict(os.environ, QM3816_SIM="pace=fast:10")
    local_env.pop("QUENDA_DEVICE", None)
    local = run_python(ACQUIRE, local_env)
    assert local.returncode == 0, local.stderr
    server = serve()
    remote = run_python(ACQUIRE, server.env())
    assert remote.returncode == 0, remote.stderr
    assert json.loads(remote.stdout) == json.loads(local.stdout)


def test_python_calls_fail_once_the_server_is_gone(work, serve):
    server = serve()
    started = work / "started"
    client = subprocess.Popen([sys.executable, "-c", OUTLIVE_THE_SERVER, str(started)],
                              env=dict(server.env(), PYTHONPATH=PYTHON_DIR),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    server.wait_for(r"owns the card$")
    deadline = time.monotonic() + GENEROUS
    while not started.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    server.process.kill()
    server.process.wait()
    out, err = client.communicate(timeout=GENEROUS)
    assert client.returncode == 0, err
    said = json.loads(out)
    assert said["inputs"] == "ERR_DEVICE_NOT_OPEN" and said["acquire"] == "ERR_DEVICE_NOT_OPEN", said
    assert said["stream"] != "ended", said
    assert "the device is no longer open" in err


FORK = """
import os, sys, quenda
with quenda.Card() as card:
    card.acquire(1, 1000, 50, 2)
    child = os.fork()
    if child == 0:
        sys.exit(0)  # a normal exit: the exit handlers run, in the child
    os.waitpid(child, 0)
    print(len(card.acquire(1, 1000, 50, 2)))
"""


def test_a_forked_childs_exit_leaves_the_parents_session(serve):
    server = serve()
    done = run_python(FORK, server.env())
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "100"
    assert server.stderr().count("closed the device") == 1, server.stderr()
