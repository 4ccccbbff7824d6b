"""Reference figures of the imaging2d group.

OpenCV (Debian's python3-opencv) on the 4096 x 4096 16-bit slice that bench_imaging2d filters, with the
threads OpenCV takes by default (every processor): the median filter over 5 x 5 windows,
cv2.medianBlur(img, 5); the Gaussian filter over 5 x 5 windows, cv2.GaussianBlur(img, (5, 5), 0); and
the bilinear rotation by 30 degrees about the image centre into an image of the same size,
cv2.warpAffine(img, M, size, flags=cv2.INTER_LINEAR). Prints "<name> <seconds>", the best of five runs
each, and the number of threads OpenCV was allowed.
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
    print("opencv_median_blur_5 %.6f" % best_of(5, lambda: cv2.medianBlur(img, 5)), flush=True)
    print("opencv_gauss_5x5 %.6f" % best_of(5, lambda: cv2.GaussianBlur(img, (5, 5), 0)), flush=True)
    turn = cv2.getRotationMatrix2D(((SIDE - 1) / 2, (SIDE - 1) / 2), 30, 1.0)
    rotate = lambda: cv2.warpAffine(img, turn, (SIDE, SIDE), flags=cv2.INTER_LINEAR)
    print("opencv_rotation_30deg %.6f" % best_of(5, rotate), flush=True)
    print("# opencv threads: %d" % cv2.getNumThreads(), flush=True)


if __name__ == "__main__":
    main()
