#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed inputs of the fuzz targets into the corpus folders beside this script.

The seeds are plain call sequences and settings texts; the input formats are described at the
top of each fuzz target."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def small(v):
    return bytes([0, v])


def raw(v):
    return bytes([2]) + struct.pack("<I", v & 0xFFFFFFFF)


def op(n, *args):
    return bytes([n]) + b"".join(args)


INITIAL, CONFIG, IOCTL, ZOR_DI, ZOR_ADRESULT, ZOR_INPORTB = 1, 2, 6, 8, 14, 17
START_INTR, START_SNAPSHOT, STOP, QUERY, AD_RESULT, AD_RECENT, SNAPSHOT = 19, 20, 21, 22, 23, 24, 25
NOTIFY, FRQ, INPORTB, OUTPORTDW = 26, 27, 28, 33


def acquisition(channels, amp, snapshot=False):
    calls = op(INITIAL, small(1), small(0), small(0), small(0))
    calls += op(NOTIFY, bytes([0, 1]), small(7), small(1), small(2))
    if snapshot:
        calls += op(START_SNAPSHOT, small(1), small(20), small(0), small(channels), raw(1000),
                    small(0), small(amp), small(0))
        calls += op(SNAPSHOT, small(20), bytes([0x55]))
    else:
        calls += op(START_INTR, small(1), small(10), small(0), small(channels), raw(1000),
                    small(0), small(amp))
        calls += op(QUERY) + op(AD_RESULT, bytes([0x77])) + op(AD_RECENT, bytes([0x78]))
    calls += op(STOP) + op(CONFIG) + op(FRQ, small(channels), raw(-5))
    calls += op(IOCTL, bytes([0]), bytes([0x80]) + bytes(99))
    calls += op(ZOR_DI, small(9)) + op(ZOR_ADRESULT, small(8)) + op(ZOR_INPORTB, small(5), small(3))
    calls += op(INPORTB, small(0x10)) + op(OUTPORTDW, small(0x10), raw(0x12345678))
    return calls


def refused_restart():
    # An accepted start, a restart of 129 x 65535 scans that the card refuses (a block above
    # 16 MiB), then reads into buffers sized from the accepted start.
    calls = op(INITIAL, small(1), small(0), small(0), small(0))
    calls += op(START_INTR, small(1), small(10), small(0), small(2), raw(1000), small(0), small(1))
    calls += op(START_INTR, small(1), raw(65535), small(0), small(129), raw(1000), small(0),
                small(1))
    calls += op(QUERY) * 4 + op(AD_RESULT, bytes([0x77])) + op(AD_RECENT, bytes([0x78]))
    calls += op(SNAPSHOT, small(10), bytes([0x55])) + op(STOP)
    return calls


def sim_settings(model, gain=2048):
    # pace, buffers, model index, rate code, cal offset and gain, seed, refusals, channel
    models = [0, 2, 7, 8, 1, -1]
    return bytes([0, 3, models.index(model), 10]) + struct.pack("<HH", 2048, gain) + bytes([1, 0, 0])


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    for channels, amp in ((2, 1), (9, 0)):
        calls = acquisition(channels, amp)
        answers = bytes([4]) * 40 + bytes([0, 3, 7, 2, 5, 0, 0])
        write("fuzz_api_sequence", f"driver_intr_{channels}",
              bytes([0]) + struct.pack("<H", len(calls)) + calls + answers)
    # The first seven requests (the open, the load, Initial, the first start and both
    # calibration reads) accepted with nothing written, the restart refused (its error fetch
    # answered with nothing), and every request after that answered in full.
    calls = refused_restart()
    answers = bytes([1]) * 7 + bytes([0, 1]) + bytes([5]) * 20
    write("fuzz_api_sequence", "driver_refused_restart",
          bytes([0]) + struct.pack("<H", len(calls)) + calls + answers)
    write("fuzz_api_sequence", "sim_refused_restart",
          bytes([1]) + sim_settings(0) + refused_restart())
    write("fuzz_api_sequence", "driver_quiet",
          bytes([0]) + struct.pack("<H", 0) + acquisition(3, 1, True))
    for model in (0, 7, 8):
        write("fuzz_api_sequence", f"sim_intr_model{model}",
              bytes([1]) + sim_settings(model, 3000) + acquisition(10, 1))
        write("fuzz_api_sequence", f"sim_snapshot_model{model}",
              bytes([1]) + sim_settings(model) + acquisition(10, 1, True))

    texts = {
        "defaults": b"\0",
        "all_keys": b"\0model=7,rate_code=-3,cal=300:4000,absent=0,buffers=4,pace=fast:1000,"
                    b"read_delay=0,seed=9,ch3=square:50.5:1000:2048,refuse=0x222014:4097:2",
        "spaces": b"\1model=2 refuse=2236460:5 refuse=0x22202C:7:0  ch70000=dc:0:0:1",
        "absent": b"\0absent=1",
        "malformed": b"\0rate_code=11x",
    }
    for name, text in texts.items():
        write("fuzz_sim_settings", name, text)

    block = bytes(range(256)) * 2
    write("fuzz_config_and_calibration", "neutral", bytes([0]) + struct.pack("<HH", 2048, 2048)
          + bytes([3]) + block)
    write("fuzz_config_and_calibration", "model7_high_gain",
          bytes([7]) + struct.pack("<HH", 65535, 300) + bytes([0x0A]) + block)
    write("fuzz_config_and_calibration", "model8_off", bytes([8]) + struct.pack("<HH", 3000, 100)
          + bytes([0x85]) + bytes([0xFF]) * 300)

    # The tool's command lines, as the docs give them, and the kinds of number that once
    # crashed or were misread (a subnormal full scale, a negative rate, a huge per-channel
    # rate, a leading zero, hex).
    command_lines = {
        "acquire": "acquire --channels 4 --rate 1000 --scans 100 --blocks 10 --output out.csv",
        "acquire_subnormal": "acquire -c 1 -r 1000 -s 5 -b 1 --full-scale 1e-310",
        "acquire_negative_rate": "acquire -c 1 -r -100000 -s 31000 -b 1",
        "acquire_trigger": "acquire -c 2 -r 2.5k -s 50 --samples 10k --trigger 0:rising:1.5:0.1 "
                           "--pretrigger 100 --trigger-timeout 2s --full-scale 10 --gain 4",
        "acquire_duration": "acquire -c 1 -r 1000 -s 010 --duration 10ms --raw -f npy -o x.npy",
        "rate_per_channel": "rate --channels 32 --per-channel-rate 1e300",
        "rate": "rate --channels 3 --rate 1234",
        "read": "read --gain 2 --full-scale 10 0 1 2 3",
        "snapshot": "snapshot --channels 2 --rate 1000 --scans 5 --full-scale 10",
        "port_out": "port out --width 16 0x378 0xABC",
        "port_fw_in": "port fw-in 0x300 4",
        "dio": "dio --pattern 0x5A",
        "da": "da --channel 1 --value 3000",
        "counter": "counter 1 2 3 4",
        "scope": "scope --channels 4 --rate 4000 --scans 100 --port 0 --listen 127.0.0.1",
        "completion": "completion bash",
        "info": "info --json",
    }
    for name, line in command_lines.items():
        write("fuzz_arguments", name, line.replace(" ", "\0").encode())


if __name__ == "__main__":
    main()
