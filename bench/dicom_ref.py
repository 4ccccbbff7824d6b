"""Reference figures of the dicom group, and the series both sides read.

The series is 200 CT slices of 512 x 512 signed 16-bit pixels in explicit VR little endian, generated
once into "$TMPDIR/pallaskop-dicom-bench-<uid>" (bench_dicom calls this script with --generate before it
measures). The reference reads the same files with pydicom: dcmread plus pixel_array for every slice.

    dicom_ref.py                 prints "series_read <seconds per series> <pixel bytes per series>"
    dicom_ref.py --generate      writes the series when it is missing and prints its folder
"""
import os
import sys
import tempfile

from ref_timing import best_of

SLICES = 200
SIZE = 512


def series_folder():
    return os.path.join(tempfile.gettempdir(), "pallaskop-dicom-bench-%d" % os.getuid())


def generate(folder):
    import numpy as np
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid

    marker = os.path.join(folder, "complete")
    if os.path.exists(marker):
        return
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(7)
    yy, xx = np.mgrid[0:SIZE, 0:SIZE]
    disc = ((xx - SIZE / 2) ** 2 + (yy - SIZE / 2) ** 2) < (0.45 * SIZE) ** 2
    series = generate_uid()
    for i in range(SLICES):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "CT"
        ds.StudyInstanceUID = series
        ds.SeriesInstanceUID = series
        ds.PatientName = "Bench^Series"
        ds.PatientID = "0001"
        ds.InstanceNumber = i + 1
        ds.SliceThickness = "0.5"
        ds.SpacingBetweenSlices = "0.5"
        ds.ImagePositionPatient = [0, 0, i * 0.5]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.SliceLocation = i * 0.5
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows = SIZE
        ds.Columns = SIZE
        ds.PixelSpacing = [0.25, 0.25]
        ds.BitsAllocated = 16
        ds.BitsStored = 16
        ds.HighBit = 15
        ds.PixelRepresentation = 1
        ds.WindowCenter = 40
        ds.WindowWidth = 400
        ds.RescaleIntercept = -1024
        ds.RescaleSlope = 1
        pixels = np.where(disc, 1000 + 40 * np.sin(xx / 17.0 + i / 9.0), -1000).astype(np.int16)
        pixels += rng.integers(-20, 21, size=pixels.shape, dtype=np.int16)
        ds.PixelData = pixels.tobytes()
        ds.save_as(os.path.join(folder, "slice%04d.dcm" % i), write_like_original=False)
    open(marker, "w").close()


def slice_files(folder):
    return [os.path.join(folder, "slice%04d.dcm" % i) for i in range(SLICES)]


def measure(folder):
    import pydicom

    files = slice_files(folder)

    def read_series():
        for f in files:
            pydicom.dcmread(f).pixel_array

    best = best_of(5, read_series)
    print("series_read %.6f %d" % (best, SLICES * SIZE * SIZE * 2))


def main():
    folder = series_folder()
    generate(folder)
    if "--generate" in sys.argv[1:]:
        print(folder)
        return
    measure(folder)


if __name__ == "__main__":
    main()
