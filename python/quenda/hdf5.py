# SPDX-License-Identifier: MIT
"""Saves an acquisition as HDF5 in the layout of `quenda acquire --format hdf5`, so that a
run saved from Python opens like one the tool wrote (h5py, MATLAB's h5read, HDFView).

    import quenda, quenda.hdf5

    with quenda.Card() as card:
        data = card.acquire(channels=4, rate=4000, scans=100, blocks=10)
        quenda.hdf5.save("run.h5", data, card=card, rate=4000, scans_per_block=100)

The layout: the dataset /samples of scans x channels (uint16 codes, or float32 volts),
chunked and extendible, with the attributes "unit" and "channel_names"; /block_first_scan,
the first scan of each block; /block_gap_exact, 1 for each block whose gap before it was
measured, 0 where it lasted too long to be (its first scan is then the least it can be); the run's metadata as attributes of the root (writer,
start_time, card, model_value, channels, per_channel_rate_hz, requested_rate,
scans_per_block, values, gain, unit). Needs h5py (Debian: python3-h5py).
"""

import datetime
from typing import Any, Optional

import numpy as np

# The rows of a chunk: about 64 KiB of samples, as the tool writes them.
_CHUNK_BYTES = 64 * 1024


def save(path: str, data: Any, *, card: Any = None, rate: int, scans_per_block: int,
         unit: Optional[str] = None, calibrated: bool = True, gain: int = 1,
         start_time: Optional[datetime.datetime] = None, compression: Optional[int] = None,
         block_first_scan: Any = None, block_gap_exact: Any = None) -> None:
    """Writes data (scans x channels: integer codes, or volts as floats) to path.

    card: the Card the data came from (its name, model value and per-channel rate for
    rate); rate: the rate asked of the card (samples a second over all channels);
    scans_per_block: the acquisition's block size; unit: "code" or "V" (default: "V" for
    floating-point data); start_time: a datetime of the start (default: now); compression:
    a deflate level 1..9; block_first_scan: each block's first scan (default: the blocks one
    after another); block_gap_exact: for each block, whether the gap before it was measured
    (Block.gap_exact; default: all were). A capture around a trigger (Card.acquire with
    trigger=) is saved with its stretches of consecutive positions as the blocks and the
    trigger's attributes, as the tool writes them. The attributes source and simulated come from data's run (a Recording),
    else from card."""
    import h5py

    data_in, data = data, np.asarray(data)
    if data.ndim != 2:
        raise ValueError("data must be scans x channels")
    scans, channels = data.shape
    volts = np.issubdtype(data.dtype, np.floating)
    unit = unit or ("V" if volts else "code")
    samples = data.astype("<f4" if volts else "<u2")
    run = getattr(data_in, "info", None)
    fired = getattr(run, "trigger", None)
    if block_first_scan is None and fired is not None:
        # A capture around a trigger: each stretch of consecutive positions is a block.
        positions = fired.positions.astype(np.int64)
        starts = np.flatnonzero(np.diff(positions, prepend=positions[:1] - 2) != 1)
        block_first_scan = positions[starts]
        if block_gap_exact is None:
            block_gap_exact = np.ones(len(starts), dtype=np.uint8)
            block_gap_exact[0] = 1 if fired.lost_before_exact else 0
            block_gap_exact[1:] = 1 if fired.lost_exact else 0
    if block_first_scan is None:
        block_first_scan = np.arange(0, scans, scans_per_block, dtype=np.uint64)
    block_first_scan = np.asarray(block_first_scan, dtype="<u8")
    if block_gap_exact is None:
        block_gap_exact = np.ones(len(block_first_scan), dtype=np.uint8)
    block_gap_exact = np.asarray(block_gap_exact, dtype="u1")
    if block_gap_exact.shape != block_first_scan.shape:
        raise ValueError("block_gap_exact must have one value per block, as block_first_scan")
    start_time = start_time or datetime.datetime.now(datetime.timezone.utc)
    text = h5py.string_dtype("utf-8")

    with h5py.File(path, "w", libver="latest") as f:
        rows = max(1, _CHUNK_BYTES // (samples.itemsize * channels))
        d = f.create_dataset("samples", data=samples, maxshape=(None, channels),
                             chunks=(rows, channels), shuffle=compression is not None,
                             compression="gzip" if compression else None,
                             compression_opts=compression)
        d.attrs.create("unit", unit, dtype=text)
        d.attrs.create("channel_names", ["ch%d" % c for c in range(channels)], dtype=text)
        f.create_dataset("block_first_scan", data=block_first_scan, maxshape=(None,),
                         chunks=(1024,))
        f.create_dataset("block_gap_exact", data=block_gap_exact, maxshape=(None,),
                         chunks=(1024,))
        a = f.attrs
        a.create("writer", "quenda Python package (quenda.hdf5.save)", dtype=text)
        a.create("start_time", start_time.astimezone(datetime.timezone.utc)
                 .isoformat(timespec="milliseconds").replace("+00:00", "Z"), dtype=text)
        if card is not None:
            info = card.info()
            a.create("card", info.name, dtype=text)
            a["model_value"] = np.int64(info.model_value)
            a["per_channel_rate_hz"] = np.float64(card.plan_rate(channels, rate))
        a["channels"] = np.int64(channels)
        a["requested_rate"] = np.int64(rate)
        a["scans_per_block"] = np.int64(scans_per_block)
        a.create("values", "calibrated" if calibrated else "raw", dtype=text)
        a["gain"] = np.int64(gain)
        a.create("unit", unit, dtype=text)
        if fired is not None:  # as the tool writes a capture's trigger
            a.create("trigger", fired.trigger, dtype=text)
            a["trigger_fired"] = np.int64(1)
            a["trigger_index"] = np.int64(fired.index)
            a["trigger_time_s"] = np.float64(fired.time)
            a["trigger_row"] = np.int64(fired.row)
            a["trigger_lost_before"] = np.int64(fired.lost_before)
            a["trigger_lost_before_exact"] = np.int64(fired.lost_before_exact)
        # Where the samples come from: the run's own facts (a Recording), else the card's.
        source = run.source if run is not None else (
            card.source().describe() if card is not None else None)
        simulated = run.simulated if run is not None else (
            card.source().simulated if card is not None else None)
        a.create("source", source or "unknown (not given)", dtype=text)
        a.create("simulated", "unknown" if simulated is None else str(simulated).lower(),
                 dtype=text)
