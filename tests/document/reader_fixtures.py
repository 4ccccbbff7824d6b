"""Image files of every format the document reads, with the buffers its readers must deliver.

    reader_fixtures.py OUTDIR

writes small files made by tifffile, Pillow and pydicom into OUTDIR, and cases.txt, one read per line:

    label file bytesPerPixel greyMode originX originY sizeX sizeY flips stride width height sequence expected

(origin and size "-" when the whole image is read; expected is a .raw file of stride x rows bytes, or
"err:<code>" for a read that must fail). The expected bytes are the decoders' pixel arrays put through
numpy: bottom row first, blue-green-red, the integer weights of the grey modes, the region counted from
the bottom row, mirror and flip, rows padded with zeros to the stride.
"""
import os
import sys

import numpy as np
import pydicom
import tifffile
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

OUT = sys.argv[1]
rng = np.random.default_rng(19)
cases = []


def path(name):
    return os.path.join(OUT, name)


def grey(rgb, mode):
    r, g, b = (rgb[..., i].astype(np.uint64) for i in range(3))
    return {1: r, 2: g, 3: b, 4: (7154 * g + 2125 * r + 721 * b) // 10000,
            5: (587 * g + 299 * r + 114 * b) // 1000}[mode].astype(np.uint8)


def deliver(top_down, mode=0, origin=None, size=None, flips=0, stride=None, bpp=1):
    """top_down: (H, W) grey or (H, W, 3) RGB as the decoder gives it."""
    a = top_down
    if a.ndim == 3:
        a = grey(a, mode) if mode else a[..., ::-1]
    a = a[::-1]
    if origin is not None:
        a = a[origin[1]:origin[1] + size[1], origin[0]:origin[0] + size[0]]
    if flips & 1:
        a = a[:, ::-1]
    if flips & 2:
        a = a[::-1]
    rows = np.ascontiguousarray(a).reshape(a.shape[0], -1).view(np.uint8)
    stride = stride or rows.shape[1]
    out = np.zeros((rows.shape[0], stride), np.uint8)
    out[:, :rows.shape[1]] = rows
    return out


def case(label, name, image, bpp, mode=0, origin=None, size=None, flips=0, stride=0, seq=10, error=None, dims=None):
    h, w = (dims or image.shape[:2])
    if error is None:
        expected = deliver(image, mode, origin, size, flips, stride or None, bpp)
        out = label + ".raw"
        expected.tofile(path(out))
    else:
        out = "err:%d" % error
    o = ("%d %d %d %d" % (*origin, *size)) if origin else "- - - -"
    cases.append("%s %s %d %d %s %d %d %d %d %d %s" % (label, name, bpp, mode, o, flips, stride, w, h, seq, out))


def dicom(name, frames, bits):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.19.%d" % len(cases)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = frames.shape[-2:]
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    if frames.ndim == 3:
        ds.NumberOfFrames = frames.shape[0]
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.PixelData = frames.tobytes()
    ds["PixelData"].VR = "OB" if bits <= 8 else "OW"
    ds.save_as(path(name), write_like_original=False)
    return pydicom.dcmread(path(name)).pixel_array


def main():
    g8 = rng.integers(0, 256, (10, 13), dtype=np.uint8)
    g16 = rng.integers(0, 65536, (9, 7), dtype=np.uint16)
    rgb = rng.integers(0, 256, (8, 11, 3), dtype=np.uint8)
    tifffile.imwrite(path("g8.tif"), g8)
    tifffile.imwrite(path("g16.tif"), g16)
    Image.fromarray(g8).save(path("g8.png"))
    Image.fromarray(rgb).save(path("rgb.png"))
    Image.fromarray(rgb).save(path("rgb.jpg"), quality=90)
    Image.fromarray(g8).save(path("g8.jpg"), quality=90)
    g8b = g8[:, :12]
    Image.fromarray(g8b).save(path("g8.bmp"))
    Image.fromarray(rgb).save(path("rgb.bmp"))
    jpg_rgb = np.asarray(Image.open(path("rgb.jpg")).convert("RGB"))
    jpg_g8 = np.asarray(Image.open(path("g8.jpg")))
    tif8 = tifffile.imread(path("g8.tif"))
    tif16 = tifffile.imread(path("g16.tif"))

    case("tif8", "g8.tif", tif8, 1)
    for flips in (1, 2, 3):
        case("tif8_flip%d" % flips, "g8.tif", tif8, 1, flips=flips)
    case("tif8_region", "g8.tif", tif8, 1, origin=(2, 3), size=(6, 4))
    case("tif8_wide_stride", "g8.tif", tif8, 1, stride=16)
    case("tif16", "g16.tif", tif16, 2, mode=4)  # the mode is dropped at 2 bytes
    case("tif16_region_flip", "g16.tif", tif16, 2, origin=(1, 2), size=(5, 6), flips=3)
    case("png8", "g8.png", g8, 1)
    case("png8_region_flip", "g8.png", g8, 1, origin=(3, 1), size=(7, 5), flips=1)
    case("png_rgb", "rgb.png", rgb, 3)
    case("png_rgb_padded", "rgb.png", rgb, 3, stride=36)
    for mode in range(1, 6):
        case("png_rgb_mode%d" % mode, "rgb.png", rgb, 1, mode=mode)
    case("png_rgb_region_flip", "rgb.png", rgb, 1, mode=4, origin=(2, 1), size=(5, 4), flips=2)
    case("jpg_rgb_mode5", "rgb.jpg", jpg_rgb, 1, mode=5)
    case("jpg_rgb_region_flip", "rgb.jpg", jpg_rgb, 1, mode=2, origin=(4, 2), size=(6, 5), flips=3)
    case("jpg_rgb_no_mode_at_1_byte", "rgb.jpg", jpg_rgb, 1, error=-1)
    case("jpg_rgb_grey_mode_at_3_bytes", "rgb.jpg", jpg_rgb, 3, mode=1, error=-1)
    case("jpg8", "g8.jpg", jpg_g8, 1)
    # 32-bit pictures come as 3 bytes per pixel; a colour picture that carries the calibration is grey
    # stored as colour and comes as its red channel.
    rgba = rng.integers(0, 256, (5, 6, 4), dtype=np.uint8)
    Image.fromarray(rgba).save(path("rgba.png"))
    case("png_rgba_as_3_bytes", "rgba.png", rgba[..., :3], 3)
    exif = Image.Exif()
    exif[0x8769] = {0x9286: "HU 0 1000 100"}
    Image.fromarray(rgb).save(path("calibrated.png"), exif=exif.tobytes())
    case("png_calibrated_red", "calibrated.png", rgb[..., 0], 1)
    case("bmp8", "g8.bmp", g8b, 1)
    case("bmp8_region", "g8.bmp", g8b, 1, origin=(4, 2), size=(8, 5))
    case("bmp8_flip", "g8.bmp", g8b, 1, flips=3)
    case("bmp_rgb", "rgb.bmp", rgb, 3, stride=36)
    case("bmp_rgb_mode3", "rgb.bmp", rgb, 1, mode=3, stride=12)

    d8 = dicom("w510.dcm", rng.integers(0, 256, (3, 510), dtype=np.uint8), 8)
    case("dcm8_510_wide", "w510.dcm", d8, 1)
    case("dcm8_region", "w510.dcm", d8, 1, origin=(100, 1), size=(21, 2))
    d16 = dicom("d16.dcm", rng.integers(0, 4096, (5, 6), dtype=np.uint16), 16)
    case("dcm16", "d16.dcm", d16, 2)
    multi = dicom("multi.dcm", rng.integers(0, 256, (3, 4, 6), dtype=np.uint8), 8)
    # The series numbers its frames from 10 in steps of 2 (the test's context): 14 is frame 2; every
    # other read names number 10, frame 0.
    case("dcm_frame_of_sequence", "multi.dcm", multi[2], 1, seq=14)
    case("unknown_extension", "g8.xyz", g8, 1, error=-10)
    open(path("g8.xyz"), "wb").write(b"x")
    with open(path("cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


main()
