/*
 * Minimises a cost over n parameters by Powell's direction-set method. MinimizePowell sweeps each
 * column of the direction matrix through MinimizeAlongLine, which brackets a minimum with
 * BracketMinimum and narrows it with BrentMinimize, evaluating the cost at base + x × direction
 * through EvalAlongLine. After each sweep it tries a point extrapolated along the sweep's net move
 * and may swap that move into the direction set. Progress goes to optional atomic cells, and a
 * non-zero cancel cell ends the search before the next line search. OrthonormaliseDirections is a
 * separate Gram–Schmidt pass over the matrix columns.
 */
#include "registration/engine/powell.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/float_convert.h"

namespace {

constexpr double kGold = 1.618034;          // growth of the bracketing steps
constexpr double kParabolicLimit = 100.0;   // furthest parabolic step, in bracket widths
constexpr double kTiny = 1e-20;             // keeps the parabola's denominator away from zero
// 2 minus kGold: the share of the larger part of the interval taken by a golden-section step.
constexpr double kGoldenSection = 0.381966;
// Added to Brent's relative tolerance so that tol1 stays positive when x is 0.
constexpr double kBrentFloor = 2.220446049250313e-19;
constexpr int32_t kBrentSteps = 100;

// |magnitude| with the sign of `sign` (positive for zero).
double WithSign(double magnitude, double sign) { return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// A request outside 1..9999, such as 0 or a negative count, falls back to 200 iterations.
int32_t IterationLimit(int32_t requested) { return requested >= 1 && requested <= 9999 ? requested : 200; }

bool Cancelled(const PowellCells& cells) {
  return cells.cancel != nullptr && cells.cancel->load() != 0;
}

// A null cell is skipped, so a caller may watch only some of the values.
void Publish(std::atomic<int32_t>* cell, int32_t value) {
  if (cell != nullptr) cell->exchange(value);
}

}  // namespace

DoubleMatrix DoubleMatrix::Identity(int32_t n) {
  DoubleMatrix m(n, n);
  for (int32_t i = 0; i < n; ++i) m.at(i, i) = 1.0;
  return m;
}

// Publishes the cost in thousandths, e.g. 2.5 gives 2500. NaN gives the largest int, and anything
// below single-precision 0.001, negatives included, gives 0.
int32_t CostCellValue(double cost) {
  if (std::isnan(cost)) return std::numeric_limits<int32_t>::max();
  if (cost < static_cast<double>(0.001f)) return 0;
  // Costs just below the published limit already leave the int range once multiplied: saturate them too.
  return platform::FloatToInt<int32_t>(cost * 1000.0);
}

namespace {

double Length(const std::vector<double>& v) {
  double sum = 0.0;
  for (const double e : v) sum += e * e;
  return std::sqrt(sum);
}

// v less its components along the first `count` columns (orthonormal already).
std::vector<double> BeyondColumns(const DoubleMatrix& d, int32_t count, std::vector<double> v) {
  for (int32_t k = 0; k < count; ++k) {
    double dot = 0.0;
    for (int32_t j = 0; j < d.rows; ++j) dot += v[size_t(j)] * d.at(j, k);
    for (int32_t j = 0; j < d.rows; ++j) v[size_t(j)] -= dot * d.at(j, k);
  }
  return v;
}

}  // namespace

void OrthonormaliseDirections(DoubleMatrix& d) {
  const size_t n = size_t(d.rows);
  for (int32_t i = 0; i < d.columns; ++i) {
    std::vector<double> column(n);
    for (int32_t j = 0; j < d.rows; ++j) column[size_t(j)] = d.at(j, i);
    std::vector<double> rest = BeyondColumns(d, i, column);
    // Also catches a zero column or NaN, since 0 > 0 and comparisons with NaN are false. The
    // coordinate axis with the longest remainder then replaces the column, so no division by a
    // zero length follows.
    if (!(Length(rest) > 1e-3 * Length(column))) {
      double best = -1.0;
      for (size_t axis = 0; axis < n; ++axis) {
        std::vector<double> unit(n, 0.0);
        unit[axis] = 1.0;
        std::vector<double> r = BeyondColumns(d, i, unit);
        if (Length(r) > best) best = Length(r), rest = std::move(r);
      }
    }
    const double length = Length(rest);
    for (int32_t j = 0; j < d.rows; ++j) d.at(j, i) = rest[size_t(j)] / length;
  }
}

double EvalAlongLine(LineContext& line, double x) {
  // Writes into the shared trial vector on every call, so the cost must not keep a reference to it
  // between calls.
  for (int32_t j = 0; j < line.base.count; ++j) line.trial[j] = line.base[j] + x * line.direction[j];
  return line.cost(line.trial);
}

// Starts at a and b, swaps them so b is the lower, and steps on by kGold: with a = 0 and b = 1, c
// = 2.618. It repeats until fb <= fc, trying the parabola's vertex first, at most kParabolicLimit
// widths past c. A non-finite step or kBracketGrowthLimit rounds end the search with the last
// triple.
void BracketMinimum(double& a, double& b, double& c, double& fa, double& fb, double& fc, const LineFunction& f) {
  fa = f(a);
  fb = f(b);
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = b + kGold * (b - a);
  fc = f(c);
  for (int32_t growth = 0; fb > fc && growth < kBracketGrowthLimit; ++growth) {
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    // The vertex of the parabola through the three points; kTiny keeps the denominator non-zero
    // while keeping the sign of q − r.
    const double u0 = b - ((b - c) * q - (b - a) * r) / (2.0 * WithSign(std::max(std::fabs(q - r), kTiny), q - r));
    const double ulim = b + kParabolicLimit * (c - b);
    double u = u0, fu;
    if ((b - u) * (u - c) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        a = b;
        b = u;
        fa = fb;
        fb = fu;
        return;
      }
      if (fu > fb) {
        c = u;
        fc = fu;
        return;
      }
      u = c + kGold * (c - b);
      if (!std::isfinite(u)) return;
      fu = f(u);
    } else if ((c - u) * (u - ulim) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        b = c;
        c = u;
        u = c + kGold * (c - b);
        if (!std::isfinite(u)) return;
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0.0) {
      u = ulim;
      if (!std::isfinite(u)) return;
      fu = f(u);
    } else {
      u = c + kGold * (c - b);
      if (!std::isfinite(u)) return;
      fu = f(u);
    }
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

// x holds the best point, w the second best and v the previous w, inside [lo, hi]. It takes a
// parabolic step through them only while that step stays inside and moves less than half of the
// step before last, and otherwise a golden-section step into the larger half. It returns f(x) and
// sets xmin once [lo, hi] lies within tol2 of x, or after kBrentSteps steps.
double BrentMinimize(double a, double b, double c, const LineFunction& f, double tol, double& xmin) {
  double lo = std::min(a, c), hi = std::max(a, c);
  double x = b, w = b, v = b;
  double fx = f(b), fw = fx, fv = fx;
  double d = 0.0, e = 0.0;
  for (int32_t step = 0; step < kBrentSteps; ++step) {
    const double xm = 0.5 * (lo + hi);
    const double tol1 = tol * std::fabs(x) + kBrentFloor;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (hi - lo)) break;
    bool golden = true;
    if (std::fabs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (lo - x) || p >= q * (hi - x))) {
        golden = false;
        d = p / q;
        const double u = x + d;
        // A step landing within tol2 of either end becomes a tol1 step toward the midpoint.
        if (u - lo < tol2 || hi - u < tol2) d = WithSign(tol1, xm - x);
      }
    }
    if (golden) {
      e = x >= xm ? lo - x : hi - x;
      d = kGoldenSection * e;
    }
    // Steps are at least tol1 long, so the cost is never re-evaluated at practically the same
    // point.
    const double u = std::fabs(d) >= tol1 ? x + d : x + WithSign(tol1, d);
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x) lo = x;
      else hi = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      if (u < x) lo = u;
      else hi = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  xmin = x;
  return fx;
}

// The bracket starts at 0 and 1 direction lengths. atStart is the first evaluation at x = 0, which
// is BracketMinimum's f(a) before any swap. On return, `direction` holds the step actually taken
// (xmin × direction), which MinimizePowell reads back.
void MinimizeAlongLine(DoubleVector& point, DoubleVector& direction, double& result, const PowellCost& cost) {
  LineContext line(point, direction, cost);
  double atStart = 0.0;  // the cost at the base point: the bracket's first evaluation
  bool started = false;
  const LineFunction f = [&](double x) {
    const double value = EvalAlongLine(line, x);
    if (!started && x == 0.0) atStart = value, started = true;
    return value;
  };
  double a = 0.0, b = 1.0, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  BracketMinimum(a, b, c, fa, fb, fc, f);
  double xmin = 0.0;
  result = BrentMinimize(a, b, c, f, 1e-8, xmin);
  // A line that offers nothing lower than its base point (a flat cost), or whose minimum lies beyond
  // the finite numbers (a cost falling without bound), leaves the point where it is.
  bool move = result < atStart || (std::isnan(atStart) && !std::isnan(result));
  for (int32_t j = 0; j < point.count && move; ++j) move = std::isfinite(point[j] + xmin * direction[j]);
  if (!move) {
    xmin = 0.0;
    result = atStart;
  }
  for (int32_t j = 0; j < point.count; ++j) {
    direction[j] = xmin * direction[j];
    point[j] = point[j] + direction[j];
  }
}

// `iterations` goes in as the limit and comes back as the count completed. `directions` is updated
// in place between sweeps.
void MinimizePowell(DoubleVector& point, DoubleMatrix& directions, double ftol, int32_t& iterations, double& result,
                    const PowellCost& cost, const PowellCells& cells) {
  const int32_t n = point.count;
  const int32_t limit = IterationLimit(iterations);
  DoubleVector pt(n), ptt(n), xit(n);
  result = cost(point);
  pt.values = point.values;
  iterations = 0;
  for (;;) {
    if (Cancelled(cells)) return;
    Publish(cells.iteration, cells.iterationsBefore + iterations);
    const double fp = result;
    double del = 0.0;
    int32_t ibig = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (Cancelled(cells)) return;
      // Integer division: with percentFirst 20, percentSpan 30, i = 2 and n = 6 it publishes 20 +
      // 60 / 6 = 30.
      Publish(cells.percent, cells.percentFirst + cells.percentSpan * i / n);
      Publish(cells.cost, CostCellValue(result));
      for (int32_t j = 0; j < n; ++j) xit[j] = directions.at(j, i);
      const double before = result;
      MinimizeAlongLine(point, xit, result, cost);
      if (before - result > del) {
        del = before - result;
        ibig = i;
      }
    }
    // A relative stop: with fp = 10, result = 9.99999 and ftol = 1e-5, 2e-5 <= about 2e-4 ends the
    // search.
    if (2.0 * (fp - result) <= ftol * (std::fabs(fp) + std::fabs(result)) + 1e-28) return;
    if (iterations >= limit) return;
    for (int32_t j = 0; j < n; ++j) {
      // ptt extrapolates to twice the sweep's move, xit is the net move, and pt becomes the next
      // sweep's start.
      ptt[j] = 2.0 * point[j] - pt[j];
      xit[j] = point[j] - pt[j];
      pt[j] = point[j];
    }
    const double fptt = cost(ptt);
    if (fptt < fp) {
      if (Cancelled(cells)) return;
      // When t < 0, the net move is searched, and it replaces the direction of largest decrease
      // through the last column. With ibig at −1, no direction lowered the cost and the matrix
      // stays as it is.
      const double t = 2.0 * (fp - 2.0 * result + fptt) * (fp - result - del) * (fp - result - del) -
                       del * (fp - fptt) * (fp - fptt);
      if (t < 0.0) {
        MinimizeAlongLine(point, xit, result, cost);
        if (ibig >= 0) {
          for (int32_t j = 0; j < n; ++j) {
            directions.at(j, ibig) = directions.at(j, n - 1);
            directions.at(j, n - 1) = xit[j];
          }
        }
      }
    }
    ++iterations;
  }
}
