"""Reference figures of the imaging3d group.

The same cuts as bench_imaging3d makes: a 2048 x 2048 plane through the centre of a 1024 x 1024 x 512
8-bit volume, turned by the z-x-z Euler angles (t, t, 0), one voxel per pixel, sampled trilinearly by
scipy.ndimage.map_coordinates(order=1) (single thread). Only the sampling is timed: the coordinates are
computed beforehand. Prints "oblique_<t>deg <seconds per cut>", the best of three runs.
"""

import numpy as np
from scipy import ndimage
from scipy.spatial.transform import Rotation

from ref_timing import best_of

WIDTH, HEIGHT, DEPTH = 1024, 1024, 512
OUT = 2048


def volume():
    z = (np.arange(DEPTH, dtype=np.int64) * 29).astype(np.uint8)
    y = (np.arange(HEIGHT, dtype=np.int64) * 13).astype(np.uint8)
    x = (np.arange(WIDTH, dtype=np.int64) * 7).astype(np.uint8)
    return z[:, None, None] + y[None, :, None] + x[None, None, :]  # uint8 arithmetic wraps as the C++ does


def coordinates(degrees):
    axes = Rotation.from_euler("ZXZ", [degrees, degrees, 0], degrees=True).as_matrix()
    u, v = axes[:, 0], axes[:, 1]  # x, y, z components
    centre = np.array([WIDTH / 2, HEIGHT / 2, DEPTH / 2])
    steps = np.arange(OUT, dtype=np.float64) - OUT / 2
    points = centre[:, None, None] + u[:, None, None] * steps[None, None, :] + v[:, None, None] * steps[None, :, None]
    return np.ascontiguousarray(points[::-1])  # numpy's axis order: z, y, x


def main():
    vol = volume()
    out = np.empty((OUT, OUT), dtype=np.uint8)
    for degrees in (0, 30, 45):
        coords = coordinates(degrees)
        seconds = best_of(3, lambda: ndimage.map_coordinates(vol, coords, output=out, order=1))
        print("oblique_%ddeg %.6f" % (degrees, seconds), flush=True)


if __name__ == "__main__":
    main()
