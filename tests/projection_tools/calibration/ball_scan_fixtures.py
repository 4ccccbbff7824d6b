"""Projections of a 3-ball phantom, written with tifffile, and the check of a ball-position file.

    ball_scan_fixtures.py write FOLDER [xrf]
        FOLDER/scan0000.tif .. scan0359.tif: 512 x 384 16-bit projections of three spheres of radius 8
        pixels on circular trajectories (column 256 + R_i sin(theta + phi_i), fixed rows), theta = i
        degrees, attenuated by their chord length over a constant background (bright spheres on a dark
        background with xrf), 10 um pixels; FOLDER/truth.txt: per projection the six known centres in the rows of the
        working image (row H - 1 - t of tifffile row t).
    ball_scan_fixtures.py write FOLDER cone
        FOLDER/scan0000.tif .. scan0359.tif: the same size, a cone-beam view of three spheres of radius 9.5 on
        one tilted axis (magnified by their depth, the lowest and the highest passing near the bottom and top
        edges) over a background that darkens towards the top and bottom edges, with Gaussian noise;
        FOLDER/truth.txt: per projection scipy's centre of mass of each sphere's own projected thickness, in
        the rows of the working image.
    ball_scan_fixtures.py cone FOLDER
        reads FOLDER/scan_BallPos.txt and prints "views N worst E" (views with three centres, the largest
        distance of a centre from the truth) and one line per centre further than 0.3 pixels from it.
    ball_scan_fixtures.py check FOLDER DIRECTION
        reads FOLDER/scan_BallPos.txt with configparser and prints what does not hold.
    ball_scan_fixtures.py working FOLDER xrf|plain
        compares the kept working images FOLDER/work_<i>.u8 with scipy's labels and centres of mass and,
        for xrf, with numpy's box-car mean of the display FOLDER/display_<i>.u8.
"""
import configparser
import math
import os
import sys

import numpy as np

W, H, RADIUS = 512, 384, 8
R = (60.0, 40.0, 80.0)
PHI = (0.0, 2.0, 4.0)
ROWS = (300.0, 192.0, 84.0)  # tifffile rows: ball 1 lies lowest in the picture, at the smallest working row


def truth(i):
    theta = math.radians(i)
    out = []
    for b in range(3):
        out += [256.0 + R[b] * math.sin(theta + PHI[b]), H - 1 - ROWS[b]]
    return out


def write(folder, xrf):
    import tifffile
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    with open(os.path.join(folder, "truth.txt"), "w") as f:
        for i in range(360):
            chord = np.zeros((H, W))
            centres = truth(i)
            for b in range(3):
                u, row = centres[2 * b], ROWS[b]
                d2 = (xx - u) ** 2 + (yy - row) ** 2
                inside = d2 < RADIUS * RADIUS
                chord[inside] += 2 * np.sqrt(RADIUS * RADIUS - d2[inside])
            if xrf:
                image = 200 + 3000 * chord
            else:
                image = 50000 * np.exp(-0.1 * chord)
            # 1000 pixels per centimetre: 10 um, as the log says.
            tifffile.imwrite(os.path.join(folder, "scan%04d.tif" % i), np.clip(image, 0, 65535).astype(np.uint16),
                             resolution=(1000.0, 1000.0), resolutionunit="CENTIMETER")
            f.write(" ".join(repr(v) for v in centres) + "\n")


CONE_RADIUS = 9.5
CONE_SOD = 600.0  # source to rotation axis, in detector pixels at the axis
CONE_BALLS = ((80.0, 4.0, 155.0), (40.0, 2.0, 0.0), (60.0, 0.0, -155.0))  # radius, phase, height: ball 1 first


def write_cone(folder):
    import tifffile
    from scipy import ndimage
    rng = np.random.default_rng(61)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    background = 50000.0 * (0.25 + 0.75 * (1.0 - ((yy - H / 2.0) / (H / 2.0)) ** 2))
    with open(os.path.join(folder, "truth.txt"), "w") as f:
        for i in range(360):
            theta = math.radians(i)
            total = np.zeros((H, W))
            centres = []
            for rho, phi, z in CONE_BALLS:
                m = CONE_SOD / (CONE_SOD - rho * math.cos(theta + phi))
                u, v = 256.0 + rho * math.sin(theta + phi) * m, H / 2.0 + z * m
                radius = CONE_RADIUS * m
                d2 = (xx - u) ** 2 + (yy - v) ** 2
                chord = np.where(d2 < radius * radius, 2.0 * np.sqrt(np.maximum(radius * radius - d2, 0)) / m, 0.0)
                cy, cx = ndimage.center_of_mass(chord)
                centres += [cx, H - 1 - cy]
                total += chord
            image = background * np.exp(-0.2 * total) + rng.normal(0.0, 900.0, (H, W))
            tifffile.imwrite(os.path.join(folder, "scan%04d.tif" % i), np.clip(image, 0, 65535).astype(np.uint16),
                             resolution=(1000.0, 1000.0), resolutionunit="CENTIMETER")
            f.write(" ".join(repr(v) for v in centres) + "\n")


def cone(folder):
    ini = configparser.RawConfigParser(strict=False)
    ini.optionxform = str
    ini.read(os.path.join(folder, "scan_BallPos.txt"))
    with open(os.path.join(folder, "truth.txt")) as f:
        known = [[float(v) for v in line.split()] for line in f]
    views, worst, lines = 0, 0.0, []
    for key, text in ini["Ball positions"].items():
        found = text.split()
        if len(found) != 6 or not key.startswith("View "):
            continue
        view = int(key.split()[1])
        views += 1
        for b in range(3):
            error = math.hypot(float(found[2 * b]) - known[view][2 * b], float(found[2 * b + 1]) - known[view][2 * b + 1])
            worst = max(worst, error)
            if error > 0.3:
                lines.append("view %d ball %d off by %.2f" % (view, b + 1, error))
    print("views %d worst %.2f" % (views, worst))
    print("\n".join(lines))


def check(folder, direction):
    problems = []
    ini = configparser.RawConfigParser(strict=False)
    ini.optionxform = str
    ini.read(os.path.join(folder, "scan_BallPos.txt"))
    cal = ini["Calibration parameters"]
    expect = {"Number of views": "360", "Starting view": "0",
              "Is CW Total Number Of Views": "0" if direction == "ccw" else "360",
              "Rotation step in degree": "1.000000", "Projection U": "512", "Projection V": "384",
              "Is gantry-rotating system": "0", "Ball diameter in microns": "160.000000",
              "Frozen parameters": "0 0 0 0 0 0 0 0 0 0 0 0 0 1"}
    for key, value in expect.items():
        if cal.get(key) != value:
            problems.append("%s = %r, not %r" % (key, cal.get(key), value))
    initial = cal.get("Initial parameters", "").split()
    if len(initial) != 14 or float(initial[6]) != 100000.0:
        problems.append("Initial parameters %r" % initial)
    views = ini["Ball positions"]
    if len(views) != 360:
        problems.append("%d views" % len(views))
    with open(os.path.join(folder, "truth.txt")) as f:
        known = [[float(v) for v in line.split()] for line in f]
    worst = 0.0
    for i in range(360):
        view = i if direction == "ccw" else 359 - i
        text = views.get("View %d" % view)
        if text is None:
            problems.append("no view %d" % view)
            continue
        found = [float(v) for v in text.split()]
        if len(found) != 6:
            problems.append("view %d: %r" % (view, text))
            continue
        worst = max(worst, max(abs(a - b) for a, b in zip(found, known[i])))
        if not found[1] < found[3] < found[5]:
            problems.append("view %d: rows not in order %r" % (view, found))
    if worst > 0.2:
        problems.append("largest distance to the known centres %.4f" % worst)
    print("\n".join(problems))


def working(folder, kind):
    from scipy import ndimage
    problems = []
    with open(os.path.join(folder, "found.txt")) as f:
        found = {int(line.split()[0]): [float(v) for v in line.split()[1:]] for line in f}
    for index, centres in sorted(found.items()):
        work = np.fromfile(os.path.join(folder, "work_%d.u8" % index), np.uint8).reshape(H, W)
        labels, n = ndimage.label(work > 0)
        if n != 3:
            problems.append("%d: %d labels" % (index, n))
            continue
        weights = work.astype(np.float64) if kind == "xrf" else (work > 0).astype(np.float64)
        coms = ndimage.center_of_mass(weights, labels, range(1, 4))
        expected = sorted(((c[1], c[0]) for c in coms), key=lambda c: c[1])
        for b in range(3):
            for got, want in zip(centres[2 * b:2 * b + 2], expected[b]):
                if abs(got - want) > 1e-3:
                    problems.append("%d ball %d: %.5f against %.5f" % (index, b + 1, got, want))
        if kind == "xrf":
            display = np.fromfile(os.path.join(folder, "display_%d.u8" % index), np.uint8).reshape(H, W)
            mean = display.astype(np.int64).copy()
            c = np.pad(display.astype(np.int64), ((1, 0), (1, 0))).cumsum(0).cumsum(1)
            sums = c[21:, 21:] - c[:-21, 21:] - c[21:, :-21] + c[:-21, :-21]
            mean[10:H - 10, 10:W - 10] = sums // 441
            cut = mean.max() / 20.0
            mean[mean <= cut] = 0
            if not np.array_equal(mean, work.astype(np.int64)):
                problems.append("%d: working image differs at %d pixels" % (index, int((mean != work).sum())))
    print("\n".join(problems))


if __name__ == "__main__":
    if sys.argv[1] == "write" and len(sys.argv) > 3 and sys.argv[3] == "cone":
        write_cone(sys.argv[2])
    elif sys.argv[1] == "write":
        write(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "xrf")
    elif sys.argv[1] == "cone":
        cone(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    else:
        working(sys.argv[2], sys.argv[3])
