# SPDX-License-Identifier: MIT
"""Queries, direct commands, ports and snapshot on the default simulated card (model 0), and
the errors of refused calls."""

import dataclasses
import struct

import numpy as np
import pytest

import quenda
from quenda import _config_fields, _run


def test_reports_the_cards_identity_and_profile(card):
    info = card.info()
    assert (info.name, info.scan_channels, info.model_value, info.max_sample_rate) == (
        "ZOR3816", 32, 10000, 100000)
    assert (info.zero_code, info.full_scale_code) == (2048.0, 4095.0)
    record = card.config_record()
    assert (record.scan_channels, record.scan_channels_again, record.max_sample_rate) == (
        32, 32, 100000)
    assert (record.zero_code, record.full_scale_code, record.cal_read_code) == (2048, 4095, 74)
    assert len(record.raw) == 44
    assert card.property_text() == ("QM3816\uff0d12位AD,4路12位DA\n8DI8DO \n"
                                    " AMPGain=0输出原始AD值,否则输出校准值")
    assert card.card_frequency() == 12000000.0
    assert card.calibration_words() == (2048, 2048)


def test_decodes_every_field_of_the_configuration_record():
    # The layout written out here on its own, so that the generated table is checked against
    # it: extremes where a wrong size or sign would show (a negative zero code, a rate above
    # 2**31 read unsigned).
    layout = struct.Struct("<HHHIHiiB6sBHBHHIHBBB")
    values = (1, 0xFFFF, 3, 0x80000001, 10, -2048, 4095, 0xFE, b"abcdef", 10, 1000, 0, 32,
              2000, 0xFFFFFFFF, 128, 73, 74, 1)
    raw = layout.pack(*values)
    assert layout.size == len(raw) == 44
    record = quenda.ConfigRecord.decode(raw + b"\xAA" * 56)
    fields = [f.name for f in dataclasses.fields(record)]
    # The class's fields are the generated table's, in its order.
    assert fields == ["raw"] + [name for name, *_ in _config_fields.FIELDS]
    assert record.raw == raw
    assert tuple(getattr(record, name) for name in fields[1:]) == values
    assert (record.zero_code, record.max_sample_rate, record.cal_read_code) == (-2048, 0x80000001,
                                                                                74)
    # One byte short is no record.
    with pytest.raises(ValueError, match="44 bytes, not 43"):
        quenda.ConfigRecord.decode(raw[:43])


@pytest.mark.parametrize("channels, rate, expected", [
    (4, 1000, 250.0), (1, 7000, 7001.166861), (16, 3000, 187.0003584), (1, -60, 1 / 60)])
def test_plans_rates_by_the_cards_model(card, channels, rate, expected):
    assert card.plan_rate(channels, rate) == pytest.approx(expected, rel=1e-9)


def test_direct_commands_and_ports_reach_the_card(card):
    card.firmware_init(1, 2, 3)
    card.digital_output(0xFF, 0xA5)
    inputs = card.digital_inputs(9)
    assert inputs.dtype == np.uint16
    assert list(inputs) == [1, 0, 1, 0, 0, 1, 0, 1, 0xA5]
    card.analog_output(3000, 0)  # D/A 0 loops back to A/D channel 4
    card.select_channel(4)
    card.start_conversion()
    assert card.read_conversion() == 3000
    card.set_gain(1)
    assert card.read_conversions(2)[0] == 3000
    card.firmware_port_out(0x40, [1, 2, 0x1FF])
    assert list(card.firmware_port_in(0x40, 3)) == [1, 2, 0xFF]
    assert len(card.firmware_port_in(0x40, 1000)) == 64
    card.port_out32(0x200, 0x89ABCDEF)
    assert card.port_in32(0x200) == 0x89ABCDEF
    card.port_out16(0x200, 0x1234)
    card.port_out8(0x201, 0x77)
    assert (card.port_in16(0x200), card.port_in8(0x200)) == (0x7734, 0x34)
    card.counter_output(1, 2, 3, 4)
    assert card.command(bytes([74, 0, 0, 1]))[:4] == bytes([0, 8, 0, 8])


@pytest.mark.parametrize("what, call, code, name", [
    ("4 scans", lambda c: c.acquire(1, 1000, 4, 1), 11, "ERR_TOO_FEW_SCANS"),
    ("slot 4", lambda c: c.acquire(1, 1000, 10, 1, slot=4), 13, "ERR_BAD_SLOT"),
    ("p1 0", lambda c: c.stream(1, 1000, 10, p1=0), 10, "ERR_BAD_P1"),
    ("65536 scans", lambda c: c.acquire(1, 1000, 65536, 1), 20, "ERR_BLOCK_TOO_LARGE"),
    ("101 digital inputs", lambda c: c.digital_inputs(101), 19, "ERR_COUNT_TOO_LARGE"),
    ("D/A channel 9", lambda c: c.analog_output(1, 9), 4101, "SIM_ERR_BAD_ARGUMENT"),
    ("unknown command", lambda c: c.command(bytes([99])), 4098, "SIM_ERR_UNKNOWN_COMMAND"),
])
def test_refused_calls_raise_their_codes(card, what, call, code, name):
    with pytest.raises(quenda.Error) as raised:
        call(card)
    assert (raised.value.code, raised.value.name) == (code, name), what
    # A refused start leaves the card free for the next one.
    assert card.acquire(1, 10000, 10, 1).shape == (10, 1)


# Arguments out of range or of another type are refused before any call, with the argument
# and its range named: each with its near misses.
@pytest.mark.parametrize("call, error, message", [
    (lambda c: c.acquire(0, 1000, 10, 1), ValueError, "channels must be 1 to 32 "),
    (lambda c: c.acquire(-1, 1000, 10, 1), ValueError, "channels must be 1 to 32 "),
    (lambda c: c.acquire(33, 1000, 10, 1), ValueError, "channels must be 1 to 32 "),
    (lambda c: c.acquire(64, 1000, 10, 1), ValueError, "channels must be 1 to 32 "),
    (lambda c: c.acquire(2.0, 1000, 10, 1), TypeError, "channels must be a whole number"),
    (lambda c: c.acquire(True, 1000, 10, 1), TypeError, "channels must be a whole number"),
    (lambda c: c.acquire(1, 0, 10, 1), ValueError, "rate must be 1 to 100000 (Hz) or -1 to"),
    (lambda c: c.acquire(1, 100001, 10, 1), ValueError, "rate must be 1 to 100000"),
    (lambda c: c.acquire(1, -100001, 10, 1), ValueError, "rate must be 1 to 100000"),
    (lambda c: c.acquire(1, 1000.5, 10, 1), TypeError, "rate must be a whole number"),
    (lambda c: c.acquire(1, "1000", 10, 1), TypeError, "rate must be a whole number"),
    (lambda c: c.acquire(1, None, 10, 1), TypeError, "give one of rate"),
    (lambda c: c.acquire(1, 1000, 10, 1, per_channel_rate=5.0), TypeError, "give one of rate"),
    (lambda c: c.acquire(1, None, 10, 1, per_channel_rate=0), ValueError, "per_channel_rate must"),
    (lambda c: c.acquire(1, None, 10, 1, per_channel_rate=float("nan")), ValueError,
     "per_channel_rate must"),
    (lambda c: c.acquire(1, 1000, 10, 0), ValueError, "blocks must be 1 to"),
    (lambda c: c.acquire(1, 1000, -1, 1), ValueError, "scans must be 0 to"),
    (lambda c: c.acquire(1, 1000, 10, 1, full_scale=0), ValueError, "full_scale must"),
    (lambda c: c.acquire(1, 1000, 10, 1, full_scale=-10), ValueError, "full_scale must"),
    (lambda c: c.acquire(1, 1000, 10, 1, full_scale=1e6 + 1), ValueError, "full_scale must"),
    (lambda c: c.acquire(1, 1000, 10, 1, timeout=0), ValueError, "timeout must"),
    (lambda c: c.acquire(1, 1000, 10, 1, slot=-1), ValueError, "slot must be 0 to"),
    (lambda c: c.stream(1, 1000, 10, blocks=0), ValueError, "blocks must be 1 to"),
    (lambda c: c.snapshot(33, 1000, 10), ValueError, "channels must be 1 to 32 "),
    (lambda c: c.set_gain(0), ValueError, "gain must be the factor 1, 2, 4 or 8, not 0"),
    (lambda c: c.set_gain(3), ValueError, "gain must be the factor 1, 2, 4 or 8, not 3"),
    (lambda c: c.set_gain(16), ValueError, "gain must be the factor 1, 2, 4 or 8, not 16"),
    (lambda c: c.set_gain(2.0), TypeError, "gain must be the factor 1, 2, 4 or 8"),
    (lambda c: c.digital_output(256, 0), ValueError, "p1 must be 0 to 255"),
    (lambda c: c.digital_output(0, -1), ValueError, "p2 must be 0 to 255"),
    (lambda c: c.analog_output(65536, 0), ValueError, "value must be 0 to 65535"),
    (lambda c: c.port_out8(65536, 0), ValueError, "port must be 0 to 65535"),
    (lambda c: c.port_out8(0, 256), ValueError, "value must be 0 to 255"),
    (lambda c: c.firmware_port_out(0, [0] * 65), ValueError, "values must hold 0 to 64 bytes"),
    (lambda c: c.command(bytes(101)), ValueError, "block must hold 0 to 100 bytes"),
    (lambda c: c.plan_card_rate(4, 0), ValueError, "rate must be 1 to 100000"),
    (lambda c: c.plan_per_channel_rate(4, -1.0), ValueError, "per_channel_rate must"),
])
def test_arguments_out_of_range_name_themselves(card, call, error, message):
    with pytest.raises(error) as raised:
        call(card)
    assert message in str(raised.value)
    assert card.gain == 1  # a refused gain changes nothing
    assert card.acquire(1, 10000, 10, 1).shape == (10, 1)


def test_the_limits_themselves_are_taken(card):
    assert card.plan_card_rate(32, 100000).channels == 32
    assert card.plan_card_rate(1, -100000).per_channel_hz == pytest.approx(1e-5)
    assert card.acquire(1, 1000, 10, 1, full_scale=1e6).dtype == np.float64
    for factor in (1, 2, 4, 8):
        card.set_gain(factor)
        assert card.gain == factor
    card.set_gain(1)


def test_without_a_window_the_slot_is_still_checked(card, monkeypatch):
    # As on Windows, where the package registers no window and polls the card.
    monkeypatch.setattr(_run, "_WINDOWS", True)
    with pytest.raises(quenda.Error) as raised:
        card.acquire(1, 1000, 10, 1, slot=4)
    assert raised.value.name == "ERR_BAD_SLOT"
    assert card.acquire(1, 10000, 10, 3, slot=3).shape == (30, 1)


def test_takes_a_snapshot_with_its_tail(card):
    snap = card.snapshot(2, 2000, 50)
    assert snap.data.shape == (50, 2)
    assert snap.header == 0
    assert snap.tail == 50 * 12000  # the 12 MHz clock at the block's end, 1000 Hz per channel
    assert (snap.data[0, 0], snap.data[0, 1]) == (2048, 3048)


def test_one_acquisition_at_a_time(card):
    with card.stream(1, 1000, 10):
        with pytest.raises(RuntimeError, match="running"):
            card.acquire(1, 1000, 10, 1)
    assert card.acquire(1, 10000, 10, 1).shape == (10, 1)
