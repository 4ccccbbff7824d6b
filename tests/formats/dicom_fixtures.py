"""DICOM fixtures for the reader tests, with what the reader must deliver for them.

    dicom_fixtures.py OUTDIR

writes small DICOM files made by pydicom (RLE ones re-encoded by dcmcrle and gdcmconv, independent
encoders) into OUTDIR, and beside them:

  headers.txt  one line per file: file frames width height bitCount xPels yPels clrUsed sliceRatio bitsStored
  cases.txt    one line per image read: label file bits greyMode frame alignedRows cropX cropY width height
               expected windowLow windowHigh palette   (cropX/cropY/palette "-" when absent)
  *.raw        the expected buffers (and palettes as 256 blue, green, red, 0 quadruples)

The expected pixels are pydicom's pixel_array put through a numpy version of the delivery rules:
bit shift, window, signed offset, inversion, palette or grey conversion, orientation, bottom-up rows.
"""
import decimal
import math
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_color_lut
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

OUT = sys.argv[1]
headers = []
cases = []


def new_dataset(syntax, rows, cols, allocated, stored, high, signed, photometric, samples=1, **extra):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4.%d" % (len(headers) + 1)
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyDate = "20240131"
    ds.Modality = "OT"
    ds.Manufacturer = "Fixture Works"
    ds.PatientName = "Test^Fixture"
    ds.PatientID = "FX%02d" % len(headers)
    ds.SeriesNumber = 7
    ds.InstanceNumber = len(headers) + 1
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.Rows = rows
    ds.Columns = cols
    ds.BitsAllocated = allocated
    ds.BitsStored = stored
    ds.HighBit = high
    ds.PixelRepresentation = 1 if signed else 0
    for key, value in extra.items():
        setattr(ds, key, value)
    return ds


def save(ds, name, pixel_bytes, bare=False):
    ds.PixelData = pixel_bytes
    ds["PixelData"].VR = "OB" if ds.BitsAllocated <= 8 else "OW"
    path = os.path.join(OUT, name)
    if bare:
        del ds.file_meta
        ds.preamble = None
        pydicom.dcmwrite(path, ds, write_like_original=True)
    else:
        ds.save_as(path, write_like_original=False)
    return name


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- the delivery rules in numpy ----

def first(ds, keyword, default=0.0):
    value = ds.get(keyword, None)
    if value is None or value == "":
        return default
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        value = value[0]
    return float(value)


def round_half_away(x):
    return int(decimal.Decimal(x).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


def window(values, lo, hi, full_lo, full_hi):
    if lo == hi:
        lo, hi = full_lo, full_hi
    v = values.astype(np.int64)
    scaled = np.where(hi != lo, (v - lo) * 255 // max(hi - lo, 1), 0)
    return np.where(v <= lo, 0, np.where(v >= hi, 255, scaled))


def convert16(ds, raw, bits):
    allocated = ds.BitsAllocated
    stored = min(max(int(ds.get("BitsStored", 0)) or allocated, 1), 16)
    shift = min(max(int(ds.HighBit) - stored + 1, 0), 15)
    v = (raw.astype(np.int64) & 0xFFFF) >> shift
    center, width = first(ds, "WindowCenter"), first(ds, "WindowWidth")
    slope, intercept = first(ds, "RescaleSlope"), first(ds, "RescaleIntercept")
    if ds.PixelRepresentation:
        signed = np.where(v >= 32768, v - 65536, v)
        if bits == 16:
            out, wl, wh = np.maximum(signed + 32767, 0), 0, 65535
        else:
            lo, hi = -32767, 32767
            if width > 0:
                l, h = center - width * 0.5, center - width * 0.5 + width
                if slope != 0:
                    l, h = (l - intercept) / slope, (h - intercept) / slope
                lo = min(max(round_half_away(l), -32768), 32767)
                hi = min(max(round_half_away(h), -32768), 32767)
            out, wl, wh = window(signed, lo, hi, -32768, 32767), 0, 255
    else:
        lo, hi = 0, 2 ** stored - 1
        if width != 0:
            lo = math.trunc(center - width * 0.5)
            hi = math.trunc(lo + width)
            if slope != 0:
                lo = math.trunc(math.trunc(lo - intercept) / slope)
                hi = math.trunc(math.trunc(hi - intercept) / slope)
        lo, hi = min(max(lo, 0), 65535), min(max(hi, 0), 65535)
        if bits == 16:
            out, wl, wh = v, lo, hi
        else:
            out, wl, wh = window(v, lo, hi, 0, 65535), 0, 255
    if ds.PhotometricInterpretation == "MONOCHROME1":
        out = (65535 if bits == 16 else 255) - out
    return out, wl, wh


def palette_table(ds):
    """The 256 palette entries as the reader delivers them: the high byte of each 16-bit entry."""
    rgb = apply_color_lut(np.arange(256, dtype=np.uint8), ds).astype(np.int64) >> 8
    return rgb  # (256, 3): red, green, blue


def grey(rgb, mode):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    return {1: r, 2: g, 3: b, 4: (7154 * g + 2125 * r + 721 * b) // 10000,
            5: (587 * g + 299 * r + 114 * b) // 1000}.get(mode, np.zeros_like(r))


def deliver(ds, frame, bits, grey_mode):
    """The frame converted sample by sample: returns (image, windowLow, windowHigh)."""
    samples = int(ds.SamplesPerPixel)
    depth = samples * ds.BitsAllocated
    if depth == 8:
        v = frame.astype(np.int64)
        if ds.PhotometricInterpretation == "MONOCHROME1":
            v = 255 - v
        elif ds.PhotometricInterpretation == "PALETTE COLOR" and grey_mode > 0:
            v = grey(palette_table(ds)[v], grey_mode)
        return v, 0, 0
    if depth == 24:
        rgb = frame.astype(np.int64)
        return (rgb[..., ::-1] if grey_mode == 0 else grey(rgb, grey_mode)), 0, 0
    return convert16(ds, frame, bits)


def expected_buffer(ds, image, bits, crop, width, height, aligned_rows):
    rows, cols = int(ds.Rows), int(ds.Columns)
    aligned = ((bits * cols + 31) // 32) * 4
    packed = bits // 8 * width
    working = cols != width or rows != height or (aligned_rows == 0 and aligned != packed)
    # The orientation rule is applied by the frame reader and once more to the delivered image: the two
    # passes cancel, so every frame arrives in file order, bottom row first, and a region is the same
    # rectangle of it (rows counted from the bottom).
    memory = image[::-1]
    if working:
        x, y = crop if crop else (0, 0)
        delivered = memory[y:y + height, x:x + width]
        pitch = packed
    else:
        delivered = memory
        pitch = aligned
    dtype = "<u2" if bits == 16 else "u1"
    out = bytearray()
    for row in delivered:
        data = np.ascontiguousarray(row).astype(dtype).tobytes()
        out += data + b"\0" * (pitch - len(data))
    return bytes(out)


def header_line(name, ds):
    spacing = [float(v) for v in ds.get("PixelSpacing", [0, 0])]
    resolution = first(ds, "SpatialResolution")
    if spacing[0] == 0 and spacing[1] != 0:
        spacing[0] = spacing[1]
    elif spacing[1] == 0 and spacing[0] != 0:
        spacing[1] = spacing[0]
    elif spacing == [0, 0] and resolution != 0:
        spacing = [resolution, resolution]
    # Pixel Spacing is (between rows, between columns): across from the second value, down from the first.
    pels = [1000 if s == 0 else int(1000.0 / s + 0.5) for s in spacing[::-1]]
    p = np.float32(1e6) / np.float32(pels[0])
    gap, thickness = first(ds, "SpacingBetweenSlices"), first(ds, "SliceThickness")
    # Each length is taken as it is stored, in single precision: one positive only as a double is none.
    with np.errstate(over="ignore"):
        gap, thickness = np.float32(gap * 1000.0), np.float32(thickness * 1000.0)
    gap, thickness = (v if np.isfinite(v) else np.float32(0) for v in (gap, thickness))
    z = gap if gap > 0 else thickness if thickness > 0 else p
    ratio = z / (np.float32(1e6) / np.float32(pels[0]))
    bits = max(1, int(ds.SamplesPerPixel)) * int(ds.BitsAllocated)
    if bits == 16 and ds.PhotometricInterpretation == "MONOCHROME1":
        bits = 8
    colours = 2 ** bits if bits <= 8 and ds.PhotometricInterpretation == "PALETTE COLOR" else 0
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    headers.append("%s %d %d %d %d %d %d %d %.9g %d" % (name, frames, ds.Columns, ds.Rows, bits, pels[0], pels[1],
                                                         colours, ratio, int(ds.BitsStored)))


def frames_of(ds):
    """The stored frames as pydicom decodes them, shape (frames, rows, cols[, 3])."""
    if ds.BitsAllocated == 12:
        packed = np.frombuffer(ds.PixelData, dtype=np.uint8).astype(np.int64)
        count = int(ds.Rows) * int(ds.Columns) * int(ds.get("NumberOfFrames", 1) or 1)
        k = np.arange(count)
        at = (k // 2) * 3
        low = (packed[at] | packed[np.minimum(at + 1, len(packed) - 1)] << 8) & 0xFFF
        high = (packed[np.minimum(at + 1, len(packed) - 1)] | packed[np.minimum(at + 2, len(packed) - 1)] << 8) >> 4
        values = np.where(k % 2 == 0, low, high)
        return values.reshape(-1, int(ds.Rows), int(ds.Columns))
    arr = ds.pixel_array
    single = int(ds.get("NumberOfFrames", 1) or 1) == 1
    return arr[np.newaxis] if single else arr


def read(name):
    ds = pydicom.dcmread(os.path.join(OUT, name), force=True)
    if "TransferSyntaxUID" not in ds.file_meta:  # a bare data set is implicit VR little endian
        ds.file_meta = FileMetaDataset()
        ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian
    return ds


def add_case(label, name, bits, grey_mode=0, frame=0, aligned_rows=1, crop=None, size=None, reference=None):
    """`reference`: another file whose decoded pixels this one must deliver."""
    ds = read(name)
    frame_data = frames_of(read(reference) if reference else ds)[frame]
    width, height = size if size else (int(ds.Columns), int(ds.Rows))
    image, wl, wh = deliver(ds, frame_data, bits, grey_mode)
    raw = "%s.raw" % label
    with open(os.path.join(OUT, raw), "wb") as f:
        f.write(expected_buffer(ds, image, bits, crop, width, height, aligned_rows))
    palette = "-"
    if ds.PhotometricInterpretation == "PALETTE COLOR":
        palette = "%s.pal" % label
        table = palette_table(ds)
        # The caller's table (256 colours requested) gets the file's palette in every grey mode.
        quads = np.zeros((256, 4), dtype=np.uint8)
        quads[:, 0], quads[:, 1], quads[:, 2] = table[:, 2], table[:, 1], table[:, 0]
        with open(os.path.join(OUT, palette), "wb") as f:
            f.write(quads.tobytes())
    cx, cy = (str(crop[0]), str(crop[1])) if crop else ("-", "-")
    cases.append("%s %s %d %d %d %d %s %s %d %d %s %g %g %s" % (label, name, bits, grey_mode, frame, aligned_rows,
                                                                cx, cy, width, height, raw, wl, wh, palette))


def main():
    rng = np.random.default_rng(11)

    # Signed CT-like frame with the extremes, a window in Hounsfield units, odd width (row padding).
    ds = new_dataset(ExplicitVRLittleEndian, 5, 6, 16, 16, 15, True, "MONOCHROME2", WindowCenter=["40", "400"],
                     WindowWidth="400", RescaleIntercept="-1024", RescaleSlope="1", PixelSpacing=["0.5", "0.25"],
                     SliceThickness="1.5", ImageOrientationPatient=[1, 0, 0, 0, 1, 0])
    v = rng.integers(-2000, 3000, size=(5, 6)).astype(np.int16)
    v[0, :4] = [-32768, 32767, 0, -1]
    v[1, :3] = [864, 1064, 1264]
    name = save(ds, "ct_signed.dcm", v.astype("<i2").tobytes())
    headers_of = [name]
    add_case("ct16", name, 16)
    add_case("ct16_packed", name, 16, aligned_rows=0)
    add_case("ct8", name, 8)
    add_case("ct8_crop", name, 8, crop=(1, 2), size=(3, 2))
    # The same file made explicit big endian by an independent writer (dcmconv swaps the pixel data).
    run("dcmconv", "+tb", os.path.join(OUT, name), os.path.join(OUT, "ct_signed_be.dcm"))
    headers_of.append("ct_signed_be.dcm")
    add_case("ct16_be", "ct_signed_be.dcm", 16)
    add_case("ct8_be", "ct_signed_be.dcm", 8)

    # Unsigned 12 bits stored high in 16 (shift 4), implicit VR after the meta group, no window.
    ds = new_dataset(ImplicitVRLittleEndian, 4, 7, 16, 12, 15, False, "MONOCHROME2", PixelSpacing=["0.1", "0.1"],
                     SpacingBetweenSlices="0.3")
    v = (rng.integers(0, 4096, size=(4, 7)) << 4 | rng.integers(0, 16, size=(4, 7))).astype(np.uint16)
    v[0, :3] = [4095 << 4, 2048 << 4, 0]
    name = save(ds, "mr_shift.dcm", v.astype("<u2").tobytes())
    headers_of.append(name)
    add_case("mr16", name, 16)
    add_case("mr8", name, 8)

    # Signed rows read in several pieces (the reader reads 512 KiB at a time): 1900 rows of 600 bytes are
    # pieces of 873, 873 and 154 rows, whole and as a region.
    ds = new_dataset(ExplicitVRLittleEndian, 1900, 300, 16, 16, 15, True, "MONOCHROME2")
    v = rng.integers(-32768, 32768, size=(1900, 300)).astype(np.int16)
    name = save(ds, "ct_pieces.dcm", v.astype("<i2").tobytes())
    add_case("ct16_pieces", name, 16)
    add_case("ct16_pieces_crop", name, 16, crop=(3, 250), size=(290, 300))

    # Unsigned with a window, explicit big endian, rotated by 180 degrees.
    ds = new_dataset(ExplicitVRBigEndian, 4, 6, 16, 16, 15, False, "MONOCHROME2", WindowCenter="40",
                     WindowWidth="400", RescaleIntercept="-1024", RescaleSlope="1", PixelSpacing=["0.2", "0.2"],
                     ImageOrientationPatient=[-1, 0, 0, 0, 1, 0])
    v = rng.integers(700, 1400, size=(4, 6)).astype(np.uint16)
    v[0, :3] = [864, 1064, 1264]
    name = save(ds, "big_window.dcm", v.astype(">u2").tobytes())
    headers_of.append(name)
    add_case("big8", name, 8)
    add_case("big16", name, 16)
    add_case("big8_half", name, 8, crop=(0, 0), size=(3, 4))

    # A bare implicit data set (no preamble, no meta group), 8 bits, mirrored.
    ds = new_dataset(ImplicitVRLittleEndian, 3, 5, 8, 8, 7, False, "MONOCHROME2", PixelSpacing=["0.05", "0"],
                     ImageOrientationPatient=[-1, 0, 0, 0, -1, 0])
    v = rng.integers(0, 256, size=(3, 5)).astype(np.uint8)
    name = save(ds, "bare8.dcm", v.tobytes() + b"\0", bare=True)
    headers_of.append(name)
    add_case("bare8", name, 8)

    # MONOCHROME1 in 8 and in 16 bits (the latter delivered as windowed 8 bits).
    ds = new_dataset(ExplicitVRLittleEndian, 2, 4, 8, 8, 7, False, "MONOCHROME1", SpatialResolution="0.02")
    name = save(ds, "mono1_8.dcm", bytes([0, 1, 128, 255, 7, 9, 200, 30]))
    headers_of.append(name)
    add_case("mono1_8", name, 8)
    ds = new_dataset(ExplicitVRLittleEndian, 2, 4, 16, 16, 15, False, "MONOCHROME1")
    name = save(ds, "mono1_16.dcm", np.array([0, 1, 256, 65535, 32768, 40000, 7, 1000], "<u2").tobytes())
    headers_of.append(name)
    add_case("mono1_16", name, 8)

    # Three frames.
    ds = new_dataset(ExplicitVRLittleEndian, 3, 4, 16, 16, 15, False, "MONOCHROME2", NumberOfFrames="3")
    v = rng.integers(0, 65536, size=(3, 3, 4)).astype(np.uint16)
    name = save(ds, "frames3.dcm", v.astype("<u2").tobytes())
    headers_of.append(name)
    add_case("frame0", name, 16, frame=0)
    add_case("frame2", name, 16, frame=2)

    # 12-bit packed: three bytes per pixel pair, continuing across rows (3 x 3 pixels: 14 bytes).
    ds = new_dataset(ExplicitVRLittleEndian, 3, 3, 12, 12, 11, False, "MONOCHROME2")
    name = save(ds, "packed12.dcm", bytes(rng.integers(0, 256, size=14).astype(np.uint8)))
    headers_of.append(name)
    add_case("packed12", name, 16)

    # Palette colour with 256-entry, 16-bit lookup tables.
    ds = new_dataset(ExplicitVRLittleEndian, 4, 5, 8, 8, 7, False, "PALETTE COLOR")
    for colour, table in (("Red", np.arange(256) * 257), ("Green", (255 - np.arange(256)) * 257),
                          ("Blue", (np.arange(256) * 7 % 256) * 257 + 0x55)):
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        setattr(ds, colour + "PaletteColorLookupTableData", table.astype("<u2").tobytes())
    v = rng.integers(0, 256, size=(4, 5)).astype(np.uint8)
    name = save(ds, "palette.dcm", v.tobytes())
    headers_of.append(name)
    add_case("palette_indices", name, 8, grey_mode=0)
    add_case("palette_red", name, 8, grey_mode=1)
    add_case("palette_601", name, 8, grey_mode=5)

    # Colour, interleaved and planar.
    v = rng.integers(0, 256, size=(3, 5, 3)).astype(np.uint8)
    ds = new_dataset(ExplicitVRLittleEndian, 3, 5, 8, 8, 7, False, "RGB", samples=3)
    name = save(ds, "rgb.dcm", v.tobytes() + b"\0")
    headers_of.append(name)
    add_case("rgb", name, 24)
    add_case("rgb_709", name, 8, grey_mode=4)
    ds = new_dataset(ExplicitVRLittleEndian, 3, 5, 8, 8, 7, False, "RGB", samples=3)
    ds.PlanarConfiguration = 1
    name = save(ds, "rgb_planar.dcm", np.moveaxis(v, 2, 0).tobytes() + b"\0")
    headers_of.append(name)
    add_case("rgb_planar", name, 24)

    # RLE from two independent encoders: dcmcrle (grey, three frames) and gdcmconv (colour).
    ds = new_dataset(ExplicitVRLittleEndian, 6, 7, 16, 16, 15, True, "MONOCHROME2", NumberOfFrames="3",
                     ImageOrientationPatient=[1, 0, 0, 0, 1, 0])
    v = rng.integers(-1200, 1200, size=(3, 6, 7)).astype(np.int16)
    v[0, 0, :3] = [5, 5, 5]
    save(ds, "native16x3.dcm", v.astype("<i2").tobytes())
    run("dcmcrle", os.path.join(OUT, "native16x3.dcm"), os.path.join(OUT, "rle16.dcm"))
    headers_of.append("rle16.dcm")
    add_case("rle16_f1", "rle16.dcm", 16, frame=1)
    add_case("rle16_f2_8", "rle16.dcm", 8, frame=2)
    ds = new_dataset(ExplicitVRLittleEndian, 5, 9, 8, 8, 7, False, "MONOCHROME2")
    save(ds, "native8.dcm", (np.arange(45) // 4).astype(np.uint8).tobytes() + b"\0")
    run("dcmcrle", os.path.join(OUT, "native8.dcm"), os.path.join(OUT, "rle8.dcm"))
    headers_of.append("rle8.dcm")
    add_case("rle8", "rle8.dcm", 8)
    ds = new_dataset(ExplicitVRLittleEndian, 8, 8, 8, 8, 7, False, "RGB", samples=3)
    save(ds, "native_rgb.dcm", rng.integers(0, 4, size=(8, 8, 3)).astype(np.uint8).tobytes())
    run("gdcmconv", "--rle", os.path.join(OUT, "native_rgb.dcm"), os.path.join(OUT, "rle_rgb.dcm"))
    headers_of.append("rle_rgb.dcm")
    add_case("rle_rgb", "rle_rgb.dcm", 24)
    # RLE colour is one segment per colour whatever Planar Configuration says.
    ds = read("rle_rgb.dcm")
    ds.PlanarConfiguration = 0
    ds.save_as(os.path.join(OUT, "rle_rgb_pc0.dcm"))
    headers_of.append("rle_rgb_pc0.dcm")
    add_case("rle_rgb_pc0", "rle_rgb_pc0.dcm", 24, reference="rle_rgb.dcm")

    # Window ends far outside the sample range are clamped, not wrapped.
    ds = new_dataset(ExplicitVRLittleEndian, 2, 4, 16, 16, 15, True, "MONOCHROME2", WindowCenter="0",
                     WindowWidth="100000", RescaleSlope="1", RescaleIntercept="0")
    name = save(ds, "wide_signed.dcm", np.array([-32768, -20000, -1, 0, 1, 20000, 32767, 5], "<i2").tobytes())
    headers_of.append(name)
    add_case("wide_signed", name, 8)
    ds = new_dataset(ExplicitVRLittleEndian, 2, 4, 16, 16, 15, False, "MONOCHROME2", WindowCenter="70000",
                     WindowWidth="20000")
    name = save(ds, "wide_unsigned.dcm", np.array([0, 59999, 60000, 62000, 65000, 65535, 1, 61000], "<u2").tobytes())
    headers_of.append(name)
    add_case("wide_unsigned8", name, 8)
    add_case("wide_unsigned16", name, 16)

    # Rows wide enough for the vector path, of a length that leaves their starts unaligned.
    v = rng.integers(0, 65536, size=(3, 37)).astype(np.uint16)
    v[0, :3] = [0x8000, 0x7FFF, 0]
    for label, signed, stored, photometric in (("wide16_signed", True, 16, "MONOCHROME2"),
                                               ("wide16_shift_mono1", False, 12, "MONOCHROME1"),
                                               ("wide16_plain", False, 16, "MONOCHROME2")):
        ds = new_dataset(ExplicitVRLittleEndian, 3, 37, 16, stored, 15, signed, photometric)
        name = save(ds, label + ".dcm", v.astype("<u2").tobytes())
        headers_of.append(name)
        add_case(label, name, 16)

    # Bits Stored out of range (clamped to 16) and absent (all allocated bits).
    ds = new_dataset(ExplicitVRLittleEndian, 2, 3, 16, 20, 15, False, "MONOCHROME2")
    name = save(ds, "stored20.dcm", np.array([0, 1, 4095, 40000, 65535, 7], "<u2").tobytes())
    headers_of.append(name)
    add_case("stored20", name, 8)
    ds = new_dataset(ExplicitVRLittleEndian, 2, 3, 16, 0, 15, False, "MONOCHROME2")
    name = save(ds, "stored0.dcm", np.array([0, 1, 4095, 40000, 65535, 7], "<u2").tobytes())
    headers_of.append(name)
    add_case("stored0", name, 8)

    # Sequences nested two deep holding values with the long header form (UT, UC, UR, OD) ahead of the
    # image attributes: a walk that reads their lengths short loses the image.
    ds = new_dataset(ExplicitVRLittleEndian, 2, 3, 8, 8, 7, False, "MONOCHROME2", PixelSpacing=["0.4", "0.4"])
    inner = Dataset()
    inner.LongCodeValue = "code" * 30
    inner.URNCodeValue = "urn:example:fixture"
    inner.add_new(0x00091001, "UT", "a long text value " * 20)
    inner.add_new(0x00189219, "OD", np.arange(4, dtype="<f8").tobytes())
    outer = Dataset()
    outer.add_new(0x00091001, "UT", "outer text")
    outer.ReferencedImageSequence = [inner]
    ds.ReferencedImageSequence = [outer, Dataset()]
    ds.add_new(0x00091001, "UT", "x" * 300)
    ds.add_new(0x00189219, "OD", np.arange(3, dtype="<f8").tobytes())
    name = save(ds, "nested_ut.dcm", bytes([1, 2, 3, 4, 5, 6]))
    headers_of.append(name)
    add_case("nested_ut", name, 8)

    # One frame under every kind of orientation: none, one the rule leaves, flipped (also by a column
    # cosine just above 0), mirrored and turned. Whole frames and regions (rows from the bottom).
    v = rng.integers(0, 65536, size=(5, 6)).astype(np.uint16)
    for label, iop in (("orient_none", None), ("orient_leave", [0, 1, 0, 1, 0, 0]),
                       ("orient_flip", [1, 0, 0, 0, 1, 0]), ("orient_tilt", [1, 0, 0, 0, 0.006, 1]),
                       ("orient_mirror", [-1, 0, 0, 0, -1, 0]), ("orient_turn", [-1, 0, 0, 0, 1, 0])):
        extra = {"ImageOrientationPatient": iop} if iop else {}
        ds = new_dataset(ExplicitVRLittleEndian, 5, 6, 16, 16, 15, False, "MONOCHROME2", **extra)
        name = save(ds, label + ".dcm", v.astype("<u2").tobytes())
        headers_of.append(name)
        add_case(label, name, 16)
        add_case(label + "_region", name, 16, crop=(1, 3), size=(4, 2))
        add_case(label + "_region8", name, 8, crop=(0, 1), size=(3, 3))

    # Pixel Spacing 0.5\0.6: 0.5 mm between rows, 0.6 mm between columns.
    ds = new_dataset(ExplicitVRLittleEndian, 2, 3, 8, 8, 7, False, "MONOCHROME2", PixelSpacing=["0.5", "0.6"],
                     SliceThickness="1.2")
    name = save(ds, "spacing.dcm", bytes(range(6)))
    headers_of.append(name)
    # A slice spacing positive only as a double: the thickness gives the ratio.
    ds = new_dataset(ExplicitVRLittleEndian, 2, 3, 8, 8, 7, False, "MONOCHROME2", PixelSpacing=["0.5", "0.6"],
                     SpacingBetweenSlices="1e-300", SliceThickness="1.2")
    name = save(ds, "spacing_tiny.dcm", bytes(range(6)))
    headers_of.append(name)

    for name in headers_of:
        header_line(name, read(name))
    with open(os.path.join(OUT, "headers.txt"), "w") as f:
        f.write("\n".join(headers) + "\n")
    with open(os.path.join(OUT, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


main()
