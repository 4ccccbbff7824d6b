/*
 * Finds one ball blob in an 8-bit image, measures it and removes it. MeasureBallBlob clamps a
 * window and grows a box from the start pixel through the window's non-zero row and column sums.
 * It then hands the box to a binary or a value-weighted measure; both sum coordinates and clear
 * the pixels they count. The count and the box shape are then checked against the limits, with
 * BallUpperPixelLimit giving the top one.
 */
#include "projection_tools/calibration/ball_blob.h"

#include <algorithm>
#include <vector>

namespace {

struct Box {
  int32_t x0, x1, y0, y1;  // inclusive
};

// The row sums (or column sums) outward from the start, only as far as they stay non-zero.
template <class SumAt>
void RunThrough(int32_t start, int32_t lowest, int32_t highest, SumAt sumAt, int32_t& from, int32_t& to) {
  // The run stops at the first zero sum or at the window's edge, so a lone start row or column
  // gives from == to == start.
  from = to = start;
  while (from > lowest && sumAt(from - 1) != 0) --from;
  while (to < highest && sumAt(to + 1) != 0) ++to;
}

// Binary measure: pixels and holes (0 pixels inside the box with at least 3 non-zero 4-neighbours in the
// picture before the measure, which then count as the mean of those neighbours).
int64_t MeasureBinary(CImg8& image, const Box& b, double& sx, double& sy) {
  const int32_t w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
  std::vector<uint8_t> copy(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(image.Row(b.y0 + y) + b.x0, w, copy.begin() + ptrdiff_t(y) * w);
  const auto at = [&](int32_t x, int32_t y) -> uint8_t& { return copy[size_t(y) * size_t(w) + size_t(x)]; };
  int64_t count = 0;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image.Row(b.y0 + y) + b.x0;
    for (int32_t x = 0; x < w; ++x) {
      bool counted = row[x] != 0;
      // Holes are judged in a copy, so pixels already cleared in the image still count as
      // neighbours. A filled hole's mean goes into the copy and counts as a set neighbour for
      // later pixels; the box's border pixels are never filled.
      if (!counted && x > 0 && y > 0 && x < w - 1 && y < h - 1) {
        const uint8_t n[4] = {at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
        int32_t set = 0, total = 0;
        for (uint8_t v : n)
          if (v) ++set, total += v;
        if (set >= 3) {
          counted = true;
          at(x, y) = uint8_t(total / set);
        }
      }
      if (!counted) continue;
      sx += b.x0 + x;
      sy += b.y0 + y;
      ++count;
      row[x] = 0;
    }
  }
  return count;
}

// Holes are not filled here: a pixel of 200 pulls the centre twice as hard as one of 100.
int64_t MeasureWeighted(CImg8& image, const Box& b, double& sx, double& sy, double& weight) {
  int64_t count = 0;
  for (int32_t y = b.y0; y <= b.y1; ++y) {
    uint8_t* row = image.Row(y);
    for (int32_t x = b.x0; x <= b.x1; ++x) {
      if (!row[x]) continue;
      sx += double(row[x]) * x;
      sy += double(row[x]) * y;
      weight += row[x];
      ++count;
      row[x] = 0;
    }
  }
  return count;
}

}  // namespace

int32_t BallUpperPixelLimit(int32_t minPixels, int32_t maxPixels) {
  if (maxPixels > minPixels) return maxPixels;
  // Example: minPixels 100 with maxPixels 0 gives 300.
  return int32_t(std::min<int64_t>(3 * int64_t{minPixels}, INT32_MAX));
}

int32_t MeasureBallBlob(CImg8& image, float& cx, float& cy, IPoint start, const BallBlobOptions& o,
                        int32_t* pixelCount) {
  if (image.IsEmpty()) return -1;
  const int32_t W = image.m_width, H = image.m_height;
  int32_t ox = 0, oy = 0, ow = W, oh = H;
  if (o.windowOrigin) {
    // Example: in a 100-wide image an origin x of 120 becomes 99, a window one column wide. A size
    // of 0 makes x1 < x0, so every start returns -1.
    ox = std::clamp(o.windowOrigin->x, 0, W - 1);
    oy = std::clamp(o.windowOrigin->y, 0, H - 1);
    ow = W - ox, oh = H - oy;
  }
  if (o.windowSize) {
    ow = std::clamp(o.windowSize->cx, 0, W - ox);
    oh = std::clamp(o.windowSize->cy, 0, H - oy);
  }
  const int32_t x0 = ox, x1 = ox + ow - 1, y0 = oy, y1 = oy + oh - 1;
  if (start.x < x0 || start.x > x1 || start.y < y0 || start.y > y1) return -1;
  if (image.Row(start.y)[start.x] == 0) return -1;

  const auto rowSum = [&](int32_t y) {
    const uint8_t* row = image.Row(y);
    int64_t s = 0;
    for (int32_t x = x0; x <= x1; ++x) s += row[x];
    return s;
  };
  const auto columnSum = [&](int32_t x) {
    int64_t s = 0;
    for (int32_t y = y0; y <= y1; ++y) s += image.Row(y)[x];
    return s;
  };
  Box box{};
  RunThrough(start.y, y0, y1, rowSum, box.y0, box.y1);
  RunThrough(start.x, x0, x1, columnSum, box.x0, box.x1);
  // The start pixel alone is cleared so that a caller's scan moves past it.
  if (box.y0 == box.y1 || box.x0 == box.x1) {
    image.Row(start.y)[start.x] = 0;
    cx = cy = 0;
    if (pixelCount) *pixelCount = 0;
    return 0;
  }

  double sx = 0, sy = 0, weight = 0;
  const int64_t count = o.weighted ? MeasureWeighted(image, box, sx, sy, weight) : MeasureBinary(image, box, sx, sy);
  if (pixelCount) *pixelCount = int32_t(std::min<int64_t>(count, INT32_MAX));
  bool rejected = count == 0;
  if (o.checkSize) {
    // Both limits exclude their bound: minPixels 100 and maxPixels 0 pass counts 101 to 299.
    rejected = rejected || count <= o.minPixels || count >= BallUpperPixelLimit(o.minPixels, o.maxPixels);
    if (o.minAspect > 1 && o.minAspect <= 100) {
      const int64_t bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
      // Example: a box 10 by 25 gives 10 * 100 / 25 = 40, rejected when minAspect is 50.
      rejected = rejected || std::min(bw, bh) * 100 / std::max(bw, bh) < o.minAspect;
    }
  }
  if (rejected) {
    cx = cy = 0;
    return 0;
  }
  // n is above 0 here, because each counted weighted pixel adds a non-zero value to weight.
  const double n = o.weighted ? weight : double(count);
  cx = float(sx / n);
  cy = float(sy / n);
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}
