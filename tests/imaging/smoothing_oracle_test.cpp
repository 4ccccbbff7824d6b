// The smoothing filters against numpy and scipy on pseudo-random images, padded by numpy with the
// filters' mirror rule: columns repeat the edge on both sides, rows reflect without repeating the top
// row and repeat the bottom row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "test_support.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::RandomImage;
using image_fixtures::ReadRaw;

// Writes one file per filter, named as the cases below. Integer sums are exact in scipy's int64
// correlation; where single precision rounds (16-bit Gaussian sums, 16-bit box-cars over more than 256
// pixels) the sums are formed in numpy float32, weight by weight in row order, as the filters define.
constexpr const char* kOracle = R"(
import sys
import numpy as np
from scipy import ndimage

folder, kind, H, W = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
dt = np.uint8 if kind == "u8" else np.uint16
a = np.fromfile(folder + "/in.raw", dtype=dt).reshape(H, W)

def mirrored(hy, hx):
    p = np.pad(a, ((hy, 0), (0, 0)), mode="reflect")
    p = np.pad(p, ((0, hy), (0, 0)), mode="symmetric")
    return np.pad(p, ((0, 0), (hx, hx)), mode="symmetric")

def windows(p, hy, hx):
    return [p[r:r + H, c:c + W] for r in range(2 * hy + 1) for c in range(2 * hx + 1)]

def float32_sum(parts, weights):
    acc = np.zeros((H, W), np.float32)
    for w, part in zip(weights, parts):
        acc = acc + np.float32(w) * part.astype(np.float32)
    return acc

def save(name, values):
    np.ascontiguousarray(values.astype(dt)).tofile(folder + "/" + name + ".raw")

def median(hy, hx):
    p = mirrored(hy, hx)
    return ndimage.median_filter(p, size=(2 * hy + 1, 2 * hx + 1), mode="constant")[hy:hy + H, hx:hx + W]

for hy, hx in ((1, 1), (2, 2), (1, 2), (3, 3), (4, 4)):
    save("median_%d_%d" % (hy, hx), median(hy, hx))

k3 = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]])
k5 = np.array([[2, 7, 12, 7, 2], [7, 31, 52, 31, 7], [12, 52, 127, 52, 12], [7, 31, 52, 31, 7], [2, 7, 12, 7, 2]])
for name, k in (("gauss3", k3), ("gauss5", k5)):
    h = k.shape[0] // 2
    p = mirrored(h, h)
    if dt == np.uint8:
        sums = ndimage.correlate(p.astype(np.int64), k, mode="constant")[h:h + H, h:h + W]
        save(name, sums // int(k.sum()))
    else:
        save(name, np.trunc(float32_sum(windows(p, h, h), k.ravel()) / np.float32(k.sum())))

for r in (1, 2, 8):
    n = (2 * r + 1) ** 2
    out = a.copy()
    inner = (slice(r, H - r), slice(r, W - r))
    if n * np.iinfo(dt).max <= 2 ** 24:
        sums = ndimage.correlate(a.astype(np.int64), np.ones((2 * r + 1, 2 * r + 1), np.int64), mode="constant")
        out[inner] = (sums // n)[inner]
    else:
        p = np.pad(a, r, mode="edge")  # never read: only the inner pixels are kept
        out[inner] = np.trunc(float32_sum(windows(p, r, r), [1] * n) / np.float32(n))[inner]
    save("boxcar_%d" % r, out)

m = median(2, 2).astype(np.int64)
v = a.astype(np.int64)
deviation = np.abs(v - m).astype(np.float32) / np.maximum(m, 1).astype(np.float32)
save("selective_2", np.where((m != 0) & (deviation > np.float32(0.02)), m, v))
)";

// The typed suite runs this test once per sample type; the test treats a one-byte type as the
// oracle's u8 and any other as u16.
PK_DEPTH_TEST_SUITE(SmoothingOracle);

TYPED_TEST(SmoothingOracle, EveryFilterEqualsNumpyOnMirroredArrays) {
  // The oracle script imports numpy and scipy, so the test needs both in the Python it runs.
  PK_REQUIRE_PYTHON("numpy", "scipy");
  using T = TypeParam;
  // Both sizes are odd. The largest window, 17 by 17 for the radius-8 box-car, still leaves inner
  // rows 8 to 28 and columns 8 to 44.
  constexpr int32_t W = 53, H = 37;
  const CImg<T, float> input = RandomImage<T>(W, H, sizeof(T) == 1 ? 11 : 12);
  testing_support::TempDir dir;
  // The script reads in.raw from this folder and writes one .raw file per case beside it.
  image_fixtures::WriteRaw(dir.File("in.raw"), input);
  // The script takes the height before the width, the reverse of ReadRaw below; the kind string
  // picks the numpy dtype.
  const auto run = testing_support::RunPython(
      kOracle, {dir.Path(), sizeof(T) == 1 ? "u8" : "u16", std::to_string(H), std::to_string(W)});
  // The test stops here if the script failed, printing its error output.
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Each case pairs the name of an oracle file with a filter applied in place, and several filters
  // share one file.
  struct Case {
    std::string name;
    std::function<void(CImg<T, float>&)> filter;
  };
  // Names select files, not filters. median_1_2 was written with hy 1 and hx 2, and is paired with
  // MedianFilter(2, 1). The plain and the selective 5 by 5 medians both meet median_2_2. For
  // boxcar_8 the window holds 289 pixels: 289 × 65535 passes 2^24, so the 16-bit oracle sums in
  // float32, while 289 × 255 stays exact in int64.
  const std::vector<Case> cases = {
      {"median_1_1", [](auto& i) { i.MedianFilter(1, 1, false, nullptr, 0); }},
      {"median_2_2", [](auto& i) { i.MedianFilter(2, 2, false, nullptr, 0); }},
      {"median_1_2", [](auto& i) { i.MedianFilter(2, 1, false, nullptr, 0); }},
      {"median_3_3", [](auto& i) { i.MedianFilter(3, 3, false, nullptr, 0); }},
      {"median_4_4", [](auto& i) { i.MedianFilter(4, 4, false, nullptr, 0); }},
      {"median_2_2", [](auto& i) { i.ApplyFilter(kSmoothMedian, 2, 0); }},
      {"median_2_2", [](auto& i) { i.ApplyFilter(kSmoothSelectiveMedian, 2, 0.0005f); }},
      {"gauss3", [](auto& i) { i.ApplyFilter(kSmoothGauss3x3, 0, 0); }},
      {"gauss5", [](auto& i) { i.ApplyFilter(kSmoothGauss5x5, 0, 0); }},
      {"boxcar_1", [](auto& i) { i.ApplyFilter(kSmoothBoxCar, 1, 0); }},
      {"boxcar_2", [](auto& i) { i.ApplyFilter(kSmoothBoxCar, 2, 0); }},
      {"boxcar_8", [](auto& i) { i.ApplyFilter(kSmoothBoxCar, 8, 0); }},
      {"selective_2", [](auto& i) { i.ApplyFilter(kSmoothSelectiveMedian, 2, 0.02f); }},
  };
  for (const Case& c : cases) {
    // Several cases read the same file; ReadRaw takes the width before the height.
    const CImg<T, float> expected = ReadRaw<T>(dir.File(c.name + ".raw"), W, H);
    // An empty image leaves nothing to compare against, so the test stops with the case name.
    ASSERT_FALSE(expected.IsEmpty()) << c.name;
    // Every filter starts from a fresh copy of the unfiltered input, since each one changes its
    // image in place.
    CImg<T, float> ours = input;
    c.filter(ours);
    // An empty string means every pixel matched; otherwise the returned text is printed with the
    // case name.
    EXPECT_EQ(FirstDifference(ours, expected), "") << c.name;
  }
}

}  // namespace
