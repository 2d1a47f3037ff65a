# SPDX-License-Identifier: MIT
"""The server's batch call, through a raw client (quenda_remote_batch_probe): requests run in
order up to the first refusal, and the checks of the batch (its session, its token, its
number of requests and its bytes) with their near misses, each refused before any request of
it reaches the card."""

import json
import os
import subprocess

import pytest

from conftest import GENEROUS

PROBE = os.environ.get("QUENDA_BATCH_PROBE", "")
MAX_REQUESTS = 4096  # kMaxBatchRequests
MAX_OUT = 64 << 20  # kMaxOutBytes
MAX_IN = 1 << 20  # kMaxInBytes
OK, INVALID_ARGUMENT, FAILED_PRECONDITION, UNAUTHENTICATED = 0, 3, 9, 16


def probe(server, session, batch, token=None):
    args = [PROBE, f"{server.host}:{server.port}", server.token, session, batch]
    done = subprocess.run(args + ([token] if token is not None else []), capture_output=True,
                          text=True, timeout=GENEROUS)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def card_requests(trace):
    """The driver requests that reached the card (not its open and close)."""
    return [line.split(" ")[:2] for line in trace.read_text().splitlines()
            if line.startswith("0x")]


def test_requests_run_in_order_up_to_the_first_refusal(work, serve):
    trace = work / "card.trace"
    server = serve(trace=trace)
    assert probe(server, "right", "mixed") == {"status": OK, "answers": [True, True, False]}
    # The fourth request never reached the card.
    assert card_requests(trace) == [["0x22204C", "ok"], ["0x222048", "ok"],
                                    ["0x222010", "refused=4100"]]


@pytest.mark.parametrize("batch,status,reached", [
    (f"count:{MAX_REQUESTS}", OK, MAX_REQUESTS),
    (f"count:{MAX_REQUESTS + 1}", INVALID_ARGUMENT, 0),
    ("count:1", OK, 1),
    ("count:0", INVALID_ARGUMENT, 0),
    (f"out:{MAX_OUT}", OK, 1),            # within the bytes: the first is refused, the batch ends
    (f"out:{MAX_OUT + 1}", INVALID_ARGUMENT, 0),
    (f"in:{MAX_IN}", OK, 1),
    (f"in:{MAX_IN + 1}", INVALID_ARGUMENT, 0),
])
def test_the_size_checks(work, serve, batch, status, reached):
    trace = work / "card.trace"
    server = serve(trace=trace)
    said = probe(server, "right", batch)
    assert said["status"] == status
    assert len(said["answers"]) == reached
    assert len(card_requests(trace)) == reached


@pytest.mark.parametrize("session", ["one more", "one less", "other", "empty"])
def test_a_wrong_session_is_refused(work, serve, session):
    trace = work / "card.trace"
    server = serve(trace=trace)
    assert probe(server, session, "mixed") == {"status": FAILED_PRECONDITION, "answers": []}
    assert card_requests(trace) == []


@pytest.mark.parametrize("token", ["one more", "one less", "empty"])
def test_a_wrong_token_is_refused(work, serve, token):
    trace = work / "card.trace"
    server = serve(trace=trace)
    right = server.token
    wrong = {"one more": right + "0", "one less": right[:-1], "empty": ""}[token]
    assert probe(server, "right", "mixed", wrong) == {"status": UNAUTHENTICATED, "answers": []}
    assert card_requests(trace) == []
