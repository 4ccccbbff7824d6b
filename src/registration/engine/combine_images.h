// Combined images of a registered target and its reference: the difference, ratio, sum or mean of two
// slices of the same size, on the grey values as they are or on attenuation values that each side's
// conversion window gives. The result is written over the target slice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reg3d {

// CombinationType: 0 none, 1 difference, 2 ratio, 3 sum, 4 mean.
enum CombinationType : int32_t { kCombineNone = 0, kCombineDifference = 1, kCombineRatio = 2, kCombineSum = 3, kCombineMean = 4 };
// CombinationBasis: 0 grey values, 1 attenuation values.
enum CombinationBasis : int32_t { kBasisGrey = 0, kBasisAttenuation = 1 };

// One side's attenuation range [rangeMin, rangeMax] (the dataset's conversion range) and the value window
// [lo, hi] its grey values are converted through.
struct CombineSide {
  float rangeMin = 0;
  float rangeMax = 0;
  float lo = 0;
  float hi = 0;
};

// Combines `count` pixels of `target` (8-bit when `bits` is 8, else 16-bit words) with `reference` of the
// same depth into `target`. A type outside 1..4 leaves the target as it is. The grey variants are
// branch-free loops the compiler vectorises; CombineImagesScalar is the rule pixel by pixel, kept as
// the reference the vectorised loops are checked against.
void CombineImages(int32_t type, int32_t basis, int32_t bits, void* target, const void* reference, size_t count,
                   const CombineSide& t, const CombineSide& r);
void CombineImagesScalar(int32_t type, int32_t basis, int32_t bits, void* target, const void* reference, size_t count,
                         const CombineSide& t, const CombineSide& r);

}  // namespace reg3d
