/*
 * Tests of a Powell minimiser and its helpers: bracketing, the Brent line search, orthonormalising
 * a direction set, turning a cost into a published integer cell, and the progress cells a search
 * fills. Most tests go through Minimize, which starts MinimizePowell from the identity direction
 * set with a tolerance of 1e-6 and counts every cost call. The cells passed in PowellCells let a
 * test cancel a search and watch the iteration, percent and cost values it publishes while
 * running. A final test checks the minima against scipy's Powell method and is skipped when Python
 * with scipy is not available.
 */
#include "registration/engine/powell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Result of one search: the point reached, the iterations used, the final cost and how many times
// the cost was evaluated.
struct Search {
  DoubleVector point;
  int32_t iterations = 0;
  double result = 0;
  int calls = 0;
};

Search Minimize(std::vector<double> start, const std::function<double(const DoubleVector&)>& f, int32_t limit = 200,
             const PowellCells& cells = {}) {
  Search run;
  run.point = DoubleVector(static_cast<int32_t>(start.size()));
  run.point.values = start;
  DoubleMatrix directions = DoubleMatrix::Identity(run.point.count);
  // The iteration field carries the limit in and the count actually used out, as the tests below
  // read it after the call.
  run.iterations = limit;
  MinimizePowell(run.point, directions, 1e-6, run.iterations, run.result,
                 [&](const DoubleVector& x) {
                   ++run.calls;
                   return f(x);
                 },
                 cells);
  return run;
}

// Rosenbrock's valley, with its minimum 0 at (1, 1).
double Rosenbrock(const DoubleVector& x) {
  return 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]);
}
// A positive definite quadratic form around (1.5, -0.5, 2), so its minimum is 0.25 exactly there.
double Quadratic(const DoubleVector& x) {
  const double a = x[0] - 1.5, b = x[1] + 0.5, c = x[2] - 2.0;
  return a * a + 2 * b * b + 3 * c * c + a * b - 0.5 * b * c + 0.25;
}

// No line search can lower a constant, so the first sweep ends the search with zero iterations
// counted and the point untouched.
TEST(Powell, ConstantCostStopsAfterTheFirstSweepAtTheStart) {
  const Search run = Minimize({1.0, -2.0}, [](const DoubleVector&) { return 5.0; });
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(run.point.values, (std::vector<double>{1.0, -2.0}));
  EXPECT_EQ(run.result, 5.0);
}

// A cost that falls at every call never converges, so every sweep runs to the iteration limit.
TEST(Powell, IterationLimitsOutsideTheRangeBecome200) {
  struct Case {
    int32_t limit;
    int32_t expected;
  };
  for (const Case c : {Case{0, 200}, Case{-3, 200}, Case{10000, 200}, Case{1, 1}, Case{7, 7}}) {
    double level = 0;
    int sweeps = 0;
    // Starts at -1, the value seen while the start point is evaluated, so the first published
    // iteration counts as a new sweep.
    std::atomic<int32_t> iterationCell{-1};
    int32_t lastSeen = -1;
    const Search run = Minimize(
        {0.0, 0.0},
        [&](const DoubleVector&) {
          // A change in the published iteration number between two calls marks the start of
          // another sweep.
          if (iterationCell.load() != lastSeen) ++sweeps, lastSeen = iterationCell.load();
          // Falls by 1 at every call whatever the point, so no sweep ever meets the tolerance.
          return level -= 1.0;
        },
        c.limit, PowellCells{nullptr, &iterationCell, nullptr, nullptr});
    EXPECT_EQ(run.iterations, c.expected) << c.limit;
    EXPECT_EQ(sweeps, c.expected + 1) << "a limit of L makes L + 1 sweeps; limit " << c.limit;
    for (const double v : run.point.values) EXPECT_TRUE(std::isfinite(v));
  }
}

// Steps of height 1 along x and along y give two line searches with exactly equal decreases; the
// extrapolated point earns a bonus, so the sweep's average direction replaces one of them: the earlier.
TEST(Powell, EqualLargestDecreasesReplaceTheEarlierDirection) {
  // A step of height 1 at 0.5 on each axis, plus a bonus of 2 only when both coordinates exceed 4;
  // the best reachable cost is therefore -1 - 1 - 2 = -4.
  const auto step = [](double v) { return v >= 0.5 ? 1.0 : 0.0; };
  const auto f = [&](const DoubleVector& x) {
    return -(step(x[0]) + step(x[1])) - (x[0] > 4 && x[1] > 4 ? 2.0 : 0.0);
  };
  DoubleVector point(2);
  DoubleMatrix directions = DoubleMatrix::Identity(2);
  int32_t iterations = 200;
  double result = 0;
  MinimizePowell(point, directions, 1e-6, iterations, result, f);
  EXPECT_EQ(result, -4.0);
  EXPECT_EQ(directions.at(0, 0), 0.0) << "column 0 took the old column 1";
  EXPECT_EQ(directions.at(1, 0), 1.0);
  EXPECT_GT(directions.at(0, 1), 0.0) << "the average direction of the sweep became the last one";
  EXPECT_GT(directions.at(1, 1), 0.0);
}

TEST(Powell, CancelOnEntryCostsOneEvaluation) {
  // A cancel value already set on entry lets only the start point be evaluated.
  std::atomic<int32_t> cancel{2};
  const Search run = Minimize({3.0, 4.0}, Rosenbrock, 200, PowellCells{&cancel});
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(run.point.values, (std::vector<double>{3.0, 4.0}));
}

TEST(Powell, CancelBetweenLineSearchesKeepsThePointReached) {
  std::atomic<int32_t> cancel{0};
  std::atomic<int32_t> percent{-1};
  const Search run = Minimize(
      {3.0, 4.0, 1.0},
      [&](const DoubleVector& x) {
        // In three dimensions the percent cell reads 0, 33 and 66 for the three line searches, so
        // 33 means the second one is running.
        if (percent.load() == 33) cancel.exchange(1);  // asked during the second line search
        return Quadratic(x);
      },
      200, PowellCells{&cancel, nullptr, &percent, nullptr});
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(percent.load(), 33) << "the third line search never started";
  // The result must lie below the start's cost, so the progress of the line searches already done
  // is kept.
  EXPECT_LT(run.result, Quadratic([] {
              DoubleVector v(3);
              v.values = {3.0, 4.0, 1.0};
              return v;
            }()));
}

TEST(Powell, CostCellInThousandthsSaturated) {
  struct Case {
    double cost;
    int32_t cell;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cell holds the cost in thousandths, truncated: 1.2345 gives 1234, 2147483.5 gives
  // 2147483500, and 2147483.7 gives 2147483700, which exceeds the int32 maximum and saturates;
  // negatives give 0.
  for (const Case c : {Case{0.0005, 0}, Case{-7.0, 0}, Case{1.2345, 1234}, Case{3000000.0, 2147483647},
                       Case{2147483.75, 2147483647}, Case{2147483.7, 2147483647}, Case{2147483.5, 2147483500}, Case{nan, 2147483647}})
    EXPECT_EQ(CostCellValue(c.cost), c.cell) << c.cost;
  // Through a search: a NaN cost is published as the largest value, never as an undefined cast.
  std::atomic<int32_t> costCell{0};
  Minimize({0.0}, [&](const DoubleVector&) { return nan; }, 200, PowellCells{nullptr, nullptr, nullptr, &costCell});
  EXPECT_EQ(costCell.load(), 2147483647);
}

// A whole search fills the bar from 0; the second of two stages fills its second half and counts its
// iterations after the first stage's.
TEST(Powell, PercentCellStepsThroughTheSweepWithoutReaching100) {
  struct Case {
    int32_t first, span, before;
    std::set<int32_t> percents;
  };
  // With first 50 and span 50 over three line searches the bar reads 50, 50 + 50/3 = 66 and 50 +
  // 100/3 = 83, truncated; iteration numbers start at 7.
  for (const Case& c : {Case{0, 100, 0, {0, 33, 66}}, Case{50, 50, 7, {50, 66, 83}}}) {
    std::atomic<int32_t> percent{-1}, iteration{-1};
    std::set<int32_t> seen, iterations;
    PowellCells cells{nullptr, &iteration, &percent, nullptr};
    cells.percentFirst = c.first;
    cells.percentSpan = c.span;
    cells.iterationsBefore = c.before;
    const Search run = Minimize({1.0, 1.0, 1.0},
                                [&](const DoubleVector& x) {
                                  seen.insert(percent.load());
                                  iterations.insert(iteration.load());
                                  return Quadratic(x);
                                },
                                200, cells);
    // The -1 seen before the first sweep is dropped, because only values published during sweeps
    // are compared.
    seen.erase(-1);  // the start point is evaluated before the first sweep
    iterations.erase(-1);
    EXPECT_EQ(seen, c.percents) << c.first;
    ASSERT_FALSE(iterations.empty());
    EXPECT_EQ(*iterations.begin(), c.before);
    EXPECT_EQ(*iterations.rbegin(), c.before + run.iterations);
  }
}

// A direction set handed from one search to the next: orthonormal afterwards, the first direction kept
// as it points, and a direction the others already span replaced so that no dimension is lost.
TEST(Powell, OrthonormalisedDirectionsSpanEveryDimension) {
  const double r = std::sqrt(0.5);
  struct Case {
    std::vector<double> columns;   // direction i is entries 3i .. 3i + 2
    std::vector<double> expected;  // likewise
  };
  // Case two: (2, 2, 0) is parallel to the first direction and is replaced. Case three: (0, 0, 5)
  // repeats the first and becomes (1, 0, 0); the tiny 1e-9 is removed from (0, 1, 1e-9).
  for (const Case& c : {Case{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                        Case{{1, 1, 0, 2, 2, 0, 0, 0, 3}, {r, r, 0, 0, 0, 1, r, -r, 0}},
                        Case{{0, 0, 2, 0, 1, 1e-9, 0, 0, 5}, {0, 0, 1, 0, 1, 0, 1, 0, 0}}}) {
    DoubleMatrix d(3, 3);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) d.at(j, i) = c.columns[size_t(3 * i + j)];
    OrthonormaliseDirections(d);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(d.at(j, i), c.expected[size_t(3 * i + j)], 1e-9) << i << " " << j;
  }
}

TEST(Powell, CostFallingWithoutBoundReturnsFinitePoint) {
  // Linear and unbounded below, so the search can only stop through its own limits.
  const Search run = Minimize({0.0, 0.0}, [](const DoubleVector& x) { return -x[0] - 0.5 * x[1]; });
  for (const double v : run.point.values) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_GT(run.point[0], 1e6) << "the search still went downhill";
}

TEST(Powell, BracketHoldsAMinimumAndStopsOnNonFinitePositions) {
  double a = 0, b = 1, c, fa, fb, fc;
  // Starting from 0 and 1, the bracket has to grow past 7.3 before fb lies below both ends.
  BracketMinimum(a, b, c, fa, fb, fc, [](double x) { return (x - 7.3) * (x - 7.3); });
  EXPECT_LT(fb, fa);
  EXPECT_LT(fb, fc);
  EXPECT_LT(std::min(a, c), 7.3);
  EXPECT_GT(std::max(a, c), 7.3);

  int calls = 0;
  // A second point of 1e300 makes any further growth overflow; the call count shows the bracketing
  // stops within its growth limit.
  a = 0, b = 1e300;
  BracketMinimum(a, b, c, fa, fb, fc, [&](double x) {
    ++calls;
    return -x;
  });
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
  EXPECT_LE(calls, kBracketGrowthLimit + 3);
}

TEST(Powell, BrentThatDoesNotConvergeReturnsItsBestAfter100Steps) {
  int calls = 0;
  double best = std::numeric_limits<double>::infinity();
  double xmin = 0;
  const auto f = [&](double x) {
    ++calls;
    const double v = std::sin(40.0 * x) + 0.01 * x * x;
    best = std::min(best, v);
    return v;
  };
  // The sine gives many local minima, and a negative tolerance cannot be met, so only the step
  // limit ends the search; 101 calls are expected.
  const double value = BrentMinimize(-3.0, 0.1, 3.0, f, -1.0, xmin);  // a negative tolerance is never met
  EXPECT_EQ(calls, 101);
  EXPECT_EQ(value, best);
  // Also checks that the returned value matches the returned abscissa.
  EXPECT_EQ(value, f(xmin));
}

// The minima agree with scipy.optimize.minimize(method='Powell') run to tight tolerances.
TEST(Powell, MinimaAgreeWithScipy) {
  PK_REQUIRE_PYTHON("scipy");
  const auto scipy = testing_support::RunPython(R"(
import numpy as np
from scipy.optimize import minimize
def rosen(x): return 100.0 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2
def quad(x):
    a, b, c = x[0] - 1.5, x[1] + 0.5, x[2] - 2.0
    return a * a + 2 * b * b + 3 * c * c + a * b - 0.5 * b * c + 0.25
opts = {'xtol': 1e-10, 'ftol': 1e-14, 'maxiter': 100000, 'maxfev': 1000000}
for f, x0 in ((rosen, [-1.2, 1.0]), (quad, [0.0, 0.0, 0.0])):
    r = minimize(f, x0, method='Powell', options=opts)
    print(' '.join(repr(float(v)) for v in r.x))
)");
  ASSERT_EQ(scipy.exitCode, 0) << scipy.err;
  std::istringstream in(scipy.out);
  double r0, r1, q0, q1, q2;
  in >> r0 >> r1 >> q0 >> q1 >> q2;
  ASSERT_TRUE(in);
  const Search rosen = Minimize({-1.2, 1.0}, Rosenbrock);
  EXPECT_NEAR(rosen.point[0], r0, 1e-4);
  EXPECT_NEAR(rosen.point[1], r1, 1e-4);
  const Search quad = Minimize({0.0, 0.0, 0.0}, Quadratic);
  EXPECT_NEAR(quad.point[0], q0, 1e-4);
  EXPECT_NEAR(quad.point[1], q1, 1e-4);
  EXPECT_NEAR(quad.point[2], q2, 1e-4);
}

}  // namespace
