# SPDX-License-Identifier: MIT
"""quenda.Card: the card as the library loaded it, with numpy arrays for what it samples."""

from __future__ import annotations

import ctypes
import dataclasses
import datetime
import threading
import time
import weakref
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from . import _errors, _measurement
from ._config_fields import FIELDS as CONFIG_FIELDS
from ._config_fields import RECORD_SIZE as CONFIG_RECORD_SIZE
from ._measurement import (RatePlan, Units, check_channels, check_full_scale, check_int,
                           check_number, check_rate, gain_code)
from ._provenance import Provenance, library_provenance
from ._recording import Recording, RunInfo, TriggerInfo
from ._result_memory import ResultWords
from ._rules import (MOST_PRETRIGGER_BYTES, EdgeDetector, TriggeredCapture,
                     parse_trigger_condition, trigger_timeout_scans)
from ._library import CALL_LOCK, library
from ._parameters import (INITIAL_P1, INITIAL_P2, INITIAL_P3, INITIAL_P4, SNAPSHOT_P8, START_P1,
                          START_P3, START_P6, ampgain)
from ._run import Run, finish_pending_teardowns, query_ready

CMD_CONFIG_RECORD = 0x80
CMD_READ_CALIBRATION = 74


@dataclasses.dataclass(frozen=True)
class CardInfo:
    """The card's identity and profile (ConfigInfo): its name ("ZOR3816"), the channels one
    scan can have, its model value, its top rate in samples/s, and the codes of 0 V and of
    full scale."""
    name: str
    scan_channels: int
    model_value: int
    max_sample_rate: int  # 0: the card's information was not read at load
    profile_ten: int
    zero_code: float  # the code of 0 V
    full_scale_code: float  # the code of full scale


@dataclasses.dataclass(frozen=True)
class ConfigRecord:
    """The 44-byte configuration record (command 0x80), decoded: raw, and its fields in the
    record's order, as the C++ API's ConfigRecord. Their offsets and sizes are the headers'
    (_config_fields.py, written from them); a test checks these names against that table."""
    raw: bytes
    base_channels: int
    scan_channels: int
    model_value: int
    max_sample_rate: int
    profile_ten: int
    zero_code: int
    full_scale_code: int
    profile_byte20: int
    profile_bytes21: bytes
    fixed_ten: int
    fixed_1000: int
    fixed_zero30: int
    scan_channels_again: int
    fixed_2000: int
    fixed_zero35: int
    profile_word39: int
    profile_byte41: int
    cal_read_code: int
    profile_byte43: int

    @classmethod
    def decode(cls, response: bytes) -> "ConfigRecord":
        """The record from the first 44 bytes of an IOCtl response."""
        raw = bytes(response[:CONFIG_RECORD_SIZE])
        if len(raw) != CONFIG_RECORD_SIZE:
            raise ValueError(
                f"a configuration record has {CONFIG_RECORD_SIZE} bytes, not {len(raw)}")
        fields: Dict[str, Any] = {
            name: raw[at:at + size] if size > 4 else int.from_bytes(raw[at:at + size], "little",
                                                                     signed=signed)
            for name, at, size, signed in CONFIG_FIELDS}
        return cls(raw, **fields)


class Block:
    """One block of a stream: data (scans x channels, uint16 codes or float64 volts, a
    Recording with the run's info), the header's sequence number (modulo 65536), the
    block's position in the run, and the blocks lost so far. lost_exact is False once a gap
    lasted too long for the 16-bit sequence number to measure: position and lost are then
    the least they can be."""
    __slots__ = ("data", "sequence", "position", "lost", "lost_exact", "gap_exact")

    def __init__(self, data: Recording, sequence: int, position: int, lost: int,
                 lost_exact: bool = True, gap_exact: bool = True) -> None:
        self.data, self.sequence, self.position, self.lost = data, sequence, position, lost
        self.lost_exact = lost_exact
        self.gap_exact = gap_exact  # whether the gap just before this block was measured

    def __repr__(self) -> str:
        return (f"Block(sequence={self.sequence}, position={self.position}, lost={self.lost}, "
                f"data={self.data.shape} {self.data.dtype})")


@dataclasses.dataclass(frozen=True)
class Snapshot:
    """One snapshot block: data (scans x channels, a Recording), the header word, the
    32-bit value after the samples (tail) and the run's info."""
    data: Recording
    header: int
    tail: int
    info: RunInfo


# The one run of the process: the card has one geometry.
_active_lock = threading.Lock()
_active = None


def _check(call: str, ok: int) -> None:
    """Under CALL_LOCK: raises Error with the code the failed call left."""
    if not ok:
        raise _errors.Error(call, library().GetLastADError())


class Card:
    """The QM3816 card. Card() runs Initial (raises Error, ERR_DEVICE_NOT_OPEN when there is
    no card); as a context manager it stops what it started when the block ends.

    Every call holds one lock of the process for the call and its error code, so Python
    threads cannot break the library's one-call-at-a-time rule. Arguments out of their range
    raise ValueError, of another type TypeError, each naming the argument and its range;
    what the library or the card refuses raises Error."""

    def __init__(self, *, p1: int = INITIAL_P1, p2: int = INITIAL_P2, p3: int = INITIAL_P3,
                 p4: int = INITIAL_P4) -> None:
        """Initial with the four values for the card's driver (32 bits each)."""
        for name, value in (("p1", p1), ("p2", p2), ("p3", p3), ("p4", p4)):
            check_int(name, value, 0, _U32)
        self._lib = lib = library()
        self._streams: "weakref.WeakSet[Stream]" = weakref.WeakSet()
        with CALL_LOCK:
            _check("Initial", lib.Initial(p1, p2, p3, p4))

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close(quiet=exception[0] is not None)

    def close(self, quiet: bool = False) -> None:
        """Stops every stream of this card that still runs; raises Error when the driver
        refuses a stop, unless quiet."""
        for stream in list(self._streams):
            stream.close(quiet)

    # ---- What the card reports ----

    def info(self) -> CardInfo:
        """The card's identity and profile as the library reports them (ConfigInfo)."""
        lib = self._lib
        name = ctypes.create_string_buffer(16)
        v: List[Any] = [ctypes.c_int32(), ctypes.c_int32(), ctypes.c_uint32(), ctypes.c_int32(),
                        ctypes.c_float(), ctypes.c_float(), ctypes.c_int32()]
        lib.ConfigInfo(name, *[ctypes.byref(x) for x in v])
        return CardInfo(name.value.decode("ascii"), v[0].value, v[1].value, v[2].value,
                        v[3].value, v[4].value, v[5].value)

    def source(self) -> Provenance:
        """Where the samples come from: the library's transport, and whether the card is
        simulated (None when the library does not say)."""
        return library_provenance(self._lib)

    def config_record(self) -> ConfigRecord:
        """The 44-byte configuration record (command 0x80 through IOCtl), decoded."""
        return ConfigRecord.decode(self._command(bytes([CMD_CONFIG_RECORD]), "IOCtl(0x80)"))

    def property_text(self) -> str:
        """The property text, decoded from the library's GBK."""
        lib = self._lib
        text = ctypes.create_string_buffer(lib.GetADPropStrSize() + 1)
        lib.GetADPropString(text)
        return text.value.decode("gbk")

    def card_frequency(self) -> float:
        """The card's timer clock in Hz (CardFrequency)."""
        value = ctypes.c_float()
        with CALL_LOCK:
            _check("CardFrequency", self._lib.CardFrequency(ctypes.byref(value)))
        return value.value

    def calibration_words(self) -> Tuple[int, int]:
        """(offset, gain), read with command 74 as every start reads them."""
        r = self._command(bytes([CMD_READ_CALIBRATION, 0, 0, 1]), "IOCtl(74)")
        return int.from_bytes(r[0:2], "little"), int.from_bytes(r[2:4], "little")

    # ---- Rates and units ----

    def plan_rate(self, channels: int, rate: int) -> float:
        """The per-channel rate in Hz that the card's own request rate gives with channels
        on this card: plan_card_rate(channels, rate).per_channel_hz."""
        return self.plan_card_rate(channels, rate).per_channel_hz

    def plan_card_rate(self, channels: int, rate: int) -> RatePlan:
        """The plan of the card's own request: rate 1..100000 Hz (per channel on model 7,
        shared by the channels on the others) or -1..-100000 (one scan every N seconds),
        with channels 1 to the card's scan channels."""
        self._require_identified("ChannelFrq")
        check_channels(channels, self.info().scan_channels)
        return _measurement.plan_card_rate(channels, check_rate(rate), self._lib.ChannelFrq)

    def plan_per_channel_rate(self, channels: int, hz: float) -> RatePlan:
        """The request whose per-channel rate comes closest to hz (above 0), and what it
        gives; the plan says which request the card takes."""
        self._require_identified("ChannelFrq")
        check_channels(channels, self.info().scan_channels)
        hz = check_number("per_channel_rate", hz, "the Hz per channel, above 0")
        return _measurement.plan_per_channel_rate(channels, hz, self._lib.ChannelFrq)

    @property
    def gain(self) -> int:
        """The gain factor in use: the one this process last set with set_gain, 1 before
        that (the card's gain after power-on)."""
        return _GAIN[0]

    def set_gain(self, gain: int) -> None:
        """Sets the card's gain: the factor 1, 2, 4 or 8 (Zor_SetPGA takes its register
        code 0..3). The volts of later runs and of to_volts use it."""
        code = gain_code(gain)
        with _GAIN_LOCK:
            self._call("Zor_SetPGA", code)
            _GAIN[0] = gain

    def units(self, full_scale: Optional[float] = None) -> Units:
        """The code-to-volts rule in use: full_scale the input range in volts at gain x1
        (10 for +-10 V), above 0; codes when None."""
        if full_scale is not None:
            full_scale = check_full_scale(full_scale)
        info = self.info()
        return Units(full_scale, self.gain, info.zero_code, info.full_scale_code)

    def to_volts(self, codes: np.ndarray, full_scale: float) -> np.ndarray:
        """Codes as volts at the gain in use: (code - zero code) x full_scale /
        ((full-scale code - zero code) x gain), full_scale the input range at gain x1."""
        return _volts(np.asarray(codes), self.units(full_scale))

    # ---- Acquisition ----

    def acquire(self, channels: int, rate: Optional[int], scans: int,
                blocks: Optional[int] = None, *, per_channel_rate: Optional[float] = None,
                calibrated: bool = True, full_scale: Optional[float] = None,
                timeout: Optional[float] = None, p1: int = START_P1, p3: int = START_P3,
                p6: int = START_P6, slot: int = 0, trigger: Optional[str] = None,
                pretrigger: int = 0, samples: Optional[int] = None,
                trigger_timeout: Optional[float] = None) -> Recording:
        """Acquires blocks blocks of scans scans (5..65535) over channels channels (1 to the
        card's scan channels), at the card's own request rate (1..100000 Hz, or -N: one scan
        every N seconds), or, with rate None, at the request closest to per_channel_rate Hz.

        Returns a Recording, a numpy array of blocks x scans rows and channels columns:
        uint16 codes, or float64 volts at the gain in use when full_scale (the input range in
        volts at gain x1) is given; its info says the card, the source (simulated or not),
        the rate plan, the start time, the channel names and the unit. Raises BlocksLost when
        the card dropped blocks, Timeout when none came for timeout seconds.

        With trigger ("ch0:rising:2.5[:HYSTERESIS]", the level in the run's unit, the channel
        a position of the scan), the capture around it instead of blocks: samples scans in
        all, the pretrigger ones before the trigger's sample (the rules of the tool's
        --trigger). The Recording's info.trigger (TriggerInfo) says where it fired and each
        row's position in the run. Raises TriggerTimeout when it did not fire within
        trigger_timeout seconds of card time, BlocksLost (with the capture) when scans of
        the capture were lost."""
        if trigger is not None:
            if blocks is not None:
                raise TypeError("give the capture's length as samples, not blocks, with trigger")
            asked = _CaptureRequest.of(channels, trigger, pretrigger, samples, trigger_timeout)
            stream = self._start(channels, rate, scans, None, per_channel_rate, calibrated,
                                 full_scale, timeout, p1, p3, p6, slot, whole=False)
            with stream:
                return _capture(stream, asked)
        if pretrigger or samples is not None or trigger_timeout is not None:
            raise TypeError("pretrigger, samples and trigger_timeout go with trigger")
        if blocks is None:
            raise TypeError("give blocks, or a trigger and samples")
        check_int("blocks", blocks, 1, _U32)
        stream = self._start(channels, rate, scans, blocks, per_channel_rate, calibrated,
                             full_scale, timeout, p1, p3, p6, slot, whole=True)
        with stream:
            data, read = stream.read_samples()
        data = data.reshape(-1, channels)
        if full_scale is not None:
            data = _volts(data, stream.info.units)
        result = Recording(data, stream.info)
        lost = blocks - read
        if lost:
            raise _errors.BlocksLost(lost, blocks, result)
        return result

    def stream(self, channels: int, rate: Optional[int], scans: int, *,
               blocks: Optional[int] = None, per_channel_rate: Optional[float] = None,
               calibrated: bool = True, full_scale: Optional[float] = None,
               timeout: Optional[float] = None, p1: int = START_P1, p3: int = START_P3,
               p6: int = START_P6, slot: int = 0) -> "Stream":
        """Starts acquisition as acquire() does and returns a Stream: iterate it for Block
        objects (blocks of them, or until it is closed); its info says the run's facts. The
        card stops when the Stream is closed, ends, is collected, or the Card's with block
        ends."""
        if blocks is not None:
            check_int("blocks", blocks, 1, _U32)
        return self._start(channels, rate, scans, blocks, per_channel_rate, calibrated,
                           full_scale, timeout, p1, p3, p6, slot, whole=False)

    def snapshot(self, channels: int, rate: Optional[int], scans: int, *,
                 per_channel_rate: Optional[float] = None, calibrated: bool = True,
                 full_scale: Optional[float] = None, timeout: Optional[float] = None,
                 p1: int = START_P1, p3: int = START_P3, p6: int = START_P6,
                 p8: int = SNAPSHOT_P8) -> Snapshot:
        """One snapshot block (StartSnapshot, GetSnapshot), as a Snapshot; the arguments as
        for acquire()."""
        plan, units = self._plan_run(channels, rate, scans, per_channel_rate, full_scale)
        for name, value in (("p1", p1), ("p3", p3), ("p6", p6), ("p8", p8)):
            check_int(name, value, 0, _U32)
        limit = _timeout(timeout, scans, plan.per_channel_hz)
        lib = self._lib
        words = np.zeros(scans * channels + 3, dtype=np.uint16)
        tail = ctypes.c_uint32()
        with _Claim():
            start = _now()
            with CALL_LOCK:
                _check("StartSnapshot", lib.StartSnapshot(p1, scans, p3, channels, plan.rate, p6,
                                                          ampgain(calibrated), p8))
            try:
                _wait_ready(lib, limit)
                with CALL_LOCK:
                    _check("GetSnapshot", lib.GetSnapshot(words.ctypes.data, scans,
                                                          ctypes.byref(tail)))
            finally:
                with CALL_LOCK:
                    stopped, code = lib.StopIntr(), lib.GetLastADError()
            if not stopped:
                raise _errors.Error("StopIntr", code)
        data = words[1:1 + scans * channels].reshape(scans, channels)
        if full_scale is not None:
            data = _volts(data, units)
        info = self._run_info(plan, units, start)
        return Snapshot(Recording(data, info), int(words[0]), tail.value, info)

    def _plan_run(self, channels: int, rate: Optional[int], scans: int,
                  per_channel_rate: Optional[float],
                  full_scale: Optional[float]) -> Tuple[RatePlan, Units]:
        """Checks a start's arguments; the plan and the units it will have."""
        check_int("scans", scans, 0, _U32)
        if (rate is None) == (per_channel_rate is None):
            raise TypeError("give one of rate (the card's own request) and per_channel_rate "
                            "(Hz per channel)")
        plan = (self.plan_card_rate(channels, rate) if rate is not None else
                self.plan_per_channel_rate(channels, per_channel_rate))  # type: ignore[arg-type]
        return plan, self.units(full_scale)

    def _run_info(self, plan: RatePlan, units: Units, start: datetime.datetime) -> RunInfo:
        source = self.source()
        return RunInfo(self.info().name, source.describe(), source.simulated, plan, start,
                       tuple(f"ch{c}" for c in range(plan.channels)), units)

    def _start(self, channels: int, rate: Optional[int], scans: int, blocks: Optional[int],
               per_channel_rate: Optional[float], calibrated: bool,
               full_scale: Optional[float], timeout: Optional[float], p1: int, p3: int,
               p6: int, slot: int, whole: bool) -> "Stream":
        plan, units = self._plan_run(channels, rate, scans, per_channel_rate, full_scale)
        for name, value in (("p1", p1), ("p3", p3), ("p6", p6), ("slot", slot)):
            check_int(name, value, 0, _U32)
        stream = Stream(self, plan, scans, blocks, calibrated, units if full_scale else None,
                        _timeout(timeout, scans, plan.per_channel_hz), (p1, p3, p6, slot),
                        whole)
        stream.info = self._run_info(plan, units, stream.start_time)
        self._streams.add(stream)
        return stream

    # ---- The firmware's direct commands (arguments are bytes, 0..255, unless said) ----

    def firmware_init(self, p1: int, p2: int, p3: int) -> None:
        """Zor_Init with three bytes for the firmware."""
        self._call("Zor_Init", _byte("p1", p1), _byte("p2", p2), _byte("p3", p3))

    def digital_inputs(self, count: int = 9) -> np.ndarray:
        """count (at most 100) input bytes: lines 0..7 as 0/1, then all eight as a pattern."""
        check_int("count", count, 0, 0xFFFF)
        return self._read_words("Zor_DI", count, count)

    def digital_output(self, p1: int, p2: int) -> None:
        """Zor_DO: p1 the lines to write (a mask, 0xFF for all eight), p2 their levels
        (bit n for line n); each 0..255."""
        self._call("Zor_DO", _byte("p1", p1), _byte("p2", p2))

    def select_channel(self, channel: int) -> None:
        """Selects the A/D channel (0..255) for single conversions (Zor_SetChn)."""
        self._call("Zor_SetChn", _byte("channel", channel))

    def start_conversion(self) -> None:
        """Starts one conversion on the selected channel (Zor_StartAD)."""
        self._call("Zor_StartAD")

    def read_conversion(self) -> int:
        """The result of the last conversion, a code 0..4095 (Zor_ADR1)."""
        value = ctypes.c_uint16()
        self._call("Zor_ADR1", ctypes.byref(value))
        return value.value

    def read_conversions(self, count: int) -> np.ndarray:
        """count (at most 50) conversion results, 12 bits each."""
        check_int("count", count, 0, 0xFFFF)
        return self._read_words("Zor_ADResult", count, count)

    def analog_output(self, value: int, channel: int) -> None:
        """Writes the code value (0..4095, 12 bits) to the D/A output channel (0..3)
        (Zor_DA); D/A n loops back to A/D channel 4 + n on the simulated card."""
        self._call("Zor_DA", check_int("value", value, 0, 0xFFFF), _byte("channel", channel))

    def counter_output(self, p1: int, p2: int, p3: int, p4: int) -> None:
        """Zor_CounterOut with four bytes for the firmware's counter."""
        self._call("Zor_CounterOut", _byte("p1", p1), _byte("p2", p2), _byte("p3", p3),
                   _byte("p4", p4))

    def firmware_port_in(self, port: int, count: int) -> np.ndarray:
        """A run of count (at most 64; more gives 64) bytes of the firmware's port space
        from port (0..65535)."""
        check_int("port", port, 0, 0xFFFF)
        count = min(check_int("count", count, 0, 0xFFFF), 64)
        return self._read_words("Zor_USB_Inportb", count, port, count)

    def firmware_port_out(self, port: int, values: Sequence[int]) -> None:
        """Writes a run of at most 64 bytes (the low byte of each value) to the firmware's
        port space from port (0..65535)."""
        check_int("port", port, 0, 0xFFFF)
        words = np.ascontiguousarray(values, dtype=np.uint16)
        if len(words) > 64:
            raise ValueError(f"values must hold 0 to 64 bytes (a firmware port run), not "
                             f"{len(words)}")
        self._call("Zor_USB_Outportb", port, len(words),
                   words.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)))

    def command(self, block: bytes) -> bytes:
        """A raw command block exchange (IOCtl with both sizes 100): block (at most 100
        bytes, padded with zeros); returns the 100-byte response."""
        block = bytes(block)
        if len(block) > 100:
            raise ValueError(f"block must hold 0 to 100 bytes, not {len(block)}")
        return self._command(block, "IOCtl")

    # ---- Ports, through the driver (port 0..65535) ----

    def port_in8(self, port: int) -> int:
        """The byte at port (inportb)."""
        return self._by_code("inportb", _port(port))

    def port_in16(self, port: int) -> int:
        """The 16-bit word at port (inport)."""
        return self._by_code("inport", _port(port))

    def port_in32(self, port: int) -> int:
        """The 32-bit word at port (inportdw)."""
        return self._by_code("inportdw", _port(port))

    def port_out8(self, port: int, value: int) -> None:
        """Writes the byte value (0..255) to port (outportb)."""
        self._by_code("outportb", _port(port), _byte("value", value))

    def port_out16(self, port: int, value: int) -> None:
        """Writes the word value (0..65535) to port (outport)."""
        self._by_code("outport", _port(port), check_int("value", value, 0, 0xFFFF))

    def port_out32(self, port: int, value: int) -> None:
        """Writes the 32-bit value (0..4294967295) to port (outportdw)."""
        self._by_code("outportdw", _port(port), check_int("value", value, 0, _U32))

    # ---- Helpers ----

    def _require_identified(self, call: str) -> None:
        if self.info().max_sample_rate == 0:
            raise _errors.CardNotIdentified(call)

    def _call(self, name: str, *arguments: Any) -> None:
        with CALL_LOCK:
            _check(name, getattr(self._lib, name)(*arguments))

    def _read_words(self, name: str, count: int, *arguments: Any) -> np.ndarray:
        values = np.zeros(count, dtype=np.uint16)
        self._call(name, *arguments, values.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)))
        return values

    def _by_code(self, name: str, *arguments: Any) -> Any:
        """For the port calls, whose result cannot tell a failure: the code tells it."""
        lib = self._lib
        with CALL_LOCK:
            result = getattr(lib, name)(*arguments)
            code = lib.GetLastADError()
        if code != 0:
            raise _errors.Error(name, code)
        return result

    def _command(self, block: bytes, name: str) -> bytes:
        command = ctypes.create_string_buffer(block.ljust(100, b"\0"), 100)
        response = ctypes.create_string_buffer(100)
        with CALL_LOCK:
            _check(name, self._lib.IOCtl(100, command, 100, response))
        return response.raw


_U32 = 0xFFFFFFFF
# The gain factor last set through this package, for the volts (the card's after power-on
# until then); one for the process, as the card is one.
_GAIN = [1]
_GAIN_LOCK = threading.Lock()


def _byte(name: str, value: object) -> int:
    return check_int(name, value, 0, 0xFF)


def _port(port: object) -> int:
    return check_int("port", port, 0, 0xFFFF)


def _volts(codes: np.ndarray, units: Units) -> np.ndarray:
    return (codes.astype(np.float64) - units.zero_code) * units.volts_per_code


def _now() -> datetime.datetime:
    return datetime.datetime.now(datetime.timezone.utc)


def _timeout(timeout: Optional[float], scans: int, hz: float) -> float:
    """The time-out given (seconds above 0), or how long a block may take before the card
    counts as stalled: its period, doubled, and 5 s."""
    if timeout is not None:
        return check_number("timeout", timeout, "seconds above 0")
    return 5.0 + (2.0 * scans / hz if hz > 0 else 0.0)


@dataclasses.dataclass(frozen=True)
class _CaptureRequest:
    """A capture's arguments, checked before the card starts."""
    text: str
    channel: int
    slope: str
    level: float
    hysteresis: float
    pretrigger: int
    samples: int
    seconds: float  # the time-out in card time, 0: none

    @classmethod
    def of(cls, channels: int, trigger: str, pretrigger: int, samples: Optional[int],
           trigger_timeout: Optional[float]) -> "_CaptureRequest":
        if not isinstance(trigger, str):
            raise TypeError(f"trigger must be a text such as ch0:rising:2.5, not {trigger!r}")
        channel, slope, level, hysteresis = parse_trigger_condition(trigger)
        if isinstance(channels, int) and 0 < channels <= channel:
            raise ValueError(f"trigger: channel {channel} is not scanned; give 0 to "
                             f"{channels - 1}")
        if samples is None:
            raise TypeError("give the capture's length, samples, with trigger")
        samples = check_int("samples", samples, 1, 2**63 - 1)
        pretrigger = check_int("pretrigger", pretrigger, 0, 2**63 - 1)
        if pretrigger >= samples:
            raise ValueError(f"samples: {samples} leaves no sample for the trigger; give more "
                             f"than pretrigger ({pretrigger})")
        # (channels of another type or range are refused by the start's own checks)
        most = MOST_PRETRIGGER_BYTES // (2 * channels) if isinstance(channels, int) and \
            channels > 0 else pretrigger
        if pretrigger > most:
            raise ValueError(f"pretrigger: {pretrigger} scans do not fit the "
                             f"{MOST_PRETRIGGER_BYTES >> 20} MiB kept for them; give at most "
                             f"{most}")
        seconds = 0.0 if trigger_timeout is None else check_number(
            "trigger_timeout", trigger_timeout, "seconds of card time above 0")
        return cls(trigger, channel, slope, level, hysteresis, pretrigger, samples, seconds)


def _capture(stream: "Stream", asked: _CaptureRequest) -> Recording:
    """Reads stream until the capture around the trigger is complete (quenda/trigger.hpp's
    rules, _rules.TriggeredCapture); stream is stopped when its with block ends."""
    pretrigger, samples, seconds = asked.pretrigger, asked.samples, asked.seconds
    info = stream.info
    timeout_scans = trigger_timeout_scans(seconds, info.per_channel_rate)
    capture = TriggeredCapture(EdgeDetector(asked.slope, asked.level, asked.hysteresis),
                               asked.channel, pretrigger, samples - pretrigger)
    described = (f"ch{asked.channel} {asked.slope} through {asked.level:g} {info.unit}, "
                 f"hysteresis {asked.hysteresis:g} {info.unit}")
    pieces: List[np.ndarray] = []
    positions: List[np.ndarray] = []
    exact = True
    while not capture.complete:
        if capture.timed_out(timeout_scans):
            raise _errors.TriggerTimeout(described, seconds, capture.next,
                                         capture.lost_before_exact)
        block = next(stream)
        first = block.position * stream.scans
        if not block.gap_exact and capture.uncertain_gap(first):
            exact = False
        for at, piece in capture.feed(first, np.asarray(block.data)):
            pieces.append(np.array(piece))
            positions.append(np.arange(at, at + len(piece), dtype=np.uint64))
    fired = TriggerInfo(described, capture.index,
                        capture.index / info.per_channel_rate, capture.pre,
                        capture.lost_before, capture.lost_after, exact,
                        np.concatenate(positions), capture.lost_before_exact)
    result = Recording(np.concatenate(pieces), dataclasses.replace(info, trigger=fired))
    if capture.lost_after:
        raise _errors.BlocksLost(capture.lost_after, samples, result, "scans of the capture")
    return result


def _wait_ready(lib: Any, seconds: float) -> None:
    deadline = time.monotonic() + seconds
    while not query_ready(lib):
        if time.monotonic() >= deadline:
            raise _errors.Timeout("GetSnapshot", seconds)
        time.sleep(0.001)


def _claim(owner: object) -> None:
    """Claims the process's one run for owner, until _release(owner) or owner's end."""
    global _active
    finish_pending_teardowns()
    with _active_lock:
        if _active is not None and _active() is not None:
            raise RuntimeError("an acquisition or snapshot is running: stop it first")
        _active = weakref.ref(owner)


def _release(owner: object) -> None:
    global _active
    with _active_lock:
        if _active is not None and _active() in (owner, None):
            _active = None


class _Claim:
    """The process's one run, held for a with block."""

    def __enter__(self) -> "_Claim":
        _claim(self)
        return self

    def __exit__(self, *exception: object) -> None:
        _release(self)


class Stream:
    """A running acquisition: an iterator of Block objects, with the run's facts in info
    (RunInfo). Close it (or use it in a with block) to stop the card; the card also stops
    when the Stream is collected."""

    info: RunInfo

    def __init__(self, card: Card, plan: RatePlan, scans: int, blocks: Optional[int],
                 calibrated: bool, volts: Optional[Units], timeout: float,
                 parameters: Tuple[int, int, int, int], whole: bool) -> None:
        p1, p3, p6, slot = parameters
        channels = plan.channels
        self._blocks = blocks
        self._volts = volts
        self._timeout = timeout
        _claim(self)
        self._open = True
        try:
            self.start_time = _now()
            self._run = Run(channels, plan.rate, scans, calibrated, p1, p3, p6, slot,
                            plan.per_channel_hz)
        except BaseException:
            _release(self)
            raise
        self.channels, self.scans = channels, scans
        self._chunk: Optional[np.ndarray] = None
        self._chunk_address, self._used = 0, 0
        self._read, self._lost, self._uncertain_gaps = 0, 0, 0
        # One reader at a time: the rows, the chunk and the count lost are the stream's own.
        self._reading = threading.RLock()
        # A whole acquisition reads into one array; a stream into chunks of about 128 KiB.
        words = self._run.block_words
        self._rows = blocks if whole else max(1, 65536 // words)

    @property
    def lost(self) -> int:
        """Blocks lost so far (of the planned ones); the least it can be when not lost_exact."""
        return self._lost

    @property
    def lost_exact(self) -> bool:
        """False once a gap lasted too long for the 16-bit sequence number to measure."""
        return self._uncertain_gaps == 0

    def __iter__(self) -> Iterator[Block]:
        return self

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close(quiet=exception[0] is not None)

    def close(self, quiet: bool = False) -> None:
        """Stops the card. Raises Error when the driver refuses the stop (unless quiet)."""
        if not self._open:
            return
        self._open = False
        try:
            self._run.stop()
        except _errors.Error:
            if not quiet:
                raise
        finally:
            _release(self)

    def _read_row(self) -> Optional[Tuple[np.ndarray, int]]:
        """Reads the next block into the next row of the chunk; returns (row, position), or
        None when the stream is complete."""
        run = self._run
        if not self._open or self._planned_end_reached():
            return None
        if self._chunk is None or self._used == self._rows:
            self._chunk = np.empty((self._rows, run.block_words), dtype=np.uint16)
            self._chunk_address, self._used = self._chunk.ctypes.data, 0
        address = self._chunk_address + self._used * run.block_words * 2
        if not run.read_into(address, self._timeout):
            raise _errors.Timeout("ADResult", self._timeout)
        row = self._chunk[self._used]
        position = self._account(int(row[0]))
        if position is None:
            return None
        self._used += 1
        return row, position

    def _planned_end_reached(self) -> bool:
        return self._blocks is not None and self._run.sequence.positions >= self._blocks

    def _account(self, header: int) -> Optional[int]:
        """Counts the block just read; returns its position, or None when it lies past the
        planned end."""
        sequence = self._run.sequence
        position = self._run.position_of(header)
        if self._blocks is not None and position >= self._blocks:
            # Past the end, even at the least size the gap can have: every planned block not
            # read was lost, and that count is exact.
            self._lost = self._blocks - self._read
            return None
        if not sequence.last_exact:
            self._uncertain_gaps += 1
        self._read += 1
        self._lost = sequence.lost
        return position

    def __next__(self) -> Block:
        with self._reading:
            return self._next_block()

    def _next_block(self) -> Block:
        try:
            taken = self._read_row()
        except BaseException:
            self.close(quiet=True)
            raise
        if taken is None:
            self.close()
            raise StopIteration
        row, position = taken
        data = row[1:].reshape(self.scans, self.channels)
        if self._volts is not None:
            data = _volts(data, self._volts)
        return Block(Recording(data, self.info), int(row[0]), position, self._lost,
                     self.lost_exact, self._run.sequence.last_exact)

    def read_samples(self) -> Tuple[np.ndarray, int]:
        """Reads to the end; returns the samples of the blocks read, one after the other with
        no header words, and the count of blocks read.

        Each block is read straight into its place in the one array that is returned: block k
        goes one word before its samples, so that its header word lands on the last sample of
        block k - 1, which is put back once the header is taken. Nothing is copied and the
        array is all the memory the result takes."""
        with self._reading:
            return self._read_samples()

    def _read_samples(self) -> Tuple[np.ndarray, int]:
        run = self._run
        samples = run.block_words - 1
        if run.block_bytes != 2 * run.block_words or not self._blocks:
            rows = self.read_all()  # a block of another size than its words: row by row
            return rows[:, 1:].reshape(-1), len(rows)
        memory = ResultWords(1 + self._blocks * samples)
        words = memory.array
        base, read, timeout = words.ctypes.data, 0, self._timeout
        block_bytes = 2 * run.block_words
        with words.data as headers:  # plain ints, cheaper than numpy's scalars
            while self._open and not self._planned_end_reached():
                at = read * samples
                memory.ready(2 * at + block_bytes)
                kept = headers[at]
                if not run.read_into(base + 2 * at, timeout):
                    raise _errors.Timeout("ADResult", timeout)
                position = self._account(headers[at])
                headers[at] = kept
                if position is None:
                    break
                read += 1
        self.close()
        return words[1:1 + read * samples], read

    def read_all(self) -> np.ndarray:
        """Reads to the end; returns the rows read (header word, then the samples)."""
        with self._reading:
            while self._read_row() is not None:
                pass
        rows = (self._chunk[:self._used] if self._chunk is not None else
                np.empty((0, self._run.block_words), dtype=np.uint16))
        self.close()
        return rows
