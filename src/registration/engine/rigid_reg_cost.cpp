// The 2D cost: bounds penalty, sampling geometry and the region comparison.
#include "registration/engine/rigid_reg.h"

#include <cmath>

namespace {

constexpr double kPi = 3.1415926;

// One parameter against its range: v grows by at least 1 for a value outside, and the value is clamped.
void PenaliseOutside(float& value, float lower, float upper, float weight, float tolerance, float& v) {
  if (std::fabs(lower - upper) < tolerance) {
    if (std::fabs(value - lower) > tolerance) {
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

// Where reference pixel (u, v) samples the target: X = ax + bx u + cx v, Y = ay + by u + cy v.
struct Sampling {
  double ax, bx, cx, ay, by, cy;
};

// The region comparison for one stored pixel type. `channels` samples per pixel are compared together.
template <class T>
void RegionSsd(const T* target, const T* reference, int32_t channels, int32_t targetWidth, int32_t targetHeight,
               int32_t referenceWidth, const cRigidReg::Region& region, const Sampling& s, double& sum,
               int64_t& count) {
  const double lastX = targetWidth - 1, lastY = targetHeight - 1;
  for (int32_t v = region.y0; v < region.y0 + region.height; ++v) {
    const T* refRow = reference + (int64_t{v} * referenceWidth + region.x0) * channels;
    for (int32_t i = 0; i < region.width; ++i) {
      const double u = region.x0 + i;
      const double X = s.ax + s.bx * u + s.cx * v;
      const double Y = s.ay + s.by * u + s.cy * v;
      // Compared as floating values first, so that no position far outside is ever converted.
      if (!(X >= 0.0) || !(Y > 0.0) || !(std::floor(X) < lastX) || !(std::floor(Y) < lastY)) continue;
      const int64_t xi = static_cast<int64_t>(X), yi = static_cast<int64_t>(Y);
      const double fx = X - static_cast<double>(xi), fy = Y - static_cast<double>(yi);
      const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      const T* p = target + (yi * targetWidth + xi) * channels;
      const T* q = p + int64_t{targetWidth} * channels;
      const T* r = refRow + int64_t{i} * channels;
      for (int32_t c = 0; c < channels; ++c) {
        const double sample = w00 * double(p[c]) + w10 * double(p[channels + c]) + w01 * double(q[c]) +
                              w11 * double(q[channels + c]);
        const double d = double(r[c]) - sample;
        sum += d * d;
      }
      ++count;
    }
  }
}

}  // namespace

float cRigidReg::Penalty(float (&p)[5], bool withScale) const {
  const float* lower = bounds_.data();
  const float* upper = bounds_.data() + kParameterCount;
  const int32_t checked = withScale ? 5 : 3;
  bool active = upper[kShiftX] > lower[kShiftX] || upper[kShiftY] > lower[kShiftY] ||
                upper[kRotation] > lower[kRotation] || (withScale && upper[kScaleX] > lower[kScaleX]);
  float v = 1.0f;
  if (!active) return v;
  for (int32_t k = 0; k < checked; ++k) {
    const bool shift = k == kShiftX || k == kShiftY;
    PenaliseOutside(p[k], lower[k], upper[k], shift ? 1.0f : 10.0f, shift ? 0.001f : 1e-5f, v);
  }
  return v;
}

bool cRigidReg::Compare(double& sum, int64_t& count, int32_t slice, const double geometry[6]) const {
  const Sampling s{geometry[0], geometry[1], geometry[2], geometry[3], geometry[4], geometry[5]};
  int32_t channels = 1;
  if (interleaved_) {
    if (targetSize_.slices != referenceSize_.slices) return false;
    channels = targetSize_.slices;
    if (channels != 1 && channels % 4 != 0) return false;
  }
  const int64_t targetPlane = int64_t{targetSize_.width} * targetSize_.height;
  const int64_t referencePlane = int64_t{referenceSize_.width} * referenceSize_.height;
  const int64_t tOffset = slice * targetPlane, rOffset = slice * referencePlane;
  const auto run = [&](auto* t, auto* r) {
    RegionSsd(t + tOffset, r + rOffset, channels, targetSize_.width, targetSize_.height, referenceSize_.width,
              region_, s, sum, count);
  };
  if (bytesPerPixel_ == 1)
    run(target_.Data(), reference_.Data());
  else if (bytesPerPixel_ == 2)
    run(reinterpret_cast<const uint16_t*>(target_.Data()), reinterpret_cast<const uint16_t*>(reference_.Data()));
  else
    run(reinterpret_cast<const float*>(target_.Data()), reinterpret_cast<const float*>(reference_.Data()));
  return true;
}

bool cRigidReg::ComputeCost(float& cost, float shiftX, float shiftY, float rotation, float scaleX, float scaleY,
                            bool withScale, bool applyBounds) {
  if (!target_ || !reference_) return false;
  float p[5] = {shiftX, shiftY, rotation, withScale ? scaleX : 1.0f, withScale ? scaleY : 1.0f};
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

  const bool perSlice = !interleaved_ && targetSize_.slices >= 2 && targetSize_.slices == referenceSize_.slices;
  if (!perSlice) {
    double sum = 0.0;
    int64_t count = 0;
    if (!Compare(sum, count, 0, geometry)) return false;
    if (count == 0) {
      cost = static_cast<float>(kRegNoCost);
      return false;
    }
    cost = static_cast<float>(sum / double(count)) * v;
    return true;
  }
  float total = 0.0f;
  int64_t count = 0;
  for (int32_t k = 0; k < targetSize_.slices; ++k) {
    double sum = 0.0;
    count = 0;
    if (!Compare(sum, count, k, geometry)) return false;
    if (count == 0) {
      cost = static_cast<float>(kRegNoCost);
      return false;
    }
    total += static_cast<float>(sum);
  }
  const double mean = double(total) / targetSize_.slices;
  cost = static_cast<float>(mean / double(count)) * v;
  return true;
}
