# SPDX-License-Identifier: MIT
"""Acquires four channels of the card and plots them in volts with matplotlib.

    PYTHONPATH=python /usr/bin/python3 examples/plot_channels.py [out.png]

Without a file name the plot opens in a window. Debian's python3-matplotlib is installed for
Debian's own /usr/bin/python3.
"""

import os
import sys

import numpy as np

import quenda

output = sys.argv[1] if len(sys.argv) > 1 else None
if output:
    import matplotlib
    matplotlib.use("Agg")  # a file needs no display
import matplotlib.pyplot as plt  # noqa: E402

CHANNELS, RATE, SCANS, BLOCKS = 4, 1000, 100, 5
with quenda.Card() as card:
    hz = card.plan_rate(CHANNELS, RATE)
    volts = card.acquire(channels=CHANNELS, rate=RATE, scans=SCANS, blocks=BLOCKS,
                         full_scale=10.0)

seconds = np.arange(len(volts)) / hz
figure, axes = plt.subplots(figsize=(10, 5))
for channel in range(CHANNELS):
    axes.plot(seconds, volts[:, channel], label=f"channel {channel}")
axes.set_xlabel("time (s)")
axes.set_ylabel("volts (full scale 10 V)")
axes.set_title(f"{CHANNELS} channels at {hz:g} Hz each")
axes.legend(loc="upper right")
figure.tight_layout()
if output:
    figure.savefig(output)
    print(f"wrote {output} ({os.path.getsize(output)} bytes)")
else:
    plt.show()
