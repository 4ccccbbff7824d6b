// Powell's direction-set minimiser without derivatives: each direction is searched by a downhill
// bracketing step (golden-ratio growth with parabolic extrapolation) and Brent's one-dimensional search.
//
// The minimiser never fails: it stops at convergence, at its iteration limit or when the cancel cell
// reads non-zero between line searches, and leaves the best point reached. Progress goes to optional
// 32-bit cells that another thread polls; they are written by atomic exchange only. All line state
// travels in a context object, so independent minimisations may run on several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A point or a direction of `count` doubles. The minimiser changes the values, never the count.
struct DoubleVector {
  explicit DoubleVector(int32_t n = 0) : count(n), values(n > 0 ? size_t(n) : 0, 0.0) {}
  double& operator[](int32_t i) { return values[size_t(i)]; }
  double operator[](int32_t i) const { return values[size_t(i)]; }

  int32_t count;
  std::vector<double> values;
};

// The n x n direction set, rows of `columns` doubles in one block. Direction i is column i.
struct DoubleMatrix {
  DoubleMatrix(int32_t rowCount, int32_t columnCount)
      : rows(rowCount), columns(columnCount), values(size_t(rowCount) * size_t(columnCount), 0.0) {}
  static DoubleMatrix Identity(int32_t n);
  double& at(int32_t row, int32_t column) { return values[size_t(row) * size_t(columns) + size_t(column)]; }
  double at(int32_t row, int32_t column) const { return values[size_t(row) * size_t(columns) + size_t(column)]; }

  int32_t rows;
  int32_t columns;
  std::vector<double> values;
};

// The cost of a trial point (valid only during the call); lower is better.
using PowellCost = std::function<double(const DoubleVector&)>;
// A function of one variable, as the line searches see it.
using LineFunction = std::function<double(double)>;

// The cells the minimiser publishes; any may be null.
struct PowellCells {
  const std::atomic<int32_t>* cancel = nullptr;  // read: non-zero stops the search
  std::atomic<int32_t>* iteration = nullptr;     // completed iterations
  std::atomic<int32_t>* percent = nullptr;       // progress within the sweep, 0 .. 99 (but see below)
  std::atomic<int32_t>* cost = nullptr;          // the current cost in thousandths, saturated
  // For a search in stages, the share of the cells this minimisation writes: the sweep's progress p
  // (0 .. 99) is published as percentFirst + percentSpan x p / 100, the iterations after those of the
  // stages before.
  int32_t percentFirst = 0;
  int32_t percentSpan = 100;
  int32_t iterationsBefore = 0;
};

// `iterations`: the limit on entry (1 .. 9999, otherwise 200), the completed iterations on return.
void MinimizePowell(DoubleVector& point, DoubleMatrix& directions, double ftol, int32_t& iterations, double& result,
                    const PowellCost& cost, const PowellCells& cells = {});

// Turns the directions (the columns) into an orthonormal set by Gram-Schmidt in their order: each keeps
// what the ones before do not span, scaled to length 1. One that they already (nearly) span gives way to
// the axis they span least, so the set always spans every dimension.
void OrthonormaliseDirections(DoubleMatrix& directions);

// Moves `point` to the minimum along `direction`, replaces `direction` by the displacement made and
// sets `result` to the cost there.
void MinimizeAlongLine(DoubleVector& point, DoubleVector& direction, double& result, const PowellCost& cost);

// From a and b, a triple a, b, c with f(b) below f(a) and f(c). Gives up (keeping the last triple) after
// kBracketGrowthLimit growth steps or at a position that is not finite, so that a cost that falls without
// bound along the line cannot run away.
inline constexpr int32_t kBracketGrowthLimit = 100;
void BracketMinimum(double& a, double& b, double& c, double& fa, double& fb, double& fc, const LineFunction& f);

// The minimum value inside the bracket (a, b, c), its abscissa in `xmin`; at most 100 steps.
double BrentMinimize(double a, double b, double c, const LineFunction& f, double tol, double& xmin);

// The value published in the cost cell for a cost: thousandths truncated, 0 below 0.001f, 2147483647 for
// NaN and wherever the thousandths leave the int range.
int32_t CostCellValue(double cost);

// The state of one line search: the base point, the direction and the callback.
struct LineContext {
  LineContext(const DoubleVector& point, const DoubleVector& direction, const PowellCost& callback)
      : base(point), direction(direction), trial(point.count), cost(callback) {}
  DoubleVector base;
  DoubleVector direction;
  DoubleVector trial;  // reused for every evaluation
  const PowellCost& cost;
};
// The one-dimensional function of a line search: cost(base + x direction).
double EvalAlongLine(LineContext& line, double x);
