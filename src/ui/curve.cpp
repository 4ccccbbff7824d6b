/*
 * Keeps x and y in two owned blocks, with pX and pY pointing into them. Every allocation path
 * starts with FreePoints, which also clears the attachments, labels, marker and id. For that
 * reason the constructor and Assign set the labels only after allocating. Copies go through
 * Assign. Moves take the blocks and pointers and then reset the source to an empty curve.
 */
#include "ui/curve.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "dataset/version.h"

namespace {

// 2^32 is exact as a float; these are only the start values of the running max and min.
constexpr float kExtremeStart = 4294967296.0f;  // 2^32

}  // namespace

CCurve::CCurve(int32_t count, const char* label1, const char* label2) {
  AllocatePoints(count, true);
  SetLabels(label1, label2);
}

CCurve::~CCurve() { FreePoints(); }

CCurve::CCurve(const CCurve& other) { Assign(other); }

CCurve& CCurve::operator=(const CCurve& other) {
  Assign(other);
  return *this;
}

// The members start from their defaults, then the move assignment takes over.
CCurve::CCurve(CCurve&& other) noexcept { *this = std::move(other); }

CCurve& CCurve::operator=(CCurve&& other) noexcept {
  if (this == &other) return *this;
  iId = std::exchange(other.iId, -1);
  std::memcpy(szLabel1, other.szLabel1, kLabelSize);
  std::memcpy(szLabel2, other.szLabel2, kLabelSize);
  aSections = std::move(other.aSections);
  nPoints = std::exchange(other.nPoints, 0);
  x_ = std::move(other.x_);
  y_ = std::move(other.y_);
  pX = std::exchange(other.pX, nullptr);
  pY = std::exchange(other.pY, nullptr);
  fMarkerPos = other.fMarkerPos;
  bShowMarker = other.bShowMarker;
  aImages = std::move(other.aImages);
  aBuffers = std::move(other.aBuffers);
  bXGiven = other.bXGiven;
  // Resets what the moves left in the source (labels, marker, flags, id) to an empty curve's.
  other.FreePoints();
  return *this;
}

void CCurve::SetLabels(const char* label1, const char* label2) {
  // Zero-filling first means a null label leaves an empty string.
  std::memset(szLabel1, 0, kLabelSize);
  std::memset(szLabel2, 0, kLabelSize);
  if (label1) CopyTextMax(szLabel1, kLabelSize, label1);
  if (label2) CopyTextMax(szLabel2, kLabelSize, label2);
}

int CCurve::Assign(const CCurve& source) {
  // The self-check must come before FreePoints, which would otherwise destroy the source's points
  // before they are copied.
  if (this == &source) return 0;
  FreePoints();
  int result = 1;
  // A source without points leaves the target empty with result 1; its labels and bXGiven are not
  // copied then.
  if (source.HasPoints() && AllocatePoints(source.nPoints, false) == 0) {
    SetLabels(source.szLabel1, source.szLabel2);
    bXGiven = source.bXGiven;
    std::memcpy(pX, source.pX, sizeof(float) * static_cast<size_t>(nPoints));
    std::memcpy(pY, source.pY, sizeof(float) * static_cast<size_t>(nPoints));
    result = 0;
  }
  // Sections are copied even when the points were not; an empty source list keeps the target's own
  // sections, which FreePoints does not touch.
  if (!source.aSections.empty()) aSections = source.aSections;
  return result;
}

int CCurve::AllocatePoints(int32_t n, bool fill) {
  FreePoints();
  // A count of 0 or less leaves the curve empty.
  if (n <= 0) return 1;
  const size_t bytes = sizeof(float) * static_cast<size_t>(n);
  y_ = platform::OwnedBlock(bytes);
  x_ = platform::OwnedBlock(bytes);
  // If either block is missing, both are released, so no half-made curve remains.
  if (!x_ || !y_) {
    FreePoints();
    return 1;
  }
  pX = reinterpret_cast<float*>(x_.Data());
  pY = reinterpret_cast<float*>(y_.Data());
  // The blocks come zero-filled from the system.
  if (fill)
    for (int32_t i = 0; i < n; ++i) pX[i] = static_cast<float>(i);
  // nPoints is set last, so HasPoints stays false until both arrays exist.
  nPoints = n;
  return 0;
}

int CCurve::FreePoints() {
  x_ = platform::OwnedBlock();
  y_ = platform::OwnedBlock();
  pX = pY = nullptr;
  for (auto& block : aImages) block = platform::OwnedBlock();
  for (auto& block : aBuffers) block = platform::OwnedBlock();
  iId = -1;
  nPoints = 0;
  SetLabels(nullptr, nullptr);
  fMarkerPos = 0.0f;
  bShowMarker = 0;
  bXGiven = 0;
  return 0;
}

int CCurve::SetLinearX(int32_t count, float x0, float x1) {
  // The negated comparison also refuses NaN ends; e.g. count 5, x0 0, x1 1 gives step 0.25 and x =
  // 0, 0.25, 0.5, 0.75, 1. Points from count on keep their x.
  if (count <= 1 || count > nPoints || !pX || !(x1 - x0 > 0.00001f)) return 1;
  const float step = (x1 - x0) / static_cast<float>(count - 1);
  pX[0] = x0;
  for (int32_t i = 1; i < count; ++i) pX[i] = pX[i - 1] + step;
  bXGiven = 1;
  return 0;
}

int CCurve::GetYStatistics(float* max, float* min, int32_t first, int32_t end, float* mean, float* sd) const {
  if (!HasPoints()) return 1;
  // E.g. end 0 means every point.
  if (end < 1 || end > nPoints) end = nPoints;
  if (first < 0) first = 0;
  // end equal to first is allowed and gives an empty range.
  if (end < first) return 1;
  float hi = -kExtremeStart;
  float lo = kExtremeStart;
  double sum = 0.0;
  for (int32_t i = first; i < end; ++i) {
    if (pY[i] > hi) hi = pY[i];
    if (pY[i] < lo) lo = pY[i];
    sum += pY[i];
  }
  const int32_t count = end - first;
  // A count of 0 gives a mean of 0 rather than a division by zero.
  const double average = count > 0 ? sum / count : 0.0;
  double squares = 0.0;
  // A second pass around the finished mean; the deviation divides by count (population).
  for (int32_t i = first; i < end; ++i) squares += (pY[i] - average) * (pY[i] - average);
  if (max) *max = hi;
  if (min) *min = lo;
  if (mean) *mean = static_cast<float>(average);
  if (sd) *sd = count > 0 ? static_cast<float>(std::sqrt(squares / count)) : 0.0f;
  return 0;
}

int CCurve::GetExtremes(float* yMin, float* yMax, int32_t* iMin, int32_t* iMax, float* xFirst,
                        float* xLast) const {
  if (!HasPoints()) return 1;
  if (xFirst) *xFirst = pX[0];
  if (xLast) *xLast = pX[nPoints - 1];
  // When only the x ends are asked for, the scan over y is skipped.
  if (!yMin && !yMax && !iMin && !iMax) return 0;
  int32_t lowest = 0;
  int32_t highest = 0;
  // Strict comparisons keep the first occurrence, e.g. y = {3, 1, 1} gives iMin 1.
  for (int32_t i = 1; i < nPoints; ++i) {
    if (pY[i] < pY[lowest]) lowest = i;
    if (pY[i] > pY[highest]) highest = i;
  }
  if (yMin) *yMin = pY[lowest];
  if (yMax) *yMax = pY[highest];
  if (iMin) *iMin = lowest;
  if (iMax) *iMax = highest;
  return 0;
}
