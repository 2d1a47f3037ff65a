# SPDX-License-Identifier: MIT
"""Cards that fail, each in a process of its own: absent, not identified at load, refusing
requests, too fast for a slow reader; and Ctrl-C during a stream."""

import os
import signal
import subprocess
import sys
import tempfile

from conftest import GENEROUS, SOURCE, run_program


def test_an_absent_card_raises_device_not_open():
    out = run_program("""
        import quenda
        try:
            quenda.Card()
        except quenda.Error as error:
            print(error.code, error.name)
            print(error)
        """, "absent=1")
    assert out.splitlines() == [
        "2 ERR_DEVICE_NOT_OPEN",
        "Initial failed: error 2 (ERR_DEVICE_NOT_OPEN: the card's device could not be opened "
        "(no card, or no driver))"]


def test_a_card_not_identified_at_load_plans_and_starts_nothing():
    out = run_program("""
        import quenda
        with quenda.Card() as card:
            print(card.info().max_sample_rate)
            for call in (lambda: card.plan_rate(4, 1000), lambda: card.acquire(4, 1000, 100, 1),
                         lambda: card.stream(4, 1000, 100), lambda: card.snapshot(4, 1000, 100)):
                try:
                    call()
                    print("accepted")
                except quenda.CardNotIdentified as error:
                    print(error.code, error)
        """, "model=7,refuse=0x22202C:4105:1")
    lines = out.splitlines()
    assert lines[0] == "0"
    assert len(lines) == 5
    for line in lines[1:]:
        assert line.startswith("0 ") and "could not be read when the library was loaded" in line
        assert "load the library again" in line


def test_each_refusal_is_its_error():
    out = run_program("""
        import quenda
        with quenda.Card() as card:
            for step in range(4):
                try:
                    print(list(card.stream(1, 10000, 10, blocks=1))[0].sequence)
                except quenda.Error as error:
                    print(error.call, error.code, error)
        """, "refuse=0x222014:0:1,refuse=0x222010:4101:1,refuse=0x22201E:4102:1")
    assert out.splitlines() == [
        "StartIntr 0 StartIntr failed: the driver refused the request and gave no error code",
        "QueryBuf 4101 QueryBuf failed: error 4101 (SIM_ERR_BAD_ARGUMENT: a command argument is "
        "out of range)",
        "ADResult 4102 ADResult failed: error 4102 (SIM_ERR_NO_BLOCK_READY: a block was read "
        "with none ready)",
        "0"]


def test_a_slow_reader_counts_its_lost_blocks():
    out = run_program("""
        import quenda
        with quenda.Card() as card:
            read = 0
            for block in card.stream(1, 10000, 10):
                assert block.lost == block.position - read, (block.lost, block.position, read)
                assert block.position & 0xFFFF == block.sequence
                read += 1
                if read == 10:
                    break
            print(block.lost > 0)
            try:
                card.acquire(1, 10000, 10, 200)
            except quenda.BlocksLost as lost:
                print(lost.lost > 0, lost.planned, lost.data.shape[0] == (200 - lost.lost) * 10)
        """, "buffers=4,read_delay=20")
    assert out.splitlines() == ["True", "True 200 True"]


def test_ctrl_c_during_a_stream_stops_the_card():
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        code = f"""
import quenda
with quenda.Card() as card:
    try:
        for block in card.stream(1, 1000, 10):
            if block.position == 2:
                print("streaming", flush=True)
    except KeyboardInterrupt:
        lines = open({trace!r}).read().splitlines()
        start = max(i for i, line in enumerate(lines) if line.startswith("0x222014 ok"))
        stopped = any(line.startswith("0x222018 ok") for line in lines[start:])
        print("stopped" if stopped else "still running", flush=True)
"""
        env = dict(os.environ, QM3816_SIM=f"trace={trace}", PYTHONPATH=str(SOURCE / "python"))
        child = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                                 text=True)
        try:
            assert child.stdout.readline() == "streaming\n"
            child.send_signal(signal.SIGINT)
            assert child.stdout.readline() == "stopped\n"
            assert child.wait(GENEROUS) == 0
        finally:
            child.kill()
            child.wait()
