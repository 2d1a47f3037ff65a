# SPDX-License-Identifier: MIT
"""Two Python threads calling at once: the package's lock serialises the calls, so no
result and no error code of one thread reaches the other."""

import threading

import quenda


def test_two_threads_are_serialised(card):
    problems = []

    def reporting(body):
        """A thread's body whose exception is reported as a problem, not lost with its thread."""
        def run(*arguments):
            try:
                body(*arguments)
            except BaseException as error:  # whatever ends the thread is a problem
                problems.append(f"{body.__name__} raised {error!r}")
        return run

    @reporting
    def ports_and_refusals(port, seed):
        for i in range(2000):
            card.port_out32(port, seed + i)
            if card.port_in32(port) != seed + i:
                problems.append(f"port {port:#x}: another thread's value")
            try:
                card.analog_output(1, 9 + i % 3)
                problems.append("a refused D/A channel was accepted")
            except quenda.Error as error:
                if error.code != 4101:
                    problems.append(f"analog_output raised {error.code}")

    @reporting
    def stream():
        read = 0
        for block in card.stream(2, 2000, 10, blocks=300):
            read += 1
            if block.sequence != block.position or block.lost:
                problems.append(f"block {block.position}: sequence {block.sequence}")
        if read != 300:
            problems.append(f"the stream ended after {read} of 300 blocks")

    threads = [threading.Thread(target=ports_and_refusals, args=(0x100, 0x10000000)),
               threading.Thread(target=ports_and_refusals, args=(0x180, 0x20000000)),
               threading.Thread(target=stream)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not any(thread.is_alive() for thread in threads)
    assert problems == []
