# The overlay set-up's per-slice operations in numpy float32, step by step in the order the program
# computes them: resampling into the primary grid, the 16-to-8-bit window and the colour composition.
# Set-ups are dicts of the record's field names (and "Weight0".."Weight8"); images are 2D arrays in the
# program's buffer order. Shared by the overlay tests and the overlay benchmark.
import sys, os, math
import numpy as np
f32 = np.float32

def resample(o, A, B, time, single_below_zero):
    W, H = int(o['SecondaryWidth']), int(o['SecondaryHeight'])
    PW, PH = int(o['PrimaryWidth']), int(o['PrimaryHeight'])
    a = A.astype(f32); b = None; fr = f32(0)
    if not (single_below_zero and time < 0):
        d = (f32(time) - f32(o['ShiftZ'])) / f32(o['ZoomZ'])
        first, count = int(o['SecondaryFirst']), int(o['SecondaryCount'])
        if not (d >= f32(first) and d < f32(first + count)): return None, None
        if not d >= f32(first + count - 1):
            b = B.astype(f32); fr = d - np.trunc(d)
    S = a if b is None else a * (f32(1) - fr) + b * fr
    theta = float(f32(o['Rotation'])) * 3.1415926 / 180.0
    c = f32(math.cos(theta) / float(f32(o['ZoomX'])))
    s = f32(math.sin(theta) / float(f32(o['ZoomY'])))
    du, dv = f32(0) - f32(o['PrimaryCentreX']), f32(0) - f32(o['PrimaryCentreY'])
    x0 = f32(o['SecondaryCentreX']) + du * c - dv * s + f32(o['ShiftX']) / f32(o['ZoomX'])
    y0 = f32(o['SecondaryCentreY']) + du * s + dv * c + f32(o['ShiftY']) / f32(o['ZoomY'])
    rx = np.add.accumulate(np.array([x0] + [-s] * (PH - 1), dtype=f32))
    ry = np.add.accumulate(np.array([y0] + [c] * (PH - 1), dtype=f32))
    X = np.empty((PH, PW), f32); Y = np.empty((PH, PW), f32)
    X[:, 0] = rx; X[:, 1:] = c; Y[:, 0] = ry; Y[:, 1:] = s
    X = np.add.accumulate(X, axis=1, dtype=f32); Y = np.add.accumulate(Y, axis=1, dtype=f32)
    inside = (X >= 0) & (X < f32(W)) & (Y >= 0) & (Y < f32(H))
    Xi = np.where(inside, X, f32(0)); Yi = np.where(inside, Y, f32(0))
    i = np.trunc(Xi).astype(np.int64); j = np.trunc(Yi).astype(np.int64)
    fx = Xi - i.astype(f32); fy = Yi - j.astype(f32)
    i1 = np.minimum(i + 1, W - 1); j1 = np.minimum(j + 1, H - 1)
    S00, S10, S01, S11 = S[j, i], S[j, i1], S[j1, i], S[j1, i1]
    one = f32(1)
    bil = (one - fx) * (one - fy) * S00 + fx * (one - fy) * S10 + (one - fx) * fy * S01 + fx * fy * S11
    row = (one - fx) * S00 + fx * S10
    col = (one - fy) * S00 + fy * S01
    lastc, lastr = i >= W - 1, j >= H - 1
    v = np.where(~lastc & ~lastr, bil, np.where(~lastc, row, np.where(~lastr, col, S00)))
    top = f32(65535 if A.dtype == np.uint16 else 255)
    out = np.trunc(np.minimum(v + f32(0.5), top))
    return np.where(inside, out, 0), (inside, X, Y, S, i, j, W, H)

def window(values, low, high):
    if low >= high: low, high = 0, 65535
    rng = f32(high) - f32(low)
    k = f32(1) if rng <= f32(1e-6) else f32(255) / rng
    v = values.astype(f32)
    out = np.trunc((v - f32(low)) * k)
    out = np.where(values >= high, 255, np.where(values <= low, 0, out))
    return out.astype(np.uint8)

def compose(o, L, P, colours, n):
    w = [int(o['Weight%d' % k]) for k in range(n + 1)]
    C = [[f32((col >> (8 * ch)) & 255) for ch in range(3)] for col in colours]
    out = np.zeros(L.shape[:-1] + (3,), np.uint8)
    masks = np.zeros((n,) + L.shape[:-1], np.uint8)
    V = L.astype(f32)
    if P is None:
        for ch in range(3):
            acc = np.zeros(L.shape[:-1], f32)
            for i in range(n):
                if w[i + 1] == 0: continue
                term = C[i][ch] * V[..., i] * (f32(w[i + 1]) / f32(255))
                acc = np.where(L[..., i] != 0, acc + term, acc)
            out[..., ch] = np.minimum(255, np.trunc(acc + f32(0.5)))
    elif int(o['CombineMode']) != 3:
        S = sum(w)
        gain = f32(S - w[0]) / f32(n)
        fac = [f32(0) if S == 0 else f32(w[k] / (255.0 * S)) * gain for k in range(n + 1)]
        p = P.astype(f32)
        for ch in range(3):
            acc = f32(255) * p * fac[0]
            for i in range(n):
                if w[i + 1] == 0: continue
                acc = np.where(L[..., i] != 0, acc + C[i][ch] * V[..., i] * fac[i + 1], acc)
            out[..., ch] = np.minimum(255, np.trunc(acc + f32(0.5)))
    else:
        p = P.astype(np.int64)
        q = (p * p).astype(f32) / f32(4096)
        weighted = w[0] != 0
        share = f32(w[0]) / f32(w[1]) if w[1] != 0 else f32(0.25)
        for ch in range(3):
            prim = 255 * p
            acc = np.trunc(prim.astype(f32) * share).astype(np.int64) if weighted else prim // 4
            for i in range(n):
                nxt = np.trunc(acc.astype(f32) + C[i][ch] * V[..., i] * q).astype(np.int64)
                acc = np.where(L[..., i] != 0, nxt, acc)
            res = np.minimum(255, acc // 256)
            if weighted: res = np.where(p == 0, 0, res)
            out[..., ch] = res
        if weighted:
            for i in range(n):
                m = np.minimum(255, np.trunc(V[..., i] * q))
                masks[i] = np.where((L[..., i] != 0) & (p != 0), m, 0)
    return out, masks


def compose_slice(o, t, primary, frame, colours):
    """One slice of a composition run: `primary` the primary image (None without), frame(i, number) secondary
    i's image of that number; returns the blue-green-red image. A position outside the secondary series
    leaves every layer 0."""
    n, PW, PH = int(o['NrSecondary']), int(o['PrimaryWidth']), int(o['PrimaryHeight'])
    L = np.zeros((PH, PW, n), np.uint8)
    d = (f32(t) - f32(o['ShiftZ'])) / f32(o['ZoomZ'])
    first, count = int(o['SecondaryFirst']), int(o['SecondaryCount'])
    if d >= f32(first) and d < f32(first + count):
        u = int(np.trunc(d))
        for i in range(n):
            a = frame(i, u)
            b = frame(i, u + 1) if u + 1 < first + count else a
            if a.dtype == np.uint16:
                low, high = int(o['RangeLow%d' % (i + 1)]), int(o['RangeHigh%d' % (i + 1)])
                a, b = window(a, low, high), window(b, low, high)
            out, aux = resample(o, a, b, t, False)
            L[..., i] = np.where(aux[0], out, 0).astype(np.uint8)
    P = None
    if primary is not None:
        P = window(primary, int(o['RangeLow0']), int(o['RangeHigh0'])) if primary.dtype == np.uint16 else primary
    rgb, masks = compose(o, L, P, colours, n)
    return rgb, masks
