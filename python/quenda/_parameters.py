# SPDX-License-Identifier: MIT
"""The named parameters of Initial and the starts: quenda.h's QUENDA_* values without the
prefix (tests/test_errors.py checks them against the header)."""

INITIAL_P1 = INITIAL_P2 = INITIAL_P3 = INITIAL_P4 = 0
START_P1 = 1  # must be non-zero
START_P3 = START_P6 = SNAPSHOT_P8 = 0
AMPGAIN_RAW, AMPGAIN_CALIBRATED = 0, 1


def ampgain(calibrated: bool) -> int:
    return AMPGAIN_CALIBRATED if calibrated else AMPGAIN_RAW
