"""Files for the display bitmap's loaders, each with what the loaded bitmap must hold.

Usage: display_bitmap_fixtures.py <folder>

Writes the pictures (Pillow, ImageMagick, pydicom) into the folder and a manifest, cases.txt, with one
line per load:

    <case> <file> <type> <grey mode> <index> <bits> <width> <height> <colours> <ppm x> <ppm y> <table> <top> <bottom>

<table> is "grey" (the loaders' grey table over 0..255), "ramp" (entry i = grey i), "file" (written to
<case>.table, 4 bytes per entry) or "none". <top> and <bottom> are the suggested window ("-" when the
load gives none). <case>.pixels holds the expected pixel array: bottom row first, rows padded to 4 bytes,
blue-green-red, as numpy computes it from the picture by the loaders' rules.
"""
import math
import os
import subprocess
import sys

import numpy as np
from PIL import Image

OUT = sys.argv[1]
rng = np.random.default_rng(20)
manifest = []


def path(name):
    return os.path.join(OUT, name)


def bitmap_rows(a):
    """A top-down picture (H x W grey, or H x W x 3/4 in red-green-blue order) as bitmap rows."""
    a = np.asarray(a)[::-1]
    if a.ndim == 3:
        a = a[:, :, [2, 1, 0, 3][: a.shape[2]]]
    rows = a.reshape(a.shape[0], -1).astype(np.uint8)
    return np.pad(rows, ((0, 0), (0, (-rows.shape[1]) % 4))).tobytes()


def grey_of(rgb, mode):
    r, g, b = (rgb[:, :, k].astype(np.int64) for k in range(3))
    return [None, r, g, b, (7154 * g + 2125 * r + 721 * b) // 10000, (587 * g + 299 * r + 114 * b) // 1000][mode]


def case(name, file, dib_type, grey, index, picture, bits, colours, ppm=(0, 0), table="none", window=None,
         table_entries=None):
    with open(path(name + ".pixels"), "wb") as f:
        f.write(bitmap_rows(picture))
    if table_entries is not None:
        t = np.zeros((colours, 4), np.uint8)
        t[: len(table_entries), :3] = np.asarray(table_entries)[:, ::-1]  # red-green-blue to blue-green-red
        t.tofile(path(name + ".table"))
    h, w = np.asarray(picture).shape[:2]
    top, bottom = ("-", "-") if window is None else window
    manifest.append(f"{name} {file} {dib_type} {grey} {index} {bits} {w} {h} {colours} {ppm[0]} {ppm[1]} {table} {top} {bottom}")


def palette_entries(im, count):
    return np.array(im.getpalette()[: 3 * count], np.uint8).reshape(-1, 3)


# ---- BMP -------------------------------------------------------------------------------------------
indices = rng.integers(0, 256, (3, 7), dtype=np.uint8)
colours = rng.integers(0, 256, (256, 3), dtype=np.uint8)
im = Image.fromarray(indices, "P")
im.putpalette(colours.ravel().tolist())
im.save(path("p8.bmp"), dpi=(254, 127))
case("bmp8", "p8.bmp", 1, 0, 0, indices, 8, 256, (10000, 5000), "file", table_entries=colours)

rgb = rng.integers(0, 256, (3, 5, 3), dtype=np.uint8)
Image.fromarray(rgb, "RGB").save(path("rgb.bmp"))
case("bmp24", "rgb.bmp", 1, 0, 0, rgb, 24, 0, (3780, 3780))
case("bmp24_grey5", "rgb.bmp", 1, 5, 0, grey_of(rgb, 5), 8, 256, (3780, 3780), "ramp")

bits = rng.integers(0, 2, (2, 9)).astype(bool)
Image.fromarray(bits).save(path("one.bmp"))
case("bmp1", "one.bmp", 1, 0, 0, bits.astype(np.uint8) * 255, 8, 256, (3780, 3780), "ramp")

Image.fromarray(rgb, "RGB").save(path("rgb.png"))
subprocess.run(["convert", path("rgb.png"), "-colors", "16", "BMP3:" + path("four.bmp")], check=True)
four = Image.open(path("four.bmp"))
assert four.mode == "P"
case("bmp4", "four.bmp", 1, 0, 0, np.asarray(four), 8, 16, (0, 0), "file", table_entries=palette_entries(four, 16))

rgba = rng.integers(0, 256, (2, 3, 4), dtype=np.uint8)
Image.fromarray(rgba, "RGBA").save(path("rgba.bmp"))
case("bmp32", "rgba.bmp", 1, 0, 0, rgba, 32, 0, (3780, 3780))

# ---- PNG and JPEG ----------------------------------------------------------------------------------
grey = rng.integers(0, 256, (3, 6), dtype=np.uint8)
Image.fromarray(grey, "L").save(path("grey.png"), dpi=(254, 254))
case("png_grey", "grey.png", 0, 0, 0, grey, 8, 256, (10000, 10000), "grey")
case("png_rgb", "rgb.png", 3, 0, 0, rgb, 24, 0, (3780, 3780))
case("png_rgb_grey4", "rgb.png", 3, 4, 0, grey_of(rgb, 4), 8, 256, (3780, 3780), "grey")
Image.fromarray(rgba, "RGBA").save(path("rgba.png"))
case("png_rgba", "rgba.png", 3, 0, 0, rgba, 32, 0, (3780, 3780))
deep = rng.integers(0, 65536, (2, 5)).astype(np.uint16)
Image.fromarray(deep).save(path("deep.png"))
case("png16", "deep.png", 3, 0, 0, (deep >> 8).astype(np.uint8), 8, 256, (3780, 3780), "grey")
im = Image.fromarray(indices, "P")
im.putpalette(colours.ravel().tolist())
im.save(path("palette.png"))
case("png_palette", "palette.png", 3, 0, 0, indices, 8, 256, (3780, 3780), "grey")

# Colour rows of 21 845 pixels: 65 535 bytes packed, 65 536 in the bitmap. Sizes that wrap at 16 bits
# would repack them into nothing.
wide = rng.integers(0, 256, (2, 21845, 3), dtype=np.uint8)
Image.fromarray(wide, "RGB").save(path("wide.png"), compress_level=1)
case("png_wide_rows", "wide.png", 3, 0, 0, wide, 24, 0, (3780, 3780))

Image.fromarray(grey, "L").save(path("grey.jpg"), quality=90)
case("jpg_grey", "grey.jpg", 2, 0, 0, np.asarray(Image.open(path("grey.jpg"))), 8, 256, (3780, 3780), "grey")
# A colour JPEG that carries the maker block becomes 8-bit grey; the loader asks for grey mode 1, so the
# red byte of each pixel.
exif = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 else b""
if exif:
    Image.fromarray(rgb, "RGB").save(path("maker.jpg"), quality=100, exif=exif)
    decoded = np.asarray(Image.open(path("maker.jpg")).convert("RGB"))
    case("jpg_maker", "maker.jpg", 2, 0, 0, decoded[:, :, 0], 8, 256, (3780, 3780), "grey")

# ---- TIFF ------------------------------------------------------------------------------------------
import tifffile

inch = dict(resolution=(254, 254), resolutionunit="INCH")
tifffile.imwrite(path("g8.tif"), grey, **inch)
case("tif8", "g8.tif", 0, 0, 0, grey, 8, 256, (10000, 10000), "grey")

# 16 bits with a window asked for: the top lies a fifth above the largest sample, samples map onto 0..255
# below it (single precision, rounded). Without a window, the high bytes.
deep16 = np.array([[100, 600, 1000, 250, 999], [101, 102, 700, 800, 900], [1000, 100, 600, 601, 599]], np.uint16)
tifffile.imwrite(path("d16.tif"), deep16, **inch)


def window16(v):
    top = 65535 if v.max() <= v.min() else min(max(math.trunc(float(v.max()) * 1.2 + 0.5), 10), 65535)
    scaled = np.trunc(v.astype(np.float32) * (np.float32(255) / np.float32(top)) + np.float32(0.5))
    return np.where(v >= top, 255, scaled).astype(np.uint8), top


windowed16, top16 = window16(deep16)
assert top16 == 1200 and windowed16[0, 1] == 128
case("tif16_window", "d16.tif", 4, 0, 0, windowed16, 8, 256, (10000, 10000), "grey", window=(top16, 0))
case("tif16_high_bytes", "d16.tif", 4, 0, 0, (deep16 >> 8).astype(np.uint8), 8, 256, (10000, 10000), "grey")
flat16 = np.full((2, 3), 777, np.uint16)
tifffile.imwrite(path("flat16.tif"), flat16, **inch)
case("tif16_constant", "flat16.tif", 4, 0, 0, window16(flat16)[0], 8, 256, (10000, 10000), "grey", window=(65535, 0))

# Float grey: rounded and limited to 0..255, not a number giving 0.
floats = np.array([[-3.0, 0.4, 12.49, 12.5, 255.4], [255.5, 700.2, np.nan, np.inf, 99.99]], np.float32)
tifffile.imwrite(path("f32.tif"), floats, **inch)
with np.errstate(invalid="ignore"):
    rounded = np.where(floats >= 255.5, 255, np.where(floats > 0, np.trunc(floats + np.float32(0.5)), 0))
case("tif_float", "f32.tif", 4, 0, 0, np.nan_to_num(rounded).astype(np.uint8), 8, 256, (10000, 10000), "grey")

# Colour goes through the picture codec: grey by the bitmap's grey mode (red without one); 32-bit colour
# stays colour.
tifffile.imwrite(path("rgb.tif"), rgb, photometric="rgb", **inch)
case("tif_rgb", "rgb.tif", 4, 0, 0, rgb[:, :, 0], 8, 256, (10000, 10000), "grey")
case("tif_rgb_grey4", "rgb.tif", 4, 4, 0, grey_of(rgb, 4), 8, 256, (10000, 10000), "grey")
tifffile.imwrite(path("rgba.tif"), rgba, photometric="rgb", extrasamples=["unassalpha"], **inch)
case("tif_rgba", "rgba.tif", 4, 0, 0, rgba[:, :, :3], 24, 0, (10000, 10000))
case("tif_rgba_grey3", "rgba.tif", 4, 3, 0, rgba[:, :, 2], 8, 256, (10000, 10000), "grey")
wide_rgba = rng.integers(0, 256, (2, 21845, 4), dtype=np.uint8)
tifffile.imwrite(path("wide.tif"), wide_rgba, photometric="rgb", extrasamples=["unassalpha"], **inch)
case("tif_wide_rows", "wide.tif", 4, 0, 0, wide_rgba[:, :, :3], 24, 0, (10000, 10000))
colormap = (colours.T.astype(np.uint16) << 8)
tifffile.imwrite(path("palette.tif"), indices, photometric="palette", colormap=colormap, **inch)
case("tif_palette", "palette.tif", 4, 0, 0, indices, 8, 256, (10000, 10000), "grey")

# ---- f4f ---------------------------------------------------------------------------------------------


def f4f(name, slices, bits, number_format, minimum=0.0, maximum=0.0):
    header = np.zeros(64, "<f4")
    header[2:10] = [slices.shape[0], slices.shape[2], slices.shape[1], bits, number_format, 256, 0.05, 0.1]
    header[13:15] = [minimum, maximum]
    with open(path(name), "wb") as f:
        f.write(header.tobytes())
        f.write(slices.tobytes())


def window8(v, low, high):
    """Samples below low give 0, above high 255, between the truncated (v - low) x 255 / (high - low)."""
    v = v.astype(np.float32)
    low, high = np.float32(low), np.float32(high)
    scale = np.float32(255.0 / (float(high) - float(low)))
    out = np.zeros(v.shape, np.uint8)
    with np.errstate(invalid="ignore"):
        inside = (v >= low) & (v <= high)
        out[v > high] = 255
        out[inside] = np.trunc((v[inside] - low) * scale).astype(np.uint8)
    return out


ppm = (20000, 10000)
# Slice rows land in file order: the first row of the file is the bitmap's first (bottom) row, so the
# pictures below are the slices upside down.
bytes8 = rng.integers(0, 256, (3, 2, 5), dtype=np.uint8)
f4f("b8.f4f", bytes8, 8, 0)
case("f4f8_slice1", "b8.f4f", 5, 0, 1, bytes8[1][::-1], 8, 256, ppm, "grey")

# The header's range 0..1000: 500 gives 127 and 1000 gives 255.
u16 = np.array([[[0, 500, 1000, 1001, 250], [999, 1, 65535, 400, 750]]], "<u2")
f4f("u16.f4f", u16, 16, 0, 0, 1000)
assert window8(u16[0], 0, 1000)[0, 1] == 127 and window8(u16[0], 0, 1000)[0, 2] == 255
case("f4f16", "u16.f4f", 0, 0, 0, window8(u16[0], 0, 1000)[::-1], 8, 256, ppm, "grey")
f4f("u16_norange.f4f", u16, 16, 0)
case("f4f16_no_range", "u16_norange.f4f", 5, 0, 0, window8(u16[0], 0, 65535)[::-1], 8, 256, ppm, "grey")
s16 = np.array([[[-1000, -1, 0, 3000, 2999], [-32768, 32767, 1000, -500, 1]]], "<i2")
f4f("s16.f4f", s16, 16, 1, -1000, 3000)
case("f4f16_signed", "s16.f4f", 5, 0, 0, window8(s16[0], -1000, 3000)[::-1], 8, 256, ppm, "grey")

# Float slices: the header's range, or that of the slice's finite samples.
constant = np.full((1, 2, 3), 3.0, "<f4")
f4f("const.f4f", constant, 32, 2)
assert (window8(constant[0], 2.5, 3.5) == 127).all()
case("f4f_float_constant", "const.f4f", 5, 0, 0, window8(constant[0], 2.5, 3.5)[::-1], 8, 256, ppm, "grey")
odd = np.array([[[np.nan, -2.0, 0.5, np.inf, 7.0], [-np.inf, 3.25, 6.99, 1.0, np.nan]]], "<f4")
f4f("odd.f4f", odd, 32, 2)
case("f4f_float_not_finite", "odd.f4f", 5, 0, 0, window8(odd[0], -2.0, 7.0)[::-1], 8, 256, ppm, "grey")
f4f("ranged.f4f", odd, 32, 2, 0.0, 4.0)
case("f4f_float_header_range", "ranged.f4f", 5, 0, 0, window8(odd[0], 0.0, 4.0)[::-1], 8, 256, ppm, "grey")

# ---- DICOM -----------------------------------------------------------------------------------------
try:
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian
except ImportError:
    pydicom = None


def dicom(name, rows, cols, allocated, stored, photometric, pixel_bytes, samples=1, frames=1, **extra):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.9." + str(len(manifest) + 1)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = rows, cols
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = allocated, stored, stored - 1
    ds.PixelRepresentation = 0
    ds.PixelSpacing = [0.5, 0.25]  # between rows, between columns: 4000 pixels per metre across
    for key, value in extra.items():
        setattr(ds, key, value)
    ds.PixelData = pixel_bytes + (b"\0" if len(pixel_bytes) % 2 else b"")
    ds["PixelData"].VR = "OB" if allocated <= 8 else "OW"
    ds.save_as(path(name), write_like_original=False)


if pydicom is not None:
    dicom("grey8.dcm", 3, 5, 8, 8, "MONOCHROME2", grey[:, :5].tobytes())
    case("dcm8", "grey8.dcm", 6, 0, 0, grey[:, :5], 8, 256, (4000, 2000), "ramp")

    # 12 bits stored in 16, no window: 0..4095 maps onto 0..255 by truncating division. Frame 2 of 3.
    stack = rng.integers(0, 4096, (3, 2, 5)).astype(np.uint16)
    stack[2, 0, :3] = [0, 4095, 2048]
    dicom("deep16.dcm", 2, 5, 16, 12, "MONOCHROME2", stack.astype("<u2").tobytes(), frames=3)
    windowed = (stack[2].astype(np.int64) * 255 // 4095).astype(np.uint8)
    case("dcm16_frame2", "deep16.dcm", 6, 0, 2, windowed, 8, 256, (4000, 2000), "ramp", window=(255 * 256, 0))

    dicom("rgb.dcm", 3, 5, 8, 8, "RGB", rgb.tobytes(), samples=3)
    case("dcm_rgb", "rgb.dcm", 6, 0, 0, rgb, 24, 0, (4000, 2000), window=(0, 0))
    case("dcm_rgb_grey2", "rgb.dcm", 6, 2, 0, rgb[:, :, 1], 8, 256, (4000, 2000), "ramp")

    # 16-bit lookup tables: the bitmap's colours are their high bytes.
    lut = rng.integers(0, 65536, (3, 256)).astype("<u2")
    tables = {}
    for k, colour in enumerate(("Red", "Green", "Blue")):
        tables[colour + "PaletteColorLookupTableDescriptor"] = [256, 0, 16]
        tables[colour + "PaletteColorLookupTableData"] = lut[k].tobytes()
    dicom("palette.dcm", 3, 7, 8, 8, "PALETTE COLOR", indices.tobytes(), **tables)
    case("dcm_palette", "palette.dcm", 6, 0, 0, indices, 8, 256, (4000, 2000), "file",
         table_entries=(lut.T >> 8).astype(np.uint8))

with open(path("cases.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
