"""Reference figures of the extract group.

The same volumes as bench_extract builds (sample x * 7 + y * 13 + z * 29, as uint8 and as uint16, in
numpy's z, y, x order), and the same three planes through the centre copied into contiguous arrays:
the three planes of the uint8 array, its SAG plane alone, and the three planes of the uint16 array.
Prints "<name> <seconds per copy>", the best mean of five rounds.
"""

import numpy as np

from ref_timing import best_mean

WIDTH, HEIGHT, DEPTH = 1024, 1024, 512
X, Y, Z = WIDTH // 2, HEIGHT // 2, DEPTH // 2


def volume(dtype):
    z = np.arange(DEPTH, dtype=np.int64) * 29
    y = np.arange(HEIGHT, dtype=np.int64) * 13
    x = np.arange(WIDTH, dtype=np.int64) * 7
    return (z[:, None, None] + y[None, :, None] + x[None, None, :]).astype(dtype)


def three(v):
    return (np.ascontiguousarray(v[Z]), np.ascontiguousarray(v[:, Y, :]), np.ascontiguousarray(v[:, :, X]))


def main():
    v8 = volume(np.uint8)
    print("three_views_u8 %.6f" % best_mean(lambda: three(v8)), flush=True)
    print("sag_u8 %.6f" % best_mean(lambda: np.ascontiguousarray(v8[:, :, X])), flush=True)
    del v8
    v16 = volume(np.uint16)
    print("three_views_u16 %.6f" % best_mean(lambda: three(v16)), flush=True)


if __name__ == "__main__":
    main()
