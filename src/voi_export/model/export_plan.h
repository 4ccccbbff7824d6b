// The plan of an export of volume views: which images, their size, pixel sizes, numbering and turn, the
// description for the new log and the grey-value calibration carried along. Plain functions of the
// loaded volume's description, so that the numbering and the values are checked without a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/orientation_frame.h"
#include "voi_export/model/export_log.h"
#include "voi_export/model/export_rules.h"

// A pixel size is known when it is positive and finite; an unknown one neither steps nor resamples.
bool PixelSizeKnown(float size);

// Square pixels: when the two sizes of an image differ by more than 0.0001 um, the axis of the larger one
// is resampled by larger / smaller and both sizes written become the smaller one.
struct SquarePixels {
  int axis = 0;      // 0 none, 1 the image's first (X) axis, 2 its second (Y)
  double ratio = 1;  // larger / smaller
  float size1 = 0;   // the sizes written
  float size2 = 0;
};
SquarePixels SquarePixelsOf(float size1, float size2);

// The step of the file index from image to image along the stepping axis of size `stepSize`: rounded
// when p2 < p1, truncated otherwise; 1 when a size is unknown. Below 1 ends the export.
int32_t IndexStep(float size1, float size2, float stepSize);

// The turn about Z that a transaxial export applies: the frame's in-plane angle in degrees, 0..360
// (0 above 359.999); nullopt when the frame tilts (its third axis leaves Z) or the angle is 0.001 or less.
std::optional<double> ZRotationOf(const OrientationFrame& frame);

// What the export reads of the loaded volume.
struct LoadedVolume {
  int32_t width = 0, height = 0, slices = 0;  // loaded (of the VOI in VOI mode)
  float pixelX = 0, pixelY = 0, pixelZ = 0;   // um, as the document keeps them
  int32_t factorX = 1, factorY = 1, factorZ = 1;
  bool voiMode = false;
  int32_t voiX = 0, voiY = 0, voiZ = 0;  // VOI origin (full resolution)
  int32_t voiWidth = 0, voiHeight = 0, voiDepth = 0;
  int32_t firstSequence = 0;  // first loaded sequence number
  int32_t fullHeight = 0;     // full-resolution image height of the dataset (coronal numbering in VOI mode)
  bool average3D = false;     // the 3D-averaging option
};

struct OrthogonalPlan {
  int32_t imageWidth = 0, imageHeight = 0, count = 0;
  float size1 = 0, size2 = 0;  // pixel sizes written before squaring
  int32_t step = 0;            // index step; 0 when the export cannot run
  int32_t start = 0;
  int32_t coronalEnd = 0;      // E of the coronal numbering
  int32_t FileIndex(SaveOrientation orientation, int32_t k) const;
};
OrthogonalPlan PlanOrthogonal(const LoadedVolume& volume, SaveOrientation orientation);

// "..." + "COR. "/"SAG. " + "VOI(%d,%d,%d). " or a "Resized" clause + the smoothing clause + the turn.
std::string OrthogonalDescription(const LoadedVolume& volume, SaveOrientation orientation,
                                  const std::string& smoothingClause, std::optional<double> zAngle);

// The grey-value calibration of the source as the export needs it.
struct Calibration {
  int32_t datasetType = 0;
  int sourceBits = 16;          // bits per sample of the source images
  bool eightBitInMemory = false;  // 3D data held in memory as 8-bit
  float huSlope = 0, huIntercept = 0;
  int8_t inversion = 0;
  float csMinimum = 0, csMaximum = 0;
  bool noMinMaxScaling = false;
};

// G: the grey value the display range's maximum stands for.
float CalibrationScale(const Calibration& calibration);

// The physical values of grey 0 and grey max written into every image; none for data without an HU
// calibration or when gamma acts.
std::optional<std::pair<int32_t, int32_t>> HuMakerRange(const Calibration& calibration, const DisplayWindow& window,
                                                        const ValueMapping& mapping);

// What the new log records of the mapping: the new CS range and HU calibration, each when it changes.
struct ExportLogValues {
  std::optional<float> newMinimum, newMaximum, huSlope, huIntercept;
  std::optional<ExportFilesRecord> files;  // the written files, when they map float or raw data
  bool rangeScaled = false;                // the new range is in 1/mm (ExportLogRequest)
};
// Given when the mapping acts without gamma through a window narrower than 0..65535: the window's values
// by `AttenuationRangeOfWindow` and `HounsfieldOfWindow` (the HU slope per grey level of the output, 255
// or 65535 of them).
ExportLogValues MappedLogValues(const Calibration& calibration, const ValueMapping& mapping);
