#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# quenda.exe's plot under Wine against the Linux tool's plot of the same run of the simulated
# card: both PNGs whole (Pillow decodes them, every chunk checked), of the size asked, and laid
# out alike: the panels' frames at the same rows within a few pixels and at nearly the same
# columns, and in each panel the trace's coloured pixels spanning the same rows. Windows draws with PLplot's mem device
# and its stroke fonts, Linux with pngcairo: the lettering and the lines' smoothing differ,
# the layout does not. Both images are kept beside the build for a look.
#
#   plot_layout_test.py QUENDA_EXE SIM_DLL PLOT_DATA LINUX_QUENDA OUTPUT_PREFIX
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

RUN = ["acquire", "-c", "2", "-r", "1000", "-s", "100", "-b", "5", "--plot-size", "1000x640"]
SIZE = (1000, 640)
TOLERANCE = 4  # pixels
# The left and right margins are made to hold the widest label, measured in each platform's
# lettering (the stroke font is a little wider than the system's typeface at one height).
MARGIN_TOLERANCE = 0.02 * SIZE[0]


def draw_both(quenda_exe, sim_dll, plot_data, linux_quenda, prefix):
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(quenda_exe, os.path.join(work, "quenda.exe"))
        shutil.copy(sim_dll, os.path.join(work, "QUENDA.dll"))
        shutil.copytree(plot_data, os.path.join(work, "plplot"))
        subprocess.run(["timeout", "120", "wine", "quenda.exe", *RUN, "-o", "s.csv",
                        "--plot", "plot.png"], cwd=work, check=True, capture_output=True)
        shutil.copy(os.path.join(work, "plot.png"), prefix + "-windows.png")
        env = {k: v for k, v in os.environ.items() if k != "QM3816_SIM"}
        subprocess.run(["timeout", "120", linux_quenda, *RUN, "-o", os.path.join(work, "l.csv"),
                        "--plot", os.path.join(work, "linux.png")], env=env, check=True,
                       capture_output=True)
        shutil.copy(os.path.join(work, "linux.png"), prefix + "-linux.png")
    return Image.open(prefix + "-windows.png"), Image.open(prefix + "-linux.png")


def runs(flags):
    """The middle of each run of consecutive true flags."""
    found, start = [], None
    for i, flag in enumerate(flags + [False]):
        if flag and start is None:
            start = i
        if not flag and start is not None:
            found.append((start + i - 1) / 2)
            start = None
    return found


def layout(image):
    """The frames' rows and columns (lines of grey pixels across most of the page), and per
    panel the first and last row that holds a coloured (trace) pixel."""
    rgb = image.convert("RGB")
    width, height = rgb.size
    pixels = rgb.load()
    # The frames' grey (smoothed over two pixels by pngcairo), darker than the grid's.
    dark = [[max(pixels[x, y]) < 180 and max(pixels[x, y]) - min(pixels[x, y]) < 20
             for x in range(width)] for y in range(height)]
    rows = runs([sum(row) > 0.6 * width for row in dark])
    columns = runs([sum(dark[y][x] for y in range(height)) > 0.6 * height
                    for x in range(width)])
    traces = []
    for top, bottom in zip(rows[0::2], rows[1::2]):
        coloured = [y for y in range(int(top) + 2, int(bottom) - 1)
                    if any(max(pixels[x, y]) - min(pixels[x, y]) > 80
                           for x in range(int(columns[0]) + 2, int(columns[-1]) - 1))]
        traces.append((coloured[0], coloured[-1]) if coloured else None)
    return rows, columns, traces


def near(a, b, tolerance=TOLERANCE):
    return len(a) == len(b) and all(abs(x - y) <= tolerance for x, y in zip(a, b))


def main():
    quenda_exe, sim_dll, plot_data, linux_quenda, prefix = sys.argv[1:6]
    windows, linux = draw_both(quenda_exe, sim_dll, plot_data, linux_quenda, prefix)
    failures = []
    for name, image in (("windows", windows), ("linux", linux)):
        image.load()  # decodes every chunk: a cut or corrupted file fails here
        if image.size != SIZE:
            failures.append(f"{name}: size {image.size}, asked {SIZE}")
    (w_rows, w_columns, w_traces), (l_rows, l_columns, l_traces) = layout(windows), layout(linux)
    # Two panels: the top and bottom of each, their left and right.
    if len(l_rows) != 4 or len(l_columns) != 2:
        failures.append(f"linux: frames at rows {l_rows}, columns {l_columns}")
    if not near(w_rows, l_rows):
        failures.append(f"frame rows: windows {w_rows}, linux {l_rows}")
    if not near(w_columns, l_columns, MARGIN_TOLERANCE):
        failures.append(f"frame columns: windows {w_columns}, linux {l_columns}")
    if None in w_traces or None in l_traces or not all(
            near(w, l) for w, l in zip(w_traces, l_traces)):
        failures.append(f"traces' rows: windows {w_traces}, linux {l_traces}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"frames: rows {w_rows} / {l_rows}, columns {w_columns} / {l_columns}; "
          f"traces {w_traces} / {l_traces}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
