// CImg<T,U>: the two-dimensional raster of the program, a table of row pointers over pixel rows of
// element type T. An image owns one pixel block from the system's virtual memory, or is attached to a
// caller's buffer (a display bitmap, a mapped page, a reader's buffer). U is the working type of the
// instantiation; it is part of the class identity but no member uses it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "imaging/image_operation_types.h"
#include "platform/float_convert.h"
#include "platform/memory.h"
#include "platform/rect_types.h"

// A colour pixel: blue, green, red bytes in memory order, no padding.
struct CRgb {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend bool operator==(const CRgb&, const CRgb&) = default;
};
static_assert(sizeof(CRgb) == 3);

// Row size in bytes under the alignment rule: 2, 4 or 8 pad up to a multiple; any other value leaves
// the row unpadded.
constexpr int64_t AlignedRowBytes(int64_t rowBytes, int32_t alignment) noexcept {
  if ((alignment == 2 || alignment == 4 || alignment == 8) && rowBytes % alignment != 0)
    return rowBytes + (alignment - rowBytes % alignment);
  return rowBytes;
}

namespace image_detail {

// Converts between element types, clamping to [lo, hi]; NaN gives 0.
template <class T, class S>
T ConvertClamped(S v, T lo, T hi) noexcept {
  if constexpr (std::is_floating_point_v<S>) {
    if (v != v) return T{};
  }
  if (static_cast<long double>(v) < static_cast<long double>(lo)) return lo;
  if (static_cast<long double>(v) > static_cast<long double>(hi)) return hi;
  if constexpr (std::is_integral_v<T> && std::is_floating_point_v<S>)
    return platform::FloatToInt<T>(v);
  else
    return static_cast<T>(v);
}

}  // namespace image_detail

template <class T, class U>
class CImg {
 public:
  using value_type = T;
  using work_type = U;

  CImg() = default;

  CImg(int32_t width, int32_t height, int32_t alignment) { Allocate(width, height, alignment, platform::AllocateBlock); }

  // An image whose pixels the caller overwrites, every one: its block may be one that an image of the
  // same layout left by FreeForReuse, still holding that image's pixels. The bytes past each row's
  // pixels are cleared.
  struct Overwritten {};
  CImg(int32_t width, int32_t height, int32_t alignment, Overwritten) {
    if (!Allocate(width, height, alignment, platform::TakeReusableBlock)) return;
    const size_t pixelBytes = size_t(m_width) * sizeof(T);
    if (size_t(m_stride) > pixelBytes)
      for (int32_t i = 0; i < m_height; ++i)
        std::memset(reinterpret_cast<uint8_t*>(m_rows[i]) + pixelBytes, 0, size_t(m_stride) - pixelBytes);
  }

  CImg(const CImg& other) { CopyImage(other); }
  CImg& operator=(const CImg& other) { return CopyImage(other); }

  CImg(CImg&& other) noexcept { TakeFrom(other); }
  CImg& operator=(CImg&& other) noexcept {
    if (this != &other) {
      FreeImage();
      TakeFrom(other);
    }
    return *this;
  }

  // Not virtual: images are never deleted through a base pointer.
  ~CImg() { ReleaseAll(); }

  virtual void SetTypeRange() {
    if constexpr (std::is_floating_point_v<T>) {
      m_max = static_cast<T>(3.4e38);
      m_min = static_cast<T>(-3.4e38);
    } else if constexpr (std::is_integral_v<T>) {
      m_max = std::numeric_limits<T>::max();
      m_min = std::numeric_limits<T>::min();
    }
    // CRgb: no limits, the range stays as it is.
  }

  void FreeImage() {
    ReleaseAll();
    SetTypeRange();
  }

  // FreeImage, keeping an owned block for an Overwritten image of the same layout.
  void FreeForReuse() {
    platform::KeepForReuse(std::exchange(m_block, nullptr), std::exchange(m_blockBytes, 0));
    FreeImage();
  }

  // Lays the image's rows over a caller's buffer of size.cx elements by size.cy rows, optionally cropped
  // (right and bottom exclusive) and bottom-up. Returns the new m_external: 1 attached, 0 failed.
  int32_t AttachBuffer(T* data, ISize size, int32_t alignment, const IRect* crop, int32_t bottomUp) {
    FreeImage();
    const int32_t W = size.cx, H = size.cy;
    if (W <= 0 || H <= 0 || data == nullptr) return 0;
    int32_t width = W, height = H, left = 0, top = 0;
    if (crop) {
      const IRect& r = *crop;
      if (r.left < 0 || r.top < 0) return 0;
      if (!(r.left < r.right && r.left < W && r.top < r.bottom && r.top < H)) return 0;
      left = r.left;
      top = r.top;
      width = std::min(r.right, W) - r.left;
      height = std::min(std::min(r.bottom, H) - r.top, H);
    }
    const int64_t stride = AlignedRowBytes(int64_t{width} * int64_t{sizeof(T)}, alignment);
    const int64_t pitch = AlignedRowBytes(int64_t{W} * int64_t{sizeof(T)}, alignment);
    if (stride > std::numeric_limits<int32_t>::max()) return 0;
    if (!AllocateRowTable(height)) {
      FreeImage();
      return 0;
    }
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(stride);
    auto* first = reinterpret_cast<uint8_t*>(data) + top * pitch + int64_t{left} * int64_t{sizeof(T)};
    for (int32_t i = 0; i < height; ++i) {
      T* row = reinterpret_cast<T*>(first + int64_t{i} * pitch);
      m_rows[bottomUp ? height - 1 - i : i] = row;
    }
    m_external = 1;
    return 1;
  }

  // Assignment semantics; see the class comment for attached images.
  CImg& CopyImage(const CImg& source) {
    if (source.m_width == 0 || source.m_height == 0 || source.m_rows == nullptr) return *this;
    if (m_external ||
        (m_rows && m_stride == source.m_stride && m_width == source.m_width && m_height == source.m_height)) {
      if (this == &source || m_rows == nullptr || m_width == 0 || m_height == 0) return *this;
      const int32_t rows = std::min(m_height, source.m_height);
      const size_t bytes = size_t(std::min(m_width, source.m_width)) * sizeof(T);
      for (int32_t i = 0; i < rows; ++i) std::memmove(m_rows[i], source.m_rows[i], bytes);
      return *this;
    }
    FreeImage();
    if (!AllocateRowTable(source.m_height)) return *this;
    if (!AllocatePixels(size_t(source.m_stride) * size_t(source.m_height))) {
      ReleaseRowTable();
      return *this;
    }
    m_width = source.m_width;
    m_height = source.m_height;
    m_stride = source.m_stride;
    m_max = source.m_max;
    m_min = source.m_min;
    PointRowsAtBlock();
    const size_t bytes = size_t(m_width) * sizeof(T);
    for (int32_t i = 0; i < m_height; ++i) std::memcpy(m_rows[i], source.m_rows[i], bytes);
    return *this;
  }

  // Copies packed pixels (width x height elements, rows without padding).
  CImg& CopyFromBuffer(const T* data, ISize size, int32_t alignment) {
    const int32_t W = size.cx, H = size.cy;
    if (W <= 0 || H <= 0 || data == nullptr) return *this;
    const size_t packedRow = size_t(W) * sizeof(T);
    const auto* src = reinterpret_cast<const uint8_t*>(data);
    if (!m_external) {
      const int64_t stride = AlignedRowBytes(int64_t(packedRow), alignment);
      FreeImage();
      if (stride > std::numeric_limits<int32_t>::max()) return *this;
      if (!AllocateRowTable(H)) return *this;
      if (!AllocatePixels(size_t(stride) * size_t(H))) {
        ReleaseRowTable();
        return *this;
      }
      m_width = W;
      m_height = H;
      m_stride = static_cast<int32_t>(stride);
      PointRowsAtBlock();
      for (int32_t i = 0; i < H; ++i) std::memcpy(m_rows[i], src + size_t(i) * packedRow, packedRow);
      return *this;
    }
    if (m_rows == nullptr || m_width == 0 || m_height == 0) return *this;
    const int32_t rows = std::min(m_height, H);
    const size_t bytes = size_t(std::min(m_width, W)) * sizeof(T);
    for (int32_t i = 0; i < rows; ++i) std::memcpy(m_rows[i], src + size_t(i) * packedRow, bytes);
    return *this;
  }

  // Copies a region of `source` (of any element type; values are clamped to this image's range when the
  // types differ). Null arguments are absent. Returns true when pixels were copied.
  template <class T2, class U2>
  bool CopyRegion(const IPoint* position, const CImg<T2, U2>* source, const IPoint* origin, const ISize* size) {
    static_assert(std::is_same_v<T, T2> || (std::is_arithmetic_v<T> && std::is_arithmetic_v<T2>),
                  "colour images copy regions only between colour images");
    CImg<T2, U2> temporary;
    const CImg<T2, U2>* src = source;
    if (src == nullptr || static_cast<const void*>(src) == static_cast<const void*>(this)) {
      if (!position && !origin && !size) return false;
      if constexpr (std::is_same_v<T, T2> && std::is_same_v<U, U2>) {
        temporary.CopyImage(*this);
        src = &temporary;
      } else {
        return false;
      }
    } else if (src->m_rows == nullptr || src->m_width == 0 || src->m_height == 0) {
      return false;
    }

    IPoint o = origin ? *origin : IPoint{};
    o.x = std::max(o.x, 0);
    o.y = std::max(o.y, 0);
    const ISize z = size ? *size : ISize{src->m_width, src->m_height};
    int64_t w = int64_t{o.x} + z.cx <= src->m_width ? z.cx : int64_t{src->m_width} - o.x;
    int64_t h = int64_t{o.y} + z.cy <= src->m_height ? z.cy : int64_t{src->m_height} - o.y;
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    if (w == 0 || h == 0) return false;

    const bool empty = m_rows == nullptr || m_width == 0 || m_height == 0;
    if (empty || (!m_external && position == nullptr)) {
      FreeImage();
      const int64_t stride = w * int64_t{sizeof(T)};
      if (stride > std::numeric_limits<int32_t>::max()) return false;
      if (!AllocateRowTable(static_cast<int32_t>(h))) return false;
      if (!AllocatePixels(size_t(stride) * size_t(h))) {
        FreeImage();
        return false;
      }
      m_width = static_cast<int32_t>(w);
      m_height = static_cast<int32_t>(h);
      m_stride = static_cast<int32_t>(stride);
      PointRowsAtBlock();
      if constexpr (std::is_same_v<T, T2>) {
        m_max = src->m_max;
        m_min = src->m_min;
      }
      for (int32_t i = 0; i < m_height; ++i) CopyRun(m_rows[i], src->m_rows[o.y + i] + o.x, m_width);
      return true;
    }

    IPoint p = position ? *position : IPoint{};
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    if (p.x >= m_width || p.y >= m_height) return false;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(w, m_width - p.x));
    for (int64_t k = 0; k < h && p.y + k < m_height; ++k)
      CopyRun(m_rows[p.y + k] + p.x, src->m_rows[o.y + k] + o.x, n);
    return true;
  }

  // The 2D operations below are defined in their own sources for the instantiations that use them:
  // CImg8 and CImg16, and TransformImage also for CImgF. Each reads the pixels it needs before it
  // writes, so every output pixel is computed from the input image.

  // Rotation and rigid transform (image_rotation.cpp). Both work in place and keep the image's size.
  // RotateImage: by `angle` degrees about `centre` (default: the image centre); bilinear when
  // `interpolate` is non-zero and there is one value per pixel, else nearest. A non-finite angle, an
  // empty image or a working copy that cannot be allocated leaves the image unchanged.
  CImg& RotateImage(double angle, int32_t interpolate, uint8_t valuesPerPixel, float aspect, bool zeroMarker,
                    const FPoint* centre, bool clamp);
  // TransformImage: rotation, shift and scale about `centre`; `ok` false (image unchanged) for a shift
  // as large as the image, a scale below 0.0001, non-finite arguments or no memory.
  CImg& TransformImage(bool& ok, float angle, float shiftX, float shiftY, float scaleX, float scaleY,
                       int32_t interpolate, uint8_t valuesPerPixel, float aspect, const FPoint* centre, bool clamp,
                       const FPoint* extraOffset);

  // Line sampling (line_profile.cpp, cross_lines.cpp) and axis resampling (axis_resampling.cpp).
  // The mean of the samples along p0..p1 and 2k parallel lines into out[0 .. count - 1]; 1 or 0.
  int32_t GetLineProfile(IPoint p0, IPoint p1, float* out, int32_t k, int32_t interpolate, float aspect,
                         int32_t* count, int32_t valuesPerPixel, int32_t channel, const Transform2D* transform) const;
  // The row (m_width elements) and the column (m_height x valuesPerPixel elements) through (x, y) of
  // the image rotated by `angle` degrees about its centre; false for a point outside the image.
  bool GetRotatedCrossLines(double angle, int32_t x, int32_t y, T* rowOut, T* colOut, int32_t interpolate,
                            uint8_t valuesPerPixel, bool zeroMarker) const;
  // The same over `thickness` neighbouring lines, combined by kCombineMaximum, kCombineMinimum or mean.
  bool GetRotatedCrossLinesSlab(double angle, int32_t x, int32_t y, T* rowOut, T* colOut, int32_t interpolate,
                                uint8_t valuesPerPixel, bool zeroMarker, int32_t thickness, int32_t combine) const;
  // Stretches (factor < 1) or shrinks (factor > 1) the image along X or Y into `output` (which may be
  // this image); 1, or 0 with `output` empty.
  int32_t ResampleAxis(CImg& output, float factor, int32_t linear, int32_t alongX, int32_t alignment) const;

  // Smoothing filters of single-channel images (apply_filter.cpp, box_car_filter.cpp, median_filter.cpp,
  // gauss_filter.cpp, selective_median.cpp). In place; `ok`, when given, turns false when the filter
  // could not run (no memory for its working rows, a size above kMaxSmoothingHalfSize, a mask of another
  // size), and the image is then unchanged.
  CImg& ApplyFilter(SmoothingKernel kernel, int32_t size, float threshold, bool* ok = nullptr);
  CImg& BoxCarFilter(int32_t radius, bool wholeImage, bool horizontalOnly, const CImg<uint8_t, float>* mask,
                     bool* ok = nullptr);
  CImg& MedianFilter(int32_t hx, int32_t hy, bool interiorOnly, const uint8_t* mask, uint8_t maskValue,
                     bool* ok = nullptr);
  CImg& GaussFilter(int32_t code, bool interiorOnly, const uint8_t* mask, bool* ok = nullptr);
  // Replaces the pixels that deviate from their window median by more than `threshold` of it, on up to
  // kMaxMedianBands parallel column bands. `stop` (any thread may set it) ends every band at its next
  // row; `status` receives 0, the number of the band that failed first, or kMedianRunFailed.
  CImg& SelectiveMedian(int32_t hx, int32_t hy, bool interiorOnly, int32_t bandCount, std::atomic<int32_t>* stop,
                        int32_t* status, float threshold, const CImg* preScreen);

  // Row access through the table.
  T* Row(int32_t y) noexcept { return m_rows[y]; }
  const T* Row(int32_t y) const noexcept { return m_rows[y]; }
  bool IsEmpty() const noexcept { return m_rows == nullptr || m_width == 0 || m_height == 0; }

  T** m_rows = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_stride = 0;
  int32_t m_external = 0;
  T m_max{};
  T m_min{};

 private:
  template <class, class>
  friend class CImg;

  template <class S>
  void CopyRun(T* dst, const S* src, int32_t n) {
    if constexpr (std::is_same_v<T, S>) {
      std::memcpy(dst, src, size_t(n) * sizeof(T));
    } else {
      for (int32_t i = 0; i < n; ++i) dst[i] = image_detail::ConvertClamped<T>(src[i], m_min, m_max);
    }
  }

  // Row tables are small and come and go with every attach (a paged volume attaches a page per
  // slice from several threads): from the heap, not as a mapping of their own, whose creation and
  // removal would lock the address space and flush other CPUs' TLBs.
  bool AllocateRowTable(int32_t height) {
    m_rows = static_cast<T**>(std::calloc(size_t(height), sizeof(T*)));
    return m_rows != nullptr;
  }

  void ReleaseRowTable() noexcept {
    std::free(m_rows);
    m_rows = nullptr;
  }

  // The sizes, row table and pixels of a new image; false (sizes kept when only the table failed, as
  // callers test the row table) when refused.
  bool Allocate(int32_t width, int32_t height, int32_t alignment, void* (*allocate)(size_t) noexcept) {
    if (width <= 0 || height <= 0) return false;
    const int64_t stride = AlignedRowBytes(int64_t{width} * int64_t{sizeof(T)}, alignment);
    if (stride > std::numeric_limits<int32_t>::max()) return false;
    SetTypeRange();
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(stride);
    if (!AllocateRowTable(height)) return false;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    m_block = static_cast<uint8_t*>(allocate(bytes));
    m_blockBytes = m_block ? bytes : 0;
    if (!m_block) {
      ReleaseRowTable();
      m_width = m_height = m_stride = 0;
      return false;
    }
    PointRowsAtBlock();
    return true;
  }

  bool AllocatePixels(size_t bytes) {
    m_block = static_cast<uint8_t*>(platform::AllocateBlock(bytes));
    m_blockBytes = m_block ? bytes : 0;
    return m_block != nullptr;
  }

  void PointRowsAtBlock() noexcept {
    for (int32_t i = 0; i < m_height; ++i) m_rows[i] = reinterpret_cast<T*>(m_block + size_t(i) * size_t(m_stride));
  }

  void ReleaseAll() noexcept {
    if (m_block) platform::ReleaseBlock(m_block, m_blockBytes);
    m_block = nullptr;
    m_blockBytes = 0;
    ReleaseRowTable();
    m_width = m_height = m_stride = m_external = 0;
  }

  void TakeFrom(CImg& other) noexcept {
    m_rows = std::exchange(other.m_rows, nullptr);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_stride = std::exchange(other.m_stride, 0);
    m_external = std::exchange(other.m_external, 0);
    m_max = other.m_max;
    m_min = other.m_min;
    m_block = std::exchange(other.m_block, nullptr);
    m_blockBytes = std::exchange(other.m_blockBytes, 0);
  }

  uint8_t* m_block = nullptr;  // owned pixel block (null when attached)
  size_t m_blockBytes = 0;
};

class CRgbImg : public CImg<CRgb, CRgb> {
 public:
  using CImg<CRgb, CRgb>::CImg;
};

// The instantiations the program uses.
using CImg8 = CImg<uint8_t, float>;
using CImg16 = CImg<uint16_t, float>;
using CImg32 = CImg<uint32_t, float>;
using CImgF = CImg<float, float>;
