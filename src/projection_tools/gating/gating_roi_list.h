// The image-based sorting ROI: one shape and size for the whole projection series, placed by the user on a
// few evenly spaced benchmark steps (angular positions) and interpolated linearly between them.
//
// Rows (pStepY, iImageHeight) count rows of the image buffer as the readers deliver it, bottom row first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/rect_types.h"

// The benchmark intervals in degrees, indexed by iIntervalLevel.
inline constexpr std::array<int32_t, 5> kGatingIntervals = {15, 30, 45, 60, 75};
inline constexpr float kDefaultGatingRoiWidthMm = 20.0f;

struct GatingRoiList {
  int32_t NrStep = 0;          // benchmark steps; 0 = no list
  int32_t iIntervalLevel = 0;  // index into kGatingIntervals
  int32_t iShape = 0;          // 0 rectangle, 1 ellipse
  float fRotationStep = 0;     // degrees between two angular positions
  float fPixelSize = 0;        // projection pixel size, millimetres
  int32_t NrPosition = 0;      // angular positions of the scan
  int32_t NrFrame = 0;         // frames per angular position (1 for a continuous scan)
  int32_t iImageWidth = 0, iImageHeight = 0;
  int32_t iRoiWidth = 0, iRoiHeight = 0;  // the same on every step
  std::vector<int32_t> pStepX;         // per step: left column of the ROI
  std::vector<int32_t> pStepY;         // per step: first buffer row of the ROI
  std::vector<int32_t> pStepPosition;  // per step: angular position, first 0, last NrPosition - 1

  // NrStep > 0 with its three arrays of NrStep entries.
  bool HasSteps() const;
  bool operator==(const GatingRoiList&) const = default;
};

// What the dataset tells the list about its scan.
struct GatingScan {
  float rotationStep = 0;   // degrees
  int32_t positions = 0;    // angular positions
  float pixelSizeMm = 0;
  int32_t width = 0, height = 0;
  int32_t frames = 1;       // per angular position
};

// Empties the arrays and zeroes the whole record.
void FreeGatingRoiList(GatingRoiList& list);

// The number of benchmark steps for an interval of `degrees`, and their positions (first 0, last
// NrPosition - 1, the others rounded multiples of the interval).
int32_t BenchmarkStepCount(int32_t positions, float rotationStep, float degrees);
std::vector<int32_t> BenchmarkPositions(int32_t steps, int32_t positions, float rotationStep, float degrees);
// The level whose interval is nearest to `degrees`; on equal distance the smaller one.
int32_t NearestIntervalLevel(float degrees);

// The ROI corner at angular position p; both outputs are 0 and the answer false without steps.
bool InterpolateGatingRoi(const GatingRoiList& list, int32_t position, int32_t* x, int32_t* y);

// The index of the step at `position`, else -(k + 1) between steps k and k + 1, -NrStep beyond the last,
// -1 without a list.
int32_t BenchmarkIndex(const GatingRoiList& list, int32_t position);

// Re-steps the list to interval `level`; with both sizes (millimetres, > 0) the corners move by half the
// size difference (the ROI size itself stays). Returns the new NrStep, 0 when refused (nothing changed) or
// when an interpolation failed (the list is freed). A level giving the same step count changes nothing.
int32_t ResampleGatingRoiList(GatingRoiList& list, int32_t level, float widthMm = 0, float heightMm = 0);

// Gives the ROI the size of `widthMm` x `heightMm` (nearest pixels, held inside the image); each step keeps
// its centre (the corner moves by half the size difference) and stays inside the image. False, with
// nothing changed, without steps, pixel size or positive sizes.
bool ResizeGatingRoi(GatingRoiList& list, float widthMm, float heightMm);

// Rebuilds the list for `scan` with centred corners: the layout of `degrees`, the ROI width `widthMm`
// (<= 1: `settingWidthMm` when above 1, else 20 mm) in multiples of 4 pixels, the height `heightMm` when
// above 1, else three quarters of the width; both held inside the image. Returns NrStep; 0 (the list
// empty) for an interval below 1 or a scan without positive positions, rotation step or pixel size.
int32_t ConfigureGatingRoiList(GatingRoiList& list, const GatingScan& scan, float degrees, float widthMm,
                               float heightMm, float settingWidthMm);

// The corner clipped so that the ROI lies inside the image (a ROI larger than the image at 0).
void ClipCornerToImage(const GatingRoiList& list, int32_t* x, int32_t* y);

// The rectangle the 2D pane draws for corner (x, y): left, top, right, bottom with rows counted from the
// top of the picture and right and bottom exclusive. The pane's rows run the other way than the buffer's,
// so top = iImageHeight - y - iRoiHeight and bottom = iImageHeight - y: exactly the rows summed.
IRect PaneRectOfCorner(const GatingRoiList& list, int32_t x, int32_t y);
// The inverse: the corner and size a pane rectangle stands for, clipped into the image.
struct GatingCornerAndSize {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
GatingCornerAndSize CornerOfPaneRect(const GatingRoiList& list, const IRect& rect);
// Writes a ROI the user moved on benchmark step `position` back: that step's corner, and the size for
// every step. False (nothing changed) when the position is not a benchmark step.
bool WriteBackGatingRoi(GatingRoiList& list, int32_t position, const IRect& rect);
