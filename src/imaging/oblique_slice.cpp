#include "imaging/oblique_slice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>
#include "imaging/oblique_run.h"
#include "imaging/vector_isa.h"
#include "platform/float_convert.h"

// How the cut is made fast and still exact. Pixel (i, j) lies at start + j sv + i su, evaluated in
// double precision in that order for every pixel, so a position is a fixed, monotone function of i
// along a row. Every test the sampling makes ("the whole part lies in a range" per axis) therefore holds
// on one run of consecutive pixels, and the runs are found per row by a short search on those very
// positions. A row then splits into runs that are outside (left zero), on the border (voxel as it is)
// and inside (trilinear), and the inside run needs no test, no division and no branch per pixel.

using oblique::IndexRange;
using oblique::Plan;
using oblique::RowLine;
using oblique::Run;

namespace {

constexpr double kLargestPosition = 1e300;  // positions stay far from overflow

// One comparison of a position with a bound: p >= value (inclusive) or p > value.
struct LowerBound {
  double value;
  bool inclusive;
  bool Holds(double p) const { return inclusive ? p >= value : p > value; }
};
// p <= value (inclusive) or p < value.
struct UpperBound {
  double value;
  bool inclusive;
  bool Holds(double p) const { return inclusive ? p <= value : p < value; }
};

// trunc(p) >= k, written as a comparison of p itself (no conversion, exact for every double).
LowerBound WholePartAtLeast(int64_t k) {
  return k >= 1 ? LowerBound{static_cast<double>(k), true} : LowerBound{static_cast<double>(k) - 1.0, false};
}
// trunc(p) <= k.
UpperBound WholePartAtMost(int64_t k) {
  return k >= 0 ? UpperBound{static_cast<double>(k) + 1.0, false} : UpperBound{static_cast<double>(k), true};
}

// The first i in [0, n] for which `pred` holds, for a predicate that is false and then true on [0, n)
// (n when it never holds). The search starts from a guess and gallops, so a good guess costs a few
// evaluations and a bad one only a logarithmic number.
template <class Pred>
int32_t FirstTrue(int32_t n, double guess, Pred pred) {
  const auto P = [&](int64_t i) { return i >= n || pred(static_cast<int32_t>(i)); };
  int64_t g = 0;
  if (guess >= static_cast<double>(n)) g = n;
  else if (guess > 0.0) g = platform::FloatToInt<int64_t>(guess);
  int64_t lo, hi;  // the answer lies in (lo, hi]; lo == -1 stands for "before the row"
  if (P(g)) {
    hi = g;
    lo = g - 1;
    for (int64_t step = 1; lo >= 0 && P(lo); step *= 2) {
      hi = lo;
      lo = std::max<int64_t>(hi - step, -1);
    }
  } else {
    lo = g;
    hi = g + 1;
    for (int64_t step = 1; !P(hi); step *= 2) {
      lo = hi;
      hi = std::min<int64_t>(lo + step, n);
    }
  }
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (P(mid)) hi = mid;
    else lo = mid;
  }
  return static_cast<int32_t>(hi);
}

// The pixels i in [0, n) of a row whose coordinate base + i * step satisfies both bounds.
Run RunWithin(double base, double step, const LowerBound& lower, const UpperBound& upper, int32_t n) {
  const auto at = [=](int32_t i) { return base + static_cast<double>(i) * step; };
  if (step == 0.0) return (lower.Holds(base) && upper.Holds(base)) ? Run{0, n} : Run{0, 0};
  const double guessLower = (lower.value - base) / step;
  const double guessUpper = (upper.value - base) / step;
  Run run;
  if (step > 0.0) {
    run.begin = FirstTrue(n, guessLower, [&](int32_t i) { return lower.Holds(at(i)); });
    run.end = FirstTrue(n, guessUpper, [&](int32_t i) { return !upper.Holds(at(i)); });
  } else {
    run.begin = FirstTrue(n, guessUpper, [&](int32_t i) { return upper.Holds(at(i)); });
    run.end = FirstTrue(n, guessLower, [&](int32_t i) { return !lower.Holds(at(i)); });
  }
  if (run.end < run.begin) run.end = run.begin;
  return run;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool VectorKernelSupported() {
#if PK_OBLIQUE_AVX2
  return vector_isa::BestIsa() >= vector_isa::Isa::kAvx2;
#else
  return false;
#endif
}

std::atomic<bool> g_vectorKernelAllowed{true};
std::atomic<bool> g_wideKernelAllowed{true};

bool WideVectorKernelSupported() {
#if PK_OBLIQUE_AVX2
  static const bool supported =
      vector_isa::BestIsa() == vector_isa::Isa::kAvx512 && __builtin_cpu_supports("avx512dq");
  return supported;
#else
  return false;
#endif
}

bool VectorKernelInUse() { return VectorKernelSupported() && g_vectorKernelAllowed.load(std::memory_order_relaxed); }

bool WideVectorKernelInUse() {
  return VectorKernelInUse() && WideVectorKernelSupported() && g_wideKernelAllowed.load(std::memory_order_relaxed);
}

int64_t WholePart(float v) { return platform::FloatToInt<int64_t>(v); }

template <class Sample>
bool MakePlan(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU, const Vector3& axisV,
              const ISize* outputSize, const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
              float pixelSizeV, const Vector3* offset, Plan& plan) {
  if (std::fabs(DotProduct(axisU, axisV)) > 0.001f) return false;
  const float ry = volume.m_ratioYX, rz = volume.m_ratioZX;
  if (!(pixelSizeU > 0.0f) || !(pixelSizeV > 0.0f) || !std::isfinite(pixelSizeU) || !std::isfinite(pixelSizeV))
    return false;
  if (!(ry > 0.0f) || !(rz > 0.0f) || !std::isfinite(ry) || !std::isfinite(rz)) return false;
  if (!IsFinite(centre) || !IsFinite(axisU) || !IsFinite(axisV) || (offset && !IsFinite(*offset))) return false;
  const Vector3 U = axisU.UnitVector(), V = axisV.UnitVector();
  if (DotProduct(U, U) == 0.0f || DotProduct(V, V) == 0.0f) return false;

  plan.width = outputSize ? outputSize->cx : volume.m_width;
  plan.height = outputSize ? outputSize->cy : volume.m_height;
  if (plan.width < 0 || plan.height < 0) return false;
  const double ox = outputCentreX ? *outputCentreX : static_cast<float>(plan.width) * 0.5f;
  const double oy = outputCentreY ? *outputCentreY : static_cast<float>(plan.height) * 0.5f;
  if (!std::isfinite(ox) || !std::isfinite(oy)) return false;

  // The centre point relative to the volume's centre, in physical units.
  const double d[3] = {double(centre.x) - volume.m_centreX, double(ry) * centre.y - double(ry) * volume.m_centreY,
                       double(rz) * centre.z - double(rz) * volume.m_centreZ};
  const double a = pixelSizeU, b = pixelSizeV;
  const double u[3] = {U.x, U.y, U.z}, v[3] = {V.x, V.y, V.z};
  const double toVoxels[3] = {1.0, 1.0 / ry, 1.0 / rz};
  const double c[3] = {centre.x, centre.y, centre.z};
  const double shift[3] = {offset ? offset->x : 0.0f, offset ? offset->y : 0.0f, offset ? offset->z : 0.0f};
  const double along = -(u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / a - ox;
  const double across = -(v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / b - oy;
  for (int k = 0; k < 3; ++k) {
    plan.su[k] = u[k] * a * toVoxels[k];
    plan.sv[k] = v[k] * b * toVoxels[k];
    plan.start[k] = c[k] + along * plan.su[k] + across * plan.sv[k] - shift[k];
    const double reach = std::fabs(plan.start[k]) + std::fabs(plan.su[k]) * plan.width +
                         std::fabs(plan.sv[k]) * plan.height;
    if (!(reach < kLargestPosition)) return false;
  }

  const float origin[3] = {volume.m_originX, volume.m_originY, volume.m_originZ};
  const int32_t size[3] = {volume.m_width, volume.m_height, volume.m_depth};
  // A volume laid out for narrower samples than the cut reads would be read past its rows.
  if (volume.m_data != nullptr &&
      int64_t{volume.m_stride} < int64_t{volume.m_width} * volume.m_channels * int64_t{sizeof(Sample)})
    return false;
  const int64_t stride = volume.m_stride / int32_t{sizeof(Sample)};
  plan.steps[0] = volume.m_channels;
  plan.steps[1] = stride;
  plan.steps[2] = stride * volume.m_height;
  plan.compact = true;
  for (int k = 0; k < 3; ++k) {
    const int64_t first = WholePart(origin[k]);
    plan.voxels[k] = {first, WholePart(static_cast<float>(size[k] - 1) + origin[k])};
    plan.nearest[k] = {first, WholePart(static_cast<float>(size[k]) + origin[k]) - 1};
    if (size[k] <= 0) plan.voxels[k].last = plan.nearest[k].last = first - 1;
    constexpr int64_t kCompact = int64_t{1} << 30;
    if (std::abs(first) > kCompact || std::abs(plan.nearest[k].last) > kCompact) plan.compact = false;
  }
  plan.vector = VectorKernelInUse() && plan.compact && volume.m_channels == 1 &&
                plan.steps[2] <= std::numeric_limits<int32_t>::max();
  // Every sample offset of an inside pixel lies below (depth + 1) x the slice's samples.
  plan.vector512 = plan.vector && WideVectorKernelInUse() &&
                   (int64_t{volume.m_depth} + 1) * plan.steps[2] <= std::numeric_limits<int32_t>::max();
  if (volume.m_data == nullptr) {
    for (auto& r : plan.voxels) r.last = r.first - 1;
    for (auto& r : plan.nearest) r.last = r.first - 1;
  }
  return true;
}

RowLine LineOf(const Plan& plan, int32_t j, double bias) {
  RowLine line;
  for (int k = 0; k < 3; ++k) {
    line.base[k] = plan.start[k] + static_cast<double>(j) * plan.sv[k] + bias;
    line.step[k] = plan.su[k];
  }
  return line;
}

// The pixels of a row whose whole-part indices lie in the given per-axis ranges, shrunk by `inset`.
Run RunInside(const RowLine& line, const IndexRange (&ranges)[3], int64_t inset, int32_t width) {
  Run run{0, width};
  for (int k = 0; k < 3 && !run.Empty(); ++k) {
    const int64_t lo = ranges[k].first + inset, hi = ranges[k].last - inset;
    if (hi < lo) return Run{0, 0};
    run = run.Intersect(RunWithin(line.base[k], line.step[k], WholePartAtLeast(lo), WholePartAtMost(hi), width));
  }
  return run;
}

// Whether every pixel of the row lies in the ranges shrunk by `inset`: positions move monotonically
// along a row, so its first and last pixel decide. Most rows of a cut inside the volume take this
// answer instead of the searches of RunInside, which would find the whole row.
bool WholeRowInside(const RowLine& line, const IndexRange (&ranges)[3], int64_t inset, int32_t width) {
  if (width < 1) return false;
  for (int k = 0; k < 3; ++k) {
    const LowerBound lower = WholePartAtLeast(ranges[k].first + inset);
    const UpperBound upper = WholePartAtMost(ranges[k].last - inset);
    for (const double p : {line.At(k, 0), line.At(k, width - 1)})
      if (!lower.Holds(p) || !upper.Holds(p)) return false;
  }
  return true;
}

// Offset in samples of voxel (x, y, z) (dataset coordinates) from the block start.
inline int64_t VoxelOffset(const Plan& plan, int64_t x, int64_t y, int64_t z) {
  return (x - plan.voxels[0].first) * plan.steps[0] + (y - plan.voxels[1].first) * plan.steps[1] +
         (z - plan.voxels[2].first) * plan.steps[2];
}

// Pixels of the border run: the voxel at the whole part of the position, as it is.
template <class Sample>
void CopyVoxels(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  for (int32_t i = run.begin; i < run.end; ++i) {
    const int64_t x = platform::FloatToInt<int64_t>(line.At(0, i));
    const int64_t y = platform::FloatToInt<int64_t>(line.At(1, i));
    const int64_t z = platform::FloatToInt<int64_t>(line.At(2, i));
    const Sample* voxel = data + VoxelOffset(plan, x, y, z);
    for (int64_t c = 0; c < plan.steps[0]; ++c) out[i * plan.steps[0] + c] = voxel[c];
  }
}

// 8-bit samples as floats by a table lookup, which is cheaper than a conversion per sample.
struct ByteFloats {
  float value[256];
  constexpr ByteFloats() : value() {
    for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(i);
  }
};
constexpr ByteFloats kByteFloats;

inline float AsFloat(uint8_t v) { return kByteFloats.value[v]; }
inline float AsFloat(uint16_t v) { return static_cast<float>(v); }

template <class Sample>
Sample RoundedSample(float sum) {
  return platform::FloatToInt<Sample>(sum + 0.5f);
}

// The inside run: trilinear interpolation of the eight voxels around each position. Every position of
// the run has whole parts strictly inside the voxel ranges, so all eight neighbours exist. The run is
// worked in short blocks: first the sample offsets and fractions of a block, then the eight samples of
// each pixel (independent loads, many of them in flight at once), then the mix, which the compiler
// vectorises.
template <class Index, class Sample>
void InterpolateRun(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  constexpr int32_t kBlock = 64;
  const int64_t sy = plan.steps[1], sz = plan.steps[2];
  const auto x0 = static_cast<Index>(plan.voxels[0].first);
  const auto y0 = static_cast<Index>(plan.voxels[1].first);
  const auto z0 = static_cast<Index>(plan.voxels[2].first);
  const double bx = line.base[0], by = line.base[1], bz = line.base[2];
  const double dx = line.step[0], dy = line.step[1], dz = line.step[2];
  int64_t offset[kBlock];
  float fx[kBlock], fy[kBlock], fz[kBlock];
  float v[8][kBlock];
  for (int32_t i0 = run.begin; i0 < run.end; i0 += kBlock) {
    const int32_t n = std::min(kBlock, run.end - i0);
    for (int32_t k = 0; k < n; ++k) {
      const double fi = static_cast<double>(i0 + k);
      const double x = bx + fi * dx, y = by + fi * dy, z = bz + fi * dz;
      const Index xi = platform::FloatToInt<Index>(x);
      const Index yi = platform::FloatToInt<Index>(y);
      const Index zi = platform::FloatToInt<Index>(z);
      fx[k] = static_cast<float>(x - static_cast<double>(xi));
      fy[k] = static_cast<float>(y - static_cast<double>(yi));
      fz[k] = static_cast<float>(z - static_cast<double>(zi));
      offset[k] = int64_t{xi - x0} + int64_t{yi - y0} * sy + int64_t{zi - z0} * sz;
    }
    for (int32_t k = 0; k < n; ++k) {
      const Sample* p = data + offset[k];
      v[0][k] = AsFloat(p[0]);
      v[1][k] = AsFloat(p[1]);
      v[2][k] = AsFloat(p[sy]);
      v[3][k] = AsFloat(p[sy + 1]);
      v[4][k] = AsFloat(p[sz]);
      v[5][k] = AsFloat(p[sz + 1]);
      v[6][k] = AsFloat(p[sz + sy]);
      v[7][k] = AsFloat(p[sz + sy + 1]);
    }
    Sample* o = out + i0;
    for (int32_t k = 0; k < n; ++k) {
      const float gx = 1.0f - fx[k], gy = 1.0f - fy[k], gz = 1.0f - fz[k];
      // The four in-plane weights serve both slices of the pair along z.
      const float w00 = gx * gy, w10 = fx[k] * gy, w01 = gx * fy[k], w11 = fx[k] * fy[k];
      const float s00 = gz * v[0][k] + fz[k] * v[4][k];
      const float s10 = gz * v[1][k] + fz[k] * v[5][k];
      const float s01 = gz * v[2][k] + fz[k] * v[6][k];
      const float s11 = gz * v[3][k] + fz[k] * v[7][k];
      o[k] = RoundedSample<Sample>(w00 * s00 + w10 * s10 + w01 * s01 + w11 * s11);
    }
  }
}

// The nearest voxel of every pixel of the run (the 0.5 is already in the line's base).
template <class Index, class Sample>
void NearestRun(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  const int64_t channels = plan.steps[0];
  const auto x0 = static_cast<Index>(plan.voxels[0].first);
  const auto y0 = static_cast<Index>(plan.voxels[1].first);
  const auto z0 = static_cast<Index>(plan.voxels[2].first);
  for (int32_t i = run.begin; i < run.end; ++i) {
    const double fi = static_cast<double>(i);
    const Index xi = platform::FloatToInt<Index>(line.base[0] + fi * line.step[0]);
    const Index yi = platform::FloatToInt<Index>(line.base[1] + fi * line.step[1]);
    const Index zi = platform::FloatToInt<Index>(line.base[2] + fi * line.step[2]);
    const Sample* voxel =
        data + (int64_t{xi - x0} * channels + int64_t{yi - y0} * plan.steps[1] + int64_t{zi - z0} * plan.steps[2]);
    if (channels == 1) {
      out[i] = voxel[0];
    } else {
      for (int64_t c = 0; c < channels; ++c) out[i * channels + c] = voxel[c];
    }
  }
}

// The inside run of one row, with the vector kernel where the processor and the volume allow it.
template <class Sample>
void InterpolateInside(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  if (!plan.compact) return InterpolateRun<int64_t>(plan, data, line, run, out);
#if PK_OBLIQUE_AVX2
  if (plan.vector512) return oblique::InterpolateRunAvx512(plan, data, line, run, out);
  if (plan.vector) return oblique::InterpolateRunAvx2(plan, data, line, run, out);
#endif
  InterpolateRun<int32_t>(plan, data, line, run, out);
}

// A row that steps one voxel along x from a whole voxel position meets only voxel centres, where the
// trilinear weights are 1 and 0: its samples are the voxels as they are.
bool AlongWholeVoxels(const RowLine& line) {
  for (int k = 0; k < 3; ++k)
    if (line.step[k] != (k == 0 ? 1.0 : 0.0) || std::floor(line.base[k]) != line.base[k]) return false;
  return true;
}

// Zero outside the run of a row that samples the volume, so that each row is written once.
template <class Sample>
void ZeroOutside(const Plan& plan, int64_t channels, Sample* out, Run run) {
  if (run.Empty()) run = Run{0, 0};
  std::memset(out, 0, static_cast<size_t>(run.begin) * static_cast<size_t>(channels) * sizeof(Sample));
  std::memset(out + static_cast<size_t>(run.end) * static_cast<size_t>(channels), 0,
              static_cast<size_t>(plan.width - run.end) * static_cast<size_t>(channels) * sizeof(Sample));
}

// Row j of a trilinear cut of a grey volume.
template <class Sample>
void InterpolatedRow(const Plan& plan, const Sample* data, int32_t j, Sample* out) {
  const RowLine line = LineOf(plan, j, 0.0);
  if (WholeRowInside(line, plan.voxels, 1, plan.width))
    return InterpolateInside(plan, data, line, Run{0, plan.width}, out);
  const Run closed = RunInside(line, plan.voxels, 0, plan.width);
  ZeroOutside(plan, 1, out, closed);
  if (closed.Empty()) return;
  if (AlongWholeVoxels(line)) {
    const Sample* first = data + VoxelOffset(plan, platform::FloatToInt<int64_t>(line.At(0, closed.begin)),
                                             platform::FloatToInt<int64_t>(line.base[1]),
                                             platform::FloatToInt<int64_t>(line.base[2]));
    std::memcpy(out + closed.begin, first, static_cast<size_t>(closed.end - closed.begin) * sizeof(Sample));
    return;
  }
  Run inside = RunInside(line, plan.voxels, 1, plan.width);
  if (inside.Empty()) inside = Run{closed.end, closed.end};
  CopyVoxels(plan, data, line, Run{closed.begin, inside.begin}, out);
  InterpolateInside(plan, data, line, inside, out);
  CopyVoxels(plan, data, line, Run{inside.end, closed.end}, out);
}

// Row j of a nearest-voxel cut.
template <class Sample>
void NearestRow(const Plan& plan, const Sample* data, int64_t channels, int32_t j, Sample* out) {
  const RowLine line = LineOf(plan, j, 0.5);
  const Run run = RunInside(line, plan.nearest, 0, plan.width);
  ZeroOutside(plan, channels, out, run);
  if (plan.compact) NearestRun<int32_t>(plan, data, line, run, out);
  else NearestRun<int64_t>(plan, data, line, run, out);
}

// The cut of every row: row j goes to rowAt(j), and done(j) follows before row j + 1 is cut.
template <class Sample, class RowAt, class Done>
int32_t CutRows(const VolumeBuffer& volume, const Vector3& centre,
                const Vector3& axisU, const Vector3& axisV, const ISize* outputSize, const float* outputCentreX,
                const float* outputCentreY, float pixelSizeU, float pixelSizeV, int32_t interpolate,
                const Vector3* offset, RowAt rowAt, Done done) {
  Plan plan;
  if (!MakePlan<Sample>(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                        pixelSizeV, offset, plan))
    return 0;
  const auto* data = reinterpret_cast<const Sample*>(volume.m_data);
  if (interpolate && volume.m_channels == 1) {
    for (int32_t j = 0; j < plan.height; ++j) {
      InterpolatedRow(plan, data, j, rowAt(j));
      done(j);
    }
  } else {
    for (int32_t j = 0; j < plan.height; ++j) {
      NearestRow(plan, data, int64_t{volume.m_channels}, j, rowAt(j));
      done(j);
    }
  }
  return 1;
}

template <class Sample>
int32_t ExtractSlice(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU, const Vector3& axisV,
                     Sample* output, const ISize* outputSize, const float* outputCentreX, const float* outputCentreY,
                     float pixelSizeU, float pixelSizeV, int32_t interpolate, const Vector3* offset) {
  if (output == nullptr) return 0;
  const int32_t width = outputSize ? outputSize->cx : volume.m_width;
  const size_t rowSamples = static_cast<size_t>(std::max(width, 0)) * volume.m_channels;
  return CutRows<Sample>(
      volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, pixelSizeU, pixelSizeV,
      interpolate, offset, [&](int32_t j) { return output + static_cast<size_t>(j) * rowSamples; }, [](int32_t) {});
}

template <class Sample>
int32_t ExtractRows(const VolumeBuffer& volume, const Vector3& centre,
                    const Vector3& axisU, const Vector3& axisV, const ISize& outputSize, float outputCentreX,
                    float outputCentreY, const Vector3& offset, Sample* row,
                    const std::function<void(int32_t, const Sample*)>& take) {
  if (row == nullptr || volume.m_channels != 1) return 0;
  return CutRows<Sample>(volume, centre, axisU, axisV, &outputSize, &outputCentreX, &outputCentreY, 1.0f,
                         1.0f, 1, &offset, [row](int32_t) { return row; }, [&](int32_t j) { take(j, row); });
}

}  // namespace

bool UseVectorObliqueKernel(bool allowed) {
  g_vectorKernelAllowed.store(allowed, std::memory_order_relaxed);
  return VectorKernelInUse();
}

bool UseWideVectorObliqueKernel(bool allowed) {
  g_wideKernelAllowed.store(allowed, std::memory_order_relaxed);
  return WideVectorKernelInUse();
}

int32_t ExtractObliqueSlice(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                            const Vector3& axisV, uint8_t* output, const ISize* outputSize,
                            const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                            float pixelSizeV, int32_t interpolate, const Vector3* offset) {
  return ExtractSlice(volume, centre, axisU, axisV, output, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                      pixelSizeV, interpolate, offset);
}

int32_t ExtractObliqueSlice(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                            const Vector3& axisV, uint16_t* output, const ISize* outputSize,
                            const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                            float pixelSizeV, int32_t interpolate, const Vector3* offset) {
  return ExtractSlice(volume, centre, axisU, axisV, output, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                      pixelSizeV, interpolate, offset);
}

int32_t ExtractObliqueRows(const VolumeBuffer& volume, const Vector3& centre,
                           const Vector3& axisU, const Vector3& axisV, const ISize& outputSize, float outputCentreX,
                           float outputCentreY, const Vector3& offset, uint8_t* row,
                           const std::function<void(int32_t, const uint8_t*)>& take) {
  return ExtractRows(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, offset, row, take);
}

int32_t ExtractObliqueRows(const VolumeBuffer& volume, const Vector3& centre,
                           const Vector3& axisU, const Vector3& axisV, const ISize& outputSize, float outputCentreX,
                           float outputCentreY, const Vector3& offset, uint16_t* row,
                           const std::function<void(int32_t, const uint16_t*)>& take) {
  return ExtractRows(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, offset, row, take);
}

int32_t ExtractObliqueSlab(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                           const Vector3& axisV, uint8_t* output, const ISize* outputSize,
                           const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                           float pixelSizeV, int32_t interpolate, const Vector3* offset, int32_t planeCount,
                           int32_t mode) {
  if (planeCount < 2)
    return ExtractObliqueSlice(volume, centre, axisU, axisV, output, outputSize, outputCentreX, outputCentreY,
                               pixelSizeU, pixelSizeV, interpolate, offset);
  if (output == nullptr) return 0;
  const int64_t width = outputSize ? outputSize->cx : volume.m_width;
  const int64_t height = outputSize ? outputSize->cy : volume.m_height;
  if (width < 0 || height < 0) return 0;
  const size_t n = static_cast<size_t>(width * height * volume.m_channels);
  try {
    std::vector<uint8_t> plane(n);
    std::vector<float> sum(mode == kSlabMaximum || mode == kSlabMinimum ? 0 : n);
    const float z0 = centre.z - static_cast<float>(planeCount) * 0.5f;
    for (int32_t k = 0; k < planeCount; ++k) {
      const Vector3 planeCentre(centre.x, centre.y, z0 + static_cast<float>(k));
      if (!ExtractObliqueSlice(volume, planeCentre, axisU, axisV, plane.data(), outputSize, outputCentreX,
                               outputCentreY, pixelSizeU, pixelSizeV, interpolate, offset))
        return 0;
      if (mode == kSlabMaximum || mode == kSlabMinimum) {
        if (k == 0) {
          std::memcpy(output, plane.data(), n);
        } else if (mode == kSlabMaximum) {
          for (size_t i = 0; i < n; ++i) output[i] = std::max(output[i], plane[i]);
        } else {
          for (size_t i = 0; i < n; ++i) output[i] = std::min(output[i], plane[i]);
        }
      } else {
        for (size_t i = 0; i < n; ++i) sum[i] += static_cast<float>(plane[i]);
      }
    }
    if (!sum.empty()) {
      const float count = static_cast<float>(planeCount);
      for (size_t i = 0; i < n; ++i) output[i] = platform::FloatToInt<uint8_t>(sum[i] / count + 0.5f);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int32_t ProjectSlabRow(const VolumeBuffer& volume, uint8_t* outputRow, int32_t z, int32_t thickness, int32_t y,
                       int32_t mode, uint8_t* scratch) {
  if (outputRow == nullptr || thickness < 1 || volume.m_channels != 1) return 0;
  if (volume.m_data == nullptr || y < 0 || y >= volume.m_height) return 0;
  const int64_t half = thickness / 2;
  const int64_t first = std::max<int64_t>(0, int64_t{z} - half);
  const int64_t end = std::min<int64_t>(volume.m_depth, int64_t{z} + thickness - half);
  const int32_t len = static_cast<int32_t>(std::max<int64_t>(0, end - first));
  std::memset(outputRow, 0, static_cast<size_t>(volume.m_width));
  if (len == 0) return 1;
  std::unique_ptr<uint8_t[]> owned;
  try {
    if (scratch == nullptr) {
      owned.reset(new uint8_t[static_cast<size_t>(thickness)]);
      scratch = owned.get();
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memset(scratch, 0, static_cast<size_t>(thickness));
  for (int32_t i = 0; i < volume.m_width; ++i) {
    for (int32_t s = 0; s < len; ++s) scratch[s] = volume.Row<uint8_t>(y, static_cast<int32_t>(first + s))[i];
    if (mode == kSlabMaximum) outputRow[i] = MaxOfBytes(scratch, len);
    else if (mode == kSlabMinimum) outputRow[i] = MinOfBytes(scratch, len);
    else outputRow[i] = platform::FloatToInt<uint8_t>(MeanOfBytes(scratch, len) + 0.5f);
  }
  return 1;
}

uint8_t MaxOfBytes(const uint8_t* values, int32_t count) {
  if (count < 1) return 0;
  uint8_t best = values[0];
  for (int32_t i = 1; i < count; ++i) best = std::max(best, values[i]);
  return best;
}

uint8_t MinOfBytes(const uint8_t* values, int32_t count) {
  if (count < 1) return 0;
  uint8_t best = values[0];
  for (int32_t i = 1; i < count; ++i) best = std::min(best, values[i]);
  return best;
}

float MeanOfBytes(const uint8_t* values, int32_t count) {
  if (count < 1) return 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<float>(values[i]);
  return sum / static_cast<float>(count);
}

namespace {

// The rows of the trilinear cut's copying branch (InterpolatedRow), found on the same plan and row lines.
template <class Sample>
ObliqueSliceRows FindRows(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                          const Vector3& axisV, const ISize* outputSize, const float* outputCentreX,
                          const float* outputCentreY, float pixelSizeU, float pixelSizeV, const Vector3* offset) {
  Plan plan;
  if (volume.m_channels != 1 || volume.m_data == nullptr ||
      !MakePlan<Sample>(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                        pixelSizeV, offset, plan) ||
      plan.width < 1 || plan.height < 1)
    return {};
  int64_t first = 0, step = plan.steps[1];  // in samples
  for (int32_t j = 0; j < plan.height; ++j) {
    const RowLine line = LineOf(plan, j, 0.0);
    if (WholeRowInside(line, plan.voxels, 1, plan.width) || !AlongWholeVoxels(line)) return {};
    const Run closed = RunInside(line, plan.voxels, 0, plan.width);
    if (closed.begin != 0 || closed.end != plan.width) return {};
    const int64_t row = VoxelOffset(plan, platform::FloatToInt<int64_t>(line.At(0, 0)),
                                    platform::FloatToInt<int64_t>(line.base[1]),
                                    platform::FloatToInt<int64_t>(line.base[2]));
    if (j == 0) first = row;
    else if (j == 1) step = row - first;
    else if (row != first + j * step) return {};
  }
  return {volume.m_data + first * int64_t{sizeof(Sample)}, step * int64_t{sizeof(Sample)}};
}

}  // namespace

ObliqueSliceRows FindObliqueSliceRows(const VolumeBuffer& volume, int32_t sampleBytes, const Vector3& centre,
                                      const Vector3& axisU, const Vector3& axisV, const ISize* outputSize,
                                      const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                                      float pixelSizeV, const Vector3* offset) {
  if (sampleBytes == 2)
    return FindRows<uint16_t>(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                              pixelSizeV, offset);
  if (sampleBytes == 1)
    return FindRows<uint8_t>(volume, centre, axisU, axisV, outputSize, outputCentreX, outputCentreY, pixelSizeU,
                             pixelSizeV, offset);
  return {};
}
