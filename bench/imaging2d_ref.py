"""Reference figures of the imaging2d group.

OpenCV's median filter over 5 x 5 windows, cv2.medianBlur(img, 5) (Debian's python3-opencv), on the
4096 x 4096 16-bit slice that bench_imaging2d filters. Prints "opencv_median_blur_5 <seconds>", the
best of five runs, and the number of threads OpenCV was allowed.
"""

import cv2
import numpy as np

from ref_timing import best_of

SIDE = 4096


def slice_image():
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.int64)
    return ((x * 7919 + y * 104729 + (x * y) % 65521) % 65536).astype(np.uint16)


def main():
    img = slice_image()
    seconds = best_of(5, lambda: cv2.medianBlur(img, 5))
    print("opencv_median_blur_5 %.6f" % seconds, flush=True)
    print("# opencv threads: %d" % cv2.getNumThreads(), flush=True)


if __name__ == "__main__":
    main()
