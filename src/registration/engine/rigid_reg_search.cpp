// The 2D searches: Powell runs with up to two restarts from randomly offset starts.
#include "registration/engine/rigid_reg.h"

#include <cmath>

#include "platform/numbers.h"
#include "registration/engine/powell.h"

namespace {

// At most the first run plus two restarts.
constexpr int32_t kRuns = 3;
// A run reaching a cost below this ends the search.
constexpr double kGoodEnough = 1e-6;
// Per-parameter closeness for a cache hit: shifts, rotation, then scale.
constexpr float kTolerance[4] = {0.001f, 0.001f, 1e-4f, 1e-6f};

std::string ParameterList(const double* p, int32_t n) {
  return n == 4 ? platform::FormatC("(%.6f, %.6f, %.6f, %.6f)", p[0], p[1], p[2], p[3])
                : platform::FormatC("(%.6f, %.6f, %.6f)", p[0], p[1], p[2]);
}

}  // namespace

// Evaluates the bounded cost at float-rounded parameters, reusing the last cost when every free
// parameter is within its tolerance of the cached one; fixed parameters never block a hit. A
// positive cached cost is required, so a zero cost is always recomputed. The single scale value is
// used for both axes.
double cRigidReg::Objective(const double* values, bool withScale) {
  const int32_t n = withScale ? 4 : 3;
  float p[4];
  for (int32_t k = 0; k < n; ++k) p[k] = static_cast<float>(values[k]);
  if (cacheCost_ > 0.0f) {
    bool hit = true;
    for (int32_t k = 0; k < n && hit; ++k)
      if (!fixed_[k] && !(std::fabs(p[k] - cacheParameters_[k]) < kTolerance[k])) hit = false;
    if (hit) return cacheCost_;
  }
  float cost = 0.0f;
  const float scale = withScale ? p[3] : 1.0f;
  // A failed cost returns kRegNoCost and leaves the cache unchanged.
  if (!ComputeCost(cost, p[0], p[1], p[2], scale, scale, withScale, true)) return kRegNoCost;
  cacheCost_ = cost;
  for (int32_t k = 0; k < n; ++k) cacheParameters_[k] = p[k];
  return cost;
}

// Minimises over the free parameters only, taking the fixed ones from start_, and writes the best
// run's parameters to outputs. Returns false when every parameter is fixed or the search is
// cancelled before a run.
bool cRigidReg::Search(std::string& log, float* const outputs[4], const int32_t shiftRange[2], float rotationRange,
                       float* cost, const std::atomic<int32_t>* cancel, std::atomic<int32_t>* iterationCell,
                       bool withScale) {
  const int32_t n = withScale ? 4 : 3;
  int32_t freeIndex[4], freeCount = 0;
  for (int32_t k = 0; k < n; ++k)
    if (!fixed_[k]) freeIndex[freeCount++] = k;
  if (freeCount == 0) return false;
  for (int32_t k = 0; k < n; ++k) *outputs[k] = static_cast<float>(start_[k]);

  const double ranges[3] = {double(shiftRange[0]), double(shiftRange[1]), double(rotationRange)};
  const std::array<double, kParameterCount> initial = start_;
  float bestCost = 0.0f;
  int32_t lastIterations = 0;
  for (int32_t run = 0; run < kRuns; ++run) {
    // A restart happens only while the previous run left its iteration value at 0.
    if (run > 0 && lastIterations != 0) break;
    if (cancel != nullptr && cancel->load() > 0) {
      log = "user cancel.";
      return false;
    }
    if (run > 0) {
      for (int32_t k = 0; k < 3; ++k)
        if (!fixed_[k] && ranges[k] > 0.0)
          start_[k] = initial[k] + double(random.Next()) * 2.0 * ranges[k] / SearchRandom::kMax - ranges[k];
      // The scale always restarts at its first value.
      start_[kScaleX] = initial[kScaleX];
    }
    DoubleVector point(freeCount);
    for (int32_t f = 0; f < freeCount; ++f) point[f] = start_[freeIndex[f]];
    DoubleMatrix directions = DoubleMatrix::Identity(freeCount);
    int32_t iterations = 200;
    double result = 0.0;
    // Rebuilds the full parameter vector from start_ and the free values the minimiser proposes.
    const PowellCost objective = [&](const DoubleVector& x) {
      double values[4];
      for (int32_t k = 0; k < n; ++k) values[k] = start_[k];
      for (int32_t f = 0; f < freeCount; ++f) values[freeIndex[f]] = x[f];
      return Objective(values, withScale);
    };
    // MinimizePowell updates point, iterations and result in place.
    MinimizePowell(point, directions, 1e-6, iterations, result, objective, PowellCells{cancel, iterationCell});
    lastIterations = iterations;

    double reached[4];
    for (int32_t k = 0; k < n; ++k) reached[k] = start_[k];
    for (int32_t f = 0; f < freeCount; ++f) reached[freeIndex[f]] = point[f];
    const std::string parameters = ParameterList(reached, n);
    const std::string head = platform::FormatC("Iterations: %d; ", iterations) + parameters + "->";
    // The first run replaces the log, later runs append to it.
    if (run == 0) log = "\n" + head;
    else log += head;
    log += "  " + parameters + platform::FormatC(". Value: %.6f. \n", result);

    const float runCost = static_cast<float>(result);
    // Only a strictly lower cost replaces an earlier run's outputs and cost.
    if (run == 0 || runCost < bestCost) {
      bestCost = runCost;
      for (int32_t k = 0; k < n; ++k) *outputs[k] = static_cast<float>(reached[k]);
      if (cost != nullptr) *cost = runCost;
      if (bestCost < kGoodEnough) break;
    }
  }
  return true;
}

bool cRigidReg::RegXYT(std::string& log, float* shiftX, float* shiftY, float* rotation, int32_t shiftRangeX,
                       int32_t shiftRangeY, float rotationRange, float* cost, const std::atomic<int32_t>* cancel,
                       std::atomic<int32_t>* iterationCell) {
  // There is no scale output: without scale only three outputs are written.
  float* const outputs[4] = {shiftX, shiftY, rotation, nullptr};
  const int32_t ranges[2] = {shiftRangeX, shiftRangeY};
  return Search(log, outputs, ranges, rotationRange, cost, cancel, iterationCell, false);
}

bool cRigidReg::RegXYTS(std::string& log, float* shiftX, float* shiftY, float* rotation, float* scale,
                        int32_t shiftRangeX, int32_t shiftRangeY, float rotationRange, float /*scaleRange*/,
                        float* cost, const std::atomic<int32_t>* cancel, std::atomic<int32_t>* iterationCell) {
  float* const outputs[4] = {shiftX, shiftY, rotation, scale};
  const int32_t ranges[2] = {shiftRangeX, shiftRangeY};
  return Search(log, outputs, ranges, rotationRange, cost, cancel, iterationCell, true);
}
