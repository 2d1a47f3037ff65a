# SPDX-License-Identifier: MIT
"""QUENDA's error codes: (code, name, meaning), the table of include/quenda_errors.hpp
in its order, with the codes of include/quenda.h.

Written by cmake/abi/quenda_abi.py from include/quenda.h and include/quenda_errors.hpp: do not edit.
"""

CODES = (
    (0, "ERR_NONE", "no error"),
    (2, "ERR_DEVICE_NOT_OPEN", "the card's device could not be opened (no card, or no driver)"),
    (3, "ERR_NOT_INITIALIZED", "Initial has not succeeded"),
    (10, "ERR_BAD_P1", "the start's p1 argument is 0"),
    (11, "ERR_TOO_FEW_SCANS", "fewer than 5 scans per block"),
    (12, "ERR_NO_CHANNELS", "no channels"),
    (13, "ERR_BAD_SLOT", "notification slot above 3"),
    (16, "ERR_RATE_TOO_LOW", "rate below -100000"),
    (17, "ERR_RATE_TOO_HIGH", "rate above 100000"),
    (18, "ERR_NO_NEW_BLOCK", "no block is ready"),
    (19, "ERR_COUNT_TOO_LARGE", "more elements asked than one response holds"),
    (20, "ERR_BLOCK_TOO_LARGE", "more than 65535 scans, or a block too large for 32-bit sizes"),
    (4097, "SIM_ERR_UNKNOWN_CONTROL_CODE", "the driver does not know the request"),
    (4098, "SIM_ERR_UNKNOWN_COMMAND", "the firmware does not know the command"),
    (4099, "SIM_ERR_INPUT_TOO_SHORT", "the request's input is too short"),
    (4100, "SIM_ERR_OUTPUT_TOO_SMALL", "the output buffer cannot hold the answer"),
    (4101, "SIM_ERR_BAD_ARGUMENT", "a command argument is out of range"),
    (4102, "SIM_ERR_NO_BLOCK_READY", "a block was read with none ready"),
    (4103, "SIM_ERR_BLOCK_TOO_LARGE", "the block is larger than the card handles"),
    (4104, "SIM_ERR_BAD_GEOMETRY", "a start with 0 scans or 0 channels"),
    (4105, "SIM_ERR_NO_RESOURCES", "the driver has no memory or thread for it"),
)
