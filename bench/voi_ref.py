"""Reference figure of the voi group.

The VOI that bench_voi saves turned by (30, 20, 10) degrees (512 x 512 x 256 at (256, 256, 128) of the
1024 x 1024 x 512 uint16 volume with sample (y * 1024 + x) * 31 + z * 977), cut from the numpy volume in
memory by scipy.ndimage.affine_transform(order=1) about the volume's centre, then written by tifffile as
256 TIFF files into a fresh folder of the same temporary folder. Each run ends with one flush of the
file system that holds the folder (syncfs), as the VOI save's commit makes. Prints
"scipy_tifffile_rotated <seconds>", the best of two runs (reading the source is not counted; each run
starts from an empty folder after a sync, as bench_voi's do).
"""

import os
import shutil

import numpy as np
import tifffile
from scipy.ndimage import affine_transform
from scipy.spatial.transform import Rotation

from ref_timing import best_of, flush_file_system_of

SIZE, SLICES = 1024, 512
root = os.environ.get("TMPDIR") or "/tmp"
base = ((np.arange(SIZE * SIZE, dtype=np.int64) * 31) % 65536).reshape(SIZE, SIZE)
volume = np.empty((SLICES, SIZE, SIZE), dtype=np.uint16)
for z in range(SLICES):
    volume[z] = (base + z * 977) % 65536
folder = os.path.join(root, "pallaskop_bench_voi_tifffile")

# The frame's axes as columns (frame to volume), in numpy's z, y, x order.
R = Rotation.from_euler("ZXZ", [30, 20, 10], degrees=True).as_matrix()
P = np.eye(3)[::-1]
M = P @ R @ P
centre = np.array([SIZE / 2, SIZE / 2, SLICES / 2])  # x, y, z
origin = np.array([256.0, 256.0, 128.0])
offset = P @ centre + M @ (P @ origin - P @ centre)


def fresh_folder():
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()


def reslice_and_write():
    voi = affine_transform(volume, M, offset=offset, output_shape=(256, 512, 512), order=1)
    for z in range(voi.shape[0]):
        tifffile.imwrite(os.path.join(folder, "v%04d.tif" % z), voi[z])
    flush_file_system_of(folder)


print("scipy_tifffile_rotated %.6f" % best_of(2, reslice_and_write, fresh_folder))
shutil.rmtree(folder, ignore_errors=True)
