"""Reference figures of the reg3d group.

elastix_true3d_run: elastix as registration_ref.py runs it (the whole process: rigid Euler transform,
mean squares, 3 resolutions, 8 threads) on the pair that bench_reg3d wrote beside its TIFF series as
MetaImage files ($TMPDIR/pallaskop-bench-reg3d), the best of three runs; elastix_true3d_run_error: the
largest displacement error over the corners of elastix's transform.

mip_turned: the same 256^3 16-bit volume as bench_reg3d ((x * 7 + y * 13 + z * 29) * 37 in 16 bits, numpy's z, y, x
order) turned z-x-z (30, 20, 10) about its centre by scipy.ndimage.map_coordinates(order=1) over the
whole grid, then numpy's maxima along the three axes: the three projections of the turned volume.
Prints "mip_turned <seconds>", the best of three runs.

save_loaded: the same volume as target and reference, the target turned z-x-z (10, 5, 3) about its centre by
scipy.ndimage.affine_transform(order=1), numpy's difference (t - r + 32768, clipped), and tifffile writing
the three series of 256 16-bit slices into $TMPDIR/pallaskop-bench-reg3d-ref; the best of three runs.
"""

import os
import shutil

import numpy as np
from scipy import ndimage
from scipy.spatial.transform import Rotation

from ref_timing import best_of
from registration_ref import error3d, register

N = 256


def run_folder():
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", "pallaskop-bench-reg3d")


def elastix_run():
    register(shutil.which("elastix"), run_folder(), 3, "elastix_true3d_run", error3d, "bench_reg3d")


def main():
    elastix_run()
    z, y, x = np.meshgrid(np.arange(N), np.arange(N), np.arange(N), indexing="ij")
    vol = ((x * 7 + y * 13 + z * 29) * 37).astype(np.uint16)
    R = Rotation.from_euler("ZXZ", [30, 20, 10], degrees=True).as_matrix()
    c = N / 2
    # Output voxel (x, y, z) samples the input at c + R (p - c).
    grid = np.stack([x.ravel() - c, y.ravel() - c, z.ravel() - c]).astype(np.float64)
    p = R @ grid + c
    coords = np.stack([p[2], p[1], p[0]]).reshape(3, N, N, N)
    del grid, p, x, y, z

    def project():
        turned = ndimage.map_coordinates(vol, coords, order=1)
        return turned.max(axis=0), turned.max(axis=1), turned.max(axis=2)

    print("mip_turned %.6f" % best_of(3, project), flush=True)
    del coords
    save_loaded(vol)


def save_loaded(vol):
    import tifffile

    R = Rotation.from_euler("ZXZ", [10, 5, 3], degrees=True).as_matrix()
    c = np.array([N / 2] * 3)
    # affine_transform works in (z, y, x): output voxel o samples the input at M o + offset.
    P = np.array([[0, 0, 1], [0, 1, 0], [1, 0, 0]], dtype=np.float64)
    M = P @ R @ P
    offset = c - M @ c
    folder = os.path.join(os.environ.get("TMPDIR") or "/tmp", "pallaskop-bench-reg3d-ref")
    os.makedirs(folder, exist_ok=True)

    def save():
        tar = ndimage.affine_transform(vol, M, offset=offset, order=1)
        diff = np.clip(tar.astype(np.int32) - vol.astype(np.int32) + 32768, 0, 65535).astype(np.uint16)
        for name, series in (("tar_Tar", tar), ("ref_Ref", vol), ("tar_Diff", diff)):
            for k in range(N):
                tifffile.imwrite(os.path.join(folder, "%s%04d.tif" % (name, k)), series[k])

    try:
        print("save_loaded %.6f" % best_of(3, save), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
