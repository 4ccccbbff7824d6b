#!/usr/bin/python3
"""End to end: the program opens datasets of every kind, made here by independent writers (PIL, tifffile,
pydicom, numpy), inside a virtual X server, and shows them as numpy says it should.

Every image is made of blocks with distinct values, split off-centre, so each pane shows four distinct
quadrants (eight octants for a volume) and a turned or mirrored picture cannot pass. For each dataset the
program runs as `Pallaskop <file>` with PALLASKOP_E2E_REPORT; once the report is written the window name
(xwininfo) and a screenshot of the root window (ImageMagick) are taken. At every block centre the screen
pixel must equal the display byte numpy computes for the reported window (within 2 grey levels, 4 for
JPEG). The screenshots stay in <binary dir>/screenshots/e2e-<kind>.png for a person to look at.

Usage: e2e_datasets.py <binary dir>      (runs itself inside xvfb-run)
"""
import atexit
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
import tifffile
from PIL import Image
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

W, H, D = 160, 120, 40
SPLIT_X, SPLIT_Y, SPLIT_Z = 64, 42, 18  # off-centre, so no quadrant is the mirror of another
VALUES8 = [20, 70, 120, 170, 45, 95, 145, 235]
VALUES16 = [3000, 12000, 21000, 30000, 39000, 48000, 57000, 64000]


def octant_volume(values, dtype):
    z, y, x = np.meshgrid(np.arange(D), np.arange(H), np.arange(W), indexing="ij")
    index = (x >= SPLIT_X) * 4 + (y >= SPLIT_Y) * 2 + (z >= SPLIT_Z)
    return np.asarray(values, dtype)[index]


def block_centres(width, height, split_x, split_y):
    """Image pixels at the centres of the four blocks of a width x height picture split at (sx, sy)."""
    xs = (split_x // 2, (split_x + width) // 2)
    ys = (split_y // 2, (split_y + height) // 2)
    return [(x, y) for x in xs for y in ys]


# ---- the datasets ---------------------------------------------------------------------------------------


def reconstruction_log(folder, prefix, count, bits):
    with open(os.path.join(folder, prefix + "_rec.log"), "w", newline="\r\n") as f:
        f.write("[System]\nScanner=e2e\n[Acquisition]\nImage Pixel Size (um)=10.0\n[Reconstruction]\n"
                f"Reconstruction Program=e2e\nResult File Type=TIF\nResult Image Width (pixels)={W}\n"
                f"Result Image Height (pixels)={H}\nFirst Section={0}\nLast Section={count - 1}\n"
                f"Sections Count={count}\nPixel Size (um)=10.0\nFilename Prefix={prefix}_rec\n"
                f"Filename Index Length=4\nResult Image Bit Depth={bits}\n")


def make_bmp8(folder):
    volume = octant_volume(VALUES8, np.uint8)
    for z in range(D):
        Image.fromarray(volume[z], "L").save(os.path.join(folder, f"blocks{z:04d}.bmp"))
    return os.path.join(folder, "blocks0000.bmp"), volume


def make_tif16(folder):
    volume = octant_volume(VALUES16, np.uint16)
    for z in range(D):
        tifffile.imwrite(os.path.join(folder, f"cube_rec{z:04d}.tif"), volume[z])
    reconstruction_log(folder, "cube", D, 16)
    return os.path.join(folder, "cube_rec0000.tif"), volume


def make_lossless8(folder, ext):
    volume = octant_volume(VALUES8, np.uint8)
    for z in range(D):
        Image.fromarray(volume[z], "L").save(os.path.join(folder, f"slab{z:04d}.{ext}"), quality=95) if ext == "jpg" \
            else Image.fromarray(volume[z], "L").save(os.path.join(folder, f"slab{z:04d}.{ext}"))
    return os.path.join(folder, f"slab0000.{ext}"), volume


def make_f4f(folder):
    """A series of float slices with the header's range 0..255; slice rows are stored bottom row first."""
    volume = octant_volume(VALUES8, np.float32)
    header = np.zeros(64, "<f4")
    header[2:10] = [1, W, H, 32, 2, 256, 0.01, 0.01]
    header[13:15] = [0, 255]
    for z in range(D):
        with open(os.path.join(folder, f"cube{z:04d}.f4f"), "wb") as f:
            f.write(header.tobytes())
            f.write(volume[z, ::-1, :].astype("<f4").tobytes())
    return os.path.join(folder, "cube0000.f4f"), volume


def make_dicom(folder):
    volume = octant_volume(VALUES16, np.uint16)
    for z in range(D):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        path = os.path.join(folder, f"ct{z:04d}.dcm")
        ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "CT"
        ds.Rows, ds.Columns = H, W
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        ds.PixelSpacing = [0.01, 0.01]
        ds.SliceThickness = 0.01
        ds.InstanceNumber = z + 1
        ds.PixelData = volume[z].tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(path, write_like_original=False)
    return os.path.join(folder, "ct0000.dcm"), volume


def make_interfile(folder):
    """An Interfile dataset as the raw export writes it: "<prefix>.hdr" beside one data file "<prefix>.img"
    holding every image (unsigned 16-bit, little-endian, each image's bottom row first), and the log."""
    volume = octant_volume(VALUES16, np.uint16)
    volume[:, ::-1, :].astype("<u2").tofile(os.path.join(folder, "bone_rec.img"))
    header = ["[Data header]", "!Format Label=TarVolt Interfile", "!originating system=", "!version of keys=3.3",
              "conversion program=", "!name of data file=bone_rec.img", "Multiple data file=no",
              "Starting data file sequence=0", "Data file sequence step=0", "!data offset in bytes=0",
              "!number format=unsigned integer", "!number of bytes per pixel=2", f"!total number of images={D}",
              f"!matrix size [1]={W}", f"!matrix size [2]={H}", "slice thickness (pixels)=1",
              "scaling factor (mm/pixel) [1]=0.010000", "scaling factor (mm/pixel) [2]=0.010000",
              "Data scaling factor=1.000000", "Data offset factor=0.000000", "!type of data=Static",
              "process status=Reconstructed"]
    with open(os.path.join(folder, "bone_rec.hdr"), "w", newline="\r\n") as f:
        f.write("\n".join(header) + "\n")
    reconstruction_log(folder, "bone", D, 16)
    return os.path.join(folder, "bone_rec.hdr"), volume


def make_gated(folder):
    """Four gates of a reconstructed 16-bit series; gate g holds the blocks plus 1000 g."""
    volume = octant_volume(VALUES16, np.uint16)
    for gate in range(4):
        prefix = f"heart~#{gate:02d}04~"
        for z in range(D):
            tifffile.imwrite(os.path.join(folder, f"{prefix}_rec{z:04d}.tif"), volume[z] - gate * 1000)
        reconstruction_log(folder, prefix, D, 16)
    return os.path.join(folder, "heart~#0004~_rec0000.tif"), volume


# ---- running the program ---------------------------------------------------------------------------------


class Run:
    def __init__(self, report, title, screenshot):
        self.report, self.title, self.screenshot = report, title, screenshot


def read_report(path):
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(path)
    return ini


def settled_screenshot(report, shot, env, timeout=30):
    """A screenshot taken once the panes the report names are painted: two shots in a row alike and no
    pane's image still black, as a loaded machine may paint late."""
    rects = [ints(report[s]["ImageRect"]) for s in report.sections() if s.startswith("Pane ") and
             report.has_option(s, "ImageRect")]
    previous = None
    deadline = time.time() + timeout
    while True:
        time.sleep(0.7)
        subprocess.run(["import", "-window", "root", shot], env=env, check=True)
        picture = np.asarray(Image.open(shot).convert("RGB"))
        painted = all(picture[t:b, l:r].any() for l, t, r, b in rects)
        if (painted and previous is not None and np.array_equal(picture, previous)) or time.time() > deadline:
            return picture
        previous = picture


def run_program(program, args, env, work, kind, timeout=90, interact=None):
    report_path = os.path.join(work, f"report-{kind}.ini")
    shot = os.path.join(work, f"e2e-{kind}.png")
    env = dict(env, PALLASKOP_E2E_REPORT=report_path)
    proc = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    interaction = None
    try:
        deadline = time.time() + timeout
        report = None
        # The report is written key by key; "Visible" under "Panes" is its last.
        while time.time() < deadline and proc.poll() is None:
            report = read_report(report_path) if os.path.exists(report_path) else None
            if report is not None and report.has_option("Panes", "Visible"):
                break
            report = None
            time.sleep(0.2)
        picture = settled_screenshot(report, shot, env) if report else None
        interaction = interact(report, report_path, env) if report and interact else None
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
        titles = [line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2]
        titles = [t for t in titles if t.startswith("Pallaskop")]
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if report is None:
        subprocess.run(["import", "-window", "root", shot], env=env)
        raise AssertionError(f"{kind}: no report within {timeout} s; see {shot}; stderr: {proc.stderr.read()[-800:]}")
    run = Run(report, max(titles, key=len) if titles else "", picture)
    run.interaction = interaction
    return run


def status_after(report_path, pane, changed, timeout=10):
    """Status-bar pane `pane` of the report once `changed` accepts it (the program rewrites the report when
    its status bar changes), else None."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        text = read_report(report_path).get("Status", f"Pane{pane}", fallback="") if os.path.exists(report_path) else ""
        if changed(text):
            return text
        time.sleep(0.2)
    return None


def readouts(report, report_path, env, pane="TRA"):
    """Hovers the block centres of a pane and returns what the status bar reads there: (x, y, z, value)."""
    left, top, right, bottom = ints(report[f"Pane {pane}"]["ImageRect"])
    width, height = ints(report[f"Pane {pane}"]["ImageSize"])
    found, previous = [], None
    for x, y in block_centres(width, height, SPLIT_X, SPLIT_Y):
        sx = left + int((x + 0.5) * (right - left) / width)
        sy = top + int((y + 0.5) * (bottom - top) / height)
        subprocess.run(["xdotool", "mousemove", str(sx), str(sy)], env=env, check=True)
        text = status_after(report_path, 3, lambda t: t.startswith("(") and t != previous)
        previous = text
        if text:
            head, value = text.split("=", 1)
            found.append(tuple(int(v) for v in head.strip("() ").split(",")) + (int(value.split()[0]),))
    return found


def check_readouts(run, volume, failures, kind, high_byte=False):
    """Each read-out names a voxel (y counted from the image's bottom row) and numpy's value there."""
    got = run.interaction or []
    if len(got) != 4:
        failures.append(f"{kind}: {len(got)} read-outs of 4 under the cursor")
    for x, y, z, value in got:
        expected = int(volume[z, H - 1 - y, x]) >> (8 if high_byte else 0)
        if value != expected:
            failures.append(f"{kind}: read-out ({x}, {y}, {z})={value}, numpy gives {expected}")


def keypad_zoom(report, report_path, env):
    """Presses the numeric-pad + in the window; returns the zoom texts before and after."""
    # Without a window manager the window gets the keyboard from a click (on the status bar, which
    # changes nothing).
    window = subprocess.run(["xdotool", "search", "--name", "^Pallaskop - "], env=env, capture_output=True,
                            text=True).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env)
    left, top, right, bottom = ints(report["Pane TRA"]["Rect"])
    subprocess.run(["xdotool", "mousemove", str(left + 2), str(bottom + 12), "click", "1"], env=env, check=True)
    time.sleep(0.5)
    before = read_report(report_path).get("Status", "Pane5", fallback="")
    subprocess.run(["xdotool", "key", "KP_Add"], env=env, check=True)
    return before, status_after(report_path, 5, lambda t: t != before)


def display_bytes(values, low, high):
    """The display byte of samples for the window [low, high]: 0 up to low, 255 from high, linear between."""
    v = values.astype(np.float64)
    return np.clip(np.floor((v - low) * 255.0 / (high - low)), 0, 255)


def ints(text):
    return [int(t) for t in text.split(",")]


def check_pane(run, pane, picture, tolerance, failures, kind, affine=False):
    """picture: the image the pane should show, rows top-down as on the screen. With `affine` the samples
    are floats that the document scales into its own range first: the shown bytes must then be one
    rising straight line of the samples (orientation and image right, scale not checked here)."""
    section = f"Pane {pane}"
    if not run.report.has_section(section) or not run.report.has_option(section, "ImageRect"):
        failures.append(f"{kind}: pane {pane} not reported")
        return
    left, top, right, bottom = ints(run.report[section]["ImageRect"])
    width, height = ints(run.report[section]["ImageSize"])
    if (width, height) != (picture.shape[1], picture.shape[0]):
        failures.append(f"{kind}: pane {pane} shows {width} x {height}, expected {picture.shape[1]} x {picture.shape[0]}")
        return
    doc = run.report["Document"]
    low, high = float(doc["DisplayMin"]), float(doc["DisplayMax"])
    expected = display_bytes(picture, low, high)
    centres = block_centres(width, height, *split_of(pane, kind))
    if affine:
        points = [(x, y) for x, y in centres]
        samples = np.array([picture[y, x] for x, y in points], np.float64)
        shown = np.array([run.screenshot[top + int((y + 0.5) * (bottom - top) / height),
                                         left + int((x + 0.5) * (right - left) / width)][0] for x, y in points], float)
        slope, offset = np.polyfit(samples, shown, 1)
        for (x, y), v in zip(points, samples):
            expected[y, x] = slope * v + offset
        if slope <= 0:
            failures.append(f"{kind}: pane {pane} shows {list(shown)} for samples {list(samples)}")
            return
    for x, y in centres:
        sx = left + int((x + 0.5) * (right - left) / width)
        sy = top + int((y + 0.5) * (bottom - top) / height)
        shown = run.screenshot[sy, sx]
        if np.ptp(shown) > tolerance or abs(int(shown[0]) - expected[y, x]) > tolerance:
            failures.append(f"{kind}: pane {pane} image ({x}, {y}) at screen ({sx}, {sy}) shows {list(shown)}, "
                            f"expected {int(expected[y, x])} (window {low}..{high})")


def split_of(pane, kind):
    # The picture of each pane as check_pane is given it: TRA x-y, COR x-z, SAG z-y.
    return {"TRA": (SPLIT_X, SPLIT_Y), "2D": (SPLIT_X, SPLIT_Y), "COR": (SPLIT_X, SPLIT_Z),
            "SAG": (SPLIT_Z, SPLIT_Y)}[pane]


def main():
    binary_dir = os.path.abspath(sys.argv[1])
    if "--inner" not in sys.argv:
        for tool in ("xvfb-run", "xwininfo", "import"):
            if not shutil.which(tool):
                print(f"{tool} is missing: run scripts/setup.sh")
                return 1
        return subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/python3",
                                os.path.abspath(__file__), binary_dir, "--inner"])
    program = os.path.join(binary_dir, "bin", "Pallaskop")
    shots = os.path.join(binary_dir, "screenshots")
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pallaskop-e2e-")
    atexit.register(shutil.rmtree, work, True)  # also after a failure: the screenshots are kept in shots
    config = os.path.join(work, "config")
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "PALLASKOP_OPEN_FOR_3D")}
    # The instances are killed at the end of each run: their page files go where the run cleans up.
    env.update(XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_RUNTIME_DIR=work,
               TMPDIR=work, LC_ALL="C.UTF-8")
    failures = []

    # The first start stores the version it was launched as, so later starts show no welcome page.
    first = run_program(program, [], env, work, "first-start")
    if not first.title.startswith("Pallaskop"):
        failures.append(f"first start: window name {first.title!r}")
    registry = os.path.join(config, "Tarvolt", "Pallaskop.registry")

    def set_preference(name, value):
        """Sets a preference in the store's file while no instance runs (they are killed, never saved)."""
        section = "[Software\\Tarvolt\\Pallaskop\\Preferences]"
        with open(registry) as f:
            lines = [line for line in f.read().splitlines() if not line.startswith(f'"{name}"=')]
        entry = f'"{name}"=dword:{value:08x}'
        if section in lines:
            lines.insert(lines.index(section) + 1, entry)
        else:
            lines += [section, entry]
        with open(registry, "w") as f:
            f.write("\n".join(lines) + "\n")

    # A series would start animating on its own and the screenshot would catch another image.
    set_preference("Start animation automatically", 0)

    def case(kind, maker, mode, tolerance=2, three_d=False, affine=False, memory=False):
        folder = os.path.join(work, kind)
        os.makedirs(folder)
        path, volume = maker(folder)
        set_preference("Load 3D data automatically", 1 if three_d else 0)
        set_preference("Keep 3D data in memory if possible", 1 if memory else 0)
        run = run_program(program, [path], env, work, kind, interact=readouts if three_d else None)
        shutil.copy(os.path.join(work, f"e2e-{kind}.png"), shots)
        prefix = os.path.basename(path).split("0000")[0].rsplit("_rec", 1)[0].rstrip("_")
        if not run.title.startswith("Pallaskop - ") or prefix.split("~")[0] not in run.title:
            failures.append(f"{kind}: window name {run.title!r} (prefix {prefix})")
        got = int(run.report["Document"]["ViewingMode"])
        if got != mode:
            failures.append(f"{kind}: viewing mode {got}, expected {mode}")
            return
        if three_d:
            z, y, x = D // 2, H // 2, W // 2
            check_pane(run, "TRA", volume[z], tolerance, failures, kind)
            # The coronal pane shows the first slice at the bottom.
            check_pane(run, "COR", volume[::-1, y, :], tolerance, failures, kind)
            check_pane(run, "SAG", volume[:, :, x].T, tolerance, failures, kind)
            # The memory volume holds bytes: 16-bit samples arrive through the full-range window.
            check_readouts(run, volume, failures, kind, high_byte=memory and volume.dtype == np.uint16)
        else:
            shown = int(run.report["Pane 2D"]["Slice"]) if run.report.has_section("Pane 2D") else 0
            check_pane(run, "2D", volume[shown], tolerance, failures, kind, affine)

    case("bmp8", make_bmp8, 1)
    case("tif16", make_tif16, 1)
    case("jpeg", lambda f: make_lossless8(f, "jpg"), 1, tolerance=4)
    case("png", lambda f: make_lossless8(f, "png"), 1)
    case("f4f", make_f4f, 1, affine=True)
    case("dicom", make_dicom, 1)
    case("gated", make_gated, 1)
    case("tif16-3d", make_tif16, 2, three_d=True)
    case("tif16-3d-memory", make_tif16, 2, three_d=True, memory=True)
    case("interfile", make_interfile, 1)
    case("interfile-3d", make_interfile, 2, three_d=True)

    # The demo, started as scripts/run.sh starts it.
    demo = subprocess.run([os.path.join(binary_dir, "bin", "make_demo_dataset")], env=env, capture_output=True,
                          text=True, check=True).stdout.strip()
    run = run_program(program, [demo], dict(env, PALLASKOP_OPEN_FOR_3D="1"), work, "demo", interact=keypad_zoom)
    shutil.copy(os.path.join(work, "e2e-demo.png"), shots)
    if not run.title.startswith("Pallaskop - demo_rec"):
        failures.append(f"demo: window name {run.title!r}")
    before, after = run.interaction or ("", None)
    if not after or not after.startswith("Zoom ") or int(after[5:-1]) <= int(before[5:-1] or 0):
        failures.append(f"demo: the numeric-pad + took the zoom from {before!r} to {after!r}")
    if int(run.report["Document"]["ViewingMode"]) != 2 or run.report["Panes"]["Visible"] != "TRA,COR,SAG":
        failures.append(f"demo: mode {run.report['Document']['ViewingMode']}, panes {run.report['Panes']['Visible']}")

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(failures)} failures; screenshots in {shots}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
