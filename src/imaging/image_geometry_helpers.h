// Small pieces shared by the rotation, transform and line-sampling operations of CImg.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imaging/image.h"

namespace image_geometry {

// Brings an angle in degrees into [0, 360] by adding or subtracting whole turns, one at a time as the
// results are defined; angles beyond any sensible number of turns are first reduced with fmod so that
// the loop ends. False for NaN and infinity, which have no direction.
template <class F>
bool NormaliseDegrees(F& angle) {
  if (!std::isfinite(angle)) return false;
  if (std::fabs(angle) > F(360) * F(10000)) angle = std::fmod(angle, F(360));
  while (angle < 0) angle += F(360);
  while (angle > F(360)) angle -= F(360);
  return true;
}

// The centre of `count` pixels, (count - 1) / 2: an integer for odd counts, half-way between the two
// middle pixels for even ones.
inline float DefaultCentre(int32_t count) {
  return count % 2 == 0 ? float(count / 2) - 0.5f : float(count / 2);
}

// Pixel height / pixel width; a value that cannot be an aspect (zero, negative, NaN, infinite) is 1.
inline float UsableAspect(float aspect) { return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0f; }

// Values per pixel: at least 1.
inline int32_t UsableValuesPerPixel(int32_t valuesPerPixel) { return valuesPerPixel < 1 ? 1 : valuesPerPixel; }

// The value that marks "no data" in a single-channel image and is read as 0 where callers ask for it.
template <class T>
constexpr T kZeroMarker = sizeof(T) == 1 ? T(254) : T(65534);

// Clears every row through the row table, so that bottom-up and cropped attachments are cleared
// exactly over their own pixels.
template <class T, class U>
void ClearRows(CImg<T, U>& image) {
  for (int32_t i = 0; i < image.m_height; ++i) std::memset(image.m_rows[i], 0, size_t(image.m_width) * sizeof(T));
}

template <class T, class U>
void ReplaceMarkerWithZero(CImg<T, U>& image) {
  for (int32_t i = 0; i < image.m_height; ++i) {
    T* row = image.m_rows[i];
    for (int32_t j = 0; j < image.m_width; ++j)
      if (row[j] == kZeroMarker<T>) row[j] = 0;
  }
}

template <class I>
constexpr I ClampIndex(I i, I count) {
  return i < 0 ? I(0) : (i >= count ? count - 1 : i);
}

}  // namespace image_geometry
