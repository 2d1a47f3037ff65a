"""QUENDA's error codes and the exceptions of this package.

CODES is the one table of codes, names and meanings of include/quenda_errors.hpp, in the same
order; the package's tests check that the two agree.
"""

from typing import Any, Optional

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

_BY_CODE = {code: (name, meaning) for code, name, meaning in CODES}

# What a failed call means when the code it left is ERR_NONE.
REFUSED_WITHOUT_CODE = "the driver refused the request and gave no error code"

CARD_NOT_IDENTIFIED = (
    "the card's information could not be read when the library was loaded, so its model and "
    "top rate are unknown and a rate or start would be planned for another card; load the "
    "library again (start the program again) once the card answers")

globals().update({name: code for code, name, _ in CODES})


class Error(Exception):
    """A library call that failed: code (GetLastADError), name, meaning and call."""

    def __init__(self, call: str, code: int, name: Optional[str] = None,
                 meaning: Optional[str] = None, message: Optional[str] = None) -> None:
        if name is None and meaning is None:
            name, meaning = _BY_CODE.get(code, ("", "a code of the card's driver"))
            if code == 0:
                name, meaning = "", REFUSED_WITHOUT_CODE
        if message is None:
            if code == 0:
                message = f"{call} failed: {meaning}"
            else:
                label = name or f"0x{code & 0xFFFFFFFF:X}"
                message = f"{call} failed: error {code} ({label}: {meaning})"
        super().__init__(message)
        self.call, self.code, self.name, self.meaning = call, code, name, meaning


class CardNotIdentified(Error):
    """The card's information was not read at load: no rate can be planned, no start made."""

    def __init__(self, call: str) -> None:
        super().__init__(call, 0, "", CARD_NOT_IDENTIFIED,
                         f"{call} not called: {CARD_NOT_IDENTIFIED}")


class BlocksLost(Error):
    """An acquisition lost blocks: the card dropped them before they were read.

    data holds the blocks that were read, in order; lost counts the others."""

    def __init__(self, lost: int, planned: int, data: Any) -> None:
        super().__init__(
            "ADResult", 0, "", "blocks lost",
            f"{lost} of {planned} blocks were lost before they could be read (the card keeps "
            f"only so many ready blocks): read faster, or use larger blocks")
        self.lost, self.planned, self.data = lost, planned, data


class Timeout(Error, TimeoutError):
    """No block came from the card in the time given."""

    def __init__(self, call: str, seconds: float) -> None:
        super().__init__(call, 0, "", "time-out",
                         f"{call}: no block came from the card for {seconds:.3g} s")
