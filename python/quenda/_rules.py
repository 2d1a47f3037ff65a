# SPDX-License-Identifier: MIT
"""The rules every front end shares, as the C++ API states them in include/quenda/
(quantity.hpp, channel_list.hpp, trigger.hpp): numbers with SI prefixes, channel lists and
the software trigger. Both are checked against the tables in tests/shared; a refusal raises
ValueError with the same message as the C++ API's.
"""

import math
from typing import List, Optional, Tuple

import numpy as np

_PREFIXES = (("n", -9), ("u", -6), ("\u00b5", -6), ("m", -3), ("k", 3), ("M", 6), ("G", 9))
_UNITS = {"count": "", "rate": "Hz", "duration": "s", "value": ""}
_EXAMPLES = {
    "count": "a whole number such as 1000, 10k or 2.5M",
    "rate": "a rate such as 1000, 1k, 2.5k or 100kHz",
    "duration": "a duration such as 2, 2s, 10ms or 500us",
    "value": "a number such as 2.5, 250m or 2048",
}


def parse_quantity(text: str, quantity: str, allow_sign: bool = False) -> float:
    """text as a count, rate (Hz), duration (s) or value: "1k", "2.5M", "10ms"; a float."""
    def refuse(why: str) -> ValueError:
        return ValueError(f"{text}: {why}; give {_EXAMPLES[quantity]}")
    i, negative = 0, False
    if allow_sign and text[:1] == "-":
        negative, i = True, 1
    start = i
    while i < len(text) and "0" <= text[i] <= "9":
        i += 1
    whole = text[start:i]
    fraction = ""
    if i < len(text) and text[i] == ".":
        i += 1
        f = i
        while i < len(text) and "0" <= text[i] <= "9":
            i += 1
        fraction = text[f:i]
        if not fraction:
            raise refuse("a decimal point needs digits after it")
    if not whole:
        raise refuse("not a number")
    if len(whole) + len(fraction) > 15:
        raise refuse("more than 15 digits")
    exponent = 0
    if quantity != "count" and text[i:i + 1] in ("e", "E"):
        j = i + 1
        down = text[j:j + 1] == "-"
        if text[j:j + 1] in ("-", "+"):
            j += 1
        k = j
        while k < len(text) and k - j < 4 and "0" <= text[k] <= "9":
            k += 1
        if k > j:
            exponent = -int(text[j:k]) if down else int(text[j:k])
            i = k
    power, prefix = 0, ""
    for symbol, p in _PREFIXES:
        if text.startswith(symbol, i):
            power, prefix = p, symbol
            break
    i += len(prefix)
    rest, unit = text[i:], _UNITS[quantity]
    if rest and rest != unit:
        if not unit:
            raise refuse(f'"{rest}" is not a prefix')
        raise refuse(f'"{rest}" is not a prefix or the unit {unit}')
    if quantity == "duration" and prefix == "m" and not rest:
        raise refuse("m alone is neither minutes nor milliseconds; say ms")
    # The digits as a whole number times a power of ten, rounded once, as the C++ API does.
    mantissa, power = int(whole + fraction), power - len(fraction) + exponent
    try:
        value = float(mantissa * 10 ** power) if power >= 0 else mantissa / 10 ** -power
    except OverflowError:
        raise refuse("too large") from None
    if quantity == "count" and value != int(value):
        raise refuse("not a whole number")
    return -value if negative else value


def _channel_number(text: str) -> Optional[int]:
    if not text or len(text) > 5 or not all("0" <= ch <= "9" for ch in text):
        return None
    return int(text)


def parse_channel_list(text: str, card_channels: int) -> List[int]:
    """A count ("4": channels 0 to 3) or a list ("0,3,5-7"): the kept card channels, ascending.
    The card scans 0 to the highest of them."""
    def refuse(why: str) -> ValueError:
        return ValueError(f"{text}: {why}; give a count (4: channels 0 to 3) or a list of card "
                          "channels such as 0,3,5-7")
    scans = ("the card scans none" if card_channels == 0
             else f"the card scans 0 to {card_channels - 1}")
    if "," not in text and "-" not in text:
        count = _channel_number(text)
        if count is None:
            raise refuse("not a count or a channel list")
        if count == 0:
            raise refuse("no channel")
        if count > card_channels:
            raise refuse("more channels than " + scans)
        return list(range(count))
    channels: List[int] = []
    listed = set()
    for item in text.split(","):
        if not item:
            raise refuse("an empty item")
        if "-" not in item:
            number = _channel_number(item)
            if number is None:
                raise refuse(f'"{item}" is not a channel number')
            low = high = number
        else:
            a, _, b = item.partition("-")
            first, last = _channel_number(a), _channel_number(b)
            if first is None or last is None:
                raise refuse(f'"{item}" is not a range A-B')
            low, high = first, last
            if low > high:
                raise refuse(f"the range {item} runs downwards")
        if high >= card_channels:
            raise refuse(f"channel {high} is not scanned ({scans})")
        for c in range(low, high + 1):
            if c in listed:
                raise refuse(f"channel {c} is listed twice")
            listed.add(c)
            channels.append(c)
    return sorted(channels)


def parse_trigger_condition(text: str) -> Tuple[int, str, float, float]:
    """"ch0:rising:2.5[:0.1]": (channel, slope, level, hysteresis)."""
    def refuse(why: str) -> ValueError:
        return ValueError(f"{text}: {why}; give CHANNEL:SLOPE:LEVEL[:HYSTERESIS], such as "
                          "ch0:rising:2.5 or ch3:falling:1.2:0.05")
    fields = text.split(":")
    if not 3 <= len(fields) <= 4:
        raise refuse("three or four fields are needed")
    name = fields[0][2:] if fields[0].startswith("ch") else fields[0]
    channel = _channel_number(name)
    if channel is None or channel > 65534:
        raise refuse(f'"{fields[0]}" is not a channel (ch0, ch1, ...)')
    if fields[1] not in ("rising", "falling"):
        raise refuse(f'"{fields[1]}" is not a slope (rising or falling)')
    try:
        level = parse_quantity(fields[2], "value", allow_sign=True)
    except ValueError:
        raise refuse(f'"{fields[2]}" is not a level') from None
    hysteresis = 0.0
    if len(fields) == 4:
        try:
            hysteresis = parse_quantity(fields[3], "value")
        except ValueError:
            raise refuse(f'"{fields[3]}" is not a hysteresis (0 or more)') from None
    return channel, fields[1], level, hysteresis


# The most memory a pre-trigger history may take, its scans of every scanned channel.
MOST_PRETRIGGER_BYTES = 256 << 20


def trigger_timeout_scans(seconds: float, per_channel_rate: float) -> int:
    """The scans per channel that a time-out of seconds of card time is at per_channel_rate:
    rounded up, so that the trigger waits at least that long; 0 (no time-out) for 0."""
    if not seconds > 0 or not per_channel_rate > 0:
        return 0
    return int(math.ceil(seconds * per_channel_rate - 1e-9))


class EdgeDetector:
    """Rising: arms below level - hysteresis, fires on the first armed sample at or above
    the level (falling: above level + hysteresis, at or below). The first sample never fires."""

    def __init__(self, slope: str, level: float, hysteresis: float = 0.0) -> None:
        self.rising, self.level, self.hysteresis = slope == "rising", level, hysteresis
        self.armed = False

    def step(self, x: float) -> bool:
        """Whether sample x is the trigger's sample (an armed edge through the level)."""
        if self.rising:
            if self.armed and x >= self.level:
                self.armed = False
                return True
            if x < self.level - self.hysteresis:
                self.armed = True
        else:
            if self.armed and x <= self.level:
                self.armed = False
                return True
            if x > self.level + self.hysteresis:
                self.armed = True
        return False

    def reset(self) -> None:
        """Forgets the past (after a gap): the next edge needs arming again."""
        self.armed = False


class TriggeredCapture:
    """The capture around one trigger, as the C++ API's TriggeredCapture: pre scans before
    the trigger (kept in a bounded history while it waits; it fires only once it has them
    without a gap) and post from its sample on. feed() takes a block of scans (a 2-d array,
    scans x channels) at its run position and returns the (position, scans) pieces kept."""

    def __init__(self, detector: EdgeDetector, channel: int, pre: int, post: int) -> None:
        self.detector, self.channel, self.pre, self.post = detector, channel, pre, max(post, 1)
        self.history: Optional[np.ndarray] = None  # the newest scans seen, at most pre
        self.next = 0
        self.fired = False
        self.index = 0
        self.lost_before = self.lost_after = 0
        # False once a gap before the trigger could not be measured: lost_before, index and
        # the capture's positions are then the least they can be.
        self.lost_before_exact = True

    @property
    def complete(self) -> bool:
        """Every scan of the capture's span has passed (kept or lost)."""
        return self.fired and self.next >= self.index + self.post

    def skip(self, lost: int) -> None:
        """lost scans went missing (a gap in the positions)."""
        if not self.fired:
            self.lost_before += lost
            self.history = None
            self.detector.reset()
        elif self.next < self.index + self.post:
            self.lost_after += min(lost, self.index + self.post - self.next)
        self.next += lost

    def uncertain_gap(self, first: int) -> bool:
        """The block at position first follows a gap whose size could not be measured (its
        positions are the least they can be). Before the trigger the history and the arming
        start over, as after any gap; returns whether the gap lies inside the capture."""
        if not self.fired:
            if first >= self.next:
                self.skip(first - self.next)
            self.history = None
            self.detector.reset()
            self.lost_before_exact = False
            return False
        return first < self.index + self.post

    def timed_out(self, timeout_scans: int) -> bool:
        """Whether the trigger gave up: timeout_scans positions passed (0: never) unfired."""
        return not self.fired and timeout_scans > 0 and self.next >= timeout_scans

    def feed(self, first: int, scans: np.ndarray) -> List[Tuple[int, np.ndarray]]:
        """Takes a block of scans at run position first; returns the (position, scans) kept."""
        scans = np.asarray(scans)
        if self.complete or len(scans) == 0:
            return []
        if first < self.next:
            seen = min(len(scans), self.next - first)
            scans, first = scans[seen:], first + seen
            if len(scans) == 0:
                return []
        if first > self.next:
            self.skip(first - self.next)
        if self.complete:
            return []
        pieces: List[Tuple[int, np.ndarray]] = []
        start = 0
        if not self.fired:
            held = 0 if self.history is None else len(self.history)
            for i, x in enumerate(scans[:, self.channel]):
                if self.detector.step(float(x)) and held + i >= self.pre:
                    break
            else:
                joined = scans if self.history is None else np.concatenate([self.history, scans])
                self.history = joined[max(0, len(joined) - self.pre):] if self.pre else joined[:0]
                self.next = first + len(scans)
                return []
            self.fired, self.index = True, first + i
            from_block = min(i, self.pre)
            if self.pre > from_block and self.history is not None:
                held_scans = self.history
                pieces.append((self.index - self.pre,
                               held_scans[len(held_scans) - (self.pre - from_block):]))
            if from_block:
                pieces.append((first + i - from_block, scans[i - from_block:i]))
            start = i
        end = self.index + self.post
        n = min(len(scans), end - first) - start
        if n > 0:
            pieces.append((first + start, scans[start:start + n]))
        self.next = first + len(scans)
        return pieces
