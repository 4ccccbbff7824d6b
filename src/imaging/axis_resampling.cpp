// Stretching or shrinking an image along one axis: how the export turns slices with non-square pixels
// into square ones. Output sample p is read at source position p x factor, the positions accumulated in
// single precision; samples whose position has no source pixel after it take the last source value.
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/image.h"

using platform::FloatToInt;

namespace {

// The largest count e <= outCount with ceil(e x f) < sourceCount: the interpolated samples are 0 .. e - 2.
int64_t LinearEnd(int64_t outCount, float f, int32_t sourceCount) {
  int64_t e = outCount;
  while (e > 0 && double(std::ceil(float(e) * f)) >= double(sourceCount)) --e;
  return e;
}

// The largest count e <= outCount with trunc(e x f + 0.5) < sourceCount: the picked samples are 0 .. e - 1.
int64_t NearestEnd(int64_t outCount, float f, int32_t sourceCount) {
  int64_t e = outCount;
  while (e > 0 && std::trunc(double(float(e) * f) + 0.5) >= double(sourceCount)) --e;
  return e;
}

// Source index of a position; positions accumulated in single precision may run a little past the end.
int32_t SourceIndex(double position, int32_t sourceCount) {
  return std::min(FloatToInt<int32_t>(position), sourceCount - 1);
}

template <class T>
void ResampleRowX(const T* s, int32_t W, T* out, int64_t outW, float f, bool linear) {
  const T last = s[W - 1];
  int64_t p = 0;
  float pos = 0;
  if (linear) {
    for (const int64_t e = LinearEnd(outW, f, W); p < e - 1; ++p, pos += f) {
      const int32_t q = SourceIndex(pos, W), q1 = std::min(q + 1, W - 1);
      out[p] = FloatToInt<T>(float(s[q]) + float(int32_t(s[q1]) - int32_t(s[q])) * (pos - float(q)));
    }
  } else {
    for (const int64_t e = NearestEnd(outW, f, W); p < e; ++p, pos += f) out[p] = s[SourceIndex(double(pos) + 0.5, W)];
  }
  for (; p < outW; ++p) out[p] = last;
}

template <class T>
void ResampleRowsY(const CImg<T, float>& source, CImg<T, float>& result, float f, bool linear) {
  const int32_t H = source.m_height, W = source.m_width;
  const int64_t outH = result.m_height;
  int64_t p = 0;
  float pos = 0;
  if (linear) {
    for (const int64_t e = LinearEnd(outH, f, H); p < e - 1; ++p, pos += f) {
      const int32_t q = SourceIndex(pos, H);
      const T* s0 = source.m_rows[q];
      const T* s1 = source.m_rows[std::min(q + 1, H - 1)];
      const float t = pos - float(q);
      T* out = result.m_rows[p];
      for (int32_t x = 0; x < W; ++x) out[x] = FloatToInt<T>(float(s1[x]) * t + float(s0[x]) * (1 - t));
    }
  } else {
    for (const int64_t e = NearestEnd(outH, f, H); p < e; ++p, pos += f)
      std::memcpy(result.m_rows[p], source.m_rows[SourceIndex(double(pos) + 0.5, H)], size_t(W) * sizeof(T));
  }
  for (; p < outH; ++p) std::memcpy(result.m_rows[p], source.m_rows[H - 1], size_t(W) * sizeof(T));
}

}  // namespace

template <class T, class U>
int32_t CImg<T, U>::ResampleAxis(CImg& output, float factor, int32_t linear, int32_t alongX,
                                 int32_t alignment) const {
  // The output may be this image: it is replaced only once the result is complete, and kept on failure.
  const bool inPlace = &output == this;
  const auto fail = [&] {
    if (!inPlace) output.FreeImage();
    return 0;
  };
  if (!inPlace) output.FreeImage();
  if (IsEmpty() || !std::isfinite(factor) || std::fabs(factor - 1) < 0.000001 || factor < 0.000001) return fail();

  const int64_t outW = alongX ? FloatToInt<int64_t>(float(m_width) / factor) : m_width;
  const int64_t outH = alongX ? m_height : FloatToInt<int64_t>(float(m_height) / factor);
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (outW < 1 || outH < 1 || outW > kLimit || outH > kLimit) return fail();
  CImg result(int32_t(outW), int32_t(outH), alignment);
  if (result.IsEmpty()) return fail();

  if (alongX) {
    for (int32_t y = 0; y < m_height; ++y)
      ResampleRowX(m_rows[y], m_width, result.m_rows[y], outW, factor, linear != 0);
  } else {
    ResampleRowsY(*this, result, factor, linear != 0);
  }
  output = std::move(result);
  return 1;
}

template int32_t CImg8::ResampleAxis(CImg8&, float, int32_t, int32_t, int32_t) const;
template int32_t CImg16::ResampleAxis(CImg16&, float, int32_t, int32_t, int32_t) const;
