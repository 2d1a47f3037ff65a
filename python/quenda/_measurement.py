# SPDX-License-Identifier: MIT
"""The measurement model, as the C++ API states it (include/quenda/measurement.hpp): the gain
as a factor, volts, channel limits, rate plans and the checks of the arguments. The package's
tests check every rule here against tests/shared/measurement_cases.json, the table that the
C++ API's and the tool's tests read too.
"""

import dataclasses
import math
from typing import Callable, Optional

# The card's gains as factors; Zor_SetPGA takes their codes 0..3.
GAIN_FACTORS = (1, 2, 4, 8)

LOWEST_RATE, HIGHEST_RATE = -100000, 100000


def check_int(name: str, value: object, low: int, high: int, what: str = "") -> int:
    """value as an int in low..high; TypeError or ValueError naming the argument and the
    range otherwise (a bool is not a number here)."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a whole number {low} to {high}{what}, "
                        f"not {type(value).__name__} {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low} to {high}{what}, not {value}")
    return value


def check_number(name: str, value: object, what: str) -> float:
    """value as a finite float above 0; TypeError or ValueError otherwise."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number {what}, not {type(value).__name__} {value!r}")
    if not (value > 0 and math.isfinite(value)):
        raise ValueError(f"{name} must be {what}, not {value}")
    return float(value)


def gain_code(factor: object) -> int:
    """The register code of a gain factor (1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3); ValueError for
    another value, TypeError for another type."""
    if isinstance(factor, bool) or not isinstance(factor, int):
        raise TypeError(f"gain must be the factor 1, 2, 4 or 8, not {type(factor).__name__} "
                        f"{factor!r}")
    if factor not in GAIN_FACTORS:
        raise ValueError(f"gain must be the factor 1, 2, 4 or 8, not {factor}")
    return GAIN_FACTORS.index(factor)


def check_channels(channels: object, scan_channels: int) -> int:
    """channels in 1 to the card's scan channels (ConfigInfo: 32, 39 or 37 by model)."""
    limit = max(1, min(scan_channels, 65535))
    return check_int("channels", channels, 1, limit, " (the channels this card scans)")


def check_rate(rate: object) -> int:
    """The card's own request: 1..100000 Hz, or -1..-100000 (one scan every N seconds); 0
    is refused (the card would plan it as 1)."""
    what = "1 to 100000 (Hz) or -1 to -100000 (one scan every N seconds)"
    if isinstance(rate, bool) or not isinstance(rate, int):
        raise TypeError(f"rate must be a whole number {what}, not {type(rate).__name__} {rate!r}")
    if rate == 0 or not LOWEST_RATE <= rate <= HIGHEST_RATE:
        raise ValueError(f"rate must be {what}, not {rate}")
    return rate


def check_full_scale(volts: object) -> float:
    """The input range in volts at gain x1: above 0 and at most 1e6."""
    value = check_number("full_scale", volts, "the volts at gain x1, above 0 and at most 1e6")
    if value > 1e6:
        raise ValueError(f"full_scale must be the volts at gain x1, above 0 and at most 1e6, "
                         f"not {value}")
    return value


@dataclasses.dataclass(frozen=True)
class Units:
    """What a code means: volts = (code - zero_code) * full_scale /
    ((full_scale_code - zero_code) * gain), full_scale the input range at gain x1; codes
    when full_scale is None."""
    full_scale: Optional[float]
    gain: int
    zero_code: float
    full_scale_code: float

    @property
    def unit(self) -> str:
        """"V" or "code"."""
        return "code" if self.full_scale is None else "V"

    @property
    def volts_per_code(self) -> float:
        """Volts per code at this gain (full_scale must be given)."""
        assert self.full_scale is not None
        return self.full_scale / ((self.full_scale_code - self.zero_code) * self.gain)


def rate_in_hz(rate: int) -> float:
    """The rate a request stands for in Hz, as the card reads it: -N is 1/N Hz."""
    return float(rate) if rate > 0 else 1.0 / -rate


@dataclasses.dataclass(frozen=True)
class RatePlan:
    """A rate plan: the request the card takes (rate, StartIntr's), what it gives per channel
    (per_channel_hz, ChannelFrq), the per-channel rate asked for (or None), and whether the
    card reads its rate per channel (model 7) or shares it among the channels."""
    channels: int
    rate: int
    per_channel_hz: float
    asked_per_channel_hz: Optional[float]
    rate_is_per_channel: bool

    @property
    def total_hz(self) -> float:
        """Samples per second over all channels."""
        return self.per_channel_hz * self.channels

    @property
    def deviation(self) -> float:
        """How far the plan is from what was asked, as a fraction (+0.02 is 2 % above)."""
        asked = self.asked_per_channel_hz
        if asked is None:
            asked = rate_in_hz(self.rate) / (1 if self.rate_is_per_channel else self.channels)
        return self.per_channel_hz / asked - 1


ChannelFrq = Callable[[int, int], float]


def _rate_is_per_channel(frq: ChannelFrq) -> bool:
    return frq(1, 3000) == frq(2, 3000)


def plan_card_rate(channels: int, rate: int, frq: ChannelFrq) -> RatePlan:
    """The plan of the card's own request (checked already)."""
    return RatePlan(channels, rate, frq(channels, rate), None, _rate_is_per_channel(frq))


def plan_per_channel_rate(channels: int, hz: float, frq: ChannelFrq) -> RatePlan:
    """Of all requests the card takes, the one whose per-channel rate comes closest to hz;
    of equals, the one nearest the request that would give hz exactly were the card not
    quantised; of those, the lowest. ValueError when hz is above the card's highest
    per-channel rate with channels (above it every request is about as far as any other)."""
    per_channel = _rate_is_per_channel(frq)
    nominal = hz if per_channel else hz * channels
    best, best_error, best_distance, highest = 1, math.inf, math.inf, 0.0
    for rate in range(LOWEST_RATE, HIGHEST_RATE + 1):
        if rate == 0:
            continue
        got = frq(channels, rate)
        highest = max(highest, got)
        error = abs(got - hz)
        if error > best_error:
            continue
        distance = abs(rate_in_hz(rate) - nominal)
        if error < best_error or distance < best_distance:
            best, best_error, best_distance = rate, error, distance
    if hz > highest * (1 + 1e-12):
        raise ValueError(f"per_channel_rate must be at most the card's highest per-channel rate "
                         f"with {channels} channel{'s' if channels != 1 else ''}, {highest:.10g} "
                         f"Hz, not {hz:.10g}")
    return RatePlan(channels, best, frq(channels, best), hz, per_channel)
