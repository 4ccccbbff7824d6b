// The 2D cost: bounds penalty, sampling geometry and the region comparison.
#include "registration/engine/rigid_reg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <vector>

#include "registration/engine/rigid_reg_rows.h"

namespace {

// Degrees are turned into radians with this value in ComputeCost.
constexpr double kPi = 3.1415926;

// One parameter against its range: v grows by at least 1 for a value outside, and the value is clamped.
void PenaliseOutside(float& value, float lower, float upper, float weight, float tolerance, float& v) {
  // Equal bounds pin the parameter: any value more than the tolerance away from the bound is
  // penalised and pulled back to it.
  if (std::fabs(lower - upper) < tolerance) {
    if (std::fabs(value - lower) > tolerance) {
      // The penalty is proportional to the distance outside but never below 1, so even a tiny
      // excursion at least doubles a starting v of 1.
      v += std::max(1.0f, weight * std::fabs(value - lower));
      value = lower;
    }
  } else if (value < lower) {
    v += std::max(1.0f, weight * (lower - value));
    value = lower;
  } else if (value > upper) {
    v += std::max(1.0f, weight * (value - upper));
    value = upper;
  }
}

// Rows of the region handed to one worker at a time.
constexpr int32_t kRowsPerTask = 8;

}  // namespace

// Returns the factor ComputeCost multiplies the mean squared difference by, starting at 1, and
// clamps p in place so the cost is taken at the nearest allowed parameters. Example: shift bounds
// -10..10 and shift 12.5 add max(1, 2.5) = 2.5, giving 3.5 and shift 10; a rotation 0.05 outside
// adds max(1, 0.5) = 1.
float cRigidReg::Penalty(float (&p)[5], bool withScale) const {
  const float* lower = bounds_.data();
  const float* upper = bounds_.data() + kParameterCount;
  // Without scale only the first three entries are checked, so the two scale entries are left as
  // they are.
  const int32_t checked = withScale ? 5 : 3;
  bool active = upper[kShiftX] > lower[kShiftX] || upper[kShiftY] > lower[kShiftY] ||
                upper[kRotation] > lower[kRotation] || (withScale && upper[kScaleX] > lower[kScaleX]);
  float v = 1.0f;
  // When no range is open, nothing is clamped and the factor stays 1.
  if (!active) return v;
  for (int32_t k = 0; k < checked; ++k) {
    const bool shift = k == kShiftX || k == kShiftY;
    // Shifts use weight 1 and tolerance 0.001; rotation and scales use weight 10 and tolerance
    // 1e-5.
    PenaliseOutside(p[k], lower[k], upper[k], shift ? 1.0f : 10.0f, shift ? 0.001f : 1e-5f, v);
  }
  return v;
}

// Adds this slice's squared differences and compared-pixel count to sum and count without
// resetting them. Returns false only when interleaved channels do not match between the images or
// their count is neither 1 nor a multiple of 4.
bool cRigidReg::Compare(double& sum, int64_t& count, int32_t slice, const double geometry[6]) {
  const rigid_reg_rows::Sampling s{geometry[0], geometry[1], geometry[2], geometry[3], geometry[4], geometry[5]};
  int32_t channels = 1;
  if (interleaved_) {
    if (targetSize_.slices != referenceSize_.slices) return false;
    channels = targetSize_.slices;
    if (channels != 1 && channels % 4 != 0) return false;
  }
  const int64_t targetPlane = int64_t{targetSize_.width} * targetSize_.height * channels;
  const int64_t referencePlane = int64_t{referenceSize_.width} * referenceSize_.height * channels;
  // In interleaved mode the slices are the channels of one plane, so the caller passes slice 0.
  const int64_t tOffset = slice * targetPlane, rOffset = slice * referencePlane;
  // The row-independent part of every position, once per column.
  const int32_t width = region_.width;
  // The zero padding up to a multiple of 8 lets the row kernel read whole vectors past the last
  // column.
  std::vector<double> columnX(size_t(rigid_reg_rows::PaddedColumns(width)), 0.0), columnY(columnX);
  for (int32_t i = 0; i < width; ++i) {
    const double u = region_.x0 + i;
    columnX[size_t(i)] = s.ax + s.bx * u;
    columnY[size_t(i)] = s.ay + s.by * u;
  }
  // One slot per row, so workers write disjoint entries and need no lock.
  std::vector<rigid_reg_rows::RowSum> rows(size_t(region_.height));
  const vector_isa::Isa isa = vector_isa::BestIsa();
  const auto compareRows = [&](auto* t, auto* r) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(t)>>;
    const rigid_reg_rows::Target<T> target{t + tOffset, targetSize_.width, targetSize_.height};
    std::atomic<int32_t> next{0};
    const auto work = [&](int32_t) {
      // Each worker claims the next 8 rows from the shared counter until it passes the height.
      // Example: height 20 gives claims 0, 8 and 16, the last covering rows 16 to 19, and later
      // claims stop the worker.
      for (int32_t first = next.fetch_add(kRowsPerTask); first < region_.height; first = next.fetch_add(kRowsPerTask))
        for (int32_t j = first; j < std::min(region_.height, first + kRowsPerTask); ++j) {
          const int32_t v = region_.y0 + j;
          // Reference row v starts at column x0, with every pixel taking channels samples.
          const T* reference = r + rOffset + (int64_t{v} * referenceSize_.width + region_.x0) * channels;
          const double rowX = s.cx * v, rowY = s.cy * v;
          rows[size_t(j)] = channels == 1 ? rigid_reg_rows::RowSsd(isa, target, reference, columnX.data(),
                                                                   columnY.data(), width, rowX, rowY)
                                          : rigid_reg_rows::RowSsdChannels(target, channels, reference, columnX.data(),
                                                                           columnY.data(), width, rowX, rowY);
        }
    };
    // Tasks are row groups rounded up, for example 20 rows give 3.
    RunOnWorkers((region_.height + kRowsPerTask - 1) / kRowsPerTask, work);
  };
  // Any sample size other than 1 or 2 bytes is read as float.
  if (bytesPerPixel_ == 1)
    compareRows(target_.Data(), reference_.Data());
  else if (bytesPerPixel_ == 2)
    compareRows(reinterpret_cast<const uint16_t*>(target_.Data()), reinterpret_cast<const uint16_t*>(reference_.Data()));
  else
    compareRows(reinterpret_cast<const float*>(target_.Data()), reinterpret_cast<const float*>(reference_.Data()));
  // Rows in order, whichever worker compared them.
  for (const rigid_reg_rows::RowSum& row : rows) {
    // Adding in row order keeps the total identical for any thread count or scheduling.
    sum += row.sum;
    count += row.count;
  }
  return true;
}

void cRigidReg::RunOnWorkers(int32_t tasks, const std::function<void(int32_t)>& work) {
  // A thread count below 1 is replaced by the default on first use.
  if (threads_ < 1) threads_ = DefaultCostThreads();
  const int32_t workers = std::min(threads_, tasks);
  // With one worker or a single task the work runs on the calling thread as index 0.
  if (workers <= 1) return work(0);
  // The pool is built once and reused until SetCostThreads discards it.
  if (!pool_) pool_ = std::make_unique<platform::WorkerPool>(threads_ - 1);
  pool_->Run(workers, work);
}

void cRigidReg::SetCostThreads(int32_t threads) {
  threads_ = std::clamp(threads, 1, 64);
  // Dropping the pool makes the next run rebuild it at the new size.
  pool_.reset();
}

bool cRigidReg::ComputeCost(float& cost, float shiftX, float shiftY, float rotation, float scaleX, float scaleY,
                            bool withScale, bool applyBounds) {
  if (!target_ || !reference_) return false;
  // Without scale both scales are 1, so only the target's own scale applies.
  float p[5] = {shiftX, shiftY, rotation, withScale ? scaleX : 1.0f, withScale ? scaleY : 1.0f};
  // Penalty may clamp p, so the geometry below is built from the clamped parameters.
  const float v = applyBounds ? Penalty(p, withScale) : 1.0f;

  const double theta = double(p[kRotation]) * kPi / 180.0;
  const double c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
  const double sx = double(targetScale_[0]) * p[kScaleX], sy = double(targetScale_[1]) * p[kScaleY];
  const double rcx = referenceCentre_[0], rcy = referenceCentre_[1];
  const double tx = p[kShiftX], ty = p[kShiftY];
  // X = tcx + (c ru + s rv) / sx - (tx c + ty s); Y = tcy + (-s ru + c rv) / sy - (ty c - tx s).
  const double geometry[6] = {targetCentre_[0] - (c * rcx + s * rcy) / sx - (tx * c + ty * s),
                              c / sx,
                              s / sx,
                              targetCentre_[1] - (-s * rcx + c * rcy) / sy - (ty * c - tx * s),
                              -s / sy,
                              c / sy};

  // A non-interleaved stack with equal slice counts compares slice k of each image.
  const bool perSlice = !interleaved_ && targetSize_.slices >= 2 && targetSize_.slices == referenceSize_.slices;
  if (!perSlice) {
    double sum = 0.0;
    int64_t count = 0;
    if (!Compare(sum, count, 0, geometry)) return false;
    // No compared pixel means no cost: kRegNoCost is reported as a failure.
    if (count == 0) {
      cost = static_cast<float>(kRegNoCost);
      return false;
    }
    // The mean squared difference per compared pixel, multiplied by the bounds factor.
    cost = static_cast<float>(sum / double(count)) * v;
    return true;
  }
  float total = 0.0f;
  int64_t count = 0;
  for (int32_t k = 0; k < targetSize_.slices; ++k) {
    double sum = 0.0;
    count = 0;
    // Any slice that fails or compares no pixel ends the whole cost as failed.
    if (!Compare(sum, count, k, geometry)) return false;
    if (count == 0) {
      cost = static_cast<float>(kRegNoCost);
      return false;
    }
    total += static_cast<float>(sum);
  }
  const double mean = double(total) / targetSize_.slices;
  // The per-slice average of the sums is divided by the count of the last slice compared.
  cost = static_cast<float>(mean / double(count)) * v;
  return true;
}
