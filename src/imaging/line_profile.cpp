// The profile along a line that the user drags over an image pane, optionally averaged over parallel
// lines and read through the layer's transform.
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_geometry_helpers.h"

using platform::FloatToInt;

namespace {

// Accepts a transform only if all seven fields are finite and both scales are at least 0.0001,
// because the inverse mapping below divides by scaleX and scaleY.
bool Usable(const Transform2D& t) {
  for (float f : {t.shiftX, t.shiftY, t.angle, t.scaleX, t.scaleY, t.centreX, t.centreY})
    if (!std::isfinite(f)) return false;
  return t.scaleX >= 0.0001f && t.scaleY >= 0.0001f;
}

// One value of a pixel: the element itself, a chosen channel (1..3), or the truncated grey mean of the
// first three elements. A pixel of two elements has no third one: its "grey" is the mean of both.
template <class T>
class PixelReader {
 public:
  // With one value per pixel the channel is ignored and element 0 is read. Otherwise a channel
  // from 1 to min(v, 3) picks element channel - 1, and any other channel gives the grey mean. For
  // example, v = 4 with channel 2 reads element 1, while channel 0 averages elements 0 to 2.
  PixelReader(const CImg<T, float>& image, int32_t v, int32_t channel) : image_(image), v_(v) {
    const int32_t channels = v < 3 ? v : 3;
    element_ = (v == 1) ? 0 : (channel >= 1 && channel <= channels ? channel - 1 : -1);
    greyCount_ = channels;
  }
  float operator()(int32_t row, int32_t col) const {
    const T* p = image_.m_rows[row] + int64_t{v_} * col;
    if (element_ >= 0) return float(p[element_]);
    int32_t sum = 0;
    for (int32_t e = 0; e < greyCount_; ++e) sum += p[e];
    // The integer division truncates: elements 10, 11 and 13 sum to 34, which gives 11.
    return float(sum / greyCount_);
  }

 private:
  const CImg<T, float>& image_;
  int32_t v_;
  int32_t element_ = 0;
  int32_t greyCount_ = 1;
};

}  // namespace

template <class T, class U>
int32_t CImg<T, U>::GetLineProfile(IPoint p0, IPoint p1, float* out, int32_t k, int32_t interpolate, float aspect,
                                   int32_t* count, int32_t valuesPerPixel, int32_t channel,
                                   const Transform2D* transform) const {
  if (IsEmpty()) return 0;
  const int32_t v = image_geometry::UsableValuesPerPixel(valuesPerPixel);
  // m_width counts values, so N is the number of pixels in a row.
  const int32_t N = m_width / v, H = m_height;
  if (N < 1) return 0;
  if (transform && !Usable(*transform)) return 0;

  // Distances are measured in units of the shorter pixel side: the longer axis is stretched.
  const float a = image_geometry::UsableAspect(aspect);
  // With aspect 2 and a segment of (3, 4), dy becomes 8, so the length is sqrt(73), about 8.54,
  // and this gives n = 9 samples.
  int64_t dx = int64_t{p1.x} - p0.x, dy = int64_t{p1.y} - p0.y;
  if (a >= 1)
    dy = FloatToInt<int64_t>(float(dy) * a);
  else
    dx = FloatToInt<int64_t>(float(dx) / a);
  const double length = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
  const int64_t n = FloatToInt<int64_t>(length + 0.5);
  // A profile needs at least two samples and at most INT32_MAX of them.
  if (n < 2 || n > std::numeric_limits<int32_t>::max()) return 0;
  if (count) *count = int32_t(n);
  // This is a size query: with no output buffer it returns 1 only when the count was stored.
  if (!out) return count ? 1 : 0;

  std::vector<int32_t> hits;
  try {
    hits.assign(size_t(n), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::fill(out, out + n, 0.0f);

  float S = 0, C = 1;
  if (transform) {
    const double radians = double(transform->angle) * 3.1415926 / 180;
    S = float(std::sin(radians));
    C = float(std::cos(radians));
  }
  const PixelReader<T> pixel(*this, v, channel);
  const double stepX = double(dx) / length, stepY = double(dy) / length;
  const double normalX = -stepY, normalY = stepX;
  // The start point is put into the same stretched units as dx and dy.
  const float startX = a < 1 ? float(p0.x) / a : float(p0.x);
  const float startY = a >= 1 ? float(p0.y) * a : float(p0.y);

  const int64_t lines = 2 * int64_t{k} + 1;
  for (int64_t t = 0; t < lines; ++t) {
    // For t = 0, 1, 2, 3, 4 the offsets are 0, -1, 1, -2, 2. The centre line comes first, then
    // parallel lines one unit apart on alternating sides along the normal.
    const double offset = double(t % 2 ? -(t + 1) / 2 : t / 2);
    float x = float(startX + offset * normalX), y = float(startY + offset * normalY);
    for (int64_t j = 0; j < n; ++j, x = float(x + stepX), y = float(y + stepY)) {
      // Positions with negative stretched coordinates are skipped and not counted as hits.
      if (x < 0 || y < 0) continue;
      const float px = a >= 1 ? x : x * a, py = a >= 1 ? y / a : y;
      float X = px, Y = py;
      if (transform) {
        const Transform2D& f = *transform;
        // Maps the view position back to the layer: it undoes the shift, then the rotation about
        // the centre (with the aspect correcting the cross terms), then the scale.
        X = f.centreX + ((px - f.centreX) * C + (py - f.centreY) * S * a) / f.scaleX - (C * f.shiftX + S * f.shiftY);
        Y = f.centreY + ((py - f.centreY) * C - (px - f.centreX) * S / a) / f.scaleY - (C * f.shiftY - S * f.shiftX);
      }
      if (interpolate == 0) {
        // Nearest neighbour rounds by adding 0.5; bilinear below uses the truncated cell and its
        // fractions.
        const int32_t col = FloatToInt<int32_t>(double(X) + 0.5), row = FloatToInt<int32_t>(double(Y) + 0.5);
        if (col < 0 || col >= N || row < 0 || row >= H) continue;
        out[j] += pixel(row, col);
      } else {
        const int32_t col = FloatToInt<int32_t>(X), row = FloatToInt<int32_t>(Y);
        if (col < 0 || col >= N || row < 0 || row >= H) continue;
        const float fx = X - float(col), fy = Y - float(row);
        // Neighbours beyond the last column or row count as 0.
        const bool right = col + 1 < N, below = row + 1 < H;
        const float s00 = pixel(row, col);
        const float s01 = right ? pixel(row, col + 1) : 0.0f;
        const float s11 = right && below ? pixel(row + 1, col + 1) : 0.0f;
        const float s10 = below ? pixel(row + 1, col) : 0.0f;
        out[j] += (1 - fy) * (1 - fx) * s00 + (1 - fy) * fx * s01 + fy * fx * s11 + fy * (1 - fx) * s10;
      }
      // Only samples that landed inside the image are counted, so each profile point is the mean
      // over the lines that reached it. A point that no line reached stays 0.
      ++hits[size_t(j)];
    }
  }
  for (int64_t j = 0; j < n; ++j)
    if (hits[size_t(j)] > 0) out[j] /= float(hits[size_t(j)]);
  return 1;
}

template int32_t CImg8::GetLineProfile(IPoint, IPoint, float*, int32_t, int32_t, float, int32_t*, int32_t, int32_t,
                                       const Transform2D*) const;
template int32_t CImg16::GetLineProfile(IPoint, IPoint, float*, int32_t, int32_t, float, int32_t*, int32_t, int32_t,
                                        const Transform2D*) const;
