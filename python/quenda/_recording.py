# SPDX-License-Identifier: MIT
"""What travels with the samples: RunInfo, and Recording, the numpy array that carries it."""

from __future__ import annotations

import dataclasses
import datetime
from typing import Any, Optional, Tuple

import numpy as np

from ._measurement import RatePlan, Units


@dataclasses.dataclass(frozen=True)
class TriggerInfo:
    """Where a capture's trigger fired (Card.acquire with trigger=...).

    trigger: the condition in words ("ch0 rising through 2.5 V, hysteresis 0 V"); index: the
    trigger sample's position in the run (scans from the start, lost ones counted); time:
    index / per-channel rate, in seconds; row: its row in the data (the pre-trigger length);
    lost_before: scans lost while waiting (the history started over); lost_before_exact: False
    when a gap before the trigger could not be measured (lost_before, index, time and every
    position are then the least they can be: "at least"); lost_after: scans of
    the capture lost after the trigger, rows that are not in the data (positions jumps
    there); lost_exact: False when a gap inside the capture could not be measured (the
    positions after it, and lost_after, are then the least they can be); positions: each
    row's position in the run."""
    trigger: str
    index: int
    time: float
    row: int
    lost_before: int
    lost_after: int
    lost_exact: bool
    positions: np.ndarray = dataclasses.field(compare=False, repr=False)
    lost_before_exact: bool = True


@dataclasses.dataclass(frozen=True)
class RunInfo:
    """A run's facts, as every front end gives them.

    card: the card's name as it reports itself ("ZOR3816"); source: where the samples come
    from ("simulated card (the library's default)"); simulated: True, False, or None when
    the library does not tell; plan: the rate plan; per_channel_rate: Hz per channel;
    start_time: when the card was started (UTC); channels: the names of the scan's
    positions ("ch0", ...); unit: "V" or "code"; units: the code-to-volts rule in use;
    trigger: where the trigger fired, for a capture around one (else None)."""
    card: str
    source: str
    simulated: Optional[bool]
    plan: RatePlan
    start_time: datetime.datetime
    channels: Tuple[str, ...]
    units: Units
    trigger: Optional[TriggerInfo] = None

    @property
    def per_channel_rate(self) -> float:
        """Samples per second of each channel, in Hz."""
        return self.plan.per_channel_hz

    @property
    def unit(self) -> str:
        """"V" or "code"."""
        return self.units.unit


class Recording(np.ndarray):
    """A numpy array of samples (scans x channels: uint16 codes, or float64 volts) with the
    run's facts as attributes: info (RunInfo), and per_channel_rate, start_time, channels,
    unit and simulated from it. A slice or a result computed from it keeps the same info:
    info describes the run, not the slice."""

    info: Optional[RunInfo]

    def __new__(cls, data: np.ndarray, info: RunInfo) -> "Recording":
        array = np.asarray(data).view(cls)
        array.info = info
        return array

    def __array_finalize__(self, obj: object) -> None:
        self.info = getattr(obj, "info", None)

    def __array_wrap__(self, array: np.ndarray, context: Any = None,
                       return_scalar: bool = False) -> Any:
        # A reduction to one value (a maximum, a mean) is a plain number, not a Recording.
        if array.shape == ():
            return array[()]
        return super().__array_wrap__(array, context)

    def __reduce__(self) -> Any:  # pickles as a plain array with its info beside it
        return (_rebuild, (np.asarray(self), self.info))

    def _fact(self, name: str) -> Any:
        if self.info is None:
            raise AttributeError(f"this array has no run information, so no {name}")
        return getattr(self.info, name)

    @property
    def per_channel_rate(self) -> float:
        """Samples per second of each channel, in Hz."""
        return self._fact("per_channel_rate")

    @property
    def start_time(self) -> datetime.datetime:
        """When the card was started (UTC)."""
        return self._fact("start_time")

    @property
    def channels(self) -> Tuple[str, ...]:
        """The names of the scan's positions, one per column: "ch0", "ch1", ..."""
        return self._fact("channels")

    @property
    def unit(self) -> str:
        """"V" or "code"."""
        return self._fact("unit")

    @property
    def simulated(self) -> Optional[bool]:
        """True on the simulated card, False on the card's driver, None when unknown."""
        return self._fact("simulated")


def _rebuild(data: np.ndarray, info: RunInfo) -> Recording:
    return Recording(data, info)
