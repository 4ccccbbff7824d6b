// The 3D cost: bounds penalty, one oblique target plane per reference slice of the box, and the mean
// squared difference. Slices may be cut on several workers; their means are added in slice order, so
// the cost does not depend on the number of workers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PK_SSD_WIDE 1
#endif

#include "imaging/oblique_slice.h"
#include "imaging/vector_isa.h"
#include "imaging/orientation_frame.h"
#include "registration/engine/rigid_reg3d.h"

// GCC 12 takes the deliberately undefined start values inside its own AVX-512 conversion intrinsics for
// uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Squared differences in single precision, accumulated in four partial sums by element index modulo 4
// in index order; the elements from the last whole group of four on go into the first sum. Pieces of
// one sequence may be added one after another (a slice row by row) with the same result as one call.
template <class T>
class SsdLanes {
 public:
  explicit SsdLanes(int64_t count) : whole_(count / 4 * 4) {}

  void Add(const T* a, const T* b, int64_t n) {
    int64_t x = 0;
    for (; x < n && (index_ & 3) != 0 && index_ < whole_; ++x, ++index_) AddOne(index_ & 3, a[x], b[x]);
    __m128 acc = _mm_loadu_ps(partial_);
#if PK_SSD_WIDE
    static const vector_isa::Isa isa = vector_isa::BestIsa();
    if (isa != vector_isa::Isa::kBase) {
      const int64_t lanes = isa == vector_isa::Isa::kAvx512 ? 16 : 8;
      const int64_t blocks = std::max<int64_t>(std::min(n - x, whole_ - index_), 0) / lanes;
      acc = lanes == 16 ? AddBlocks16(a + x, b + x, blocks, acc) : AddBlocks8(a + x, b + x, blocks, acc);
      x += blocks * lanes;
      index_ += blocks * lanes;
    }
#endif
    for (; x + 4 <= n && index_ + 4 <= whole_; x += 4, index_ += 4) {
      const __m128 d = _mm_sub_ps(Load4(a + x), Load4(b + x));
      acc = _mm_add_ps(acc, _mm_mul_ps(d, d));
    }
    _mm_storeu_ps(partial_, acc);
    for (; x < n; ++x, ++index_) AddOne(index_ < whole_ ? index_ & 3 : 0, a[x], b[x]);
  }
  float Sum() const { return partial_[0] + partial_[1] + partial_[2] + partial_[3]; }

 private:
  void AddOne(int64_t lane, T a, T b) {
    const float d = static_cast<float>(a) - static_cast<float>(b);
    partial_[lane] += d * d;
  }
  static __m128 Load4(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
  }
  static __m128 Load4(const uint16_t* p) {
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
  }

#if PK_SSD_WIDE
  // Sixteen (AVX-512) or eight (AVX2) elements at a time, their squares added to the four sums a group of
  // four after another: the same additions in the same order as four or two steps of the loop above.
  __attribute__((target("avx512f,avx512bw"))) static __m512 Load16(const uint8_t* p) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  __attribute__((target("avx512f,avx512bw"))) static __m512 Load16(const uint16_t* p) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
  }
  __attribute__((target("avx512f,avx512bw"))) static __m128 AddBlocks16(const T* a, const T* b, int64_t blocks,
                                                                        __m128 acc) {
    for (int64_t k = 0; k < blocks; ++k, a += 16, b += 16) {
      const __m512 d = _mm512_sub_ps(Load16(a), Load16(b));
      const __m512 squares = _mm512_mul_ps(d, d);
      acc = _mm_add_ps(acc, _mm512_castps512_ps128(squares));
      acc = _mm_add_ps(acc, _mm512_extractf32x4_ps(squares, 1));
      acc = _mm_add_ps(acc, _mm512_extractf32x4_ps(squares, 2));
      acc = _mm_add_ps(acc, _mm512_extractf32x4_ps(squares, 3));
    }
    return acc;
  }
  __attribute__((target("avx2"))) static __m256 Load8(const uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  __attribute__((target("avx2"))) static __m256 Load8(const uint16_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  __attribute__((target("avx2"))) static __m128 AddBlocks8(const T* a, const T* b, int64_t blocks, __m128 acc) {
    for (int64_t k = 0; k < blocks; ++k, a += 8, b += 8) {
      const __m256 d = _mm256_sub_ps(Load8(a), Load8(b));
      const __m256 squares = _mm256_mul_ps(d, d);
      acc = _mm_add_ps(acc, _mm256_castps256_ps128(squares));
      acc = _mm_add_ps(acc, _mm256_extractf128_ps(squares, 1));
    }
    return acc;
  }
#endif

  float partial_[4] = {0, 0, 0, 0};
  int64_t index_ = 0;
  int64_t whole_;
};

template <class T>
bool SumSquaredDiff(float& cost, const T* a, const T* b, int64_t count, bool divide) {
  SsdLanes<T> lanes(count);
  lanes.Add(a, b, count);
  cost = lanes.Sum();
  if (divide && count > 0) cost /= static_cast<float>(count);
  return true;
}

// Row `y` of reference slice `z`, columns x0 .. x0 + w - 1, in the target's sample type.
template <class Out>
void CopyReferenceRow(const VolumeBuffer& reference, bool reference16, int32_t y, int32_t z, int32_t x0, int32_t w,
                      Out* out) {
  if (reference16) {
    const uint16_t* in = reference.Row<uint16_t>(y, z) + x0;
    for (int32_t i = 0; i < w; ++i) {
      if constexpr (sizeof(Out) == 1) out[i] = static_cast<Out>(in[i] >> 8);
      else out[i] = in[i];
    }
  } else {
    const uint8_t* in = reference.Row<uint8_t>(y, z) + x0;
    for (int32_t i = 0; i < w; ++i) {
      if constexpr (sizeof(Out) == 1) out[i] = in[i];
      else out[i] = static_cast<Out>(in[i] << 8);
    }
  }
}

// One parameter against its range: G grows by weight x the distance outside, and the value is clamped.
void PenaliseOutside(double& value, float lower, float upper, float weight, float tolerance, float& g) {
  if (std::fabs(lower - upper) < tolerance) {
    if (std::fabs(value - lower) > tolerance) {
      g += weight * static_cast<float>(std::fabs(value - lower));
      value = lower;
    }
  } else if (value < lower) {
    g += weight * static_cast<float>(lower - value);
    value = lower;
  } else if (value > upper) {
    g += weight * static_cast<float>(value - upper);
    value = upper;
  }
}

}  // namespace

bool SumSquaredDiff8(float& cost, const uint8_t* a, const uint8_t* b, int64_t count, bool divide) {
  return SumSquaredDiff(cost, a, b, count, divide);
}

bool SumSquaredDiff16(float& cost, const uint16_t* a, const uint16_t* b, int64_t count, bool divide) {
  return SumSquaredDiff(cost, a, b, count, divide);
}

// The target plane of reference slice `slice`, compared with the reference rows as it is cut, row by
// row, so that each cut row is added while it is fresh. Rows of the target's sample type are read in
// place; others are converted into the worker's row buffer first.
template <class T>
bool cRigidReg3D::SliceCostOf(const Level& level, int32_t slice, const Vector3& axisU, const Vector3& axisV,
                              const Vector3& normal, const Vector3& offset, int32_t worker, float& mean) {
  const VolumeBuffer& ref = *level.reference;
  const Box& box = level.box;
  const Vector3 centre{ref.m_centreX, ref.m_centreY, ref.m_centreZ};
  const Vector3 planeCentre = AddVectors(centre, ScaleVector(static_cast<float>(slice) - ref.m_centreZ, normal));
  const ISize size{box.w, box.h};
  // The output centre in the same integer division as the box centre of the offset, so that every
  // reference voxel meets its own transformed position, also for odd sizes.
  const float ox = static_cast<float>(box.w / 2), oy = static_cast<float>(box.h / 2);
  T* cut = reinterpret_cast<T*>(cutRows_[size_t(worker)].data());
  T* row = reinterpret_cast<T*>(rows_[size_t(worker)].data());
  const int64_t count = int64_t{box.w} * box.h;
  SsdLanes<T> lanes(count);
  const bool sameType = reference16_ == (sizeof(T) == 2);
  const auto compare = [&](int32_t j, const T* target) {
    const T* reference = sameType ? ref.Row<T>(box.y0 + j, slice) + box.x0 : row;
    if (!sameType) CopyReferenceRow(ref, reference16_, box.y0 + j, slice, box.x0, box.w, row);
    lanes.Add(target, reference, box.w);
  };
  if (!ExtractObliqueRows(*level.target, planeCentre, axisU, axisV, size, ox, oy, offset, cut, compare))
    return false;
  mean = lanes.Sum() / static_cast<float>(count);
  return true;
}

bool cRigidReg3D::SliceCost(const Level& level, int32_t slice, const Vector3& axisU, const Vector3& axisV,
                            const Vector3& normal, const Vector3& offset, int32_t worker, float& mean) {
  return target16_ ? SliceCostOf<uint16_t>(level, slice, axisU, axisV, normal, offset, worker, mean)
                   : SliceCostOf<uint8_t>(level, slice, axisU, axisV, normal, offset, worker, mean);
}

bool cRigidReg3D::ComputeCost(float& costOut, double* p) {
  if (!valid_ || cutRows_.empty() || rows_.empty()) return false;
  float g = 1.0f;
  const float* lower = bounds_.data();
  const float* upper = bounds_.data() + kParameterCount;
  bool active = false;
  for (int32_t k = 0; k < kParameterCount; ++k) active = active || upper[k] > lower[k];
  if (active)
    for (int32_t k = 0; k < kParameterCount; ++k) {
      const bool shift = k < 3;
      PenaliseOutside(p[k], lower[k], upper[k], shift ? 1.0f : 10.0f, shift ? 0.001f : 1e-4f, g);
    }
  OrientationFrame frame;
  frame.SetEulerAngles(static_cast<float>(p[3]), static_cast<float>(p[4]), static_cast<float>(p[5]));
  if (mode_ != 1) return false;

  // The shifts in the level's voxels: the half-resolution copies put full-resolution voxel x at
  // (x - 0.5) / 2 and their centre likewise, so a shift of p voxels is one of p / 2 there.
  const Level level = CurrentLevel();
  const VolumeBuffer& ref = *level.reference;
  const Box& box = level.box;
  const Vector3 q{static_cast<float>(p[0] * level.scale + ref.m_centreX - box.x0 - box.w / 2),
                  static_cast<float>(p[1] * level.scale + ref.m_centreY - box.y0 - box.h / 2),
                  static_cast<float>(p[2] * level.scale)};
  const Vector3 offset = frame.FrameToWorld(q);
  const Vector3 u = frame.xAxis, v = frame.yAxis, normal = frame.zAxis;

  std::vector<int32_t> slices;
  for (int64_t s = box.z0; s < int64_t{box.z0} + box.d; s += level.step) slices.push_back(static_cast<int32_t>(s));
  std::vector<float> means(slices.size(), 0.0f);
  const size_t n = slices.size();
  const int32_t workers = std::min<int32_t>(threads_, static_cast<int32_t>(n));
  // A worker takes runs of consecutive slices from a shared counter: the planes of neighbouring slices
  // share half their voxels, which are then still in that worker's cache. The runs shorten as fewer
  // slices are left (a share of what is left per worker), so the workers still end together.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&](int32_t worker) {
    size_t begin = next.load();
    for (;;) {
      if (begin >= n || failed.load()) return;
      const size_t end = begin + std::max<size_t>(1, (n - begin) / (2 * size_t(workers)));
      if (!next.compare_exchange_weak(begin, end)) continue;
      for (size_t i = begin; i < end; ++i)
        if (!SliceCost(level, slices[i], u, v, normal, offset, worker, means[i])) failed.store(true);
      begin = next.load();
    }
  };
  if (workers > 1 && !pool_) pool_ = std::make_unique<platform::WorkerPool>(threads_ - 1);
  if (workers <= 1) work(0);
  else pool_->Run(workers, work);
  if (failed.load()) return false;
  float total = 0.0f;
  for (const float m : means) total += m * g;
  costOut = total / static_cast<float>(box.d);
  return true;
}
