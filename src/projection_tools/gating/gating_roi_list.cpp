/*
 * Keeps one sorting ROI per projection series as benchmark steps: each step has an angular
 * position and its own corner, and all steps share one ROI size. ConfigureGatingRoiList lays out
 * the steps and centres the corners, and ResampleGatingRoiList and ResizeGatingRoi later change
 * the layout or the size. InterpolateGatingRoi gives a corner for any position. The pane
 * conversions flip rows between buffer order and picture order so that WriteBackGatingRoi can
 * store a rectangle the user drew.
 */
#include "projection_tools/gating/gating_roi_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/float_convert.h"

using platform::FloatToInt;

bool GatingRoiList::HasSteps() const {
  const auto n = static_cast<size_t>(std::max(NrStep, 0));
  return NrStep > 0 && pStepX.size() == n && pStepY.size() == n && pStepPosition.size() == n;
}

void FreeGatingRoiList(GatingRoiList& list) { list = GatingRoiList{}; }

int32_t BenchmarkStepCount(int32_t positions, float rotationStep, float degrees) {
  if (!(degrees >= 1.0f)) return 0;
  const float span = static_cast<float>(positions) * rotationStep + 1.0f;
  return FloatToInt<int32_t>(span / degrees + 0.5f + 1.0f);
}

// Inner steps are multiples of the interval counted in positions, clamped to the last position: 45
// degrees at 3-degree steps gives 15, 30, ..., 105, then 119 for 120 positions. rotationStep must
// be positive, which both callers check.
std::vector<int32_t> BenchmarkPositions(int32_t steps, int32_t positions, float rotationStep, float degrees) {
  std::vector<int32_t> result(static_cast<size_t>(std::max(steps, 0)));
  if (result.empty()) return result;
  const int32_t last = std::max(positions - 1, 0);
  result.front() = 0;
  for (int32_t i = 1; i + 1 < steps; ++i) {
    const int32_t p = FloatToInt<int32_t>(static_cast<float>(i) * degrees / rotationStep + 0.5f) + result.front();
    result[static_cast<size_t>(i)] = std::clamp(p, 0, last);
  }
  if (steps > 1) result.back() = last;
  return result;
}

// The strict comparison keeps the smaller interval on ties, so 37.5 degrees gives level 1 (30).
// Angles beyond the table pick the end level.
int32_t NearestIntervalLevel(float degrees) {
  int32_t best = 0;
  for (int32_t level = 1; level < static_cast<int32_t>(kGatingIntervals.size()); ++level) {
    if (std::fabs(degrees - static_cast<float>(kGatingIntervals[static_cast<size_t>(level)])) <
        std::fabs(degrees - static_cast<float>(kGatingIntervals[static_cast<size_t>(best)])))
      best = level;
  }
  return best;
}

// Assumes ascending positions. A position at or before the first step, or beyond the last, takes
// that end's corner, and positions between steps are interpolated: with steps at 15 and 30, x
// values 100 and 130 and position 20, t = 1/3 and x is 110.5 before conversion.
bool InterpolateGatingRoi(const GatingRoiList& list, int32_t position, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  if (!list.HasSteps()) return false;
  const auto& pos = list.pStepPosition;
  size_t found = 0;
  if (position <= pos.front()) {
    found = 0;
  } else {
    size_t j = 1;
    while (j < pos.size() && position > pos[j]) ++j;
    if (j == pos.size()) {
      found = pos.size() - 1;
    } else if (pos[j] == pos[j - 1]) {
      found = j - 1;
    } else {
      const float t = static_cast<float>(position - pos[j - 1]) / static_cast<float>(pos[j] - pos[j - 1]);
      auto along = [t](int32_t a, int32_t b) {
        return FloatToInt<int32_t>(static_cast<float>(b - a) * t + static_cast<float>(a) + 0.5f);
      };
      *x = along(list.pStepX[j - 1], list.pStepX[j]);
      *y = along(list.pStepY[j - 1], list.pStepY[j]);
      return true;
    }
  }
  *x = list.pStepX[found];
  *y = list.pStepY[found];
  return true;
}

// The first matching step wins. Only results of 0 or more name a step: -1 also means "between
// steps 0 and 1", and a position before the first step ends at -NrStep.
int32_t BenchmarkIndex(const GatingRoiList& list, int32_t position) {
  if (!list.HasSteps()) return -1;
  const auto& pos = list.pStepPosition;
  for (size_t k = 0; k < pos.size(); ++k) {
    if (pos[k] == position) return static_cast<int32_t>(k);
    if (k + 1 < pos.size() && position > pos[k] && position < pos[k + 1]) return -static_cast<int32_t>(k + 1);
  }
  return -list.NrStep;
}

namespace {

// Half the difference between the ROI size and a new one, rounded away from zero beyond one pixel.
int32_t HalfShift(int32_t size, float newMm, float pixelSize) {
  // d is the old size minus the new size in pixels and is positive when the ROI shrinks: going
  // from 80 pixels to 30 mm at 0.5 mm (60 pixels) gives d = 20, a shift of about 10 that keeps the
  // centre.
  const float d = static_cast<float>(size) - newMm / pixelSize;
  if (d > 1.0f) return FloatToInt<int32_t>(d * 0.5f + 0.5f);
  if (d < -1.0f) return FloatToInt<int32_t>(d * 0.5f - 0.5f);
  return 0;
}

float LevelDegrees(int32_t level) { return static_cast<float>(kGatingIntervals[static_cast<size_t>(level)]); }

}  // namespace

int32_t ResampleGatingRoiList(GatingRoiList& list, int32_t level, float widthMm, float heightMm) {
  if (list.iIntervalLevel < 0 || list.iIntervalLevel > 4 || list.NrFrame < 1 || list.NrPosition < 1 ||
      !list.HasSteps() || list.iRoiHeight < 1 || list.iRoiWidth < 1 || level < 0 || level > 4 ||
      !(list.fRotationStep > 0.0f))
    return 0;
  const float degrees = LevelDegrees(level);
  const int32_t steps = BenchmarkStepCount(list.NrPosition, list.fRotationStep, degrees);
  // Only the step count is compared, so a level with the same count returns early, keeping
  // iIntervalLevel and leaving the corners unshifted.
  if (steps == list.NrStep) return steps;
  if (steps < 1) return 0;
  int32_t dx = 0, dy = 0;
  if (widthMm > 0.0f && heightMm > 0.0f && list.fPixelSize > 0.0f) {
    dx = HalfShift(list.iRoiWidth, widthMm, list.fPixelSize);
    dy = HalfShift(list.iRoiHeight, heightMm, list.fPixelSize);
  }
  const std::vector<int32_t> positions = BenchmarkPositions(steps, list.NrPosition, list.fRotationStep, degrees);
  std::vector<int32_t> xs(positions.size()), ys(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    if (!InterpolateGatingRoi(list, positions[i], &xs[i], &ys[i])) {
      FreeGatingRoiList(list);
      return 0;
    }
    xs[i] += dx;
    ys[i] += dy;
  }
  // The arrays are replaced only now because every InterpolateGatingRoi call above reads the old
  // steps of this same list.
  list.pStepX = std::move(xs);
  list.pStepY = std::move(ys);
  list.pStepPosition = positions;
  list.NrStep = steps;
  list.iIntervalLevel = level;
  return steps;
}

bool ResizeGatingRoi(GatingRoiList& list, float widthMm, float heightMm) {
  if (!list.HasSteps() || !(list.fPixelSize > 0.0f) || !(widthMm > 0.0f) || !(heightMm > 0.0f) ||
      list.iImageWidth < 1 || list.iImageHeight < 1)
    return false;
  // The shifts are taken from the old size, so they must be computed before iRoiWidth and
  // iRoiHeight are overwritten below.
  const int32_t dx = HalfShift(list.iRoiWidth, widthMm, list.fPixelSize);
  const int32_t dy = HalfShift(list.iRoiHeight, heightMm, list.fPixelSize);
  const int32_t w = std::clamp(FloatToInt<int32_t>(widthMm / list.fPixelSize + 0.5f), 1, list.iImageWidth);
  const int32_t h = std::clamp(FloatToInt<int32_t>(heightMm / list.fPixelSize + 0.5f), 1, list.iImageHeight);
  for (int32_t& x : list.pStepX) x = std::clamp(x + dx, 0, list.iImageWidth - w);
  for (int32_t& y : list.pStepY) y = std::clamp(y + dy, 0, list.iImageHeight - h);
  list.iRoiWidth = w;
  list.iRoiHeight = h;
  return true;
}

int32_t ConfigureGatingRoiList(GatingRoiList& list, const GatingScan& scan, float degrees, float widthMm,
                               float heightMm, float settingWidthMm) {
  // The list is freed first so that every early return leaves it empty; the new list is moved in
  // only once complete.
  FreeGatingRoiList(list);
  // Without the scan's geometry the layout and the sizes would divide by zero.
  if (!(degrees >= 1.0f) || scan.positions < 1 || !(scan.rotationStep > 0.0f) || !(scan.pixelSizeMm > 0.0f) ||
      scan.width < 1 || scan.height < 1 || scan.frames < 1)
    return 0;
  GatingRoiList built;
  built.fRotationStep = scan.rotationStep;
  built.NrPosition = scan.positions;
  built.fPixelSize = scan.pixelSizeMm;
  built.iImageWidth = scan.width;
  built.iImageHeight = scan.height;
  built.NrFrame = scan.frames;
  // Only the nearest table level is stored, while the steps are spaced by `degrees` itself: 40
  // degrees stores level 2 (45) but spaces the steps 40 degrees apart.
  built.iIntervalLevel = NearestIntervalLevel(degrees);
  built.NrStep = BenchmarkStepCount(scan.positions, scan.rotationStep, degrees);
  if (built.NrStep < 1) return 0;
  built.pStepPosition = BenchmarkPositions(built.NrStep, scan.positions, scan.rotationStep, degrees);

  const float w = widthMm > 1.0f ? widthMm : settingWidthMm > 1.0f ? settingWidthMm : kDefaultGatingRoiWidthMm;
  // The width rounds down to a multiple of 4 pixels, and the default height is three quarters of
  // it: 20 mm at 0.5 mm is 40 pixels, q = 10, giving a 40 x 30 ROI. A width under 4 pixels makes q
  // 0, and the clamp then gives 1.
  const int32_t q = FloatToInt<int32_t>(w / scan.pixelSizeMm) / 4;
  const int32_t height = heightMm > 1.0f ? FloatToInt<int32_t>(heightMm / scan.pixelSizeMm) : 3 * q;
  built.iRoiWidth = std::clamp(4 * q, 1, scan.width);
  built.iRoiHeight = std::clamp(height, 1, scan.height);
  // Centred: the corner is computed from the final size.
  built.pStepX.assign(static_cast<size_t>(built.NrStep), scan.width / 2 - built.iRoiWidth / 2);
  built.pStepY.assign(static_cast<size_t>(built.NrStep), scan.height / 2 - built.iRoiHeight / 2);
  list = std::move(built);
  return list.NrStep;
}

// The max(..., 0) keeps the clamp range valid for a ROI larger than the image, pinning the corner
// at 0.
void ClipCornerToImage(const GatingRoiList& list, int32_t* x, int32_t* y) {
  *x = std::clamp(*x, 0, std::max(list.iImageWidth - list.iRoiWidth, 0));
  *y = std::clamp(*y, 0, std::max(list.iImageHeight - list.iRoiHeight, 0));
}

IRect PaneRectOfCorner(const GatingRoiList& list, int32_t x, int32_t y) {
  IRect rect;
  rect.left = x;
  rect.right = x + list.iRoiWidth;
  rect.top = list.iImageHeight - y - list.iRoiHeight;
  rect.bottom = list.iImageHeight - y;
  return rect;
}

// Reversed rectangles are normalised first, and y = iImageHeight - bottom undoes PaneRectOfCorner:
// bottom 90 in a 100-row image gives y = 10 again.
GatingCornerAndSize CornerOfPaneRect(const GatingRoiList& list, const IRect& rect) {
  GatingCornerAndSize out;
  const int32_t left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const int32_t top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  out.width = std::clamp(right - left, 1, std::max(list.iImageWidth, 1));
  out.height = std::clamp(bottom - top, 1, std::max(list.iImageHeight, 1));
  out.x = std::clamp(left, 0, std::max(list.iImageWidth - out.width, 0));
  const int32_t y = list.iImageHeight - bottom;
  out.y = std::clamp(y, 0, std::max(list.iImageHeight - out.height, 0));
  return out;
}

bool WriteBackGatingRoi(GatingRoiList& list, int32_t position, const IRect& rect) {
  const int32_t step = BenchmarkIndex(list, position);
  if (step < 0 || list.iImageWidth < 1 || list.iImageHeight < 1) return false;
  const GatingCornerAndSize roi = CornerOfPaneRect(list, rect);
  // The size is stored before the clipping loop because ClipCornerToImage reads iRoiWidth and
  // iRoiHeight.
  list.iRoiWidth = roi.width;
  list.iRoiHeight = roi.height;
  list.pStepX[static_cast<size_t>(step)] = roi.x;
  list.pStepY[static_cast<size_t>(step)] = roi.y;
  // The other steps keep their corners; a larger ROI may now stick out of the image there.
  for (size_t k = 0; k < list.pStepX.size(); ++k) ClipCornerToImage(list, &list.pStepX[k], &list.pStepY[k]);
  return true;
}
