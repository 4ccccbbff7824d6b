// A curve: a sampled function y(x) held as two float arrays of equal length, the data behind every plot
// of the program (profiles, histograms, intensity curves). Copies are deep.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/memory.h"

// A coloured stretch of a curve, drawn as the area under it.
struct HighLightSection {
  int32_t iColor = 0;  // index into the plot's colour table, 0..7
  int32_t iFirst = 0;  // first point
  int32_t iLast = 0;   // last point (inclusive)
};
static_assert(sizeof(HighLightSection) == 12);

class CCurve {
 public:
  static constexpr size_t kLabelSize = 8;  // 7 characters and the terminator

  CCurve() = default;
  // A curve of `count` points with x = 0..count-1 and y = 0; empty when the arrays cannot be had.
  CCurve(int32_t count, const char* label1, const char* label2);
  ~CCurve();
  // Deep copies through Assign.
  CCurve(const CCurve& other);
  CCurve& operator=(const CCurve& other);
  CCurve(CCurve&& other) noexcept;
  CCurve& operator=(CCurve&& other) noexcept;

  // Deep copy of the points, labels and sections: 0, or 1 with the target left empty when the source has
  // no points or the arrays cannot be had. Assigning a curve to itself changes nothing and gives 0.
  int Assign(const CCurve& source);
  // Releases the points, then makes n points (zeroed, x = 0..n-1 with `fill`): 0, or 1 (empty).
  int AllocatePoints(int32_t n, bool fill);
  // Releases the points and the attachments; labels, marker and id return to an empty curve's. The
  // sections stay.
  int FreePoints();
  // x[0] = x0 and each next x one step of (x1 - x0) / (count - 1) further, for the first `count` points.
  // Refused (1) when count < 2 or count > nPoints, when x1 - x0 <= 0.00001, or without points.
  int SetLinearX(int32_t count, float x0, float x1);
  // Maximum, minimum, mean and population standard deviation of y over points first..end-1 (end below 1
  // or above n means n, a negative first means 0). 1 without points or for end < first. An empty range
  // gives mean and deviation 0 and the extremes' start values -2^32 (max) and +2^32 (min).
  int GetYStatistics(float* max, float* min, int32_t first, int32_t end, float* mean, float* sd) const;
  // The smallest and largest y with the index of their first occurrence, and the first and last x.
  // 1 without points (nothing written).
  int GetExtremes(float* yMin, float* yMax, int32_t* iMin, int32_t* iMax, float* xFirst, float* xLast) const;

  bool HasPoints() const { return nPoints > 0 && pX && pY; }

  int32_t iId = -1;  // the owner's status code; -1 when empty
  char szLabel1[kLabelSize] = {};
  char szLabel2[kLabelSize] = {};
  std::vector<HighLightSection> aSections;
  int32_t nPoints = 0;
  float* pX = nullptr;
  float* pY = nullptr;
  float fMarkerPos = 0.0f;  // fractional point index of the marker stroke
  int32_t bShowMarker = 0;
  // Owned attachments of the producers (float images and buffers), released with the points.
  std::array<platform::OwnedBlock, 3> aImages;
  std::array<platform::OwnedBlock, 3> aBuffers;
  int32_t bXGiven = 0;  // explicit x values were set

 private:
  void SetLabels(const char* label1, const char* label2);

  platform::OwnedBlock x_;
  platform::OwnedBlock y_;
};
