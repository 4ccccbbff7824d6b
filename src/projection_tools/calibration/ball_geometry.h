// The geometry of a 3-ball calibration run: the search window, the ball radius and the pixel limits of
// one ball, the view number of a projection, and the scanner models that the run treats apart.
#pragma once

#include <cstdint>
#include <string_view>

// Four inclusive limits: the left and right column, the largest and the smallest row (rows as the
// working image holds them, the bottom row first).
struct SearchWindow {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Columns 10..width-11, rows 10..height-11: a 10-pixel border is never searched.
SearchWindow DefaultSearchWindow(int32_t width, int32_t height);
// `window` moved inside `limits` (each side clamped).
SearchWindow ClampWindow(const SearchWindow& window, const SearchWindow& limits);

// The ball radius in pixels: int(diameter x 0.5 / ps + 1); 0 when the pixel size is not a finite
// number above 0.
int32_t BallRadiusPixels(double diameterMicrons, double pixelSizeMicrons);

// How many pixels one ball may cover, from the magnification range of the scan: d the object-to-source
// distance in micrometres, h half the image width in micrometres.
struct BallPixelLimits {
  int32_t minPixels = 0;
  int32_t maxPixels = 0;
};
BallPixelLimits ComputeBallPixelLimits(double objectToSourceMm, int32_t imageWidth, double pixelSizeMicrons,
                                       int32_t radius);

// The view number under which projection `index` (a sequence number of the series first, first + step,
// ...) is stored: its own number for a counter-clockwise scan, the number at the mirrored place of the
// series for a clockwise one (projection 0 of 900 is view 899).
int32_t BallViewNumber(int32_t index, int32_t firstSeq, int32_t seqStep, int32_t totalViews, bool counterClockwise);

// Scanner names are "TARVOLT" plus the model's characters. A model number counts only where it stands
// after the start of the name, compared without regard to case.
bool ScannerLabelNamesModel(std::string_view label, std::string_view model);
// "Is gantry-rotating system": models A030, A040, B030 and B040.
bool IsGantryRotatingScanner(std::string_view label);
// The "TarvoltE010" searches with smaller lower pixel limits and without a size test at known positions.
bool IsSmallBallScanner(std::string_view label);
