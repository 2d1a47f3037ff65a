#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The docs check fails when a shown output differs from what the program prints: one word,
one number, one line more or less; and passes on the same text as printed, with "..." and
with the numbers of a block marked as varying masked.

    check_docs_test.py SOURCE_DIR BUILD_DIR
"""

import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FENCE = "```"
RATE = ["$ quenda rate --channels 3 --rate 1234",
        "requested rate 1234 with 3 channels",
        "  the card reads it   in all (shared by the channels on this card)",
        "  per channel         411.3533525 Hz (ChannelFrq)",
        "  all channels        1234.060058 samples/s",
        "  scan period         0.002431 s"]
VARY = "<!-- the numbers vary from run to run -->"
PROGRAM_OK = ["#include <quenda.h>", "int main(void) { return ChannelFrq(4, 1000) == 250 ? 0 : 1; }"]
PROGRAM_FAILS = ["#include <quenda.h>", "int main(void) { return ChannelFrq(4, 1000) == 251 ? 0 : 1; }"]
PROGRAM_BROKEN = ["#include <quenda.h>", "int main(void) { return ChannelFrq(4); }"]


def replaced(lines, old, new):
    return [line.replace(old, new) for line in lines]


def block(lines, language="", vary=False):
    return ([VARY] if vary else []) + [FENCE + language] + lines + [FENCE, ""]


# name | the document's lines | whether the check passes
CASES = [
    ("as printed", block(RATE), True),
    ("one word changed", block(replaced(RATE, "per channel", "per chanel")), False),
    ("one number changed", block(replaced(RATE, "411.3533525", "411.3533526")), False),
    ("one line left out", block(RATE[:-1]), False),
    ("one line more", block(RATE + ["  scan period         0.002431 s"]), False),
    ("an elision for the last lines", block(RATE[:3] + ["..."]), True),
    ("an elision where no lines are missing", block(RATE[:2] + ["..."] + RATE[2:]), True),
    ("numbers marked as varying, a number changed",
     block(replaced(RATE[:1], "", "") + replaced(RATE[1:], "411.3533525", "4.1"), vary=True), True),
    ("numbers marked as varying, a word changed",
     block(replaced(RATE, "scan period", "scan time"), vary=True), False),
    ("the marker two blocks back does not count",
     [VARY] + block(["$ true"]) + block(replaced(RATE, "411.3533525", "4.1")), False),
    ("a C program that runs", block(PROGRAM_OK, "c"), True),
    ("a C program that exits with 1", block(PROGRAM_FAILS, "c"), False),
    ("a C program that does not build", block(PROGRAM_BROKEN, "c"), False),
]


def main(argv):
    source, build = argv[1], argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, lines, passes in CASES:
            document = pathlib.Path(folder) / "case.md"
            document.write_text("\n".join(["# a page", ""] + lines))
            done = subprocess.run([sys.executable, str(HERE / "check_docs.py"), source, build,
                                   str(document)], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if (done.returncode == 0) != passes:
                failures.append(f"{name}: exit {done.returncode}, expected "
                                f"{'0' if passes else 'a failure'}\n{done.stdout}")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"docs check: {len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
