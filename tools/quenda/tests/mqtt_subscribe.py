#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A subscriber to quenda acquire --publish, for the tool's tests: paho-mqtt, as users'
dashboards and loggers subscribe.

    mqtt_subscribe.py PORT TOPIC COUNT REFERENCE.npy [SECONDS_PER_MESSAGE [FLAGS]]

Prints "ready" once subscribed, then takes COUNT block messages (or stops after 20 s of
silence) and checks each: the header, the sequence numbers in order from 0, and the samples
against the rows of the same simulated run's .npy at the message's first scan. With
SECONDS_PER_MESSAGE it takes its time over each message, as a slow consumer does. FLAGS, a
comma-separated list, are the header flags each message must have (else all 0). Prints
"ok COUNT" or what is wrong.
"""
import struct
import sys
import time

import numpy as np
import paho.mqtt.client as mqtt

port, topic, count, reference = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
pause = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
expected_flags = [int(f) for f in sys.argv[6].split(",")] if len(sys.argv) > 6 else []
ref = np.load(reference)
messages, meta = [], []


def on_connect(client, userdata, flags, rc):
    client.subscribe([(topic, 1), (topic + "/meta", 1)])


def on_subscribe(client, userdata, mid, granted):
    print("ready", flush=True)


def on_message(client, userdata, message):
    if message.topic.endswith("/meta"):
        meta.append(message.payload)
    else:
        messages.append(message.payload)
        time.sleep(pause)


client = mqtt.Client()
client.on_connect, client.on_subscribe, client.on_message = on_connect, on_subscribe, on_message
client.connect("127.0.0.1", port)
client.loop_start()
last, seen = time.monotonic(), 0
while len(messages) < count and time.monotonic() - last < 20:
    if len(messages) != seen:
        last, seen = time.monotonic(), len(messages)
    time.sleep(0.02)
client.loop_stop()

problems = []
for i, payload in enumerate(messages):
    magic, version, channels, sequence, first_scan, seconds, scans, unit, kind, flags = (
        struct.unpack("<4sHHQQdIBBH", payload[:40]))
    want = expected_flags[i] if i < len(expected_flags) else 0
    dtype = "<f4" if kind == 1 else "<u2"
    samples = np.frombuffer(payload[40:], dtype=dtype).reshape(scans, channels)
    if magic != b"QNDB" or version != 1 or channels != ref.shape[1]:
        problems.append("header of message %d: %r" % (i, payload[:40]))
    elif flags != want:
        problems.append("message %d has flags %d, not %d" % (i, flags, want))
    elif sequence != i:
        problems.append("message %d has sequence number %d" % (i, sequence))
    elif not (samples == ref[first_scan:first_scan + scans]).all():
        problems.append("message %d: samples differ from the reference at scan %d" % (i, first_scan))
if not meta:
    problems.append("no metadata on " + topic + "/meta")
print(" ".join(problems) if problems else "ok %d" % len(messages), flush=True)
