"""Reference for the recognition group: the folder bench_recognition recognises a dataset in (10000
projection images scan0000.tif .. with scan.log beside 10000 cross-sections scan_rec0000.bmp ..), made
again here with the same names, listed the way a Python tool finds a series: os.scandir with fnmatch on
the series pattern."""
import fnmatch
import os
import tempfile

from ref_timing import best_mean

SERIES = 10000


def make_folder(folder):
    for n in range(SERIES):
        for name in ("scan%04d.tif" % n, "scan_rec%04d.bmp" % n):
            with open(os.path.join(folder, name), "wb"):
                pass
    with open(os.path.join(folder, "scan.log"), "wb"):
        pass


def main():
    with tempfile.TemporaryDirectory(prefix="pk_bench_recognition_") as folder:
        make_folder(folder)

        def run():
            found = [e.name for e in os.scandir(folder) if fnmatch.fnmatch(e.name, "scan????.tif")]
            assert len(found) == SERIES
            return found

        best = best_mean(run, seconds=0.3)
        print("scandir_fnmatch_20k %.9f" % best)


main()
