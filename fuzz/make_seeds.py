"""Seeds and dictionaries for the fuzz targets.

    make_seeds.py SEED_WRITER OUTDIR

OUTDIR/raw receives the files that the project's writers make (SEED_WRITER), the test fixtures that
Pillow, ImageMagick and pydicom make (tests/formats/*_fixtures.py) and further TIFF variants from
tifffile (compressed, tiled, big-endian, float); OUTDIR/<target>/ receives each target's corpus, with
the choice byte or file markers that the target expects (plus the inputs of fuzz/regressions/<target>/,
which once found a fault), and OUTDIR/<target>.dict its dictionary:
the key strings of its readers (taken from their sources) and the magic numbers of its formats.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np
import tifffile

WRITER, OUT = sys.argv[1], sys.argv[2]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RAW = os.path.join(OUT, "raw")
MARKER = b"\n--file--\n"


def raw(name):
    return os.path.join(RAW, name)


def files(*patterns):
    found = []
    for pattern in patterns:
        found += sorted(glob.glob(os.path.join(RAW, pattern)))
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def make_raw_files():
    shutil.rmtree(RAW, ignore_errors=True)
    os.makedirs(RAW)
    subprocess.run([WRITER, RAW], check=True)
    for script in ("dicom_fixtures.py", "display_bitmap_fixtures.py"):
        folder = os.path.join(OUT, "fixtures-" + script.split("_")[0])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "formats", script), folder], check=True,
                       stdout=subprocess.DEVNULL)
        for path in glob.glob(os.path.join(folder, "*")):
            if os.path.splitext(path)[1].lower() in (".dcm", ".bmp", ".tif", ".jpg", ".png", ".f4f"):
                shutil.copy(path, os.path.join(RAW, "fx_" + os.path.basename(path)))
        shutil.rmtree(folder)
    make_tiffs()
    make_f4f()
    dicom_claiming_frames()


def make_tiffs():
    grey = (np.arange(7 * 9, dtype=np.uint16) * 977 % 65536).reshape(7, 9)
    floats = (np.arange(6 * 5, dtype=np.float32) / 3 - 2).reshape(6, 5)
    variants = [("plain8", grey.astype(np.uint8), {}), ("deflate16", grey, {"compression": "zlib"}),
                ("tiled16", np.tile(grey, (3, 2)), {"tile": (16, 16)}),
                ("float", floats, {}), ("float_deflate", floats, {"compression": "zlib"}),
                ("big16", grey, {"byteorder": ">"}), ("rgb", np.dstack([grey.astype(np.uint8)] * 3), {}),
                ("dpi", grey.astype(np.uint8), {"resolution": (72, 72), "resolutionunit": "INCH"})]
    for name, data, options in variants:
        tifffile.imwrite(raw("tf_%s.tif" % name), data, **options)
    # LZW and tiles from libtiff's own copier.
    for source, name, options in (("tf_plain8", "lzw8", ["-c", "lzw"]), ("tf_float", "float_lzw", ["-c", "lzw"]),
                                  ("own_tags3", "tags3_tiled", ["-t", "-w", "16", "-l", "16"])):
        subprocess.run(["tiffcp"] + options + [raw(source + ".tif"), raw("cp_%s.tif" % name)], check=True,
                       stderr=subprocess.DEVNULL)


def make_f4f():
    for bits, fmt in ((8, 0), (16, 1), (32, 3)):
        header = struct.pack("<4x15f", 1331, 2, 4, 3, bits, fmt, 256, 0.01, 0.01, 0.01, 1, 0, -1, 1, 2)
        data = bytes((i * 37) % 256 for i in range(2 * 4 * 3 * bits // 8))
        with open(raw("f4f%d.f4f" % bits), "wb") as f:
            f.write(header + bytes(256 - len(header)) + data)


def f4f_image(count, width, height, values, low=0.0, high=0.0):
    """A float f4f file: the 256-byte header (short float, data at byte 256, the stored range) and values."""
    header = struct.pack("<4x15f", 0, count, width, height, 32, 3, 256, 0.01, 0.01, 0.01, 1, 0, low, high, 2)
    return header + bytes(256 - len(header)) + struct.pack("<%df" % len(values), *values)


def float_interfile(width, height, count, files="Multiple data file=no\n"):
    return ("[Data header]\n!Format Label=TarVolt Interfile\n!name of data file=volume.raw\n"
            "%s!data offset in bytes=0\n!number format=short float\n"
            "!number of bytes per pixel=4\n!total number of images=%d\n!matrix size [1]=%d\n"
            "!matrix size [2]=%d\nscaling factor (mm/pixel) [1]=0.01\n" % (files, count, width, height)).encode()


def dicom_claiming_frames():
    """A DICOM file of one 6 x 4 frame (pydicom) whose Number of Frames claims a million."""
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.Rows, ds.Columns = 1, "MONOCHROME2", 4, 6
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.NumberOfFrames = 1000000
    ds.PixelData = bytes(range(24))
    ds.save_as(raw("x_claims_frames.dcm"), write_like_original=False)


def open_dataset_inputs():
    """f4f series (choice 0) whose headers give a range, leave the data to be scanned, or claim more than
    their files hold (a huge slice, sizes past 64 bits or wrapping to 2^31, counts that are no number or
    too many); Interfile headers with their data files (choice 1), one claiming a huge slice over 4 bytes."""
    ramp = [i / 8 - 1 for i in range(24)]
    plain = f4f_image(1, 6, 4, ramp)
    ranged = f4f_image(1, 6, 4, ramp, -1, 2)
    scanned = f4f_image(9, 6, 4, ramp * 9)
    claims = [f4f_image(1, 65536, 32768, []), f4f_image(1, 2.0 ** 40, 2.0 ** 40, []),
              f4f_image(1, 603 * 2.0 ** 31, 14245331, ramp), f4f_image(float("inf"), 6, 4, ramp),
              f4f_image(float("nan"), 6, 4, ramp), f4f_image(-3, 6, 4, ramp), f4f_image(3, 6, 4, ramp)]
    series = [[ranged, ranged, ranged], [plain, scanned], [scanned]]
    series += [[c] for c in claims] + [[plain, c] for c in claims]
    inputs = [bytes([0]) + MARKER.join(s) for s in series]
    inputs.append(bytes([1]) + read(raw("volume.hdr")) + MARKER + read(raw("volume.raw")))
    inputs.append(bytes([1]) + float_interfile(6, 4, 3) + MARKER + struct.pack("<72f", *(ramp * 3)))
    inputs.append(bytes([1]) + float_interfile(65536, 32768, 1) + MARKER + bytes(4))
    inputs.append(bytes([1]) + float_interfile(6, 4, 5) + MARKER + struct.pack("<72f", *(ramp * 3)))
    # Data files numbered past 32 bits.
    numbered = "Multiple data file=yes\nStarting data file sequence=0\nData file sequence step=300000000\n"
    inputs.append(bytes([1]) + float_interfile(6, 4, 9, numbered) + MARKER + struct.pack("<24f", *ramp))
    return inputs


def text_seeds():
    legacy = crlf(["This file was automatically generated by the reconstruction program", "-" * 40,
                   "CONE-BEAM RECONSTRUCTION REPORT", "", "Wed Mar 04 10:22:31 1998",
                   "Reconstruction turn:        180+fan", "Smoothing and Ring artifacts: 2 passes",
                   "Ring artifacts correction:  5", "Postalignment:              -1.25",
                   "Beam hardening correction:  40%", "Maximum for CS conversion:  0.0451",
                   "Minimum for CS conversion:  -0.0012", "CS static rotation:         12.5",
                   "Below: this and following lines are for information only"])
    oldest = ["line %d" % i for i in range(1, 23)]
    oldest[0] = "11.52000 pixel size (um)"
    oldest[20] = "SOURCE 040 kV 0250 uA"
    later = ["line %d" % i for i in range(1, 28)]
    later[0] = "TARVOLT A020 configuration"
    later[5] = "Acquisition at: 12 Mar 1999 10:15"
    later[12] = "Filter:        Al 0.5 mm"
    ini = crlf(["; comment", "[Section A]", "Key 1 = value", "Quoted='text'", "Number=0x7F", "bare line", "",
                "[section a]", "key 1=shadowed", "[Other]", "Empty="])
    return legacy, crlf(oldest), crlf(later), ini


def corpus(target, seeds):
    folder = os.path.join(OUT, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i, data in enumerate(seeds + regressions(target)):
        with open(os.path.join(folder, "seed%03d" % i), "wb") as f:
            f.write(data)


def with_choices(data, count):
    return [bytes([c]) + data for c in range(count)]


def instance_packets():
    """Datagrams of both kinds in the channel's layout, written here from its description."""
    def packet(kind, payload):
        return b"PKIC" + struct.pack("<HHiI", 1, kind, 4242, len(payload)) + payload
    record = bytes(176)
    name = b"update_colorscale"
    return [packet(1, struct.pack("<II", 170171, len(record)) + record),
            packet(1, struct.pack("<II", 7, 0)),
            packet(2, struct.pack("<H", len(name)) + name + struct.pack("<qq", 4100, -1))]


def roi_description_files():
    """ROI description files in both header forms, with as many rows as the target's lists and fewer."""
    def csv_file(header, rows):
        text = "Format,  CSV\r\n#Comments,%s\r\nProperty of the curves, 3 %d 1.000000 1.000000 \r\n" % (header, len(rows))
        text += "CURVE, Y1, Y2, Y3\r\n" + "".join("%d, %d, %d, %d\r\n" % ((i,) + r) for i, r in enumerate(rows))
        return text.encode()
    deg = "GatingROI 20x10 IN 100x80 EVERY 45 DEG SHAPE 1 NrGate 4  0.000000  25.000000  50.000000  75.000000 "
    over = "GatingROI 16x12 IN 100x80 EVERY 1 OVER 4 PI SHAPE 0 NrGate 3 "
    five = [(10, 5, 0), (20, 15, 45), (30, 25, 90), (40, 35, 135), (50, 45, 180)]
    three = [(10, 5, 0), (30, 25, 90), (30, 40, 180)]
    files_ = [csv_file(deg, five), csv_file(over, three), csv_file(deg, [(1, 2, 0), (3, 4, 180)])]
    return [bytes([c]) + f for f in files_ for c in range(3)] + [bytes([3]) + deg.encode(), bytes([3]) + over.encode()]


def voi_list_files():
    """A list as a Windows editor leaves it: other key case, a rotation, LF lines, a bad entry after a good one;
    and stems typed into the label editor."""
    text = ("[image dimension for voi]\r\nGLOBAL IMAGE WIDTH=640\r\nGlobal Image Height=480\r\nGlobal Image Slices=300\r\n"
            "global pixel size in micron x=9.5\r\nGlobal Pixel Size In Micron Y=9.5\r\nGlobal Pixel Size In Micron Z=9.5\r\n"
            "Global Rotation Alpha In Degree=12.5\r\nGlobal Rotation Beta In Degree=-3\r\nGlobal Rotation Gamma In Degree=90\r\n"
            "[VOI List]\r\nnumber of voi=3\r\nROI 0 Dimension=0 100 100 50 10 20 30\r\nroi 0 name=Tooth1\r\n"
            "ROI 1 Dimension=1 5 5 5 0 0 0\r\nROI 1 Name=Tooth2\r\nROI 2 Dimension=0 5 5\r\nROI 2 Name=..\r\n")
    lists = [bytes([c]) + data for data in (text.encode(), text.replace("\r\n", "\n").encode()) for c in range(2)]
    # Stems the label editor takes (blanks around one, the longest that leaves room for a number), so the
    # relabelled names are checked on every replay of the seeds.
    return lists + [b"\x02" + stem for stem in (b"R", b" Tooth ", b"Molar_left-14x")]


def voi_logs(logs):
    """Logs with the VOI records in both sections: nine numbers, twelve (with the angles), the registration's."""
    records = ("[Last-used Parameters]\r\nLast-used General VOI=50.000000, 100.000000, 150.000000; 200.000000, "
               "250.000000, 300.000000; 500.000000, 500.000000, 500.000000\r\n",
               "[Last-used Parameters]\r\nLast-used General VOI=20.000000, 10.000000, 0.000000; 60.000000, 40.000000, "
               "30.000000; 100.000000, 80.000000, 30.000000; 30.000000, 45.000000, 60.000000\r\n",
               "[Co-registration]\r\nLast-used 3D Registration VOI=0.5, 1, 2; 3, 4, 8; 320, 960, 1200\r\n")
    texts = [r.encode() for r in records] + [logs[0] + records[1].encode()]
    return [bytes([c]) + t for t in texts for c in range(3)]


def gating_settings_files():
    text = ("[Preferences]\r\nGating ROI Shape=1\r\nGating ROI Width In Millimeter=12.500000\r\n"
            "Gating ROI Height In Millimeter=9.000000\r\nGating ROI Interval Level=2\r\nGating Number Of Gates=3\r\n"
            "Gating Gate Division=0.000000 30.000000 60.000000 \r\nGating Curve Show Rotation Step=0\r\n"
            "Gating Curve Lock Range=1\r\nGating Curve Show Gate Statistics=1\r\n")
    few = text.replace("0.000000 30.000000 60.000000 ", "0 30")
    return [bytes([c]) + t.encode() for t in (text, few) for c in range(2)]


def poi_logs(logs):
    """Logs with and without a record, one with the section twice, each with every choice of point."""
    record = ("[Pallaskop POI]\r\nOrientation Alpha Beta Gamma In Degree=330.000, 45.000, 0.000\r\n"
              "POI coordinate (x,y,z)=12, 34, 5\r\nPOI recorded at=Dec 14, 2026  09:40:00\r\n").encode()
    texts = [logs[0], logs[0] + record, record + logs[0] + record.replace(b"12, 34", b"1, 2"),
             b"[System]\r\nScanner=TARVOLT1172", b""]
    return [bytes([c]) + t for t in texts for c in range(4)]


def coreg_logs(logs):
    record = ("[Co-registration]\r\nReference image volume=/data/ref/ref0000.tif\r\n"
              "Rigid transformation parameters=1.500000, -2.000000, 0.250000, 1.000000, 2.000000, 3.000000, "
              "1.000000, 1.000000, 1.000000\r\nTarget image flip in X=1\r\nTarget image flip in Y=0\r\n"
              "[Reconstruction]\r\nMinimum for CS to Image Conversion=-0.012\r\n"
              "Maximum for CS to Image Conversion=0.0451\r\nHU Calibration scale=1000\r\n").encode()
    return [bytes([c]) + t for t in (record, logs[0] + record) for c in range(4)] + \
           [bytes([c]) + log for log in logs for c in (2, 3)]


def point_lists():
    rows = [(120, 80, 130), (300.4, 200.6, 150), (639, 479, 399), (700, 10, 120), (5, 5, 99)]
    text = "Format,  CSV\r\n#Comments,640x480x300 voxels of 5.000 x 5.000 x 7.500 um\r\n"
    text += "Property of the curves, 4 %d 1.000000 1.000000 \r\nCURVE, Y1, Y2, Y3, Y4\r\n" % len(rows)
    text += "".join("%d, %g, %g, %g, %f\r\n" % (i, x, y, z, 0.1 * i) for i, (x, y, z) in enumerate(rows))
    return [text.encode(), text.replace(", 4 5 ", ", 4 9 ").encode()] + [read(p) for p in files("own_curves.*")]


def number_texts():
    return [t.encode() for t in ("12.5", "-0.000000001", "1e308", "1.7976931348623157e308", "4.9e-324",
                                 "2.2250738585072011e-308", "123456789012345", "1234567890123456789",
                                 "  +42abc", "-9223372036854775809", "9223372036854775807", ".5e-3", "0x1p3",
                                 "-nan", "  -.", "1e", "0.000000000000001", "999999999999999.9")]


def ball_calibration_inputs():
    system = ("[System]\r\nPixels at Min. Magnification (um)=5.6\r\nMaximum Source to Object (mm)=203\r\n"
              "Camera Movement Step (mm)=50\r\nSpec to Src distance=264\r\nMax image size=27\r\n").encode()
    spiral = ("[Calibration parameters]\r\nTable feed in micron=20\r\nSpiral Scan Start View=5\r\n"
              "Spiral Scan Last View=90\r\nBall diameter in microns=160\r\n"
              "Distances in micron=18651.2 19514.1 24186.2\r\n[Ball positions]\r\n"
              "View 4  =  10.000 12.000      30.000 20.000      50.000 40.000    \r\n"
              "View 5  =  10.000 12.000      30.000 20.000      50.000 40.000    \r\n").encode()
    # A phantom whose balls the projections show at a size the limits take (8 and 5 pixels in radius):
    # searched, followed and written, as a normal and as a micro-XRF scan (64), going on or giving rough
    # positions (128) where asked.
    phantoms = [spiral, b"[Calibration parameters]\r\nBall diameter in microns=100\r\n"]
    ball_files = [read(p) for p in files("*_BallPos.txt")] + [spiral]
    return [bytes([c]) + f for f in ball_files for c in (0, 1, 2, 5, 7, 8 * 1, 8 * 2 + 1, 8 * 5 + 6)] + \
           [bytes([8 * m + 1]) + f + MARKER + system for f in ball_files for m in range(8)] + \
           [bytes([c]) + f for f in phantoms for c in (0, 2, 6, 64, 66, 70, 128, 192, 64 + 8 * 2 + 1)]


def make_corpora():
    tiffs = [read(p) for p in files("*.tif")]
    bmps = [read(p) for p in files("*.bmp")]
    jpegs = [read(p) for p in files("*.jpg")]
    pngs = [read(p) for p in files("*.png")]
    dicoms = [read(p) for p in files("*.dcm")]
    f4fs = [read(p) for p in files("*.f4f")]
    logs = [read(p) for p in files("*.log")]
    curves = [read(p) for p in files("own_curves.*")]
    legacy, oldest, later, ini = text_seeds()
    corpus("tiff", tiffs)
    corpus("bmp", [s for b in bmps for s in with_choices(b, 2)])
    corpus("jpeg", [s for j in jpegs for s in with_choices(j, 3)])
    corpus("png", [s for p in pngs for s in with_choices(p, 3)])
    corpus("dicom_parser", dicoms)
    corpus("dicom_image", dicoms)
    corpus("f4f", f4fs)
    corpus("interfile", [read(raw("volume.hdr")) + MARKER + read(raw("volume.raw"))])
    corpus("open_dataset", open_dataset_inputs())
    corpus("log", logs + [logs[0] + MARKER + read(raw("own_tags3.tif"))])
    corpus("legacy_text", with_choices(legacy, 2))
    corpus("old_config", [oldest, later])
    corpus("ini", [ini] + logs + [read(raw("volume.hdr"))])
    corpus("curve", curves)
    corpus("ball_position", [s for p in files("*_BallPos.txt") for s in with_choices(read(p), 2)])
    series = [(0, "own_tags3.tif"), (0, "tf_plain8.tif"), (1, "own_8.bmp"), (3, "f4f16.f4f"), (4, "own.png")]
    recognition = []
    for choice, name in series:
        image = read(raw(name))
        recognition.append(bytes([choice]) + logs[0] + MARKER + image + MARKER + image + MARKER + image)
    for dcm in (files("*.dcm")[0], raw("x_claims_frames.dcm")):
        recognition.append(bytes([2]) + b"" + MARKER + read(dcm) + MARKER + read(dcm))
    corpus("recognition", recognition)
    corpus("instance_packet", instance_packets())
    corpus("gating_roi_file", roi_description_files())
    corpus("voi_list_file", [s for p in files("*.vlf") for s in with_choices(read(p), 2)] + voi_list_files())
    records = [read(p) for p in files("*_record.lst")]
    corpus("sort_record", [bytes([mode, 7, 2]) + r for r in records for mode in (0, 1)])
    corpus("voi_log", voi_logs(logs))
    corpus("gating_settings", gating_settings_files())
    corpus("coreg_record", coreg_logs(logs))
    corpus("poi_record", poi_logs(logs))
    corpus("point_list", point_lists())
    corpus("numbers", number_texts())
    corpus("ball_calibration", ball_calibration_inputs())
    kinds = {"bmp": bmps, "tif": tiffs, "jpg": jpegs, "png": pngs, "f4f": f4fs, "dcm": dicoms}
    corpus("dib_load", [bytes([i]) + data for i, ext in enumerate(("bmp", "tif", "jpg", "png", "f4f", "dcm"))
                        for data in kinds[ext][:6]])


def regressions(target):
    """Inputs that once found a fault, kept as they were found (fuzz/regressions/<target>/)."""
    return [read(p) for p in sorted(glob.glob(os.path.join(ROOT, "fuzz", "regressions", target, "*")))]


# A printf conversion: flags, width, precision, length and the conversion letter.
CONVERSION = re.compile(r"%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXfFeEgGaAcsp%]")


def expanded(literal):
    """The keywords a format makes: the text with sample values (0 and 1, 0.5 and 2.5) in its conversions,
    and the words and runs of text between them ("GatingROI", "IN", "ROI 0 Dimension")."""
    if "%" not in literal:
        return {literal}
    made = set()
    for whole, fraction in (("0", "0.500000"), ("1", "2.500000")):
        def sample(match):
            kind = match.group(0)[-1]
            return "%" if kind == "%" else whole if kind in "diouxXc" else fraction if kind in "fFeEgGaA" else ""
        made.add(CONVERSION.sub(sample, literal))
    for piece in CONVERSION.split(literal):
        made.add(piece.strip())
        made.update(piece.split())
    return made


def literals(*sources):
    """The string literals of the readers' sources that look like keys or markers; formats give the
    keywords they make."""
    found = set()
    for source in sources:
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            text = f.read()
        for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
            if "\\" in literal:
                continue
            found.update(k for k in expanded(literal) if 2 <= len(k) <= 60)
    return sorted(found)


MAGIC = {
    "ini": [b"[", b"]", b"=", b";", b"\r\n", b'"', b"'", b"\xef\xbb\xbf", b"0x", b"-2147483648", b"4294967295"],
    "f4f": [struct.pack("<f", v) for v in (1331, 8, 16, 32, 256, 3.4e38, float("nan"), float("inf"), -1, 0.5)],
    "tiff": [b"II*\x00", b"MM\x00*", b"\x00\x01", b"\x01\x01", b"\x02\x01", b"\x03\x01", b"\x06\x01", b"\x11\x01",
             b"\x15\x01", b"\x16\x01", b"\x17\x01", b"\x1a\x01", b"\x1b\x01", b"\x28\x01", b"\x42\x01", b"\x43\x01",
             b"\x44\x01", b"\x45\x01", b"\x53\x01", b"\x01\xf0", b"\x02\xf0", b"\x03\xf0", b"\x10\xf0", b"\x16\xf0",
             b"\x86\x92", b"\xff\xff\xff\x7f", b"\x00\x00\x80\x7f"],
    "bmp": [b"BM", b"\x28\x00\x00\x00", b"\x7c\x00\x00\x00", b"\x01\x00\x08\x00", b"\x01\x00\x18\x00",
            b"\x01\x00\x20\x00", b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80"],
    "jpeg": [b"\xff\xd8", b"\xff\xe1", b"\xff\xc0", b"\xff\xc4", b"\xff\xda", b"\xff\xd9", b"Exif\x00\x00",
             b"\x86\x92"],
    "png": [b"\x89PNG\r\n\x1a\n", b"IHDR", b"PLTE", b"IDAT", b"IEND", b"eXIf", b"tRNS", b"pHYs"],
    "instance_packet": [b"PKIC", b"\x01\x00", b"\x02\x00", b"\xbb\x98\x02\x00", b"\xb0\x00\x00\x00",
                        b"update_colorscale", b"cw_update_minmax", b"\xff\xff\xff\xff"],
    "numbers": [b"0x", b"inf", b"nan", b"e+", b"e-", b"E308", b"e-324", b"1e308", b"4.9e-324",
                b"2.2250738585072014e-308", b"9007199254740993", b"-9223372036854775808", b"9223372036854775807",
                b"2147483648", b"123456789012345", b"0.000000000000001", b" \t\v\f\r\n", b"."],
    "dicom": [b"DICM", b"\x02\x00\x10\x00", b"\x28\x00\x10\x00", b"\x28\x00\x11\x00", b"\x28\x00\x00\x01",
              b"\x28\x00\x01\x01", b"\x28\x00\x02\x01", b"\x28\x00\x04\x00", b"\x28\x00\x08\x00",
              b"\x28\x00\x30\x00", b"\x20\x00\x37\x00", b"\x18\x00\x50\x00", b"\xe0\x7f\x10\x00",
              b"\xfe\xff\x00\xe0", b"\xfe\xff\xdd\xe0", b"OB", b"OW", b"SQ", b"UN", b"US", b"DS", b"CS",
              b"1.2.840.10008.1.2", b"1.2.840.10008.1.2.1", b"1.2.840.10008.1.2.2", b"1.2.840.10008.1.2.5",
              b"MONOCHROME1", b"MONOCHROME2", b"RGB", b"PALETTE COLOR", b"\xff\xff\xff\xff"],
}
TEXT_SOURCES = {
    "ini": ["src/platform/ini_profile.cpp"],
    "log": ["src/dataset/acquisition_record.cpp", "src/dataset/reconstruction_record.cpp",
            "src/dataset/dataset_log.cpp"],
    "interfile": ["src/dataset/interfile.cpp"],
    "legacy_text": ["src/dataset/legacy_reconstruction_text.cpp"],
    "old_config": ["src/dataset/old_config.cpp"],
    "curve": ["src/formats/curve_file.cpp"],
    "gating_roi_file": ["src/projection_tools/gating/gating_roi_file.cpp", "src/formats/curve_file.cpp"],
    "ball_position": ["src/projection_tools/calibration/ball_position_file.cpp"],
    "voi_list_file": ["src/voi_export/model/voi_list_file.cpp"],
    "sort_record": ["src/projection_tools/gating/sort_constraint.cpp", "src/projection_tools/gating/gating_sort.cpp"],
    "voi_log": ["src/voi_export/model/voi_list.cpp"],
    "gating_settings": ["src/projection_tools/gating/gating_settings.cpp"],
    "coreg_record": ["src/registration/model/reg3d_record.cpp", "src/registration/model/coreg_save_log.cpp"],
    "point_list": ["src/voi_export/model/distance_points.cpp", "src/formats/curve_file.cpp"],
    "poi_record": ["src/voi_export/model/poi_record.cpp"],
    "ball_calibration": ["src/projection_tools/calibration/ball_position_file.cpp",
                         "src/projection_tools/calibration/ball_calibration.cpp",
                         "src/projection_tools/calibration/ball_completion.cpp"],
}
DICTIONARIES = {"tiff": ["tiff"], "bmp": ["bmp"], "jpeg": ["jpeg"], "png": ["png"], "dicom_parser": ["dicom"],
                "dicom_image": ["dicom"], "f4f": ["f4f"], "interfile": ["interfile", "ini"], "log": ["log", "ini", "tiff"],
                "legacy_text": ["legacy_text"], "old_config": ["old_config"], "ini": ["ini"], "curve": ["curve"],
                "recognition": ["log", "ini", "tiff", "bmp", "dicom", "f4f"], "dib_load": ["bmp", "tiff", "jpeg", "png", "dicom"],
                "instance_packet": ["instance_packet"], "gating_roi_file": ["gating_roi_file"],
                "ball_position": ["ball_position", "ini"], "sort_record": ["sort_record", "ini"],
                "voi_list_file": ["voi_list_file", "ini"], "voi_log": ["voi_log", "ini", "numbers"],
                "gating_settings": ["gating_settings", "ini", "numbers"], "coreg_record": ["coreg_record", "log", "ini"],
                "point_list": ["point_list", "numbers"], "numbers": ["numbers"],
                "poi_record": ["poi_record", "log", "ini"],
                "ball_calibration": ["ball_calibration", "ini"], "open_dataset": ["f4f", "interfile", "ini"]}


def escape(data):
    return "".join(chr(b) if 32 <= b < 127 and b not in (34, 92) else "\\x%02X" % b for b in data)


def make_dictionaries():
    for target, kinds in DICTIONARIES.items():
        entries = {MARKER}
        for kind in kinds:
            entries.update(MAGIC.get(kind, []))
            for literal in literals(*TEXT_SOURCES.get(kind, [])):
                entries.add(literal.encode("latin-1", "replace"))
        with open(os.path.join(OUT, target + ".dict"), "w") as f:
            for entry in sorted(entries):
                f.write('"%s"\n' % escape(entry))


make_raw_files()
make_corpora()
make_dictionaries()
