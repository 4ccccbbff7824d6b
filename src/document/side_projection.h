// The projection behind a series' navigation (SPR) image: one row per image number, holding for each of
// the first W = height / 4 x 4 rows of that image the largest sample below the top value (65534 for
// 16-bit samples, 254 for bytes). A dim projection is raised to 80 % of the range when it is finished.
//
// The document projects a series read from disk; an export projects its images while it writes them,
// so that the navigation image needs no second read of the files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imaging/vector_types.h"

class SideProjection {
 public:
  SideProjection() = default;
  // For images of `width` x `height` samples of `bytes` (1 or 2) bytes numbered 0 .. `highest`.
  SideProjection(int32_t bytes, int32_t width, int32_t height, int32_t highest);

  bool Valid() const { return !result_.empty(); }
  int32_t Bytes() const { return bytes_; }
  int32_t ImageWidth() const { return width_; }
  int32_t ImageHeight() const { return height_; }
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }

  // Projects image `n` into its row; `rowOf(y)` gives the samples of image row y (buffer order).
  // Images of distinct numbers may be projected on several threads at once.
  template <class RowOf>
  void Project(int32_t n, RowOf rowOf) {
    if (!Valid() || n < 0 || n >= rows_) return;
    uint8_t* out = result_.data() + size_t(n) * size_t(columns_) * size_t(bytes_);
    for (int32_t y = 0; y < columns_; ++y) {
      const void* row = rowOf(y);
      if (bytes_ == 2) {
        const uint16_t best = Largest(static_cast<const uint16_t*>(row), uint16_t(65534));
        std::memcpy(out + size_t(y) * 2, &best, 2);
      } else {
        out[y] = Largest(static_cast<const uint8_t*>(row), uint8_t(254));
      }
    }
  }

  // Keeps the rows of `numbers` only (others read 0) and raises them when dim; the result's bytes,
  // Columns() x Rows() samples.
  const std::vector<uint8_t>& Finish(const std::vector<int32_t>& numbers);

 private:
  // The largest sample below `limit` of a row (0 when there is none); a whole image is projected per
  // row, so this runs over vectors of samples.
  template <class T>
  T Largest(const T* row, T limit) const {
    // Unsigned lanes compare as signed ones with the top bit flipped: the base instruction set has
    // only the signed compare.
    using S = std::make_signed_t<T>;
    using V = vector_types::Vec<T, 16>;
    using SV = vector_types::Vec<S, 16>;
    constexpr int32_t kLanes = int32_t(sizeof(V) / sizeof(T));
    constexpr T kFlip = T(T(1) << (8 * sizeof(T) - 1));
    const SV top = SV{} + S(T(limit ^ kFlip));
    V most{};
    int32_t x = 0;
    for (; x + kLanes <= width_; x += kLanes) {
      const V v = vector_types::Load<V>(row + x);
      const V below = v & V(SV(v ^ kFlip) < top);
      most = most > below ? most : below;
    }
    T best = 0;
    for (int32_t i = 0; i < kLanes; ++i) best = std::max(best, T(most[i]));
    for (; x < width_; ++x) best = std::max(best, row[x] < limit ? row[x] : T(0));
    return best;
  }

  int32_t bytes_ = 0, width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
  std::vector<uint8_t> result_;
};
