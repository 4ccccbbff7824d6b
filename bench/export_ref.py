"""Reference figure of the export group.

tifffile writing the volume that bench_export saves (1024 x 1024 x 512, uint16, sample
(y * 1024 + x) * 31 + z * 977) as 512 TIFF files into a fresh folder of the same temporary folder.
Each run ends with one flush of the file system that holds the folder (syncfs), as the export's commit
makes and as the `cp` reference does after its copies. Prints "tifffile_series <seconds>", the best of
three runs. Each run starts as bench_export's do: the previous output removed and everything written so
far on its way to the disk (sync), untimed.
"""

import os
import shutil

import numpy as np
import tifffile

from ref_timing import best_of, flush_file_system_of

SIZE, SLICES = 1024, 512
root = os.environ.get("TMPDIR") or "/tmp"
base = ((np.arange(SIZE * SIZE, dtype=np.int64) * 31) % 65536).reshape(SIZE, SIZE)
planes = [((base + z * 977) % 65536).astype(np.uint16) for z in range(SLICES)]
folder = os.path.join(root, "pallaskop_bench_export_tifffile")


def fresh_folder():
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()


def write_series():
    for z, plane in enumerate(planes):
        tifffile.imwrite(os.path.join(folder, "t%04d.tif" % z), plane)
    flush_file_system_of(folder)


print("tifffile_series %.6f" % best_of(3, write_series, fresh_folder))
shutil.rmtree(folder, ignore_errors=True)
