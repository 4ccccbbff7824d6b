// The automatic ROI search: its corners against a brute-force numpy version on a moving-blob series, and
// its fallbacks and stop.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "projection_tools/gating/gating_search.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;

// These sizes must match W, H, P and F in the script, since the reader checks each file's byte
// count against kW * kH * 2.
constexpr int32_t kW = 64, kH = 48, kPositions = 12, kFrames = 3;

// Twelve positions at 15 degrees, 1 mm pixels and a 45-degree interval give five steps. The 12 x 8
// mm ROI becomes 12 x 8 pixels, which the oracle test asserts before searching.
GatingRoiList SearchList(int32_t frames) {
  GatingScan scan;
  scan.positions = kPositions;
  scan.rotationStep = 15.0f;
  scan.pixelSizeMm = 1.0f;
  scan.width = kW;
  scan.height = kH;
  scan.frames = frames;
  GatingRoiList list;
  ConfigureGatingRoiList(list, scan, 45.0f, 12.0f, 8.0f, 0);
  return list;
}

// Writes p<pos>_<frame>.u16 (buffer rows) of a blob that moves with the position and brightens with the
// frame, then prints per step position (argv[2], comma-separated) the corner by the search rules in
// float64, or "fallback".
constexpr const char* kSearchScript = R"(
import sys
import numpy as np
out, steps, w, h = sys.argv[1], [int(v) for v in sys.argv[2].split(',')], int(sys.argv[3]), int(sys.argv[4])
W, H, P, F = 64, 48, 12, 3
rng = np.random.default_rng(11)
yy, xx = np.mgrid[0:H, 0:W]
imgs = {}
for p in range(P):
    cx, cy = 14 + 3 * p, 12 + 2 * p
    blob = (xx - cx) ** 2 + (yy - cy) ** 2 <= 36
    for k in range(F):
        img = (500 + rng.integers(0, 40, (H, W))).astype(np.uint16)
        img[blob] = 1000 + 600 * k + rng.integers(0, 40, blob.sum())
        img[0, 0] = 0
        img.tofile(out + '/p%d_%d.u16' % (p, k))
        imgs[p, k] = img.astype(np.int64)
cx, cy = w // 2, h // 2
T = np.zeros((h, w), np.float32)
T[cy, cx] = 1
for d in range(1, cy):
    for r in (cy - d, cy + d):
        T[r, 1:2 * cx] = np.float32(1) / np.float32(d)
        T[r, cx] = 0
T = T.astype(np.float64)
res = []
for s in steps:
    f = 0 if s == 0 else (P - 4 if s == P - 1 else s - 2)
    acc = np.zeros((H, W), np.float32)
    for n in range(4):
        A = imgs[f + n, 0]
        for k in range(1, F):
            B = imgs[f + n, k]
            m = np.zeros((H, W), bool)
            m[2:H - 2, 2:W - 2] = True
            m &= (A > 0) & (B > 0)
            term = ((A - B) ** 2) // np.maximum(np.minimum(A, B), 1)
            acc[m] += term[m].astype(np.float32)
    hi = acc.max()
    if not hi >= 1e-6:
        res.append('fallback'); continue
    scale = np.float32(65535) / hi
    v = acc * scale + np.float32(0.5)
    sc = np.where(acc <= 0, 0, np.where(acc >= hi, 65535, np.trunc(v))).astype(np.int64)
    hist = np.bincount((sc >> 8).ravel(), minlength=256)
    mode = int(np.argmax(hist))
    sc[sc < (2 * mode if mode < 30 else mode) * 256] = 0
    best, bx, by = 0.0, 0, 0
    for r in range(h // 2, H - h // 2 - h, 2):
        for c in range(w // 2, W - w // 2 - w):
            score = float((sc[r:r + h, c:c + w] * T).sum())
            if score > best: best, bx, by = score, c, r
    res.append('%d,%d' % (bx, by))
print(' '.join(res))
)";

// The reader captures the directory by reference, so the TempDir must outlive every search that
// uses it. A read fails for positions outside 0..11 or for a file of the wrong size.
ProjectionReader RawReader(const TempDir& dir) {
  return [&dir](int32_t p, int32_t k, uint16_t* pixels) {
    const std::string path = dir.File(platform::FormatC("p%d_%d.u16", p, k));
    if (p < 0 || p >= kPositions) return false;
    const auto bytes = testing_support::ReadBytes(path);
    if (bytes.size() != size_t{kW} * kH * 2) return false;
    std::memcpy(pixels, bytes.data(), bytes.size());
    return true;
  };
}

// The script writes the images and prints its corners, and the search must then place every step
// in order and match those corners exactly.
TEST(GatingSearchOracle, CornersMatchBruteForce) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  GatingRoiList list = SearchList(kFrames);
  ASSERT_EQ(list.NrStep, 5);
  ASSERT_EQ(list.iRoiWidth, 12);
  ASSERT_EQ(list.iRoiHeight, 8);
  std::string steps;
  for (const int32_t p : list.pStepPosition) steps += (steps.empty() ? "" : ",") + std::to_string(p);
  const auto py = RunPython(kSearchScript, {dir.Path(), steps, "12", "8"});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  std::vector<int32_t> placed;
  GatingSearchHooks hooks;
  hooks.placed = [&](int32_t s) { placed.push_back(s); };
  // False means the search ran to the end; the stop test below gets true when the progress hook
  // halts it.
  EXPECT_FALSE(SearchGatingRois(list, RawReader(dir), hooks));
  EXPECT_EQ(placed, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  std::string ours;
  for (int32_t s = 0; s < list.NrStep; ++s)
    ours += (s ? " " : "") + std::to_string(list.pStepX[s]) + "," + std::to_string(list.pStepY[s]);
  // print() ends the script's output with a newline, so one is appended here before comparing.
  EXPECT_EQ(ours + "\n", py.out);
  EXPECT_NE(list.pStepX[0], list.pStepX[4]);  // the blob moved, and so did the ROI
}

// The script is run here only to write the images, with a single step position.
TEST(GatingSearch, FallbacksAndStop) {
  TempDir dir;
  PK_REQUIRE_PYTHON("numpy");
  ASSERT_EQ(RunPython(kSearchScript, {dir.Path(), "0", "12", "8"}).exitCode, 0);

  // One frame per position: no differences, every step takes the fallback.
  GatingRoiList single = SearchList(1);
  EXPECT_FALSE(SearchGatingRois(single, RawReader(dir), {}));
  // These fallback corners are kW / 3 = 21 and kH / 3 = 16.
  EXPECT_EQ(single.pStepX, std::vector<int32_t>(5, kW / 3));
  EXPECT_EQ(single.pStepY, std::vector<int32_t>(5, kH / 3));

  // A step whose projections cannot be read copies the step before it.
  GatingRoiList list = SearchList(kFrames);
  // The reader refuses positions 12 and above, so the projections around position 13 cannot be
  // read.
  list.NrPosition = 14;  // the last step's positions lie past the series
  list.pStepPosition.back() = 13;
  EXPECT_FALSE(SearchGatingRois(list, RawReader(dir), {}));
  EXPECT_EQ(list.pStepX[4], list.pStepX[3]);
  EXPECT_EQ(list.pStepY[4], list.pStepY[3]);

  // Stopped during step 1: the later steps keep their centred corners.
  GatingRoiList stopped = SearchList(kFrames);
  const GatingRoiList centred = stopped;
  std::vector<std::string> texts;
  GatingSearchHooks hooks;
  // The hook returns false on its sixth call, which stops the search. The fifth message carries
  // 20%, the share at step 1 of 5.
  hooks.progress = [&](int32_t, const std::string& text) {
    texts.push_back(text);
    return texts.size() < 6;
  };
  EXPECT_TRUE(SearchGatingRois(stopped, RawReader(dir), hooks));
  EXPECT_EQ(texts[4], "Configure ROI automatically(20%). Interrupt for manual adjustment ...");
  for (size_t s = 1; s < 5; ++s) {
    EXPECT_EQ(stopped.pStepX[s], centred.pStepX[s]);
    EXPECT_EQ(stopped.pStepY[s], centred.pStepY[s]);
  }
}

// With 65535 against 1 the term is 65534 squared over 1, which is beyond the 32-bit range, so it
// must be formed in 64 bits before being added as a float.
TEST(GatingSearch, DifferenceTermsDoNotOverflow) {
  std::vector<uint16_t> a(25, 65535), b(25, 1);
  std::vector<float> sum(25, 0.0f);
  AddFrameDifference(a.data(), b.data(), 5, 5, sum.data());
  EXPECT_EQ(sum[12], static_cast<float>(int64_t{65534} * 65534));
  // In a 5 x 5 image only the centre pixel, index 12, lies inside the 2-pixel margin; index 6 is
  // at row 1, column 1.
  EXPECT_EQ(sum[0], 0.0f);  // the 2-pixel margin
  EXPECT_EQ(sum[6], 0.0f);
}

// The centre (3, 3) has weight 1. A row at distance d from it gets 1/d across columns 1..5, except
// the centre column. Row 0, column 0 and the rows at distance 3 stay 0, as in the script's
// template.
TEST(GatingSearch, TemplateWeights) {
  const std::vector<float> t = RoiSearchTemplate(6, 7);  // cx 3, cy 3
  const std::vector<float> expected = {
      0, 0,    0,    0, 0,    0,     //
      0, 0.5f, 0.5f, 0, 0.5f, 0.5f,  //
      0, 1,    1,    0, 1,    1,     //
      0, 0,    0,    1, 0,    0,     //
      0, 1,    1,    0, 1,    1,     //
      0, 0.5f, 0.5f, 0, 0.5f, 0.5f,  //
      0, 0,    0,    0, 0,    0,
  };
  EXPECT_EQ(t, expected);
}

}  // namespace
