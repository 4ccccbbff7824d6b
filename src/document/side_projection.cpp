/*
 * Fills a buffer of Rows() x Columns() samples, one row per image number, through Project. Finish
 * then clears the rows not asked for and scales a dim result. The result lives in result_, so the
 * reference Finish returns stays valid only while the object does.
 */
#include "document/side_projection.h"

#include <cmath>

namespace {

// Every sample of the rows `numbers` becomes trunc(v k + 0.5).
template <class T>
void Brighten(T* result, int32_t width, const std::vector<int32_t>& numbers, float k) {
  for (int32_t n : numbers)
    for (T* p = result + size_t(n) * width; p != result + size_t(n + 1) * width; ++p)
      *p = T(std::trunc(float(*p) * k + 0.5f));
}

template <class T>
uint32_t Highest(const T* result, int32_t width, const std::vector<int32_t>& numbers) {
  uint32_t highest = 0;
  for (int32_t n : numbers)
    for (const T* p = result + size_t(n) * width; p != result + size_t(n + 1) * width; ++p)
      highest = std::max<uint32_t>(highest, *p);
  return highest;
}

}  // namespace

SideProjection::SideProjection(int32_t bytes, int32_t width, int32_t height, int32_t highest)
    : bytes_(bytes), width_(width), height_(height), columns_(height / 4 * 4), rows_(highest + 1) {
  // Invalid sizes leave result_ empty, so Valid() is false and Project and Finish do nothing; a
  // height of 514 gives 512 columns, and a height under 4 gives none.
  if ((bytes != 1 && bytes != 2) || width < 1 || columns_ < 1 || highest < 0) return;
  result_.assign(size_t(columns_) * size_t(rows_) * size_t(bytes), 0);
}

const std::vector<uint8_t>& SideProjection::Finish(const std::vector<int32_t>& numbers) {
  if (!Valid()) return result_;
  std::vector<int32_t> kept;
  std::vector<uint8_t> keep(size_t(rows_), 0);
  for (int32_t n : numbers)
    if (n >= 0 && n < rows_ && !keep[size_t(n)]) keep[size_t(n)] = 1, kept.push_back(n);
  const size_t rowBytes = size_t(columns_) * size_t(bytes_);
  for (int32_t n = 0; n < rows_; ++n)
    if (!keep[size_t(n)]) std::memset(result_.data() + size_t(n) * rowBytes, 0, rowBytes);
  if (bytes_ == 2) {
    auto* samples = reinterpret_cast<uint16_t*>(result_.data());
    const uint32_t highest = Highest(samples, columns_, kept);
    // Only a result below half the range is raised: a highest of 1000 gives k = 52.428, which
    // turns 1000 into trunc(52428.5) = 52428.
    if (highest >= 1 && highest <= 32767) Brighten(samples, columns_, kept, float(52428.0 / highest));
  } else {
    const uint32_t highest = Highest(result_.data(), columns_, kept);
    if (highest >= 1 && highest <= 127) Brighten(result_.data(), columns_, kept, 204.0f / float(highest));
  }
  return result_;
}
