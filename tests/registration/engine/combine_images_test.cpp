// Combined images against a numpy reimplementation (float32 where the rule is single precision) on
// random slices: every type, both bases and both depths must give the same bytes; the vectorised grey
// loops must agree with the pixel-by-pixel rule, and the edge values of each rule hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "registration/engine/combine_images.h"
#include "test_support.h"

namespace {

using reg3d::CombineImages;
using reg3d::CombineImagesScalar;
using reg3d::CombineSide;
using testing_support::ReadBytes;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteText;

// argv[1]: a folder of cases "<name>.txt" (type basis bits tmin tmax tlo thi rmin rmax rlo rhi) with the
// inputs "<name>.t", "<name>.r" and our result "<name>.ours"; prints "<name> <differing pixels>".
constexpr const char* kReference = R"(
import os, sys
import numpy as np
f32 = np.float32
def combine(kind, basis, bits, t, r, T, R):
    M = 255 if bits == 8 else 65535
    Z = 128 if bits == 8 else 32768
    ti = t.astype(np.int64); ri = r.astype(np.int64)
    if basis == 0:
        if kind == 1: v = ti - ri + Z
        elif kind == 2:
            with np.errstate(divide='ignore', invalid='ignore'):
                q = np.trunc(ti.astype(np.float64) * M / ri + 0.5)
            v = np.where(ri == 0, 0, np.nan_to_num(q, posinf=M)).astype(np.int64)
        elif kind == 3: v = ti + ri
        else: v = np.trunc((ti + ri) * 0.5 + 0.5).astype(np.int64)
        return np.clip(v, 0, M)
    tmin, tmax, tlo, thi = [f32(x) for x in T]
    rmin, rmax, rlo, rhi = [f32(x) for x in R]
    sT = (thi - tlo) / f32(M); sR = (rhi - rlo) / f32(M)
    aT = t.astype(f32) * sT + tlo; aR = r.astype(f32) * sR + rlo
    def scaled(v, lo, hi):
        out = np.zeros(v.shape, np.int64)
        span = hi - lo
        f = f32(M) / span if span > 0 else f32(0)
        mid = np.trunc((v - lo) * f).astype(np.int64)
        out = np.where(v <= lo, 0, np.where(v >= hi, M, mid))
        return np.clip(out, 0, M)
    if kind == 3: return scaled(aT + aR, rmin + tmin, tmax + rmax)
    if kind == 4: return scaled((aT + aR) * f32(0.5), (tmin + rmin) * f32(0.5), (tmax + rmax) * f32(0.5))
    if kind == 1:
        h = (max(tmax, rmax) - min(tmin, rmin)) * f32(0.5)
        return scaled(aT - aR, -h, h)
    with np.errstate(divide='ignore', invalid='ignore'):
        q = np.trunc(aT / aR * f32(M) + f32(0.5))
    q = np.clip(np.nan_to_num(q, nan=0, posinf=M, neginf=0), 0, M).astype(np.int64)
    return np.where(aR < f32(1e-6), 0, q)
folder = sys.argv[1]
for name in sorted(f[:-4] for f in os.listdir(folder) if f.endswith('.txt')):
    base = os.path.join(folder, name)
    p = open(base + '.txt').read().split()
    kind, basis, bits = int(p[0]), int(p[1]), int(p[2])
    T = [float(x) for x in p[3:7]]; R = [float(x) for x in p[7:11]]
    dt = np.uint8 if bits == 8 else np.uint16
    t = np.fromfile(base + '.t', dt); r = np.fromfile(base + '.r', dt); ours = np.fromfile(base + '.ours', dt)
    want = combine(kind, basis, bits, t, r, T, R).astype(dt)
    print(name, int(np.count_nonzero(want != ours)))
)";

// Draws n pixel values uniformly from 0 to maxValue inclusive, so maxValue itself can appear; each
// int is narrowed to T, which holds here because maxValue is 255 or 65535 to match the depth.
template <typename T>
std::vector<T> Random(size_t n, std::mt19937& rng, int maxValue) {
  std::uniform_int_distribution<int> d(0, maxValue);
  std::vector<T> v(n);
  for (auto& x : v) x = T(d(rng));
  return v;
}

// One set of source ranges: for the target t and the reference r, the four CombineSide fields that
// WriteCase prints in the order rangeMin, rangeMax, lo, hi.
struct Case {
  const char* name;
  CombineSide t, r;
};

template <typename T>
void WriteCase(const TempDir& dir, const std::string& name, int type, int basis, const Case& c, std::mt19937& rng) {
  const int bits = sizeof(T) * 8, M = bits == 8 ? 255 : 65535;
  const size_t n = 4099;  // not a multiple of any vector width
  std::vector<T> t = Random<T>(n, rng, M), r = Random<T>(n, rng, M);
  // A few fixed pairs at the edges: zeros, equal values, the full value.
  const T edges[][2] = {{0, 0}, {T(M), 0}, {0, T(M)}, {T(M), T(M)}, {1, 2}, {T(M), 1}, {7, 7}};
  // The comma assigns both members of each pair, overwriting the first seven random pixels of t
  // and r.
  for (size_t k = 0; k < std::size(edges); ++k) t[k] = edges[k][0], r[k] = edges[k][1];
  // CombineImages writes its result over its first buffer, so it works on a copy and t stays
  // intact as the oracle's input.
  std::vector<T> ours = t;
  CombineImages(type, basis, bits, ours.data(), r.data(), n, c.t, c.r);
  const std::string base = dir.File(name);
  WriteBytes(base + ".t", t.data(), n * sizeof(T));
  WriteBytes(base + ".r", r.data(), n * sizeof(T));
  WriteBytes(base + ".ours", ours.data(), n * sizeof(T));
  // %.9g keeps enough digits for each float to come back as the same float32 when the script
  // converts it with f32.
  const std::string line = platform::FormatC("%d %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", type, basis, bits, c.t.rangeMin,
                c.t.rangeMax, c.t.lo, c.t.hi, c.r.rangeMin, c.r.rangeMax, c.r.lo, c.r.hi);
  WriteText(base + ".txt", line);
}

TEST(CombineImages, EqualsTheNumpyRuleForEveryTypeBasisAndDepth) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  std::mt19937 rng(46);
  // In "flat" the target's lo equals its hi and the reference spans zero, which sends the script's
  // scaled() down its zero-span branch where the factor is 0.
  const Case cases[] = {
      {"same", {0.0f, 2.0f, 0.0f, 2.0f}, {0.0f, 2.0f, 0.0f, 2.0f}},
      {"shown", {-0.5f, 3.25f, 0.1f, 2.7f}, {-0.2f, 2.5f, 0.0f, 1.9f}},
      {"wide", {-1000.0f, 1000.0f, -1000.0f, 1000.0f}, {-900.0f, 1100.0f, -800.0f, 900.0f}},
      {"flat", {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  int written = 0;
  for (const Case& c : cases)
    for (int type = 1; type <= 4; ++type)
      for (int basis = 0; basis <= 1; ++basis) {
        // Stems such as "shown_2_1" name case, type and basis; each gives an 8-bit and a 16-bit
        // file set, 64 in all.
        const std::string stem = std::string(c.name) + "_" + std::to_string(type) + "_" + std::to_string(basis);
        WriteCase<uint8_t>(dir, stem + "_8", type, basis, c, rng);
        WriteCase<uint16_t>(dir, stem + "_16", type, basis, c, rng);
        written += 2;
      }
  const auto result = RunPython(kReference, {dir.Path()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::string name;
  int differing = 0, seen = 0;
  // Reads name and differing-pixel pairs until the output ends.
  while (lines >> name >> differing) {
    ++seen;
    EXPECT_EQ(differing, 0) << name;
  }
  // Counting lines catches a case the script skipped or a run that stopped printing early, which
  // would otherwise pass with no failed expectation.
  EXPECT_EQ(seen, written);
}

TEST(CombineImages, VectorisedGreyLoopsAgreeWithThePixelRule) {
  std::mt19937 rng(7);
  for (int bits : {8, 16})
    for (int type = 1; type <= 4; ++type) {
      const int M = bits == 8 ? 255 : 65535;
      const size_t n = 1031;
      // The generic lambda takes a zero of the pixel type only to name T, so one body serves both
      // depths.
      auto run = [&](auto zero) {
        using T = decltype(zero);
        std::vector<T> t = Random<T>(n, rng, M), r = Random<T>(n, rng, M);
        t[0] = T(M), r[0] = 1;  // the ratio's largest product
        std::vector<T> a = t, b = t;
        // The Python rule ignores both sides when the basis is 0, so empty CombineSide values are
        // enough here.
        CombineImages(type, 0, bits, a.data(), r.data(), n, {}, {});
        CombineImagesScalar(type, 0, bits, b.data(), r.data(), n, {}, {});
        EXPECT_EQ(a, b) << "bits " << bits << " type " << type;
      };
      bits == 8 ? run(uint8_t{}) : run(uint16_t{});
    }
}

TEST(CombineImages, EdgeValuesOfTheRules) {
  struct Row {
    int type, basis, bits;
    uint16_t t, r;
    CombineSide ts, rs;
    uint16_t want;
  };
  // Both range and mapped interval are 0..2; for the type 1 rows with equal inputs the difference
  // is 0, h = (2 - 0) x 0.5 = 1, the factor is 255 / 2 = 127.5, and (0 + 1) x 127.5 truncates to
  // 127; at 16 bits 65535 / 2 gives 32767.
  const CombineSide unit{0, 2, 0, 2};
  // In the fourth row the ratio is 20 x 255 / 10 + 0.5 = 510.5, truncated to 510 and clipped to
  // 255.
  const Row rows[] = {
      {1, 0, 8, 90, 90, {}, {}, 128},           // equal images: the zero level
      {1, 0, 16, 900, 900, {}, {}, 32768},
      {2, 0, 8, 10, 0, {}, {}, 0},              // zero reference
      {2, 0, 8, 20, 10, {}, {}, 255},           // t >= r gives M
      {2, 0, 16, 65535, 65535, {}, {}, 65535},  // 16-bit ratio at t = 65535
      {2, 0, 16, 65534, 65535, {}, {}, 65534},
      {3, 0, 8, 200, 100, {}, {}, 255},         // sum saturates
      {4, 0, 8, 1, 2, {}, {}, 2},               // (1 + 2) x 0.5 + 0.5 = 2
      {2, 1, 8, 100, 0, unit, unit, 0},         // the reference maps below 1e-6
      {1, 1, 8, 77, 77, unit, unit, 127},       // equal inputs: the middle of the symmetric range
      {1, 1, 16, 4000, 4000, unit, unit, 32767},
      {7, 0, 8, 33, 44, {}, {}, 33},            // unknown type: unchanged
  };
  for (const Row& row : rows) {
    // Both output buffers start from the row's t; only the one matching bits is passed, the 8-bit
    // copies narrowing t and r.
    uint16_t out16 = row.t;
    uint8_t out8 = uint8_t(row.t), r8 = uint8_t(row.r);
    if (row.bits == 8) {
      CombineImages(row.type, row.basis, 8, &out8, &r8, 1, row.ts, row.rs);
      EXPECT_EQ(out8, row.want) << "type " << row.type << " basis " << row.basis << " t " << row.t;
    } else {
      CombineImages(row.type, row.basis, 16, &out16, &row.r, 1, row.ts, row.rs);
      EXPECT_EQ(out16, row.want) << "type " << row.type << " basis " << row.basis << " t " << row.t;
    }
  }
}

TEST(CombineImages, AnEightBitAttenuationDifferenceOverAWideSpanIsNotFlat) {
  // A span 2h of 2000: a factor truncated to a whole number would be 0 and every pixel 0.
  const CombineSide t{-1000, 1000, -1000, 1000}, r{-1000, 1000, -1000, 1000};
  std::vector<uint8_t> a(256), b(256, 100);
  for (int i = 0; i < 256; ++i) a[size_t(i)] = uint8_t(i);
  // At index 100 the target equals the reference: the difference is 0 over h = 1000, the factor
  // 255 / 2000 = 0.1275, and (0 + 1000) x 0.1275 = 127.5 truncates to 127.
  CombineImages(1, 1, 8, a.data(), b.data(), a.size(), t, r);
  EXPECT_EQ(a[100], 127);
  EXPECT_EQ(a[0], 27);  // (-1000 - -215.69 + 1000) x 255 / 2000 = 27.5
  EXPECT_GT(*std::max_element(a.begin(), a.end()), 200);
}

}  // namespace
