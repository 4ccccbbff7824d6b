// Mapping one secondary slice into the primary grid and the 16-to-8-bit window.
//
// The arithmetic is single precision in a fixed order (coordinates accumulated per column and per row,
// bilinear weights multiplied before the sum), so that an independent reimplementation gives the same
// bytes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/float_convert.h"
#include "registration/engine/overlay_setup.h"

static_assert(std::is_trivially_copyable_v<OverlaySetup>, "the set-up is copied whole");

namespace {

// The in-plane mapping of output pixel (u, v) to secondary coordinates: start values for (0, 0), then
// + (c, s) per column and + (-s, c) per row.
struct PlaneMapping {
  float c, s, x0, y0;
};

PlaneMapping MappingOf(const OverlaySetup& o) {
  const double theta = double(o.Rotation) * 3.1415926 / 180.0;
  PlaneMapping m;
  m.c = float(std::cos(theta) / double(o.ZoomX));
  m.s = float(std::sin(theta) / double(o.ZoomY));
  const float du = 0.0f - o.PrimaryCentreX, dv = 0.0f - o.PrimaryCentreY;
  // The y row term uses c (the x zoom), as the set-up's dialog has always composed it.
  m.x0 = o.SecondaryCentreX + du * m.c - dv * m.s + o.ShiftX / o.ZoomX;
  m.y0 = o.SecondaryCentreY + du * m.s + dv * m.c + o.ShiftY / o.ZoomY;
  return m;
}

// The source value at (i, j): frame A, or frames A and B blended by f, blended once per source pixel
// before the mapping (the same single-precision value a per-sample blend gives).
template <typename P>
struct Source {
  const P* a;
  const float* mixed;  // null: frame A alone
  size_t width;
  float At(int i, int j) const {
    const size_t k = size_t(j) * width + size_t(i);
    return mixed ? mixed[k] : float(a[k]);
  }
};

template <typename P>
std::vector<float> Blend(const P* a, const P* b, float f, size_t count) {
  std::vector<float> mixed(count);
  for (size_t k = 0; k < count; ++k) mixed[k] = float(a[k]) * (1.0f - f) + float(b[k]) * f;
  return mixed;
}

// The sampled value at secondary position (x, y), or false when it lies outside the image.
template <typename P>
bool Sample(const Source<P>& src, int width, int height, float x, float y, float& value) {
  if (!(x >= 0.0f && x < float(width) && y >= 0.0f && y < float(height))) return false;
  const int i = int(x), j = int(y);
  const float fx = x - float(i), fy = y - float(j);
  const bool lastColumn = i >= width - 1, lastRow = j >= height - 1;
  if (!lastColumn && !lastRow)
    value = (1.0f - fx) * (1.0f - fy) * src.At(i, j) + fx * (1.0f - fy) * src.At(i + 1, j) +
            (1.0f - fx) * fy * src.At(i, j + 1) + fx * fy * src.At(i + 1, j + 1);
  else if (!lastColumn)
    value = (1.0f - fx) * src.At(i, j) + fx * src.At(i + 1, j);
  else if (!lastRow)
    value = (1.0f - fy) * src.At(i, j) + fy * src.At(i, j + 1);
  else
    value = src.At(i, j);
  return true;
}

// Walks the primary grid and hands every inside sample to put(outputIndex, value).
template <typename P, typename Put>
void MapPlane(const OverlaySetup& o, const Source<P>& src, Put put) {
  const PlaneMapping m = MappingOf(o);
  const int width = o.SecondaryWidth, height = o.SecondaryHeight;
  float rowX = m.x0, rowY = m.y0;
  size_t k = 0;
  for (int v = 0; v < o.PrimaryHeight; ++v) {
    float x = rowX, y = rowY;
    for (int u = 0; u < o.PrimaryWidth; ++u, ++k) {
      float value;
      if (Sample(src, width, height, x, y, value)) put(k, value);
      x += m.c;
      y += m.s;
    }
    rowX -= m.s;
    rowY += m.c;
  }
}

// The frames to sample for `time` (blended into `mixed` when two are), or false when its position is
// outside the series.
template <typename P>
bool SourceFor(const OverlaySetup& o, int32_t time, const P* frameA, const P* frameB, bool singleBelowZero,
               std::vector<float>& mixed, Source<P>& src) {
  src = {frameA, nullptr, size_t(o.SecondaryWidth)};
  if (singleBelowZero && time < 0) return true;
  const float d = o.SecondaryPosition(time);
  if (!o.InsideSecondaries(d)) return false;
  const bool last = d >= float(int64_t{o.SecondaryFirst} + o.SecondaryCount - 1);
  if (!last && frameB) {
    mixed = Blend(frameA, frameB, d - std::trunc(d), size_t(o.SecondaryWidth) * o.SecondaryHeight);
    src.mixed = mixed.data();
  }
  return true;
}

template <typename P>
bool ResampleInto(const OverlaySetup& o, P* out, int32_t time, const P* frameA, const P* frameB) {
  Source<P> src;
  std::vector<float> mixed;
  if (!out || !frameA || !SourceFor(o, time, frameA, frameB, true, mixed, src)) return false;
  std::memset(out, 0, size_t(o.PrimaryWidth) * o.PrimaryHeight * sizeof(P));
  constexpr float top = float(std::numeric_limits<P>::max());
  MapPlane(o, src, [&](size_t k, float value) { out[k] = P(platform::FloatToInt<int32_t>(std::min(value + 0.5f, top))); });
  return true;
}

}  // namespace

float OverlaySetup::SecondaryPosition(int32_t time) const { return (float(time) - ShiftZ) / ZoomZ; }

bool OverlaySetup::InsideSecondaries(float position) const {
  return position >= float(SecondaryFirst) && position < float(int64_t{SecondaryFirst} + SecondaryCount);
}

bool OverlaySetup::ResampleSlice(uint8_t* out, int32_t time, const uint8_t* frameA, const uint8_t* frameB) const {
  return ResampleInto(*this, out, time, frameA, frameB);
}

bool OverlaySetup::ResampleSlice(uint16_t* out, int32_t time, const uint16_t* frameA,
                                 const uint16_t* frameB) const {
  return ResampleInto(*this, out, time, frameA, frameB);
}

bool OverlaySetup::ResampleSliceToChannel(uint8_t* layers, int32_t time, const uint8_t* frameA,
                                          const uint8_t* frameB, int channel) const {
  Source<uint8_t> src;
  std::vector<float> mixed;
  if (!layers || !frameA || channel < 0 || channel >= NrSecondary ||
      !SourceFor(*this, time, frameA, frameB, false, mixed, src))
    return false;
  const size_t stride = NrSecondary;
  MapPlane(*this, src, [&](size_t k, float value) {
    layers[k * stride + size_t(channel)] = uint8_t(platform::FloatToInt<int32_t>(std::min(value + 0.5f, 255.0f)));
  });
  return true;
}

bool OverlaySetup::ExtractTransformedSecondary(uint8_t* layers, int channel, uint8_t* frameA, uint16_t low,
                                               uint16_t high, uint8_t* frameB, int32_t time) const {
  if (SecondaryBytes == 2) {
    const size_t count = size_t(SecondaryWidth) * SecondaryHeight;
    if (frameA) Window16To8(frameA, count, low, high);
    if (frameB && frameB != frameA) Window16To8(frameB, count, low, high);
  }
  return ResampleSliceToChannel(layers, time, frameA, frameB, channel);
}

int32_t PrimarySliceOf(const OverlaySetup& setup, int32_t secondarySlice, int32_t fallback) {
  if (secondarySlice < 0) return fallback;
  const float primary = float(secondarySlice) * setup.ZoomZ + setup.ShiftZ + 0.5f;
  if (!std::isfinite(primary) || primary < 0.0f || primary > 2147483520.0f) return fallback;
  return int32_t(primary);
}

void Window16To8(void* buffer, size_t count, uint16_t low, uint16_t high) {
  if (!buffer) return;
  if (low >= high) low = 0, high = 65535;
  const float range = float(high) - float(low);
  const float k = range <= 1e-6f ? 1.0f : 255.0f / range;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < count; ++i) {
    uint16_t value;
    std::memcpy(&value, bytes + 2 * i, 2);  // read before byte i is written: i <= 2i
    uint8_t out;
    if (value >= high) out = 255;
    else if (value <= low) out = 0;
    else out = uint8_t(platform::FloatToInt<int32_t>((float(value) - float(low)) * k));
    bytes[i] = out;
  }
}
