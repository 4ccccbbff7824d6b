// The row and the column through a point of an image as they appear when the image is shown rotated
// about its centre, and their thick variants: the orthogonal views of a dataset shown rotated.
//
// The lines are read straight from the image: the zero marker is applied as values are read, so no
// working copy of the whole image is needed for two lines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_geometry_helpers.h"

using platform::FloatToInt;

namespace {

using namespace image_geometry;

template <class T>
class LineSampler {
 public:
  LineSampler(const CImg<T, float>& image, int32_t v, bool zeroMarker)
      : image_(image), v_(v), W_(image.m_width), H_(image.m_height), marker_(zeroMarker && v == 1) {}

  T At(int32_t row, int32_t element) const {
    const T value = image_.m_rows[row][element];
    return marker_ && value == kZeroMarker<T> ? T(0) : value;
  }

  // `samples` positions from (X, Y), stepped by (dX, dY); out is cleared by the caller.
  void Sample(float X, float Y, float dX, float dY, int32_t samples, bool bilinear, T* out) const {
    for (int32_t i = 0; i < samples; ++i, X += dX, Y += dY) {
      if (bilinear) {
        const int32_t col = FloatToInt<int32_t>(X), row = FloatToInt<int32_t>(Y);
        if (col < 0 || col >= W_ || row < 0 || row >= H_) continue;
        if (col == 0 || row == 0 || col == W_ - 1 || row == H_ - 1) {
          out[i] = At(row, col);
          continue;
        }
        const float fx = X - float(col), fy = Y - float(row);
        const float value = (1 - fy) * (1 - fx) * float(At(row, col)) + fy * (1 - fx) * float(At(row + 1, col)) +
                            (1 - fy) * fx * float(At(row, col + 1)) + fy * fx * float(At(row + 1, col + 1));
        out[i] = FloatToInt<T>(value);
      } else {
        const int32_t col = FloatToInt<int32_t>(double(X) + 0.5), row = FloatToInt<int32_t>(double(Y) + 0.5);
        if (col < 0 || int64_t{v_} * col >= W_ || row < 0 || row >= H_) continue;
        for (int32_t e = 0; e < v_; ++e) out[int64_t{v_} * i + e] = At(row, v_ * col + e);
      }
    }
  }

 private:
  const CImg<T, float>& image_;
  int32_t v_, W_, H_;
  bool marker_;
};

// The lines through `first` .. `end` - 1 around `centre` for a thickness d of at least 1: symmetric
// about the centre near the start, [2 centre - count, count) near the end.
void LineWindow(int32_t centre, int32_t d, int32_t count, int64_t& first, int64_t& end) {
  first = int64_t{centre} - d / 2;
  end = first + d;
  if (first < 0) {
    first = 0;
    end = std::min<int64_t>(2 * int64_t{centre} + 1, count);
  }
  if (end > count) {
    end = count;
    first = std::max<int64_t>(2 * int64_t{centre} - count, 0);
  }
}

// Combines the lines first .. end - 1 that getLine(index, buffer) delivers, element by element, into
// out: the maximum, the minimum, or the rounded mean.
template <class T, class GetLine>
bool CombineLines(int64_t first, int64_t end, size_t elements, int32_t mode, T* out, GetLine getLine) {
  const bool mean = mode != kCombineMaximum && mode != kCombineMinimum;
  std::vector<T> line(elements);
  std::vector<float> sums(mean ? elements : 0);
  std::fill(out, out + elements, T(0));
  for (int64_t index = first; index < end; ++index) {
    if (!getLine(int32_t(index), line.data())) return false;
    for (size_t e = 0; e < elements; ++e) {
      if (mean)
        sums[e] += float(line[e]);
      else if (index == first)
        out[e] = line[e];
      else
        out[e] = mode == kCombineMaximum ? std::max(out[e], line[e]) : std::min(out[e], line[e]);
    }
  }
  if (mean)
    for (size_t e = 0; e < elements; ++e) out[e] = FloatToInt<T>(sums[e] / float(end - first) + 0.5f);
  return true;
}

}  // namespace

template <class T, class U>
bool CImg<T, U>::GetRotatedCrossLines(double angle, int32_t x, int32_t y, T* rowOut, T* colOut, int32_t interpolate,
                                      uint8_t valuesPerPixel, bool zeroMarker) const {
  if (!NormaliseDegrees(angle) || IsEmpty()) return false;
  const int32_t v = UsableValuesPerPixel(valuesPerPixel);
  const int32_t W = m_width, H = m_height, N = W / v;
  if (x < 0 || int64_t{v} * (int64_t{x} + 1) > W || y < 0 || y >= H) return false;
  const LineSampler<T> sampler(*this, v, zeroMarker);

  if (angle < 0.001 || 360 - angle < 0.001) {
    if (rowOut)
      for (int32_t e = 0; e < W; ++e) rowOut[e] = sampler.At(y, e);
    if (colOut)
      for (int32_t i = 0; i < H; ++i)
        for (int32_t e = 0; e < v; ++e) colOut[int64_t{v} * i + e] = sampler.At(i, v * x + e);
    return true;
  }

  if (rowOut) std::fill(rowOut, rowOut + W, T(0));
  if (colOut) std::fill(colOut, colOut + int64_t{H} * v, T(0));
  const bool bilinear = interpolate != 0 && v <= 1;
  const float cx = DefaultCentre(N), cy = DefaultCentre(H);
  if (rowOut) {
    const float r = float(angle * 0.017453292519943295);
    const float S = std::sin(r), C = std::cos(r);
    const float F = (float(x) - cx) * S + (float(y) - cy) * C;
    sampler.Sample(F * S + cx - cx * C, F * C + cy + cx * S, C, -S, bilinear ? W : N, bilinear, rowOut);
  }
  if (colOut) {
    const float r = float((angle + 270) * 0.017453292519943295);
    const float S = std::sin(r), C = std::cos(r);
    const float K = (float(x) - cx) * S + (float(y) - cy) * C;
    sampler.Sample(K * S + cx - cy * C, K * C + cy + cy * S, C, -S, H, bilinear, colOut);
  }
  return true;
}

template <class T, class U>
bool CImg<T, U>::GetRotatedCrossLinesSlab(double angle, int32_t x, int32_t y, T* rowOut, T* colOut,
                                          int32_t interpolate, uint8_t valuesPerPixel, bool zeroMarker,
                                          int32_t thickness, int32_t combine) const {
  if (IsEmpty()) return false;
  const int32_t v = UsableValuesPerPixel(valuesPerPixel);
  const int32_t W = m_width, H = m_height, N = W / v;
  if (x < 0 || int64_t{v} * (int64_t{x} + 1) > W || y < 0 || y >= H) return false;
  const int32_t d = std::max(thickness, 1);  // a thickness below 1 is one line, never a mean over none
  try {
    int64_t first, end;
    if (rowOut) {
      LineWindow(y, d, H, first, end);
      const bool done = CombineLines(first, end, size_t(W), combine, rowOut, [&](int32_t row, T* line) {
        return GetRotatedCrossLines(angle, x, row, line, nullptr, interpolate, valuesPerPixel, zeroMarker);
      });
      if (!done) return false;
    }
    if (colOut) {
      LineWindow(x, d, N, first, end);
      const bool done = CombineLines(first, end, size_t(H) * size_t(v), combine, colOut, [&](int32_t col, T* line) {
        return GetRotatedCrossLines(angle, col, y, nullptr, line, interpolate, valuesPerPixel, zeroMarker);
      });
      if (!done) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template bool CImg8::GetRotatedCrossLines(double, int32_t, int32_t, uint8_t*, uint8_t*, int32_t, uint8_t, bool) const;
template bool CImg16::GetRotatedCrossLines(double, int32_t, int32_t, uint16_t*, uint16_t*, int32_t, uint8_t,
                                           bool) const;
template bool CImg8::GetRotatedCrossLinesSlab(double, int32_t, int32_t, uint8_t*, uint8_t*, int32_t, uint8_t, bool,
                                              int32_t, int32_t) const;
template bool CImg16::GetRotatedCrossLinesSlab(double, int32_t, int32_t, uint16_t*, uint16_t*, int32_t, uint8_t,
                                               bool, int32_t, int32_t) const;
