"""Reference figures of the pane group.

numpy computing the display bytes that bench_pane times, on the same 2048 x 2048 16-bit slices:
"numpy_display_16bit": a 65536-entry table of the window 1000..50000 with gamma 50 (the float32 formula,
truncated), then one look-up per pixel; "numpy_blend_two_layers": per layer the rounded table look-up,
the layer's palette colour (grey for the target, inverted grey for the reference) times its share in
float32, accumulated, then scaled so that the brightest component is 255, rounded and limited. Prints
"<name> <seconds>", the best of five runs.
"""

import numpy as np

from ref_timing import best_of

SIDE = 2048
LOW, HIGH = 1000, 50000
F32 = np.float32


def slice_image(a, b):
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.int64)
    return ((x * a + y * b + (x * y) % 65521) % 65536).astype(np.uint16)


def window_table(add):
    v = np.arange(65536, dtype=np.int64)
    table = np.zeros(65536, np.int64)
    inside = (v > LOW) & (v < HIGH)
    table[inside] = np.trunc((v[inside] - LOW).astype(F32) * F32(255.0 / (HIGH - LOW)) + F32(add))
    table[v >= HIGH] = 255
    return table.astype(np.uint8)


def display(img):
    return window_table(0.0)[img]


def blend(target, reference):
    table = window_table(0.5)
    ramp = np.arange(256, dtype=F32)
    palettes = (np.stack([ramp] * 3, axis=1), np.stack([255 - ramp] * 3, axis=1))
    share = F32(100) / F32(200)
    acc = np.zeros((SIDE, SIDE, 3), F32)
    for img, palette in zip((target, reference), palettes):
        acc += palette[table[img]] * share
    factor = F32(255.0) / acc.max()
    return np.minimum(255, np.trunc(factor * acc + F32(0.5))).astype(np.uint8)


def main():
    target, reference = slice_image(7919, 104729), slice_image(104729, 7919)
    print("numpy_display_16bit %.6f" % best_of(5, lambda: display(target)), flush=True)
    print("numpy_blend_two_layers %.6f" % best_of(5, lambda: blend(target, reference)), flush=True)


if __name__ == "__main__":
    main()
