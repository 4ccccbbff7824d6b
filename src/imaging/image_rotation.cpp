#include "imaging/image_rotation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/image.h"
#include "imaging/band_tasks.h"
#include "imaging/image_geometry_helpers.h"
#include "imaging/rotation_rows.h"
#include "imaging/vector_isa.h"
#include "platform/memory.h"

using platform::FloatToInt;

namespace {

using namespace image_geometry;

bool Finite(const FPoint* p) { return p == nullptr || (std::isfinite(p->x) && std::isfinite(p->y)); }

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

// How RotateImage steps source positions: (firstX, firstY) for pixel (0, 0), then one addition per
// row and one per column.
struct RotationSteps {
  float firstX = 0, firstY = 0;
  float rowX = 0, rowY = 0;
  float columnX = 0, columnY = 0;
};

// One pixel of the bilinear rotation outside the interior run: the nearest source pixel on the image's
// outer ring, the mix inside it, and outside the image the clamped edge pixel or 0.
template <class T, class U>
T BilinearEdgePixel(const CImg<T, U>& source, float X, float Y, bool clamp) {
  const int32_t W = source.m_width, H = source.m_height;
  const int32_t col = FloatToInt<int32_t>(X), row = FloatToInt<int32_t>(Y);
  if (col >= 0 && col < W && row >= 0 && row < H) {
    const T* s0 = source.m_rows[row];
    if (col == 0 || row == 0 || col == W - 1 || row == H - 1) return s0[col];
    const T* s1 = source.m_rows[row + 1];
    return rotation_rows::Mix(s0[col], s1[col], s0[col + 1], s1[col + 1], X - float(col), Y - float(row));
  }
  return clamp ? source.m_rows[ClampIndex(row, H)][ClampIndex(col, W)] : T(0);
}

// One row of a tile: the `count` pixels at `out` whose source positions are px and py. The interior run
// is mixed in vectors, the pixels on the image's outer ring one by one, and outside the image the
// pixels are 0 unless clamped.
template <class T, class U>
void RotateTileRow(const CImg<T, U>& source, const rotation_rows::Source<T>& from, const float* px, const float* py,
                   int32_t count, T* out, bool clamp, vector_isa::Isa isa) {
  const int32_t W = source.m_width, H = source.m_height;
  const rotation_rows::Run interior = rotation_rows::InteriorRun(px, py, count, W, H);
  rotation_rows::Run edges{0, count};
  if (!clamp) {
    edges = rotation_rows::InsideRun(px, py, count, W, H);
    edges.end = std::max(edges.begin, edges.end);
    std::fill(out, out + edges.begin, T(0));
    std::fill(out + edges.end, out + count, T(0));
  }
  for (int32_t j = edges.begin; j < std::min(interior.begin, edges.end); ++j)
    out[j] = BilinearEdgePixel(source, px[j], py[j], clamp);
  for (int32_t j = std::max({edges.begin, interior.begin, interior.end}); j < edges.end; ++j)
    out[j] = BilinearEdgePixel(source, px[j], py[j], clamp);
  if (interior.begin < interior.end)
    rotation_rows::MixInterior(isa, from, px + interior.begin, py + interior.begin, interior.end - interior.begin,
                               out + interior.begin);
}

// The output goes in blocks of kRowsPerBlock rows, each block in tiles of kTileWidth columns. A tile's
// sources lie in a small patch of the image (a row's sources cross the image diagonally, a page per
// pixel), which the caches and the address translation keep; its positions stay in the first-level
// cache between their stepping and their use.
constexpr int32_t kRowsPerBlock = rotation_rows::kMaxRows;
constexpr int32_t kTileWidth = 256;

struct TilePositions {
  alignas(64) float xs[kRowsPerBlock * kTileWidth];
  alignas(64) float ys[kRowsPerBlock * kTileWidth];
};

// The pixels of output rows [first, first + rows) (rows <= kRowsPerBlock). Each row's positions are
// stepped on from tile to tile, so they are those of stepping the whole row at once.
template <class T, class U>
void RotateRowBlock(CImg<T, U>& image, const CImg<T, U>& source, const RotationSteps& steps, const float* rowX,
                    const float* rowY, int32_t first, int32_t rows, bool clamp, vector_isa::Isa isa,
                    TilePositions& tile) {
  const int32_t W = image.m_width, H = image.m_height;
  // Sources own their block: their rows lie at equal distances in it.
  rotation_rows::Source<T> from{source.m_rows, 0};
  if (!source.m_external && int64_t{source.m_stride} * H < (int64_t{1} << 31) - 64) from.strideBytes = source.m_stride;
  float x[kRowsPerBlock], y[kRowsPerBlock];
  std::copy(rowX + first, rowX + first + rows, x);
  std::copy(rowY + first, rowY + first + rows, y);
  for (int32_t left = 0; left < W; left += kTileWidth) {
    const int32_t width = std::min(kTileWidth, W - left);
    rotation_rows::StepPositions(isa, x, y, rows, steps.columnX, steps.columnY, width, tile.xs, tile.ys);
    for (int32_t k = 0; k < rows; ++k) {
      const float* px = tile.xs + size_t(k) * size_t(width);
      const float* py = tile.ys + size_t(k) * size_t(width);
      x[k] = px[width - 1] + steps.columnX;
      y[k] = py[width - 1] + steps.columnY;
      RotateTileRow(source, from, px, py, width, image.m_rows[first + k] + left, clamp, isa);
    }
  }
}

// The row alignment (1, 2, 4 or 8) that gives an owned image of this width its stride; 0 for none.
template <class T, class U>
int32_t AlignmentOf(const CImg<T, U>& image) {
  for (int32_t alignment : {1, 2, 4, 8})
    if (AlignedRowBytes(int64_t{image.m_width} * int64_t{sizeof(T)}, alignment) == image.m_stride) return alignment;
  return 0;
}

// The bilinear rotation of a single-valued image in place. An image that owns its pixels gets a new
// block of the same layout for the rotated pixels, read from the old one, which it then replaces (its
// type range stays); an attached image is first copied to a working source (rows in bands). The block
// let go is kept for the next rotation of that size, which then writes into pages already mapped. Every
// output row is written whole, by row bands: positions first (rotation_rows), the interior run of each
// row in vectors, the pixels beside it one by one. Whatever the bands, each row gets the positions and
// bytes of stepping it alone. Without memory for the working block the image stays as it is.
template <class T, class U>
void RotateBilinear(CImg<T, U>& image, const RotationSteps& steps, bool zeroMarker, bool clamp) {
  const int32_t W = image.m_width, H = image.m_height;
  const int32_t bands = BandsForPixels(int64_t{W} * H);
  const int32_t alignment = image.m_external ? 0 : AlignmentOf(image);
  CImg<T, U> other(W, H, alignment ? alignment : 1, typename CImg<T, U>::Overwritten{});
  std::vector<float> rowX, rowY;
  try {
    rowX.resize(size_t(H));
    rowY.resize(size_t(H));
  } catch (const std::bad_alloc&) {
    return;
  }
  if (other.IsEmpty()) return;
  const bool replace = alignment != 0;
  CImg<T, U>& out = replace ? other : image;
  CImg<T, U>& source = replace ? image : other;
  // The new block in small pages, as volumes are (volume_buffer.cpp): fresh huge pages made the rotation
  // take one to four times as long from run to run.
  platform::PreferSmallPages(other.m_rows[0], size_t(other.m_stride) * size_t(H));
  float x = steps.firstX, y = steps.firstY;
  for (int32_t i = 0; i < H; ++i, x += steps.rowX, y += steps.rowY) {
    rowX[size_t(i)] = x;
    rowY[size_t(i)] = y;
  }
  // Blocks of rows from one counter, so that a band whose thread starts late leaves its share to others.
  std::atomic<int32_t> next{0};
  if (!replace) {
    const size_t rowBytes = size_t(W) * sizeof(T);
    RunSharedBands(bands, [&](int32_t) {
      for (int32_t first = next.fetch_add(kRowsPerBlock); first < H; first = next.fetch_add(kRowsPerBlock))
        for (int32_t i = first; i < std::min(H, first + kRowsPerBlock); ++i)
          std::memcpy(source.m_rows[i], image.m_rows[i], rowBytes);
    });
    next = 0;
  }
  if (zeroMarker) ReplaceMarkerWithZero(source);

  const vector_isa::Isa isa = vector_isa::BestIsa();
  RunSharedBands(bands, [&](int32_t) {
    TilePositions tile;
    for (int32_t first = next.fetch_add(kRowsPerBlock); first < H; first = next.fetch_add(kRowsPerBlock))
      RotateRowBlock(out, source, steps, rowX.data(), rowY.data(), first, std::min(kRowsPerBlock, H - first), clamp,
                     isa, tile);
  });
  if (replace) {
    const T max = image.m_max, min = image.m_min;
    image.FreeForReuse();
    image = std::move(other);
    image.m_max = max;
    image.m_min = min;
  } else {
    other.FreeForReuse();
  }
}

}  // namespace

template <class T, class U>
CImg<T, U>& CImg<T, U>::RotateImage(double angle, int32_t interpolate, uint8_t valuesPerPixel, float aspect,
                                    bool zeroMarker, const FPoint* centre, bool clamp) {
  if (!NormaliseDegrees(angle) || !Finite(centre)) return *this;
  if (IsEmpty() || angle < 0.0001 || 360 - angle < 0.0001) return *this;
  const int32_t v = UsableValuesPerPixel(valuesPerPixel);
  const int32_t W = m_width, H = m_height, N = W / v;
  const float a = UsableAspect(aspect);
  const float r = float(angle * 0.017453292519943295);
  const float S = std::sin(r), C = std::cos(r);
  const float cx = centre ? centre->x : DefaultCentre(N);
  const float cy = centre ? centre->y : DefaultCentre(H);
  // Positions are stepped, one addition per pixel and coordinate, from the source position of (0, 0).
  RotationSteps steps;
  steps.rowX = S * a;
  steps.rowY = C;
  steps.columnX = C;
  steps.columnY = -S / a;
  steps.firstX = cx - cy * S * a - cx * C;
  steps.firstY = cy - cy * C + cx * S / a;
  if (interpolate != 0 && v <= 1) {
    RotateBilinear(*this, steps, zeroMarker, clamp);
    return *this;
  }

  CImg source;
  source.CopyImage(*this);
  if (source.IsEmpty()) return *this;  // no memory for the working copy: the image stays as it is
  if (zeroMarker && v == 1) ReplaceMarkerWithZero(source);
  ClearRows(*this);
  float rowX = steps.firstX, rowY = steps.firstY;
  const size_t pixelBytes = size_t(v) * sizeof(T);
  for (int32_t i = 0; i < H; ++i, rowX += steps.rowX, rowY += steps.rowY) {
    T* out = m_rows[i];
    float X = rowX, Y = rowY;
    for (int32_t j = 0; j < N; ++j, X += steps.columnX, Y += steps.columnY) {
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
