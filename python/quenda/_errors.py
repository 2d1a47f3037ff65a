# SPDX-License-Identifier: MIT
"""QUENDA's error codes and the exceptions of this package.

CODES is the one table of codes, names and meanings of include/quenda_errors.hpp, in the same
order (_error_table.py, which the build writes from it; a test fails when the copy here is
stale).
"""

from typing import Any, Optional

from ._error_table import CODES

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

    data holds the blocks that were read, in order; lost counts the others (for a capture
    around a trigger, the scans of the capture; data's info.trigger says where they were)."""

    def __init__(self, lost: int, planned: int, data: Any, what: str = "blocks") -> None:
        super().__init__(
            "ADResult", 0, "", "blocks lost",
            f"{lost} of {planned} {what} were lost before they could be read (the card keeps "
            f"only so many ready blocks): read faster, or use larger blocks")
        self.lost, self.planned, self.data = lost, planned, data


class Timeout(Error, TimeoutError):
    """No block came from the card in the time given."""

    def __init__(self, call: str, seconds: float) -> None:
        super().__init__(call, 0, "", "time-out",
                         f"{call}: no block came from the card for {seconds:.3g} s")


class TriggerTimeout(Timeout):
    """A trigger that did not fire within its time-out (card time); seen counts the scans
    per channel that passed (read and lost) while it waited, the least it can be when
    seen_exact is False (a gap that could not be measured)."""

    def __init__(self, trigger: str, seconds: float, seen: int, seen_exact: bool = True) -> None:
        least = "" if seen_exact else "at least "
        Error.__init__(self, "Card.acquire", 0, "", "trigger time-out",
                       f"the trigger ({trigger}) did not fire within {seconds:g} s of card time "
                       f"({least}{seen} samples per channel seen)")
        self.seen = seen
        self.seen_exact = seen_exact
