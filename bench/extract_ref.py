"""Reference figures of the extract group.

The same volumes as bench_extract builds (sample x * 7 + y * 13 + z * 29, as uint8 and as uint16, in
numpy's z, y, x order), and the same three planes through the centre copied into contiguous arrays:
the three planes of the uint8 array, its SAG plane alone, and the three planes of the uint16 array.
Prints "<name> <seconds per copy>", the best mean of five rounds.

And the three registration views of the rotated-volume cut: planes through the centre of a 256^3 8-bit
volume along the axes of the z-x-z rotation (45, 30, -45), one voxel per pixel, each computed by
scipy.ndimage.affine_transform(order=1) with an output one plane thick and that plane's matrix and
offset (single thread). Prints "rotated_volume <seconds for the three views>", the best of three runs.
"""

import numpy as np
from scipy import ndimage
from scipy.spatial.transform import Rotation

from ref_timing import best_mean, best_of

WIDTH, HEIGHT, DEPTH = 1024, 1024, 512
X, Y, Z = WIDTH // 2, HEIGHT // 2, DEPTH // 2


def volume(dtype):
    z = np.arange(DEPTH, dtype=np.int64) * 29
    y = np.arange(HEIGHT, dtype=np.int64) * 13
    x = np.arange(WIDTH, dtype=np.int64) * 7
    return (z[:, None, None] + y[None, :, None] + x[None, None, :]).astype(dtype)


def three(v):
    return (np.ascontiguousarray(v[Z]), np.ascontiguousarray(v[:, Y, :]), np.ascontiguousarray(v[:, :, X]))


N = 256


def rotated_volume():
    z = (np.arange(N, dtype=np.int64) * 29).astype(np.uint8)
    y = (np.arange(N, dtype=np.int64) * 13).astype(np.uint8)
    x = (np.arange(N, dtype=np.int64) * 7).astype(np.uint8)
    return z[:, None, None] + y[None, :, None] + x[None, None, :]


def plane(u, v):
    """Matrix and offset from output (k, j, i) to input (z, y, x): p = c + (i - N/2) u + (j - N/2) v."""
    centre = np.array([N / 2, N / 2, N / 2])
    matrix = np.zeros((3, 3))
    matrix[:, 1] = v[::-1]
    matrix[:, 2] = u[::-1]
    offset = (centre - N / 2 * (u + v))[::-1]
    return matrix, offset


def rotated_views():
    vol = rotated_volume()
    axes = Rotation.from_euler("ZXZ", [45, 30, -45], degrees=True).as_matrix()
    a0, a1, a2 = axes[:, 0], axes[:, 1], axes[:, 2]
    planes = [plane(a0, a1), plane(a0, a2), plane(a1, a2)]
    out = np.empty((1, N, N), dtype=np.uint8)

    def cut():
        for matrix, offset in planes:
            ndimage.affine_transform(vol, matrix, offset=offset, output_shape=(1, N, N), output=out, order=1)

    print("rotated_volume %.6f" % best_of(3, cut), flush=True)


def main():
    v8 = volume(np.uint8)
    print("three_views_u8 %.6f" % best_mean(lambda: three(v8)), flush=True)
    print("sag_u8 %.6f" % best_mean(lambda: np.ascontiguousarray(v8[:, :, X])), flush=True)
    del v8
    v16 = volume(np.uint16)
    print("three_views_u16 %.6f" % best_mean(lambda: three(v16)), flush=True)

    rotated_views()


if __name__ == "__main__":
    main()
