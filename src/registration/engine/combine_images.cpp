#include "registration/engine/combine_images.h"

#include <algorithm>
#include <cmath>

namespace reg3d {

namespace {

template <typename T>
constexpr int32_t FullOf() { return sizeof(T) == 1 ? 255 : 65535; }
template <typename T>
constexpr int32_t ZeroLevelOf() { return sizeof(T) == 1 ? 128 : 32768; }

// ---- grey values, vectorisable: no branches, the same results as the scalar rule ----

template <typename T>
void GreyDifference(T* t, const T* r, size_t n) {
  constexpr int32_t M = FullOf<T>(), Z = ZeroLevelOf<T>();
  for (size_t i = 0; i < n; ++i) t[i] = T(std::clamp(int32_t(t[i]) - int32_t(r[i]) + Z, 0, M));
}

template <typename T>
void GreySum(T* t, const T* r, size_t n) {
  constexpr int32_t M = FullOf<T>();
  for (size_t i = 0; i < n; ++i) t[i] = T(std::min(int32_t(t[i]) + int32_t(r[i]), M));
}

template <typename T>
void GreyMean(T* t, const T* r, size_t n) {
  // trunc((t + r) x 0.5 + 0.5) of whole numbers is (t + r + 1) / 2.
  for (size_t i = 0; i < n; ++i) t[i] = T((int32_t(t[i]) + int32_t(r[i]) + 1) >> 1);
}

template <typename T>
void GreyRatio(T* t, const T* r, size_t n) {
  constexpr double M = FullOf<T>();
  // t x M / r + 0.5 in double is exact enough for 16-bit products (below 2^32): a quotient that is a
  // half is representable and IEEE division rounds correctly, so truncation agrees with whole numbers.
  for (size_t i = 0; i < n; ++i) {
    const double rv = r[i] != 0 ? double(r[i]) : 1.0;
    const double q = std::min(double(t[i]) * M / rv + 0.5, M);
    t[i] = r[i] != 0 ? T(q) : T(0);
  }
}

// ---- attenuation values: scalar loops in single precision, factors once per call ----

struct AcMap {
  float sT, loT, sR, loR;
};

template <typename T>
AcMap MapOf(const CombineSide& t, const CombineSide& r) {
  const float M = float(FullOf<T>());
  return {(t.hi - t.lo) / M, t.lo, (r.hi - r.lo) / M, r.lo};
}

// v <= lo gives 0, v >= hi gives M, else trunc((v - lo) x f); f is only formed for a positive span.
template <typename T>
T Scaled(float v, float lo, float hi) {
  constexpr int32_t M = FullOf<T>();
  if (v <= lo) return T(0);
  if (v >= hi) return T(M);
  const float f = float(M) / (hi - lo);
  const float q = (v - lo) * f;
  return T(std::clamp(q, 0.0f, float(M)));
}

template <typename T>
void Attenuation(int32_t type, T* t, const T* r, size_t n, const CombineSide& ts, const CombineSide& rs) {
  constexpr int32_t M = FullOf<T>();
  const AcMap m = MapOf<T>(ts, rs);
  switch (type) {
    case kCombineSum: {
      const float lo = ts.rangeMin + rs.rangeMin, hi = ts.rangeMax + rs.rangeMax;
      for (size_t i = 0; i < n; ++i) {
        const float aT = float(t[i]) * m.sT + m.loT, aR = float(r[i]) * m.sR + m.loR;
        t[i] = Scaled<T>(aT + aR, lo, hi);
      }
      break;
    }
    case kCombineMean: {
      const float lo = (ts.rangeMin + rs.rangeMin) * 0.5f, hi = (ts.rangeMax + rs.rangeMax) * 0.5f;
      for (size_t i = 0; i < n; ++i) {
        const float aT = float(t[i]) * m.sT + m.loT, aR = float(r[i]) * m.sR + m.loR;
        t[i] = Scaled<T>((aT + aR) * 0.5f, lo, hi);
      }
      break;
    }
    case kCombineDifference: {
      // A symmetric range about 0 of half-width h; the factor stays fractional (M / 2h).
      const float h = (std::max(ts.rangeMax, rs.rangeMax) - std::min(ts.rangeMin, rs.rangeMin)) * 0.5f;
      for (size_t i = 0; i < n; ++i) {
        const float aT = float(t[i]) * m.sT + m.loT, aR = float(r[i]) * m.sR + m.loR;
        t[i] = Scaled<T>(aT - aR, -h, h);
      }
      break;
    }
    case kCombineRatio:
      for (size_t i = 0; i < n; ++i) {
        const float aT = float(t[i]) * m.sT + m.loT, d = float(r[i]) * m.sR + m.loR;
        if (d < 1e-6f) {
          t[i] = 0;
          continue;
        }
        const float q = aT / d * float(M) + 0.5f;
        t[i] = T(std::clamp(q, 0.0f, float(M)));  // NaN is not produced: d is at least 1e-6
      }
      break;
    default:
      break;
  }
}

template <typename T>
void Grey(int32_t type, T* t, const T* r, size_t n) {
  switch (type) {
    case kCombineDifference: GreyDifference(t, r, n); break;
    case kCombineRatio: GreyRatio(t, r, n); break;
    case kCombineSum: GreySum(t, r, n); break;
    case kCombineMean: GreyMean(t, r, n); break;
    default: break;
  }
}

// The grey rule as written, one pixel at a time.
template <typename T>
void GreyScalar(int32_t type, T* t, const T* r, size_t n) {
  constexpr int64_t M = FullOf<T>(), Z = ZeroLevelOf<T>();
  for (size_t i = 0; i < n; ++i) {
    const int64_t a = t[i], b = r[i];
    int64_t v = a;
    switch (type) {
      case kCombineDifference: v = a - b + Z; break;
      case kCombineRatio: v = b == 0 ? 0 : int64_t(std::trunc(double(a) * double(M) / double(b) + 0.5)); break;
      case kCombineSum: v = a + b; break;
      case kCombineMean: v = int64_t(std::trunc(double(a + b) * 0.5 + 0.5)); break;
      default: return;
    }
    t[i] = T(std::clamp<int64_t>(v, 0, M));
  }
}

template <typename T>
void Dispatch(bool scalar, int32_t type, int32_t basis, void* target, const void* reference, size_t n,
              const CombineSide& ts, const CombineSide& rs) {
  T* t = static_cast<T*>(target);
  const T* r = static_cast<const T*>(reference);
  if (basis == kBasisAttenuation)
    Attenuation(type, t, r, n, ts, rs);
  else if (scalar)
    GreyScalar(type, t, r, n);
  else
    Grey(type, t, r, n);
}

}  // namespace

void CombineImages(int32_t type, int32_t basis, int32_t bits, void* target, const void* reference, size_t count,
                   const CombineSide& t, const CombineSide& r) {
  if (type < kCombineDifference || type > kCombineMean || !target || !reference) return;
  if (bits == 8)
    Dispatch<uint8_t>(false, type, basis, target, reference, count, t, r);
  else
    Dispatch<uint16_t>(false, type, basis, target, reference, count, t, r);
}

void CombineImagesScalar(int32_t type, int32_t basis, int32_t bits, void* target, const void* reference,
                         size_t count, const CombineSide& t, const CombineSide& r) {
  if (type < kCombineDifference || type > kCombineMean || !target || !reference) return;
  if (bits == 8)
    Dispatch<uint8_t>(true, type, basis, target, reference, count, t, r);
  else
    Dispatch<uint16_t>(true, type, basis, target, reference, count, t, r);
}

}  // namespace reg3d
