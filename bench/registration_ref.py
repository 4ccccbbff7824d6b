"""Reference figures of the registration group: elastix on the pairs that bench_registration wrote.

bench_registration writes fixed3d/moving3d (192^3) and fixed2d/moving2d (512^2) as 8-bit MetaImage files
into $PALLASKOP_BENCH_DATA (default $TMPDIR/pallaskop-bench-registration). Each pair is registered by
elastix (Debian package elastix) with a rigid Euler transform, the mean-squares metric, 3 resolutions
and 8 threads, from the identity, with the usual adaptive stochastic gradient descent settings.
Prints "elastix_rigid3d <seconds>" and "elastix_rigid2d <seconds>" (the best of three runs, the whole
elastix process), and the largest displacement error over the image corners of elastix's transform
against the known one ("elastix_rigid3d_error <voxels>", "elastix_rigid2d_error <pixels>").
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

from ref_timing import best_of

N, SIDE = 192, 512
SHIFT3D, AXIS, DEGREES = np.array([3.0, -3.5, 2.0]), np.array([0.3, 0.5, 0.81]), 7.0
SHIFT2D = np.array([4.0, -3.0])

PARAMETERS = """
(FixedInternalImagePixelType "float")
(MovingInternalImagePixelType "float")
(FixedImageDimension {dim})
(MovingImageDimension {dim})
(UseDirectionCosines "true")
(Registration "MultiResolutionRegistration")
(Interpolator "BSplineInterpolator")
(ResampleInterpolator "FinalBSplineInterpolator")
(Resampler "DefaultResampler")
(FixedImagePyramid "FixedSmoothingImagePyramid")
(MovingImagePyramid "MovingSmoothingImagePyramid")
(Optimizer "AdaptiveStochasticGradientDescent")
(Transform "EulerTransform")
(Metric "AdvancedMeanSquares")
(AutomaticScalesEstimation "true")
(AutomaticTransformInitialization "false")
(HowToCombineTransforms "Compose")
(NumberOfResolutions 3)
(MaximumNumberOfIterations 250)
(NumberOfSpatialSamples 2048)
(NewSamplesEveryIteration "true")
(ImageSampler "RandomCoordinate")
(BSplineInterpolationOrder 1)
(FinalBSplineInterpolationOrder 3)
(DefaultPixelValue 0)
(WriteResultImage "false")
(ResultImagePixelType "unsigned char")
(ResultImageFormat "mhd")
"""


def data_folder():
    if os.environ.get("PALLASKOP_BENCH_DATA"):
        return os.environ["PALLASKOP_BENCH_DATA"]
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", "pallaskop-bench-registration")


def axis_angle(axis, degrees):
    x, y, z = axis / np.linalg.norm(axis)
    a = math.radians(degrees)
    c, s, t = math.cos(a), math.sin(a), 1 - math.cos(a)
    return np.array([[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
                     [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
                     [t * x * z - s * y, t * y * z + s * x, t * z * z + c]])


def read_transform(out):
    text = open(os.path.join(out, "TransformParameters.0.txt")).read()
    values = lambda key: [float(v) for v in re.search(r"\(%s ([^)]*)\)" % key, text).group(1).split()]
    return values("TransformParameters"), np.array(values("CenterOfRotationPoint"))


def euler_matrix(rx, ry, rz):
    """ITK's Euler3DTransform without ComputeZYX: R = Rz Rx Ry."""
    cx, sx, cy, sy, cz, sz = math.cos(rx), math.sin(rx), math.cos(ry), math.sin(ry), math.cos(rz), math.sin(rz)
    Rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    Ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    Rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return Rz @ Rx @ Ry


def error3d(out):
    params, centre = read_transform(out)
    R = euler_matrix(*params[:3])
    t = np.array(params[3:6])
    c = np.full(3, N / 2.0)
    truth = axis_angle(AXIS, DEGREES)
    worst = 0.0
    for corner in range(8):
        r = np.array([N - 1.0 if corner & (1 << k) else 0.0 for k in range(3)])
        found = R @ (r - centre) + centre + t      # fixed point -> moving point
        known = c + truth @ (r - c - SHIFT3D)
        worst = max(worst, float(np.linalg.norm(found - known)))
    return worst


def error2d(out):
    params, centre = read_transform(out)
    a = params[0]
    R = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    t = np.array(params[1:3])
    C = (SIDE - 1) / 2.0
    t0 = math.radians(DEGREES)
    truth = np.array([[math.cos(t0), -math.sin(t0)], [math.sin(t0), math.cos(t0)]])
    worst = 0.0
    for corner in range(4):
        r = np.array([SIDE - 1.0 if corner & 1 else 0.0, SIDE - 1.0 if corner & 2 else 0.0])
        found = R @ (r - centre) + centre + t
        known = C + truth @ (r - C - SHIFT2D)
        worst = max(worst, float(np.linalg.norm(found - known)))
    return worst


def register(elastix, folder, dim, label, error, bench):
    """Times elastix on <folder>/fixed<dim>d.mhd and moving<dim>d.mhd and prints "<label> <seconds>" and
    "<label>_error <error>"; a comment when elastix or the pair is missing."""
    if elastix is None:
        print("# elastix is not installed (scripts/setup.sh installs it)")
        return
    fixed, moving = (os.path.join(folder, "%s%dd.mhd" % (k, dim)) for k in ("fixed", "moving"))
    if not os.path.exists(fixed):
        print("# no pair in %s: run %s first" % (folder, bench))
        return
    work = tempfile.mkdtemp(prefix="elastix-")
    try:
        par = os.path.join(work, "rigid.txt")
        with open(par, "w") as f:
            f.write(PARAMETERS.format(dim=dim))
        command = [elastix, "-f", fixed, "-m", moving, "-p", par, "-out", work, "-threads", "8"]
        run = lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = best_of(3, run)
        print("%s %.6f" % (label, seconds), flush=True)
        print("%s_error %.6f" % (label, error(work)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(only=None):
    elastix = shutil.which("elastix")
    for name, dim, error in (("rigid3d", 3, error3d), ("rigid2d", 2, error2d)):
        if only in (None, name):
            register(elastix, data_folder(), dim, "elastix_" + name, error, "the benchmark program")


if __name__ == "__main__":
    sys.exit(main())
