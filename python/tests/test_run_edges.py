# SPDX-License-Identifier: MIT
"""The accounting at the edges of a run: gaps that run past the planned end, a whole
acquisition that reads no block, and one stream iterated by two threads."""

from conftest import run_program


def test_a_gap_past_the_planned_end_counts_only_the_planned_blocks():
    # Blocks of 10 ms, a ring of one, and every read 100 ms: the first block read lies far
    # past a plan of 3 blocks, so none of the 3 is read and all 3 are lost; with a plan of
    # 30, some are read and read plus lost is the plan.
    out = run_program("""
        import numpy as np
        import quenda
        with quenda.Card() as card:
            for full_scale in (None, 10.0):
                try:
                    card.acquire(2, 2000, 10, 3, full_scale=full_scale)
                    print("no loss")
                except quenda.BlocksLost as lost:
                    print(lost.lost, lost.planned, lost.data.shape, lost.data.dtype)
            stream = card.stream(1, 1000, 10, blocks=3)
            print(len(list(stream)), stream.lost, stream.lost_exact)
            stream = card.stream(1, 1000, 10, blocks=30)
            blocks = list(stream)
            print(len(blocks) + stream.lost, all(b.lost >= 0 for b in blocks),
                  all(b.position < 30 for b in blocks), stream.lost == 30 - len(blocks))
        """, "buffers=1,read_delay=100")
    assert out.splitlines() == [
        "3 3 (0, 2) uint16",
        "3 3 (0, 2) float64",
        "0 3 True",
        "30 True True True"]


def test_two_threads_share_one_stream():
    # 2000 blocks a second and a ring of 4096: two seconds of slack, so nothing is lost, and
    # the two threads together take every block once, each in order.
    out = run_program("""
        import threading
        import quenda
        with quenda.Card() as card:
            stream = card.stream(1, 10000, 10, blocks=4000)
            taken = {0: [], 1: []}
            negative = []

            def read(index):
                for block in stream:
                    taken[index].append(block.position)
                    if block.lost < 0 or stream.lost < 0:
                        negative.append(block.lost)

            threads = [threading.Thread(target=read, args=(i,)) for i in taken]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(60)
            positions = sorted(taken[0] + taken[1])
            print(any(thread.is_alive() for thread in threads), negative, stream.lost)
            print(positions == list(range(4000)))
            print(all(a < b for run in taken.values() for a, b in zip(run, run[1:])))
        """, "pace=fast:2,buffers=4096")
    assert out.splitlines() == ["False [] 0", "True", "True"]


def test_a_forked_child_exits_at_once_and_the_stream_runs_on():
    out = run_program("""
        import os, sys, time
        import quenda
        with quenda.Card() as card:
            stream = card.stream(1, 10000, 10)
            first = next(stream).position
            pid = os.fork()
            if pid == 0:
                sys.exit(0)  # the interpreter's exit: the run's teardown, the library's unload
            deadline = time.monotonic() + 20
            done, status = 0, 0
            while not done:
                done, status = os.waitpid(pid, os.WNOHANG)
                if not done and time.monotonic() > deadline:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    break
                time.sleep(0.01)
            print(os.waitstatus_to_exitcode(status) if done else "the child hung")
            print(next(stream).position > first)
            stream.close()
        """, "pace=fast:10")
    assert out.splitlines() == ["0", "True"]
