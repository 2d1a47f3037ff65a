"""quenda.Card: the card as the library loaded it, with numpy arrays for what it samples."""

import ctypes
import dataclasses
import threading
import time
import weakref

import numpy as np

from . import _errors
from ._library import CALL_LOCK, library
from ._parameters import (INITIAL_P1, INITIAL_P2, INITIAL_P3, INITIAL_P4, SNAPSHOT_P8, START_P1,
                          START_P3, START_P6, ampgain)
from ._run import Run, finish_pending_teardowns, query_ready

CMD_CONFIG_RECORD = 0x80
CMD_READ_CALIBRATION = 74


@dataclasses.dataclass(frozen=True)
class CardInfo:
    name: str
    scan_channels: int
    model_value: int
    max_sample_rate: int  # 0: the card's information was not read at load
    profile_ten: int
    zero_code: float  # the code of 0 V
    full_scale_code: float  # the code of full scale


@dataclasses.dataclass(frozen=True)
class ConfigRecord:
    """The 44-byte configuration record (command 0x80), decoded."""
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
    scan_channels_again: int
    profile_word39: int
    profile_byte41: int
    cal_read_code: int
    profile_byte43: int

    @classmethod
    def decode(cls, r):
        u16 = lambda at: int.from_bytes(r[at:at + 2], "little")  # noqa: E731
        s32 = lambda at: int.from_bytes(r[at:at + 4], "little", signed=True)  # noqa: E731
        return cls(bytes(r[:44]), u16(0), u16(2), u16(4), s32(6) & 0xFFFFFFFF, u16(10), s32(12),
                   s32(16), r[20], bytes(r[21:27]), u16(31), u16(39), r[41], r[42], r[43])


class Block:
    """One block of a stream: data (scans x channels, codes or volts), the header's sequence
    number (modulo 65536), the block's position in the run, and the blocks lost so far.
    lost_exact is False once a gap lasted too long for the 16-bit sequence number to measure:
    position and lost are then the least they can be."""
    __slots__ = ("data", "sequence", "position", "lost", "lost_exact")

    def __init__(self, data, sequence, position, lost, lost_exact=True):
        self.data, self.sequence, self.position, self.lost = data, sequence, position, lost
        self.lost_exact = lost_exact

    def __repr__(self):
        return (f"Block(sequence={self.sequence}, position={self.position}, lost={self.lost}, "
                f"data={self.data.shape} {self.data.dtype})")


@dataclasses.dataclass(frozen=True)
class Snapshot:
    data: np.ndarray  # scans x channels
    header: int
    tail: int  # the 32-bit value after the samples


# The one run of the process: the card has one geometry.
_active_lock = threading.Lock()
_active = None


def _check(call, ok):
    """Under CALL_LOCK: raises Error with the code the failed call left."""
    if not ok:
        raise _errors.Error(call, library().GetLastADError())


class Card:
    """The QM3816 card. Card() runs Initial (raises Error, ERR_DEVICE_NOT_OPEN when there is
    no card); as a context manager it stops what it started when the block ends.

    Every call holds one lock of the process for the call and its error code, so Python
    threads cannot break the library's one-call-at-a-time rule."""

    def __init__(self, *, p1=INITIAL_P1, p2=INITIAL_P2, p3=INITIAL_P3, p4=INITIAL_P4):
        self._lib = lib = library()
        self._streams = weakref.WeakSet()
        with CALL_LOCK:
            _check("Initial", lib.Initial(p1, p2, p3, p4))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close(quiet=exception[0] is not None)

    def close(self, quiet=False):
        """Stops every stream of this card that still runs; raises Error when the driver
        refuses a stop, unless quiet."""
        for stream in list(self._streams):
            stream.close(quiet)

    # ---- What the card reports ----

    def info(self):
        lib = self._lib
        name = ctypes.create_string_buffer(16)
        v = [ctypes.c_int32(), ctypes.c_int32(), ctypes.c_uint32(), ctypes.c_int32(),
             ctypes.c_float(), ctypes.c_float(), ctypes.c_int32()]
        lib.ConfigInfo(name, *[ctypes.byref(x) for x in v])
        return CardInfo(name.value.decode("ascii"), v[0].value, v[1].value, v[2].value,
                        v[3].value, v[4].value, v[5].value)

    def config_record(self):
        return ConfigRecord.decode(self._command(bytes([CMD_CONFIG_RECORD]), "IOCtl(0x80)"))

    def property_text(self):
        """The property text, decoded from the library's GBK."""
        lib = self._lib
        text = ctypes.create_string_buffer(lib.GetADPropStrSize() + 1)
        lib.GetADPropString(text)
        return text.value.decode("gbk")

    def card_frequency(self):
        value = ctypes.c_float()
        with CALL_LOCK:
            _check("CardFrequency", self._lib.CardFrequency(ctypes.byref(value)))
        return value.value

    def calibration_words(self):
        """(offset, gain), read with command 74 as every start reads them."""
        r = self._command(bytes([CMD_READ_CALIBRATION, 0, 0, 1]), "IOCtl(74)")
        return int.from_bytes(r[0:2], "little"), int.from_bytes(r[2:4], "little")

    def plan_rate(self, channels, rate):
        """The per-channel rate in Hz that rate gives with channels on this card."""
        self._require_identified("ChannelFrq")
        return self._lib.ChannelFrq(channels, rate)

    # ---- Acquisition ----

    def acquire(self, channels, rate, scans, blocks, *, calibrated=True, full_scale=None,
                timeout=None, p1=START_P1, p3=START_P3, p6=START_P6, slot=0):
        """Acquires blocks blocks of scans scans over channels channels at rate (samples per
        second over all channels; -N: one scan every N seconds). Returns a numpy array of
        blocks x scans rows and channels columns: uint16 codes, or float64 volts when
        full_scale (the volts of the full-scale code) is given. Raises BlocksLost when the
        card dropped blocks, Timeout when none came for timeout seconds."""
        stream = self.stream(channels, rate, scans, blocks=blocks, calibrated=calibrated,
                             timeout=timeout, p1=p1, p3=p3, p6=p6, slot=slot, _whole=True)
        with stream:
            data, read = stream.read_samples()
        data = data.reshape(-1, channels)
        if full_scale is not None:
            data = self.to_volts(data, full_scale)
        lost = blocks - read
        if lost:
            raise _errors.BlocksLost(lost, blocks, data)
        return data

    def stream(self, channels, rate, scans, *, blocks=None, calibrated=True, full_scale=None,
               timeout=None, p1=START_P1, p3=START_P3, p6=START_P6, slot=0, _whole=False):
        """Starts acquisition and returns a Stream: iterate it for Block objects (blocks of
        them, or until it is closed). The card stops when the Stream is closed, ends, is
        collected, or the Card's with block ends."""
        self._require_identified("StartIntr")
        hz = self._lib.ChannelFrq(channels, rate)
        stream = Stream(self, channels, rate, scans, blocks, calibrated, full_scale, timeout,
                        (p1, p3, p6, slot), hz, _whole)
        self._streams.add(stream)
        return stream

    def snapshot(self, channels, rate, scans, *, calibrated=True, full_scale=None, timeout=None,
                 p1=START_P1, p3=START_P3, p6=START_P6, p8=SNAPSHOT_P8):
        """One snapshot block (StartSnapshot, GetSnapshot), as a Snapshot."""
        self._require_identified("StartSnapshot")
        hz = self._lib.ChannelFrq(channels, rate)
        limit = timeout if timeout is not None else _default_timeout(scans, hz)
        lib = self._lib
        words = np.zeros(scans * channels + 3, dtype=np.uint16)
        tail = ctypes.c_uint32()
        with _Claim():
            with CALL_LOCK:
                _check("StartSnapshot", lib.StartSnapshot(p1, scans, p3, channels, rate, p6,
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
            data = self.to_volts(data, full_scale)
        return Snapshot(data, int(words[0]), tail.value)

    def to_volts(self, codes, full_scale):
        """Codes as volts: (code - zero code) x full_scale / (full-scale code - zero code)."""
        zero, scale = self._volts_of_code(full_scale)
        return (codes.astype(np.float64) - zero) * scale

    def _volts_of_code(self, full_scale):
        info = self.info()
        return info.zero_code, full_scale / (info.full_scale_code - info.zero_code)

    # ---- The firmware's direct commands ----

    def firmware_init(self, p1, p2, p3):
        self._call("Zor_Init", p1, p2, p3)

    def digital_inputs(self, count=9):
        """count (at most 100) input bytes: lines 0..7 as 0/1, then all eight as a pattern."""
        return self._read_words("Zor_DI", count, count)

    def digital_output(self, p1, p2):
        self._call("Zor_DO", p1, p2)

    def set_gain(self, gain):
        self._call("Zor_SetPGA", gain)

    def select_channel(self, channel):
        self._call("Zor_SetChn", channel)

    def start_conversion(self):
        self._call("Zor_StartAD")

    def read_conversion(self):
        value = ctypes.c_uint16()
        self._call("Zor_ADR1", ctypes.byref(value))
        return value.value

    def read_conversions(self, count):
        """count (at most 50) conversion results, 12 bits each."""
        return self._read_words("Zor_ADResult", count, count)

    def analog_output(self, value, channel):
        self._call("Zor_DA", value, channel)

    def counter_output(self, p1, p2, p3, p4):
        self._call("Zor_CounterOut", p1, p2, p3, p4)

    def firmware_port_in(self, port, count):
        """A run of count (at most 64) bytes of the firmware's port space."""
        count = min(count, 64)
        return self._read_words("Zor_USB_Inportb", count, port, count)

    def firmware_port_out(self, port, values):
        values = np.ascontiguousarray(values, dtype=np.uint16)
        if len(values) > 64:
            raise ValueError("a firmware port run holds at most 64 bytes")
        self._call("Zor_USB_Outportb", port, len(values),
                   values.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)))

    def command(self, block):
        """A raw command block exchange (IOCtl with both sizes 100); returns the response."""
        return self._command(bytes(block), "IOCtl")

    # ---- Ports, through the driver ----

    def port_in8(self, port):
        return self._by_code("inportb", port)

    def port_in16(self, port):
        return self._by_code("inport", port)

    def port_in32(self, port):
        return self._by_code("inportdw", port)

    def port_out8(self, port, value):
        self._by_code("outportb", port, value)

    def port_out16(self, port, value):
        self._by_code("outport", port, value)

    def port_out32(self, port, value):
        self._by_code("outportdw", port, value)

    # ---- Helpers ----

    def _require_identified(self, call):
        if self.info().max_sample_rate == 0:
            raise _errors.CardNotIdentified(call)

    def _call(self, name, *arguments):
        with CALL_LOCK:
            _check(name, getattr(self._lib, name)(*arguments))

    def _read_words(self, name, count, *arguments):
        values = np.zeros(count, dtype=np.uint16)
        self._call(name, *arguments, values.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)))
        return values

    def _by_code(self, name, *arguments):
        """For the port calls, whose result cannot tell a failure: the code tells it."""
        lib = self._lib
        with CALL_LOCK:
            result = getattr(lib, name)(*arguments)
            code = lib.GetLastADError()
        if code != 0:
            raise _errors.Error(name, code)
        return result

    def _command(self, block, name):
        command = ctypes.create_string_buffer(block.ljust(100, b"\0"), 100)
        response = ctypes.create_string_buffer(100)
        with CALL_LOCK:
            _check(name, self._lib.IOCtl(100, command, 100, response))
        return response.raw


def _default_timeout(scans, hz):
    """How long a block may take before the card counts as stalled: its period, doubled,
    and 5 s."""
    return 5.0 + (2.0 * scans / hz if hz > 0 else 0.0)


def _wait_ready(lib, seconds):
    deadline = time.monotonic() + seconds
    while not query_ready(lib):
        if time.monotonic() >= deadline:
            raise _errors.Timeout("GetSnapshot", seconds)
        time.sleep(0.001)


def _claim(owner):
    """Claims the process's one run for owner, until _release(owner) or owner's end."""
    global _active
    finish_pending_teardowns()
    with _active_lock:
        if _active is not None and _active() is not None:
            raise RuntimeError("an acquisition or snapshot is running: stop it first")
        _active = weakref.ref(owner)


def _release(owner):
    global _active
    with _active_lock:
        if _active is not None and _active() in (owner, None):
            _active = None


class _Claim:
    """The process's one run, held for a with block."""

    def __enter__(self):
        _claim(self)
        return self

    def __exit__(self, *exception):
        _release(self)


class Stream:
    """A running acquisition: an iterator of Block objects. Close it (or use it in a with
    block) to stop the card; the card also stops when the Stream is collected."""

    def __init__(self, card, channels, rate, scans, blocks, calibrated, full_scale, timeout,
                 parameters, hz, whole):
        p1, p3, p6, slot = parameters
        self._blocks = blocks
        self._volts = None if full_scale is None else card._volts_of_code(full_scale)
        self._timeout = timeout if timeout is not None else _default_timeout(scans, hz)
        _claim(self)
        self._open = True
        try:
            self._run = Run(channels, rate, scans, calibrated, p1, p3, p6, slot, hz)
        except BaseException:
            _release(self)
            raise
        self.channels, self.scans = channels, scans
        self._chunk, self._chunk_address, self._used = None, 0, 0
        self._read, self._lost, self._uncertain_gaps = 0, 0, 0
        # One reader at a time: the rows, the chunk and the count lost are the stream's own.
        self._reading = threading.RLock()
        # A whole acquisition reads into one array; a stream into chunks of about 128 KiB.
        words = self._run.block_words
        self._rows = blocks if whole else max(1, 65536 // words)

    @property
    def lost(self):
        """Blocks lost so far (of the planned ones); the least it can be when not lost_exact."""
        return self._lost

    @property
    def lost_exact(self):
        """False once a gap lasted too long for the 16-bit sequence number to measure."""
        return self._uncertain_gaps == 0

    def __iter__(self):
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close(quiet=exception[0] is not None)

    def close(self, quiet=False):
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

    def _read_row(self):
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

    def _planned_end_reached(self):
        return self._blocks is not None and self._run.sequence.positions >= self._blocks

    def _account(self, header):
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

    def __next__(self):
        with self._reading:
            return self._next_block()

    def _next_block(self):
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
            zero, scale = self._volts
            data = (data - zero) * scale
        return Block(data, int(row[0]), position, self._lost, self.lost_exact)

    def read_samples(self):
        """Reads to the end; returns the samples of the blocks read, one after the other with
        no header words, and the count of blocks read.

        Each block is read straight into its place in the one array that is returned: block k
        goes one word before its samples, so that its header word lands on the last sample of
        block k - 1, which is put back once the header is taken. Nothing is copied and the
        array is all the memory the result takes."""
        with self._reading:
            return self._read_samples()

    def _read_samples(self):
        run = self._run
        samples = run.block_words - 1
        if run.block_bytes != 2 * run.block_words or not self._blocks:
            rows = self.read_all()  # a block of another size than its words: row by row
            return rows[:, 1:].reshape(-1), len(rows)
        words = np.empty(1 + self._blocks * samples, dtype=np.uint16)
        base, read = words.ctypes.data, 0
        while self._open and not self._planned_end_reached():
            at = read * samples
            kept = words[at]
            if not run.read_into(base + 2 * at, self._timeout):
                raise _errors.Timeout("ADResult", self._timeout)
            position = self._account(int(words[at]))
            words[at] = kept
            if position is None:
                break
            read += 1
        self.close()
        return words[1:1 + read * samples], read

    def read_all(self):
        """Reads to the end; returns the rows read (header word, then the samples)."""
        with self._reading:
            while self._read_row() is not None:
                pass
        rows = (self._chunk[:self._used] if self._chunk is not None else
                np.empty((0, self._run.block_words), dtype=np.uint16))
        self.close()
        return rows
