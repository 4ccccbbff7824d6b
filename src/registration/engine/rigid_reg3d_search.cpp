// The 3D search: the objective with its one-entry cache, and the Powell runs of its stages.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/numbers.h"
#include "registration/engine/powell.h"
#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"

namespace {

constexpr double kTolerance[cRigidReg3D::kParameterCount] = {0.001, 0.001, 0.001, 1e-4, 1e-4, 1e-4};

std::string LoopLine(const char* head, double cost, const double* p) {
  return head + platform::FormatC("Cost: %.6f @ %.3f %.3f %.3f %.3f %.3f %.3f. ", cost, p[0], p[1], p[2], p[3], p[4],
                                  p[5]);
}

}  // namespace

double cRigidReg3D::Objective(const double* p) {
  ++calls_;
  if (cacheCost_ > 0.0f) {
    bool hit = true;
    for (int32_t k = 0; k < kParameterCount && hit; ++k)
      if (!fixed_[k] && !(std::fabs(p[k] - cacheParameters_[k]) < kTolerance[k])) hit = false;
    if (hit) {
      ++hits_;
      return cacheCost_;
    }
  }
  // The cache keeps the parameters as passed: the clamped ones would let a later point inside the range
  // near a bound receive the penalised cost of a point outside.
  float value = 0.0f;
  if (Recalled(p, value)) {
    ++hits_;
  } else {
    double clamped[kParameterCount];
    std::copy(p, p + kParameterCount, clamped);
    if (!ComputeCost(value, clamped)) return kRegNoCost;
    ++evaluations_;
    Remember(p, value);
  }
  cacheCost_ = value;
  std::copy(p, p + kParameterCount, cacheParameters_);
  return value;
}

bool cRigidReg3D::Recalled(const double* p, float& cost) const {
  // Bit for bit, so that a recalled cost is the one the same call would compute.
  for (const Evaluation& e : recent_)
    if (std::memcmp(e.p.data(), p, sizeof e.p) == 0) {
      cost = e.cost;
      return true;
    }
  return false;
}

void cRigidReg3D::Remember(const double* p, float cost) {
  Evaluation e;
  std::copy(p, p + kParameterCount, e.p.begin());
  e.cost = cost;
  if (recent_.size() < kRecent) {
    recent_.push_back(e);
  } else {
    recent_[recentNext_] = e;
    recentNext_ = (recentNext_ + 1) % kRecent;
  }
}

bool cRigidReg3D::SearchStage(Stage stage, const double* start, const PowellCells& cells, StageResult& out,
                              std::string* log, int32_t run, const std::vector<double>* from) {
  int32_t freeIndex[kParameterCount], freeCount = 0;
  for (int32_t k = 0; k < kParameterCount; ++k)
    if (!fixed_[k]) freeIndex[freeCount++] = k;
  if (freeCount == 0) return false;
  if (stage == Stage::kCoarse && !BuildCoarseLevel()) return false;
  const auto full = [&](const DoubleVector& x, double* p) {
    for (int32_t k = 0; k < kParameterCount; ++k) p[k] = start_[k];
    for (int32_t f = 0; f < freeCount; ++f) p[freeIndex[f]] = x[f];
  };
  const PowellCost objective = [&](const DoubleVector& x) {
    double p[kParameterCount];
    full(x, p);
    return Objective(p);
  };
  DoubleVector point(freeCount);
  for (int32_t f = 0; f < freeCount; ++f) point[f] = start[freeIndex[f]];
  DoubleMatrix directions = DoubleMatrix::Identity(freeCount);
  if (from != nullptr && from->size() == directions.values.size()) {
    // Powell's replacements may have left the set short of a dimension, which no later sweep could
    // search again: the stage keeps the learned directions' span, in their order, in whole dimensions.
    directions.values = *from;
    OrthonormaliseDirections(directions);
  }
  // The two levels' costs are not comparable: neither may answer for the other from the cache.
  EmptyCache();
  coarseActive_ = stage == Stage::kCoarse;
  double p[kParameterCount];
  if (log != nullptr) {
    full(point, p);
    *log += LoopLine(platform::FormatC("\n Start Loop: %d. ", run).c_str(), objective(point), p);
  }
  int32_t iterations = kStageIterations;
  double reached = 0.0;
  MinimizePowell(point, directions, 1e-6, iterations, reached, objective, cells);
  coarseActive_ = false;
  EmptyCache();
  full(point, p);
  std::copy(p, p + kParameterCount, out.found.begin());
  out.cost = reached;
  out.iterations = iterations;
  out.directions = directions.values;
  if (log != nullptr)
    *log += LoopLine(platform::FormatC("\n End Loop: %d. iter: %d. ", run, iterations).c_str(), reached, p);
  return true;
}

bool cRigidReg3D::RegXYZABG(std::string& log, float* result, float* costOut, const std::atomic<int32_t>* cancel,
                            std::atomic<int32_t>* iterations, std::atomic<int32_t>* percent,
                            std::atomic<int32_t>* costCell_, int32_t logFlag) {
  if (std::all_of(fixed_.begin(), fixed_.end(), [](uint8_t f) { return f != 0; })) return false;
  if (cancel != nullptr && cancel->load() > 0) {
    log = "user cancel.";
    return false;
  }
  const PowellCells cells{cancel, iterations, percent, costCell_};
  std::string* stageLog = logFlag > 0 ? &log : nullptr;
  // The half-resolution stage brings the search near the minimum at an eighth of the samples per
  // evaluation; the full-resolution stage then only refines. A stop during the first ends the search
  // at the point it reached.
  const bool coarse = coarseAllowed_ && BuildCoarseLevel();
  const int32_t stages = coarse ? 2 : 1;
  StageResult reached;
  std::copy(start_.begin(), start_.end(), reached.found.begin());
  stagesRun = stages;
  stageIterations = {0, 0};
  startKept = startBetter = false;
  int32_t done = 0;
  bool fullDone = false;
  for (int32_t s = 0; s < stages; ++s) {
    if (s > 0 && cancel != nullptr && cancel->load() != 0) break;
    const Stage stage = s + 1 < stages ? Stage::kCoarse : Stage::kFull;
    StageResult r;
    if (!SearchStage(stage, reached.found.data(), StageCells(cells, s, stages, done), r, stageLog, s,
                     s > 0 ? &reached.directions : nullptr))
      break;
    done += r.iterations;
    stageIterations[stage == Stage::kCoarse ? 0 : 1] = r.iterations;
    fullDone = stage == Stage::kFull;
    reached = r;
  }
  ReleaseCoarseLevel();
  if (coarse && fullDone) {
    // Both costs are full-resolution ones now: the start wins a tie, as one run from it would.
    double p[kParameterCount];
    std::copy(start_.begin(), start_.end(), p);
    const double startCost = Objective(p);
    EmptyCache();
    if (startCost <= reached.cost) {
      startBetter = startCost < reached.cost;
      std::copy(start_.begin(), start_.end(), reached.found.begin());
      reached.cost = startCost;
      startKept = true;
      if (logFlag > 0) log += LoopLine("\n Start kept, no better point found. ", startCost, p);
    }
  }
  for (int32_t k = 0; k < kParameterCount; ++k) result[k] = static_cast<float>(reached.found[size_t(k)]);
  if (logFlag > 0)
    log += platform::FormatC("\n Total required evaluations: %d, succeeded: %d, reused: %d \n", calls_,
                             evaluations_, hits_);
  if (costOut != nullptr) *costOut = static_cast<float>(reached.cost);
  return true;
}
