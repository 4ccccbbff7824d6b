/*
 * Checks CCurve, a curve that owns pX/pY arrays of nPoints with two short labels, colour sections
 * and a bXGiven flag, and CurveSet, which holds a vector of curves, caches their common range
 * until bChanged is set and writes them to CSV. The statistics are compared with numpy. The saved
 * file is read back with Python's csv module, and the checks cover where the file is replaced,
 * which slots are written and how a failed save is reported. Each test builds its curves with
 * MakeCurve, so the x values are known.
 */
#include "ui/curve.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "ui/curve_set.h"

namespace {

using testing_support::TempDir;

// Builds a curve with labels "a" and "b" whose x values run from x0 in steps of dx.
CCurve MakeCurve(const std::vector<float>& y, float x0 = 0.0f, float dx = 1.0f) {
  CCurve curve(static_cast<int32_t>(y.size()), "a", "b");
  for (size_t i = 0; i < y.size(); ++i) {
    curve.pX[i] = x0 + dx * static_cast<float>(i);
    curve.pY[i] = y[i];
  }
  return curve;
}

// Copies the x array into a vector so whole arrays can be compared at once.
std::vector<float> Xs(const CCurve& c) { return std::vector<float>(c.pX, c.pX + c.nPoints); }

// std::to_chars writes each float in its shortest round-trip form, so Python parses exactly the
// float32 values the curve holds. The values are space-separated for stdin.
std::string Numbers(const std::vector<float>& values) {
  std::string text;
  for (float v : values) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    text.append(buffer, end).push_back(' ');
  }
  return text;
}

TEST(Curve, StatisticsMatchNumpyOverWholeAndPartialRanges) {
  PK_REQUIRE_PYTHON("numpy");
  std::vector<float> y;
  for (int i = 0; i < 50; ++i) y.push_back(static_cast<float>(std::sin(i * 0.7) * 40.0 + i * 0.3));
  const CCurve curve = MakeCurve(y);
  struct Range {
    int32_t first, end;      // as passed
    int32_t from, to;        // the points they mean
  } const ranges[] = {{0, 0, 0, 50}, {-5, 99, 0, 50}, {10, 20, 10, 20}, {49, 50, 49, 50}};
  for (const Range& r : ranges) {
    float max, min, mean, sd;
    ASSERT_EQ(curve.GetYStatistics(&max, &min, r.first, r.end, &mean, &sd), 0);
    // The script slices the float32 values, widens them to double and prints the max, the min, the
    // mean and the population standard deviation (ddof=0), which the curve must match.
    const auto run = testing_support::RunTool(
        {testing_support::kPython, "-c",
         "import sys, numpy as np\n"
         "y = np.array([float(v) for v in sys.stdin.read().split()], dtype=np.float32)\n"
         "y = y[int(sys.argv[1]):int(sys.argv[2])].astype(np.float64)\n"
         "print(y.max(), y.min(), np.mean(y), np.std(y, ddof=0))\n",
         std::to_string(r.from), std::to_string(r.to)},
        Numbers(y));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream in(run.out);
    double eMax, eMin, eMean, eSd;
    in >> eMax >> eMin >> eMean >> eSd;
    EXPECT_FLOAT_EQ(max, eMax) << r.first << ".." << r.end;
    EXPECT_FLOAT_EQ(min, eMin);
    // The "1 +" keeps an absolute floor of 1e-5 when the mean is near zero.
    EXPECT_NEAR(mean, eMean, 1e-5 * (1 + std::fabs(eMean)));
    EXPECT_NEAR(sd, eSd, 1e-5 * (1 + eSd));
  }
}

TEST(Curve, StatisticsEdgeCases) {
  const CCurve curve = MakeCurve({1, 2, 3});
  float max, min, mean, sd;
  ASSERT_EQ(curve.GetYStatistics(&max, &min, 0, 3, &mean, &sd), 0);
  EXPECT_FLOAT_EQ(mean, 2.0f);
  // For 1, 2, 3 the deviations from the mean 2 are −1, 0 and 1, so the population deviation is
  // sqrt(2 / 3).
  EXPECT_FLOAT_EQ(sd, std::sqrt(2.0f / 3.0f));
  EXPECT_EQ(max, 3.0f);
  EXPECT_EQ(min, 1.0f);
  // An empty range: the extremes keep their start values.
  ASSERT_EQ(curve.GetYStatistics(&max, &min, 2, 2, &mean, &sd), 0);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(sd, 0.0f);
  // With no points scanned, min and max keep their starting values of ±2^32.
  EXPECT_EQ(min, 4294967296.0f);
  EXPECT_EQ(max, -4294967296.0f);
  EXPECT_EQ(curve.GetYStatistics(&max, &min, 3, 2, &mean, &sd), 1) << "reversed";
  // Any output pointer may be null.
  EXPECT_EQ(curve.GetYStatistics(nullptr, nullptr, 0, 0, nullptr, nullptr), 0) << "outputs are optional";
  EXPECT_EQ(CCurve().GetYStatistics(&max, &min, 0, 0, &mean, &sd), 1) << "no points";
}

// SetLinearX fills the first count x values evenly from x0 to x1 and sets bXGiven. Every refused
// call leaves x as the index values the constructor wrote and bXGiven at 0.
TEST(Curve, SetLinearXCases) {
  struct Case {
    int32_t points;
    int32_t count;
    float x0, x1;
    int expected;
    std::vector<float> x;  // afterwards
  } const cases[] = {
      {5, 5, 0.0f, 1.0f, 0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {5, 3, 10.0f, 12.0f, 0, {10.0f, 11.0f, 12.0f, 3.0f, 4.0f}},
      {5, 1, 0.0f, 1.0f, 1, {0, 1, 2, 3, 4}},
      {5, 5, 2.0f, 2.000005f, 1, {0, 1, 2, 3, 4}},
      {5, 5, 3.0f, 1.0f, 1, {0, 1, 2, 3, 4}},
      {5, 6, 0.0f, 1.0f, 1, {0, 1, 2, 3, 4}},  // more than the curve holds: refused, nothing written past it
      {5, 5, 0.0f, NAN, 1, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    CCurve curve(c.points, nullptr, nullptr);
    EXPECT_EQ(curve.SetLinearX(c.count, c.x0, c.x1), c.expected) << c.count << " " << c.x0 << " " << c.x1;
    EXPECT_EQ(Xs(curve), c.x);
    EXPECT_EQ(curve.bXGiven, c.expected == 0 ? 1 : 0);
  }
  CCurve empty;
  // A default-constructed curve has no points to fill.
  EXPECT_EQ(empty.SetLinearX(2, 0.0f, 1.0f), 1);
}

TEST(Curve, ExtremesReportFirstOccurrences) {
  // The minimum 1 appears at indices 1 and 3 and the maximum 7 at indices 2 and 4; the first of
  // each is reported. x runs from 5 to 5 + 5 × 0.5 = 7.5.
  const CCurve curve = MakeCurve({3, 1, 7, 1, 7, 2}, 5.0f, 0.5f);
  float yMin, yMax, xFirst, xLast;
  int32_t iMin, iMax;
  ASSERT_EQ(curve.GetExtremes(&yMin, &yMax, &iMin, &iMax, &xFirst, &xLast), 0);
  EXPECT_EQ(yMin, 1.0f);
  EXPECT_EQ(yMax, 7.0f);
  EXPECT_EQ(iMin, 1);
  EXPECT_EQ(iMax, 2);
  EXPECT_EQ(xFirst, 5.0f);
  EXPECT_EQ(xLast, 7.5f);
  EXPECT_EQ(CCurve().GetExtremes(&yMin, &yMax, &iMin, &iMax, &xFirst, &xLast), 1);
}

TEST(Curve, LabelsAreCutToSevenCharacters) {
  // "Profile-long" is cut to its first seven characters. Without a given x, the points get their
  // indices.
  const CCurve curve(3, "Profile-long", "Y");
  EXPECT_STREQ(curve.szLabel1, "Profile");
  EXPECT_STREQ(curve.szLabel2, "Y");
  EXPECT_EQ(curve.iId, -1);
  EXPECT_EQ(Xs(curve), (std::vector<float>{0, 1, 2}));
}

TEST(Curve, CopiesAreDeep) {
  CCurve source = MakeCurve({4, 5, 6});
  source.aSections.push_back({2, 0, 1});
  // Three points from 1 to 2 give x values of 1, 1.5 and 2.
  source.SetLinearX(3, 1.0f, 2.0f);

  // The one-point target must give up its own array to take three points.
  CCurve target = MakeCurve({9});
  EXPECT_EQ(target.Assign(source), 0);
  ASSERT_EQ(target.nPoints, 3);
  EXPECT_NE(target.pY, source.pY);
  // Writing to the source after the copy must not reach the target.
  source.pY[0] = 100.0f;
  EXPECT_EQ(target.pY[0], 4.0f);
  EXPECT_EQ(Xs(target), (std::vector<float>{1.0f, 1.5f, 2.0f}));
  EXPECT_EQ(target.bXGiven, 1);
  EXPECT_STREQ(target.szLabel1, "a");
  ASSERT_EQ(target.aSections.size(), 1u);
  EXPECT_EQ(target.aSections[0].iColor, 2);

  // Copying an empty curve empties the target and reports it.
  CCurve emptied = MakeCurve({1, 2});
  // Copying an empty curve returns 1 and leaves the target with no points and a null x array.
  EXPECT_EQ(emptied.Assign(CCurve()), 1);
  EXPECT_EQ(emptied.nPoints, 0);
  EXPECT_EQ(emptied.pX, nullptr);

  // Self-assignment changes nothing.
  CCurve self = MakeCurve({7, 8});
  self.iId = 4;
  // Assigning a curve to itself keeps its points and its iId.
  EXPECT_EQ(self.Assign(self), 0);
  EXPECT_EQ(self.nPoints, 2);
  EXPECT_EQ(self.pY[1], 8.0f);
  EXPECT_EQ(self.iId, 4);

  // Copies in a vector keep their own points.
  std::vector<CCurve> curves;
  // Curves copied into a vector each get their own arrays, so writing to one leaves the other at
  // 5.
  curves.push_back(source);
  curves.push_back(source);
  curves[0].pY[1] = -1.0f;
  EXPECT_EQ(curves[1].pY[1], 5.0f);
}

TEST(CurveSet, RangeCases) {
  CurveSet empty;
  float r[4];
  // A set without curves has no range and returns 1.
  EXPECT_EQ(empty.GetCurveRange(&r[0], &r[1], &r[2], &r[3]), 1);

  CurveSet set;
  set.aCurves.push_back(MakeCurve(std::vector<float>(10, 5.0f)));
  // bChanged must be set, or the range cache is not rebuilt.
  set.bChanged = 1;
  ASSERT_EQ(set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]), 0);
  // Ten points give x = 0..9, and all y values are 5, so the y range is degenerate.
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 9.0f);
  EXPECT_EQ(r[2], 5.0f);
  EXPECT_EQ(r[3], 5.0f);
  // A degenerate range is recomputed at every call.
  set.aCurves[0].pY[3] = 6.0f;
  ASSERT_EQ(set.GetCurveRange(nullptr, nullptr, nullptr, &r[3]), 0);
  EXPECT_EQ(r[3], 6.0f);
  // A sound one is cached until the set changes.
  set.aCurves[0].pY[3] = 7.0f;
  // y now spans 5..6, a sound range, so it is cached and the 7 is not seen.
  ASSERT_EQ(set.GetCurveRange(nullptr, nullptr, nullptr, &r[3]), 0);
  EXPECT_EQ(r[3], 6.0f);

  // A fixed range is used as given; a second curve only counts once the set is told it changed.
  const float lo = -1.0f, hi = 20.0f, ylo = 0.0f, yhi = 10.0f;
  // In fixed mode the given range is returned as it is, whatever the data hold.
  EXPECT_EQ(set.SetCurveRange(false, &lo, &hi, &ylo, &yhi), 0);
  ASSERT_EQ(set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[0], -1.0f);
  EXPECT_EQ(r[3], 10.0f);
  set.aCurves.push_back(MakeCurve({-3, 40}, 2.0f, 30.0f));
  set.bChanged = 1;
  // The first argument true hands the range back to the data. The new curve's x runs 2..32 and its
  // y −3..40, so the union is 0..32 by −3..40.
  set.SetCurveRange(true, &lo, &hi, &ylo, &yhi);
  ASSERT_EQ(set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 32.0f);
  EXPECT_EQ(r[2], -3.0f);
  EXPECT_EQ(r[3], 40.0f);

  // A degenerate fixed range is refused but the mode is taken; the next query recomputes it into the
  // fixed range.
  const float flat = 0.0f;
  // Equal y ends are refused with 1, but the set still switches to fixed mode and keeps its
  // previous fixed values.
  EXPECT_EQ(set.SetCurveRange(false, &lo, &hi, &flat, &flat), 1);
  EXPECT_EQ(set.bFixedRange, 1);
  EXPECT_EQ(set.fFixedRange[0], -1.0f) << "previous fixed values kept";
  // With the fixed values zeroed, the next query computes the range from the curves and stores it
  // in fFixedRange.
  set.fFixedRange = {0, 0, 0, 0};
  ASSERT_EQ(set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(set.fFixedRange[1], 32.0f);
  // A null bound is refused.
  EXPECT_EQ(set.SetCurveRange(false, nullptr, &hi, &ylo, &yhi), 1);
}

TEST(CurveSet, RemoveAllCurvesMarksTheSetChanged) {
  CurveSet set;
  set.aCurves.push_back(MakeCurve({1}));
  EXPECT_EQ(set.RemoveAllCurves(), 0);
  EXPECT_TRUE(set.aCurves.empty());
  EXPECT_EQ(set.bChanged, 1);
}

TEST(CurveSet, SavedCsvReadsBackInPython) {
  PK_REQUIRE_PYTHON("csv", "json");
  TempDir dir;
  CurveSet set;
  // First curve: x = 0.5, 1, 1.5, y = 1.25, −2.5, 3. Its mean is 1.75 / 3 = 0.583333, and its
  // squared deviations sum to 15.7917, so the population deviation is sqrt(5.2639) = 2.294317.
  set.aCurves.push_back(MakeCurve({1.25f, -2.5f, 3.0f}, 0.5f, 0.5f));
  set.aCurves.push_back(MakeCurve({10.0f, 20.0f}));
  const std::string path = dir.File("p_profile.csv");
  ASSERT_EQ(set.SaveCurvesCsv(path.c_str(), -1, true, true), 0);
  // Blank rows are dropped, and each "#Comments" row opens a new block that collects its property
  // row, its column row and then its x,y value rows.
  const auto run = testing_support::RunPython(
      "import csv, sys\n"
      "rows = [r for r in csv.reader(open(sys.argv[1], newline='')) if r]\n"
      "blocks, cur = [], None\n"
      "for r in rows:\n"
      "    if r[0] == 'Format': print('format', r[1].strip()); continue\n"
      "    if r[0] == '#Comments': cur = {'comment': ','.join(r[1:]), 'values': []}; blocks.append(cur); continue\n"
      "    if r[0].startswith('Property of the curves'): cur['property'] = ','.join(r); continue\n"
      "    if r[0] == 'CURVE': cur['columns'] = [c.strip() for c in r]; continue\n"
      "    cur['values'].append([float(v) for v in r])\n"
      "for b in blocks:\n"
      "    print('comment', b['comment'])\n"
      "    print('property', b['property'].split(',')[1].split())\n"
      "    print('columns', b['columns'])\n"
      "    print('values', ' '.join('%.6f' % v for row in b['values'] for v in row))\n",
      {path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each block carries the deviation, the mean and [min, max] of its curve. The second field of
  // its property row holds 1, the point count, 1.000000 and 1.000000, then the value rows follow
  // in x,y pairs.
  EXPECT_EQ(run.out,
            "format CSV\n"
            "comment SD: 2.294317, Mean: 0.583333 [-2.500000, 3.000000]\n"
            "property ['1', '3', '1.000000', '1.000000']\n"
            "columns ['CURVE', 'Y1']\n"
            "values 0.500000 1.250000 1.000000 -2.500000 1.500000 3.000000\n"
            "comment SD: 5.000000, Mean: 15.000000 [10.000000, 20.000000]\n"
            "property ['1', '2', '1.000000', '1.000000']\n"
            "columns ['CURVE', 'Y1']\n"
            "values 0.000000 10.000000 1.000000 20.000000\n");
}

TEST(CurveSet, TheFirstCurveWrittenReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.File("c.csv");
  CurveSet set;
  // The empty slot is skipped, so slot 1 is written first and must replace the old content rather
  // than append to it.
  set.aCurves.push_back(CCurve());  // slot 0 empty
  set.aCurves.push_back(MakeCurve({1, 2}));
  set.aCurves.push_back(MakeCurve({3, 4, 5}));
  testing_support::WriteText(path, "old content that must go\r\n");
  ASSERT_EQ(set.SaveCurvesCsv(path.c_str(), -1, true, false), 0);
  std::string text = testing_support::ReadText(path);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  // An rfind at position 0 matches only if the file starts with the Format line.
  EXPECT_EQ(text.rfind("Format,  CSV", 0), 0u) << text;
  EXPECT_NE(text.find("Property of the curves, 1 2 "), std::string::npos);
  EXPECT_NE(text.find("Property of the curves, 1 3 "), std::string::npos);

  // One curve of a later slot alone makes the whole file.
  testing_support::WriteText(path, "old content that must go\r\n");
  // Only slot 2 is saved. With these flags its header is tab-separated and holds its point count
  // 3, and slot 1's count of 2 is absent.
  ASSERT_EQ(set.SaveCurvesCsv(path.c_str(), 2, false, false), 0);
  text = testing_support::ReadText(path);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find("CURVE\tXP\tY\t1\t3"), std::string::npos);
  EXPECT_EQ(text.find("CURVE\tXP\tY\t1\t2"), std::string::npos);
}

TEST(CurveSet, SavingFailuresReportOne) {
  TempDir dir;
  CurveSet set;
  // Nothing to save returns 1 and creates no file.
  EXPECT_EQ(set.SaveCurvesCsv(dir.File("none.csv").c_str(), -1, true, false), 1) << "no curves";
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.csv")));
  set.aCurves.push_back(MakeCurve({1, 2}));
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const std::string path = locked + "/c.csv";
  // access() reports the read-only folder as writable when the test runs as root, so the refusal
  // can only be checked otherwise.
  const bool writable = ::access(locked.c_str(), W_OK) == 0;  // root writes anywhere
  if (!writable) {
    EXPECT_EQ(set.SaveCurvesCsv(path.c_str(), -1, true, false), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // A path whose folder does not exist fails as well.
  EXPECT_EQ(set.SaveCurvesCsv((dir.File("missing") + "/c.csv").c_str(), -1, true, false), 1);
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
