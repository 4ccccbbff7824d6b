// The intensity curve: ROI sums of a tifffile series against numpy's exact window sums, and the
// processing (baseline, flattening, normalisation) against a numpy version of the same rules.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "formats/tiff.h"
#include "platform/numbers.h"
#include "projection_tools/gating/intensity_curve.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;

// Prints the shortest text that reads back to the same double, so whole numbers come out without a
// decimal point (150.0 gives "150") and the script's int() can parse them.
std::string Num(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Reads the script's space-separated repr(float) output back in order; its size is checked against
// the C++ curve before the values are compared.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  std::string word;
  while (in >> word) values.push_back(platform::ParseDecimal(word));
  return values;
}

// RobustMaximum returns the m-th largest of the first count values, counting from zero, so {5, 9,
// 9, 1} sorted down is 9, 9, 5, 1: m 1 still gives 9 because of the duplicate, m 2 gives 5. An m
// below zero or not below count falls back to the first value, 5, not the maximum. An empty range
// gives 0.
TEST(RobustMaximum, DiscardsTheLargestValues) {
  const float values[] = {5, 9, 9, 1};
  struct Case {
    int32_t count, m;
    float expected;
  };
  for (const Case& c : {Case{4, 1, 9}, Case{4, 0, 9}, Case{4, 2, 5}, Case{4, 3, 1}, Case{4, 5, 5}, Case{4, 4, 5},
                        Case{4, -1, 5}, Case{0, 0, 0}}) {
    EXPECT_EQ(RobustMaximum(values, c.count, c.m), c.expected) << c.count << " " << c.m;
  }
}

TEST(RoiMask, EllipseAndThinShapes) {
  // Row 0 has ti = 1, so only the centre column, where tj = 0, stays inside; column 1 adds tj =
  // 0.25 and falls out. The middle row has ti = 0, so even the end columns (tj = 1) pass the <= 1
  // test.
  const std::vector<uint8_t> ellipse = RoiMask(1, 5, 3);  // hw 2, hh 1
  EXPECT_EQ(ellipse, (std::vector<uint8_t>{0, 0, 1, 0, 0,  //
                                           1, 1, 1, 1, 1,  //
                                           0, 0, 1, 0, 0}));
  // With h 1 the half height is zero, so the row term is taken as 0 and every column with tj <= 1
  // is kept. Shape 0, the rectangle, keeps all 3 x 2 cells.
  EXPECT_EQ(RoiMask(1, 4, 1), std::vector<uint8_t>(4, 1));  // one row: the whole row
  EXPECT_EQ(RoiMask(0, 3, 2), std::vector<uint8_t>(6, 1));
}

TEST(ContinuousBaseline, ShortScansStayInTheCurve) {
  // b = 3: the window of a short scan would start before the first value.
  const std::vector<float> five = {5, 4, 3, 2, 1};
  // With 5 values and b = 3, every window already spans 2b >= 5, so it is pinned to end at the
  // last value. Each minimum is 1, and smoothing equal neighbours leaves 1.
  EXPECT_EQ(ContinuousBaseline(five, 5), std::vector<float>(5, 1.0f));
  // A one-value curve skips the neighbour smoothing, which needs at least two values.
  EXPECT_EQ(ContinuousBaseline({7.0f}, 5), std::vector<float>{7.0f});
  // Window 1 gives b = 1; both windows are pinned to cover indices 0..1, so both minima are 2, and
  // the two-point end averages stay 2.
  EXPECT_EQ(ContinuousBaseline({4.0f, 2.0f}, 1), (std::vector<float>{2.0f, 2.0f}));
}

TEST(CurveProcessing, ScanDerivedWindows) {
  CurveProcessingInput in;
  in.listMode = false;
  in.positions = 900;
  // 900 views over a full turn give 5 images per cycle, the expected count E the windows below are
  // derived from.
  in.expectedPerCycle = ImagesPerCycle(900, 360.0f);
  EXPECT_EQ(in.expectedPerCycle, 5.0);
  // For a non-heart ROI with no explicit imagesPerCycle, the window is E clamped to [1, 16], here
  // 5.
  EXPECT_EQ(BaselineWindow(in), 5);  // b = 3: the minimum over 7 positions
  // The normalisation cycle is E raised to at least 16.
  EXPECT_EQ(NormalisationCycle(in), 16);
  in.roiType = kRoiHeart;
  // The heart ROI uses a quarter of E clamped to [1, 6] (5 / 4 = 1), and a cycle of max(16 / 4, 8)
  // = 8.
  EXPECT_EQ(BaselineWindow(in), 1);
  EXPECT_EQ(NormalisationCycle(in), 8);
  // A range of 0 gives the same 5.0 as 360 degrees; halving the range to 180 doubles the count to
  // 10.
  EXPECT_EQ(ImagesPerCycle(900, 0.0f), 5.0);
  EXPECT_EQ(ImagesPerCycle(900, 180.0f), 10.0);
}

TEST(CurveProcessing, ListModeTwoFramesFlattenOneFramePerPosition) {
  std::vector<float> raw;
  for (int p = 0; p < 30; ++p) {
    raw.push_back(100.0f + p);
    // Frame 1 is always 10 to 30 above frame 0, so frame 0 is each position's minimum.
    raw.push_back(100.0f + p + (p % 3 + 1) * 10.0f);
  }
  CurveProcessingInput in;
  in.positions = 30;
  in.frames = 2;
  ProcessedCurves out;
  std::string reason;
  ASSERT_EQ(ProcessIntensityCurve(raw, in, {}, out, reason), 0) << reason;
  for (int p = 0; p < 30; ++p) {
    // In list mode the baseline is the per-position minimum repeated over its frames, so frame 0
    // flattens to exactly 0 and frame 1's baseline equals frame 0's raw value.
    EXPECT_EQ(out.flattened[2 * p], 0.0f);
    EXPECT_EQ(out.baseline[2 * p + 1], raw[2 * p]);
  }
  // The flattened values are never negative and the result is capped at 100, so every normalised
  // value stays in [0, 100].
  for (const float v : out.normalized) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 100.0f);
  }
}

TEST(CurveProcessing, ExcludedAndFlatCurves) {
  std::vector<float> raw(40);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<float>((i * 7) % 11);
  std::vector<uint8_t> excluded(40, 0);
  excluded[3] = excluded[17] = 1;
  raw[17] = 1e6f;  // excluded: left out of every maximum
  CurveProcessingInput in;
  in.positions = 20;
  in.frames = 2;
  in.excluded = &excluded;
  ProcessedCurves out;
  std::string reason;
  ASSERT_EQ(ProcessIntensityCurve(raw, in, {}, out, reason), 0) << reason;
  // Excluded samples are not scaled; they are marked with -0.1 instead.
  EXPECT_EQ(out.normalized[3], -0.1f);
  EXPECT_EQ(out.normalized[17], -0.1f);
  // Leaving the huge excluded value out of the maximum is what keeps the rest spread well above 50
  // rather than squashed near 0.
  EXPECT_GT(*std::max_element(out.normalized.begin(), out.normalized.end()), 50.0f);

  const std::vector<float> zeros(40, 0.0f);
  in.excluded = nullptr;
  // An all-zero curve has no positive maximum after the baseline; this is reported by returning 1
  // with a reason rather than dividing by zero.
  EXPECT_EQ(ProcessIntensityCurve(zeros, in, {}, out, reason), 1);
  EXPECT_NE(reason.find("Intensity curve is flat: nothing to normalize.\n"), std::string::npos);
  reason.clear();
  // On the same flat input, a progress callback that returns false turns the result into
  // kCurveCancelled. Progress is therefore consulted before flatness is detected.
  EXPECT_EQ(ProcessIntensityCurve(zeros, in, [](int32_t, const std::string&) { return false; }, out, reason),
            kCurveCancelled);
}

// Writes raw.f4 (and excluded.u1 when asked) for a synthetic curve of argv[2] positions x argv[3] frames
// (argv[4]: 1 list mode), then prints the normalised curve by the processing rules, or "flat".
constexpr const char* kProcessScript = R"(
import sys
import numpy as np
f32 = np.float32
out, P, F, listmode, roi, ipc, E, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1', \
    int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7]), sys.argv[8]
n = P * F
rng = np.random.default_rng(P * 31 + F)
t = np.arange(n)
if kind == 'zero':
    raw = np.zeros(n, f32)
else:
    raw = (500 + 3 * t + 40 * np.sin(t * 2 * np.pi / 7.3) + rng.normal(0, 2, n) + 200).astype(f32)
    raw -= raw.min()
raw.tofile(out + '/raw.f4')
excl = None
if kind == 'excl':
    excl = (rng.random(n) < 0.1).astype(np.uint8)
    excl.tofile(out + '/excluded.u1')
def robust(v, m):
    if len(v) == 0: return f32(0)
    if m < 0 or len(v) <= m: return f32(v[0])
    return f32(np.sort(v)[::-1][m])
if listmode:
    base = np.repeat(raw.reshape(P, F).min(axis=1), F)
else:
    e = int(min(max(E, 1.0), 16.0))
    w = ipc if ipc > 0 else (min(max(e // 4, 1), 6) if roi == 1 else e)
    b = w // 2 + 1
    b0 = np.empty(n, f32)
    for i in range(n):
        lo, hi = max(i - b, 0), i + b
        if lo + 2 * b >= n:
            hi = n - 1
            lo = max(min(lo, hi - b), 0)
        b0[i] = raw[lo:hi + 1].min()
    base = b0.copy()
    if n >= 2:
        base[0] = (b0[0] + b0[1]) / f32(2)
        base[1:-1] = (b0[:-2] + b0[1:-1] + b0[2:]) / f32(3)
        base[-1] = (b0[-2] + b0[-1]) / f32(2)
A = (raw - base).astype(f32)
ok = np.ones(n, bool) if excl is None else excl == 0
g = f32(max(0.0, A[ok].max())) if excl is not None else robust(A, 20)
if not g > 0:
    print('flat'); sys.exit()
B = A.copy()
if listmode:
    for p in range(P):
        sl = slice(p * F, (p + 1) * F)
        e = f32(max(0.0, A[sl][ok[sl]].max())) if ok[sl].any() else f32(0)
        if excl is None and roi != 1 and float(g) * 0.5 > float(e):
            s = max(p - 5, 0)
            if s + 10 > P: s = max(P - 10, 0)
            Fv, Hv, Gv = f32(2), f32(1), f32(0)
            for v in A[s * F:min(s + 10, P) * F]:
                if v > g: continue
                if v > Fv: Fv = v
                elif v > Hv: Hv = v
                elif v > Gv: Gv = v
            e = max(e, (Fv + Hv + Gv) / f32(3))
        if e > 0:
            B[sl] = np.where(ok[sl], g / e * A[sl], A[sl])
else:
    c = ipc if ipc > 0 else (max(int(max(E, 16.0)) // 4, 8) if roi == 1 else int(max(E, 16.0)))
    W = 10 * c
    for K in range(0, n, c):
        L = max(K - W // 2, 0)
        if L + W > n: L = max(n - W, 0)
        peaks = np.zeros(10, f32)
        for j in range(10):
            blk = slice(L + j * c, min(L + (j + 1) * c, n))
            v = A[blk][ok[blk]]
            if len(v): peaks[j] = max(f32(0), v.max())
        a = robust(peaks, 1)
        if a > 0 and float(peaks.max()) / float(a) < 1.2: a = peaks.max()
        d = min(g, a)
        if d > 0:
            blk = slice(K, min(K + c, n))
            B[blk] = np.where(ok[blk], g / d * A[blk], A[blk])
res = np.minimum(f32(100), B * f32(100) / g).astype(f32)
if excl is not None: res[excl == 1] = f32(-0.1)
print(' '.join(repr(float(v)) for v in res))
)";

// One oracle run: the fields map onto the script's argv. kind "plain" is a noisy ramp, "excl" adds
// about 10% excluded samples, and "zero" is an all-zero curve.
struct ProcessCase {
  int32_t positions, frames;
  bool listMode;
  int32_t roiType, imagesPerCycle;
  const char* kind;
};

TEST(CurveProcessingOracle, AgreesWithNumpy) {
  PK_REQUIRE_PYTHON("numpy");
  // The cases cover list and continuous mode, the heart rule, an explicit 6 images per cycle,
  // exclusions, zero curves, and scans of 9 and 5 positions. The short scans are where the
  // baseline windows get pinned to the curve's end.
  const ProcessCase cases[] = {
      {150, 2, true, kRoiLung, 0, "plain"},   {150, 4, true, kRoiOther, 0, "plain"},
      {9, 2, true, kRoiLung, 0, "plain"},     {5, 4, true, kRoiLung, 0, "plain"},
      {150, 4, true, kRoiLung, 0, "excl"},    {900, 1, false, kRoiLung, 0, "plain"},
      {900, 1, false, kRoiHeart, 0, "plain"}, {150, 1, false, kRoiLung, 6, "plain"},
      {9, 1, false, kRoiLung, 0, "plain"},    {5, 1, false, kRoiLung, 0, "plain"},
      {900, 1, false, kRoiLung, 0, "excl"},   {150, 2, true, kRoiLung, 0, "zero"},
      {150, 1, false, kRoiLung, 0, "zero"},
  };
  for (const ProcessCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.positions << "x" << c.frames << " " << c.kind << " type " << c.roiType);
    TempDir dir;
    CurveProcessingInput in;
    in.positions = c.positions;
    in.frames = c.frames;
    in.listMode = c.listMode;
    in.roiType = c.roiType;
    in.imagesPerCycle = c.imagesPerCycle;
    // E comes from positions x frames over a full turn, exactly as the script receives it, so both
    // sides derive the same windows.
    in.expectedPerCycle = ImagesPerCycle(c.positions * c.frames, 360.0f);
    // The argument order must match sys.argv[1..8] in kProcessScript.
    const auto py = RunPython(kProcessScript, {dir.Path(), Num(c.positions), Num(c.frames), c.listMode ? "1" : "0",
                                               Num(c.roiType), Num(c.imagesPerCycle), Num(in.expectedPerCycle), c.kind});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    const auto rawBytes = testing_support::ReadBytes(dir.File("raw.f4"));
    std::vector<float> raw(rawBytes.size() / 4);
    // raw.f4 is the script's float32 array dumped byte for byte; its length divided by 4 gives the
    // sample count.
    std::memcpy(raw.data(), rawBytes.data(), rawBytes.size());
    std::vector<uint8_t> excluded;
    if (std::string(c.kind) == "excl") {
      excluded = testing_support::ReadBytes(dir.File("excluded.u1"));
      in.excluded = &excluded;
    }
    ProcessedCurves out;
    std::string reason;
    const int32_t result = ProcessIntensityCurve(raw, in, {}, out, reason);
    // The script prints "flat" when no positive maximum exists; the C++ side must then return 1
    // (the "zero" cases).
    if (py.out.rfind("flat", 0) == 0) {
      EXPECT_EQ(result, 1);
      continue;
    }
    ASSERT_EQ(result, 0) << reason;
    const std::vector<double> expected = Numbers(py.out);
    ASSERT_EQ(expected.size(), out.normalized.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The assertion stops the case at the first NaN instead of reporting it once per index.
      ASSERT_FALSE(std::isnan(out.normalized[i]));
      // The tolerance is relative 1e-5, with an absolute floor of 1e-5 for values below 1, such as
      // the -0.1 markers.
      EXPECT_NEAR(out.normalized[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i]))) << i;
    }
  }
}

// Writes argv[3] 16-bit projections p%04d.tif of 37 x 29 pixels with tifffile and prints, for every
// position with its corner (argv[4]: "x,y;..." in buffer rows, bottom-up) the exact masked window sum of a
// w x h ROI of shape argv[2], clipped to the image, as float32.
constexpr const char* kSumScript = R"(
import sys
import numpy as np, tifffile
out, shape, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
corners = [tuple(int(v) for v in c.split(',')) for c in sys.argv[4].split(';')]
w, h = int(sys.argv[5]), int(sys.argv[6])
H, W = 29, 37
rng = np.random.default_rng(5)
mask = np.ones((h, w), bool)
if shape == 1:
    hw, hh = w // 2, h // 2
    i, j = np.mgrid[0:h, 0:w].astype(np.float32)
    ti = ((i - hh) / np.float32(hh)) ** 2 if hh else np.zeros_like(i)
    tj = ((j - hw) / np.float32(hw)) ** 2 if hw else np.zeros_like(j)
    mask = (ti + tj) <= 1
res = []
for p in range(n):
    img = rng.integers(0, 65536, (H, W), dtype=np.uint16)
    tifffile.imwrite(out + '/p%04d.tif' % p, img)
    buf = img[::-1].astype(np.int64)      # buffer row r is file row H - 1 - r
    x, y = corners[p]
    total = 0
    for i in range(h):
        for j in range(w):
            r, c = y + i, x + j
            if 0 <= r < H and 0 <= c < W and mask[i, j]: total += int(buf[r, c])
    res.append(repr(float(np.float32(total))))
print(' '.join(res))
)";

TEST(RoiSumsOracle, TifffileSeriesMatchesNumpyWindowSums) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  for (const int32_t shape : {0, 1}) {
    SCOPED_TRACE(shape);
    TempDir dir;
    GatingRoiList list;
    list.NrStep = 2;
    list.NrPosition = 6;
    list.NrFrame = 1;
    list.iShape = shape;
    list.iImageWidth = 37;
    list.iImageHeight = 29;
    list.iRoiWidth = 13;
    list.iRoiHeight = 9;
    // 30 + 13 = 43 exceeds the width of 37, so the sum at position 5 covers only 7 columns.
    list.pStepX = {2, 30};  // the last ROI sticks out on the right: clipped
    list.pStepY = {3, 18};
    list.pStepPosition = {0, 5};
    std::string corners;
    for (int32_t p = 0; p < list.NrPosition; ++p) {
      int32_t x = 0, y = 0;
      // Positions 1 to 4 get corners interpolated between the two steps at positions 0 and 5. The
      // script is given the same corners, so only the sums are under test.
      InterpolateGatingRoi(list, p, &x, &y);
      corners += (p ? ";" : "") + Num(x) + "," + Num(y);
    }
    const auto py = RunPython(kSumScript, {dir.Path(), Num(shape), Num(list.NrPosition), corners,
                                           Num(list.iRoiWidth), Num(list.iRoiHeight)});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    int32_t reads = 0;
    // The reader loads only the requested window, at origin and size, into the buffer. The count
    // of calls shows one read per view.
    WindowReader read = [&](int32_t p, int32_t, const IPoint& origin, const ISize& size, uint16_t* window,
                            std::string& reason) {
      ++reads;
      const std::string path = dir.File(platform::FormatC("p%04d.tif", p));
      int32_t err = 0;
      if (!ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(window), 2, 37, 29, nullptr, &origin, &size, nullptr,
                    &err)) {
        reason += "read failed\n";
        return false;
      }
      return true;
    };
    std::vector<float> sums;
    std::string reason;
    ASSERT_EQ(RetrieveRoiSums(list, read, {}, sums, reason), 0) << reason;
    EXPECT_EQ(reads, 6);
    const std::vector<double> expected = Numbers(py.out);
    ASSERT_EQ(expected.size(), sums.size());
    // The script's sums are exact integers rounded once to float32. Equality therefore requires
    // the C++ sum to be exact before its own conversion.
    for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], static_cast<float>(expected[i])) << i;
  }
}

TEST(RoiSums, ReadFailureAndStop) {
  GatingRoiList list;
  list.NrStep = 2;
  list.NrPosition = 50;
  list.NrFrame = 2;
  list.iImageWidth = list.iImageHeight = 8;
  list.iRoiWidth = list.iRoiHeight = 4;
  list.pStepX = {0, 4};
  list.pStepY = {0, 4};
  list.pStepPosition = {0, 49};
  std::vector<float> sums;
  std::string reason;
  bool failAt7 = true;
  // Every window read gets 1000 in each cell, except position 7 while failAt7 is set.
  WindowReader ones = [&](int32_t p, int32_t, const IPoint&, const ISize& size, uint16_t* window, std::string& why) {
    if (p == 7 && failAt7) {
      why += "gone\n";
      return false;
    }
    std::fill(window, window + size.cx * size.cy, uint16_t{1000});
    return true;
  };
  EXPECT_EQ(RetrieveRoiSums(list, ones, {}, sums, reason), 1);
  // The reason holds exactly the reader's text: a failed read returns 1 and appends nothing of its
  // own.
  EXPECT_EQ(reason, "gone\n");
  failAt7 = false;
  std::vector<std::string> texts;
  // Negative percents always continue; from 40 percent on, the callback returns false and stops
  // the run.
  GatingProgress stopAt30 = [&](int32_t percent, const std::string& text) {
    if (!text.empty()) texts.push_back(text);
    return percent < 0 || percent < 40;
  };
  EXPECT_EQ(RetrieveRoiSums(list, ones, stopAt30, sums, reason), kCurveCancelled);
  ASSERT_EQ(texts.size(), 2u);
  // Progress counts views (positions), not frames: 20 of 50 is 40%, the first report the callback
  // refuses. Only two texts were emitted up to there.
  EXPECT_EQ(texts[1], "Retrieve intensity curve: 20 of 50 views (40%) done ...");
}

// Rows are summed in 32-bit runs: a row longer than 65537 full-scale values must still come out exact,
// with the rectangle's empty mask and with a mask alike.
TEST(RoiSums, LongFullScaleRowsStayExact) {
  // 65537 x 65535 = 4294967295, the 32-bit maximum, so 70000 values per row overflow a single
  // 32-bit run.
  const int32_t w = 70000, h = 2;
  const std::vector<uint16_t> window(size_t(w) * h, uint16_t{65535});
  const IRect clipped{0, 0, w, h};
  // 70000 x 2 x 65535 = 9174900000, far past 32 bits, so the total must be kept in 64 bits.
  const int64_t expected = int64_t{w} * h * 65535;
  // An empty mask sums the whole rectangle; an all-ones mask must give the same total.
  EXPECT_EQ(RoiSum(window.data(), clipped, 0, 0, w, {}), expected);
  EXPECT_EQ(RoiSum(window.data(), clipped, 0, 0, w, std::vector<uint8_t>(size_t(w) * h, 1)), expected);
  std::vector<uint8_t> half(size_t(w) * h, 0);
  // Masking every other cell keeps 70000 of the 140000 values, giving 4587450000, still above 32
  // bits.
  for (size_t i = 0; i < half.size(); i += 2) half[i] = 1;
  EXPECT_EQ(RoiSum(window.data(), clipped, 0, 0, w, half), expected / 2);
}

}  // namespace
