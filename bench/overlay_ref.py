"""Reference figure of the overlay group.

The files bench_overlay wrote (<$TMPDIR or /tmp>/pallaskop_bench_overlay: prim_NNNN.tif, 256 slices of
512 x 512 16-bit, and sec1_ .. sec4_NNNN.tif, 8-bit), read by tifffile and composed slice by slice in
numpy float32 with the same set-up (tests/support/overlay_reference.py: window, resampling of the two
neighbouring secondary slices, "Overlay" composition). Every file is read once per run. Prints
"fused_load <seconds>", one run over all 256 slices.
"""

import os
import sys

import numpy as np
import tifffile

from ref_timing import best_of

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from overlay_reference import compose_slice  # noqa: E402

SLICES, SIZE, SECONDARIES = 256, 512, 4
FOLDER = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pallaskop_bench_overlay")


def setup():
    o = {"NrSecondary": SECONDARIES, "PrimaryWidth": SIZE, "PrimaryHeight": SIZE, "SecondaryWidth": SIZE,
         "SecondaryHeight": SIZE, "SecondaryFirst": 0, "SecondaryCount": SLICES, "CombineMode": 0,
         "PrimaryCentreX": SIZE / 2, "PrimaryCentreY": SIZE / 2, "SecondaryCentreX": SIZE / 2,
         "SecondaryCentreY": SIZE / 2, "ZoomX": 1, "ZoomY": 1, "ZoomZ": 1, "Rotation": 4.0, "ShiftX": 3.5,
         "ShiftY": -2.25, "ShiftZ": -0.33}
    for k in range(9):
        o["Weight%d" % k] = 2 if k == 0 else 3 + k
        o["RangeLow%d" % k], o["RangeHigh%d" % k] = (1000, 60000) if k == 0 else (0, 0)
    return o


def fused_load():
    o = setup()
    colours = [0x00F01414 >> (4 * g) for g in range(SECONDARIES)]
    cache = {}

    def frame(i, number):
        key = (i, number)
        if key not in cache:
            cache[key] = np.flipud(tifffile.imread(os.path.join(FOLDER, "sec%d_%04d.tif" % (i + 1, number))))
        return cache[key]

    for t in range(SLICES):
        primary = np.flipud(tifffile.imread(os.path.join(FOLDER, "prim_%04d.tif" % t)))
        compose_slice(o, t, primary, frame, colours)
        for key in [k for k in cache if k[1] < t - 1]:
            del cache[key]


if __name__ == "__main__":
    if not os.path.exists(os.path.join(FOLDER, "prim_0000.tif")):
        sys.exit("run bench_overlay first: it writes the series")
    print("fused_load %.6f" % best_of(1, fused_load))
