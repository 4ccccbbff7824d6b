"""Reference figure of the gating group.

tifffile reading each of the 2000 projections that bench_gating wrote under $TMPDIR and numpy summing the
400 x 300 window of each (in 64 bits): the intensity curve computed with the usual Python tools. Prints
"<name> <seconds>", the best of three runs (the files sit in the page cache after the first).
"""

import os
import tempfile

import numpy as np
import tifffile

from ref_timing import best_of

FOLDER = os.path.join(tempfile.gettempdir(), "pallaskop-gating-bench")
COUNT = 2000


def curve():
    sums = np.empty(COUNT, np.float32)
    for p in range(COUNT):
        img = tifffile.imread(os.path.join(FOLDER, "proj%04d.tif" % p))
        y, x = 300 + p * 75 // COUNT, 200 + p * 120 // COUNT
        sums[p] = img[y:y + 300, x:x + 400].sum(dtype=np.int64)
    return sums


def main():
    if not os.path.isdir(FOLDER):
        print("# %s missing: run bench_gating first" % FOLDER)
        return
    print("tifffile_numpy_intensity_curve %.6f" % best_of(3, curve), flush=True)


if __name__ == "__main__":
    main()
