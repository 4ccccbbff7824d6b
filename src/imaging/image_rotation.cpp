#include "imaging/image_rotation.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_geometry_helpers.h"

using platform::FloatToInt;

namespace {

using namespace image_geometry;

bool Finite(const FPoint* p) { return p == nullptr || (std::isfinite(p->x) && std::isfinite(p->y)); }

// Bilinear mix of RotateImage: each weight product in single precision, their sum in double, rounded by
// adding 0.5 and truncating.
template <class T>
T RotationMix(T s00, T s10, T s01, T s11, float fx, float fy) {
  const float p00 = float(s00) * (1 - fy) * (1 - fx);
  const float p10 = float(s10) * fy * (1 - fx);
  const float p01 = float(s01) * (1 - fy) * fx;
  const float p11 = float(s11) * fy * fx;
  return FloatToInt<T>(double(p00) + double(p10) + double(p01) + double(p11) + 0.5);
}

// Bilinear mix of TransformImage, all in single precision; integer images round by adding 0.5.
template <class T>
T TransformMix(T s00, T s10, T s01, T s11, float fx, float fy) {
  const float sum = float(s00) * (1 - fy) * (1 - fx) + float(s10) * fy * (1 - fx) + float(s01) * (1 - fy) * fx +
                    float(s11) * fy * fx;
  if constexpr (std::is_floating_point_v<T>)
    return sum;
  else
    return FloatToInt<T>(sum + 0.5f);
}

}  // namespace

template <class T, class U>
CImg<T, U>& CImg<T, U>::RotateImage(double angle, int32_t interpolate, uint8_t valuesPerPixel, float aspect,
                                    bool zeroMarker, const FPoint* centre, bool clamp) {
  if (!NormaliseDegrees(angle) || !Finite(centre)) return *this;
  if (IsEmpty() || angle < 0.0001 || 360 - angle < 0.0001) return *this;
  const int32_t v = UsableValuesPerPixel(valuesPerPixel);
  CImg source;
  source.CopyImage(*this);
  if (source.IsEmpty()) return *this;  // no memory for the working copy: the image stays as it is
  if (zeroMarker && v == 1) ReplaceMarkerWithZero(source);
  ClearRows(*this);

  const int32_t W = m_width, H = m_height, N = W / v;
  const float a = UsableAspect(aspect);
  const float r = float(angle * 0.017453292519943295);
  const float S = std::sin(r), C = std::cos(r);
  const float cx = centre ? centre->x : DefaultCentre(N);
  const float cy = centre ? centre->y : DefaultCentre(H);
  // Positions are stepped, one addition per pixel and coordinate, from the source position of (0, 0).
  const float rowStepX = S * a, colStepY = -S / a;
  float rowX = cx - cy * S * a - cx * C;
  float rowY = cy - cy * C + cx * S / a;

  if (interpolate != 0 && v <= 1) {
    // The positions of a row are stepped first, then its pixels are mixed from them: the mixing of
    // one pixel then no longer waits for the stepping of the next.
    std::vector<float> xs, ys;
    try {
      xs.resize(size_t(W));
      ys.resize(size_t(W));
    } catch (const std::bad_alloc&) {
      CopyImage(source);  // no memory for the positions: the image as it was
      return *this;
    }
    for (int32_t i = 0; i < H; ++i, rowX += rowStepX, rowY += C) {
      float X = rowX, Y = rowY;
      for (int32_t j = 0; j < W; ++j, X += C, Y += colStepY) {
        xs[size_t(j)] = X;
        ys[size_t(j)] = Y;
      }
      T* out = m_rows[i];
      for (int32_t j = 0; j < W; ++j) {
        const float X = xs[size_t(j)], Y = ys[size_t(j)];
        const int32_t col = FloatToInt<int32_t>(X), row = FloatToInt<int32_t>(Y);
        if (col >= 0 && col < W && row >= 0 && row < H) {
          const T* s0 = source.m_rows[row];
          if (col == 0 || row == 0 || col == W - 1 || row == H - 1) {
            out[j] = s0[col];
          } else {
            const T* s1 = source.m_rows[row + 1];
            out[j] = RotationMix(s0[col], s1[col], s0[col + 1], s1[col + 1], X - float(col), Y - float(row));
          }
        } else if (clamp) {
          out[j] = source.m_rows[ClampIndex(row, H)][ClampIndex(col, W)];
        }
      }
    }
    return *this;
  }

  const size_t pixelBytes = size_t(v) * sizeof(T);
  for (int32_t i = 0; i < H; ++i, rowX += rowStepX, rowY += C) {
    T* out = m_rows[i];
    float X = rowX, Y = rowY;
    for (int32_t j = 0; j < N; ++j, X += C, Y += colStepY) {
      const int32_t col = FloatToInt<int32_t>(double(X) + 0.5), row = FloatToInt<int32_t>(double(Y) + 0.5);
      if (col >= 0 && int64_t{v} * col < W && row >= 0 && row < H)
        std::memcpy(out + size_t(v) * j, source.m_rows[row] + size_t(v) * col, pixelBytes);
    }
  }
  return *this;
}

template <class T, class U>
CImg<T, U>& CImg<T, U>::TransformImage(bool& ok, float angle, float shiftX, float shiftY, float scaleX, float scaleY,
                                       int32_t interpolate, uint8_t valuesPerPixel, float aspect,
                                       const FPoint* centre, bool clamp, const FPoint* extraOffset) {
  ok = true;
  // Non-finite arguments describe no transform (an infinite angle would never normalise).
  if (!NormaliseDegrees(angle) || !std::isfinite(shiftX) || !std::isfinite(shiftY) || !std::isfinite(scaleX) ||
      !std::isfinite(scaleY) || !Finite(centre) || !Finite(extraOffset)) {
    ok = false;
    return *this;
  }
  if (IsEmpty()) return *this;
  const int32_t W = m_width, H = m_height;
  if (std::fabs(shiftX) >= float(W) || std::fabs(shiftY) >= float(H) || scaleX < 0.0001 || scaleY < 0.0001) {
    ok = false;
    return *this;
  }
  CImg source;
  source.CopyImage(*this);
  if (source.IsEmpty()) {
    ok = false;
    return *this;
  }
  ClearRows(*this);
  const int32_t v = valuesPerPixel;
  if (v != 1 && v != 3) return *this;

  const int32_t N = W / v;
  const float a = UsableAspect(aspect);
  const double radians = double(angle) * 3.1415926 / 180;
  const float S = float(std::sin(radians)), C = float(std::cos(radians));
  const float cx = centre ? centre->x : DefaultCentre(N);
  const float cy = centre ? centre->y : DefaultCentre(H);
  const float J = C / scaleX, L = -S / (scaleY * a), G = S * a / scaleX, I = C / scaleY;
  float K = cx - G * cy - J * cx - (C * shiftX + S * shiftY);
  float M = cy - I * cy - L * cx - (C * shiftY - S * shiftX);
  if (extraOffset) {
    K -= extraOffset->x;
    M -= extraOffset->y;
  }

  const size_t pixelBytes = size_t(v) * sizeof(T);
  for (int32_t i = 0; i < H; ++i) {
    T* out = m_rows[i];
    float X = float(i) * G + K, Y = float(i) * I + M;
    for (int32_t j = 0; j < N; ++j, X += J, Y += L) {
      int32_t col = FloatToInt<int32_t>(X), row = FloatToInt<int32_t>(Y);
      if (interpolate > 0) {
        if (X >= 0 && Y > 0 && col >= 0 && col < N - 1 && row >= 0 && row < H - 1) {
          const float fx = X - float(col), fy = Y - float(row);
          const T* s0 = source.m_rows[row] + size_t(v) * col;
          const T* s1 = source.m_rows[row + 1] + size_t(v) * col;
          for (int32_t c = 0; c < v; ++c) out[v * j + c] = TransformMix(s0[c], s1[c], s0[v + c], s1[v + c], fx, fy);
          continue;
        }
        if (!clamp) continue;
      }
      if (clamp) {
        col = ClampIndex(col, N);
        row = ClampIndex(row, H);
      }
      if (col >= 0 && col <= N - 1 && row >= 0 && row <= H - 1)
        std::memcpy(out + size_t(v) * j, source.m_rows[row] + size_t(v) * col, pixelBytes);
    }
  }
  return *this;
}

template CImg8& CImg8::RotateImage(double, int32_t, uint8_t, float, bool, const FPoint*, bool);
template CImg16& CImg16::RotateImage(double, int32_t, uint8_t, float, bool, const FPoint*, bool);
template CImg8& CImg8::TransformImage(bool&, float, float, float, float, float, int32_t, uint8_t, float, const FPoint*,
                                      bool, const FPoint*);
template CImg16& CImg16::TransformImage(bool&, float, float, float, float, float, int32_t, uint8_t, float,
                                        const FPoint*, bool, const FPoint*);
template CImgF& CImgF::TransformImage(bool&, float, float, float, float, float, int32_t, uint8_t, float,
                                      const FPoint*, bool, const FPoint*);

bool RotatePointAboutCenter(int32_t& outX, int32_t& outY, int32_t x, int32_t y, float angle, int32_t width,
                            int32_t height) {
  const float cx = float((width - 1) * 0.5), cy = float((height - 1) * 0.5);
  const float dx = float(x) - cx, dy = float(y) - cy;
  const float rho = std::sqrt(dx * dx + dy * dy);
  const float phi = std::atan2(dy, dx);
  const float turned = float(double(phi) - double(angle) * 3.1415926 / 180);
  outX = FloatToInt<int32_t>(double(std::cos(turned) * rho + cx) + 0.5);
  outY = FloatToInt<int32_t>(double(std::sin(turned) * rho + cy) + 0.5);
  return outX >= 0 && outX < width && outY >= 0 && outY < height;
}
