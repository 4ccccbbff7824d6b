/*
 * Turns the loaded volume's description into the plan of an orthogonal export: the image axes and
 * pixel sizes per orientation, the squaring resample, the file-index step and numbering, the
 * description clause for the new log, and the grey-value and HU values that log carries.
 * PlanOrthogonal picks the axes and calls IndexStep; FileIndex then numbers image k from the
 * finished plan, counting coronal images back from coronalEnd. HuMakerRange and MappedLogValues
 * both read the Calibration through CalibrationScale and HasHu. Every function depends only on its
 * arguments and keeps no state.
 */
#include "voi_export/model/export_plan.h"

#include <algorithm>
#include <cmath>

#include "dataset/recognition.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

bool PixelSizeKnown(float size) { return std::isfinite(size) && size > 0; }

SquarePixels SquarePixelsOf(float size1, float size2) {
  SquarePixels square{0, 1, size1, size2};
  // Equal sizes or an unknown one keep axis 0, ratio 1 and the sizes as given; sizes 10 and 5 give
  // axis 1, ratio 2 and both sizes 5.
  if (!PixelSizeKnown(size1) || !PixelSizeKnown(size2) || std::fabs(size1 - size2) <= 0.0001f) return square;
  square.axis = size1 > size2 ? 1 : 2;
  square.ratio = size1 > size2 ? double(size1) / size2 : double(size2) / size1;
  square.size1 = square.size2 = std::min(size1, size2);
  return square;
}

int32_t IndexStep(float size1, float size2, float stepSize) {
  if (!PixelSizeKnown(size1) || !PixelSizeKnown(size2) || !PixelSizeKnown(stepSize)) return 1;
  // With sizes 4 and 2 and a step size of 5, the smaller second size rounds 5 / 2 + 0.5 to 3; with
  // sizes 2 and 4, 5 / 2 truncates to 2.
  return size2 < size1 ? platform::FloatToInt<int32_t>(stepSize / size2 + 0.5f)
                       : platform::FloatToInt<int32_t>(stepSize / size1);
}

std::optional<double> ZRotationOf(const OrientationFrame& frame) {
  // Only a frame whose third axis stays on Z, within 1e-6, turns purely in the image plane.
  if (std::fabs(frame.zAxis.z - 1.0f) >= 1e-6f) return std::nullopt;
  double angle = std::atan2(double(frame.xAxis.y), double(frame.xAxis.x)) * 180.0 / kFramePi;
  if (angle < 0) angle += 360.0;
  // An angle just under 360 counts as no turn, as does one within 0.001 of 0.
  if (angle > 359.999) angle = 0;
  if (std::fabs(angle) <= 0.001) return std::nullopt;
  return angle;
}

OrthogonalPlan PlanOrthogonal(const LoadedVolume& v, SaveOrientation orientation) {
  // In VOI mode the sizes stand as they are; otherwise each counts the loaded (reduced) voxels.
  const float px = v.voiMode ? v.pixelX : v.pixelX * float(v.factorX);
  const float py = v.voiMode ? v.pixelY : v.pixelY * float(v.factorY);
  const float pz = v.voiMode ? v.pixelZ : v.pixelZ * float(v.factorZ);
  OrthogonalPlan plan;
  float stepSize = 0;
  switch (orientation) {
    case kSaveTransaxial:
      plan = {v.width, v.height, v.slices, px, py};
      stepSize = pz;
      // Outside VOI mode the first sequence number is divided by the Z reduction factor, so that
      // it counts reduced slices; a factor below 1 counts as 1.
      plan.start = v.voiMode ? v.voiZ + v.firstSequence : v.firstSequence / std::max(v.factorZ, 1);
      break;
    case kSaveCoronal:
      plan = {v.width, v.slices, v.height, px, pz};
      stepSize = py;
      plan.start = v.voiMode ? v.voiY : 0;
      break;
    case kSaveSagittal:
      plan = {v.height, v.slices, v.width, py, pz};
      stepSize = px;
      plan.start = v.voiMode ? v.voiX : 0;
      break;
  }
  // An empty volume leaves step 0, which marks the plan as unable to run.
  if (v.width <= 0 || v.height <= 0 || v.slices <= 0) return plan;
  plan.step = std::max(IndexStep(plan.size1, plan.size2, stepSize), 0);
  // E is at least start + step × count, so every coronal index stays at or above 0; with height
  // 100, start 0, step 1 and count 100, E is 100 and image 0 gets file 99.
  plan.coronalEnd = std::max(v.voiMode ? v.fullHeight : v.height, plan.start + plan.step * plan.count);
  return plan;
}

int32_t OrthogonalPlan::FileIndex(SaveOrientation orientation, int32_t k) const {
  const int32_t index = start + k * step;
  return orientation == kSaveCoronal ? coronalEnd - index - 1 : index;
}

std::string OrthogonalDescription(const LoadedVolume& v, SaveOrientation orientation,
                                  const std::string& smoothingClause, std::optional<double> zAngle) {
  std::string text = "...";
  if (orientation == kSaveCoronal) text += "COR. ";
  if (orientation == kSaveSagittal) text += "SAG. ";
  if (v.voiMode)
    text += platform::FormatC("VOI(%d,%d,%d). ", v.voiWidth, v.voiHeight, v.voiDepth);
  else if (v.factorX > 1 || v.factorY > 1 || v.factorZ > 1)
    text += platform::FormatC(v.factorZ > 1 && v.average3D ? "Resized(%dx%dx%d):3D mean. " : "Resized(%dx%dx%d):2D mean. ",
                              v.factorX, v.factorY, v.factorZ);
  text += smoothingClause;
  // The clause records 360 minus the frame angle, not the angle itself.
  if (zAngle) text += platform::FormatC("Rotated around Z by %.3f deg. ", 360.0 - *zAngle);
  return text;
}

float CalibrationScale(const Calibration& c) {
  if (c.eightBitInMemory) return 255.0f;
  // Data held as 8-bit always scale to 255; otherwise only 16- and 32-bit sources scale to 65535.
  return c.sourceBits == 16 || c.sourceBits == 32 ? 65535.0f : 255.0f;
}

namespace {

// HU values exist only for cross-section dataset types whose slope exceeds 0.0001 in magnitude.
bool HasHu(const Calibration& c) { return IsCrossSectionType(c.datasetType) && std::fabs(c.huSlope) > 0.0001f; }

}  // namespace

std::optional<std::pair<int32_t, int32_t>> HuMakerRange(const Calibration& c, const DisplayWindow& window,
                                                        const ValueMapping& mapping) {
  if (!HasHu(c) || mapping.gamma) return std::nullopt;
  const float b0 = c.huSlope * window.min + c.huIntercept;
  // b0 is the HU of the window's minimum, and s is the HU per grey level of the window spread over
  // G; slope 1, intercept −1000, window 0..65535 and G 65535 give b0 −1000 and s 1, so a lo of
  // 1000 maps to 0 HU.
  const float s = (c.huSlope * window.max + c.huIntercept - b0) / CalibrationScale(c);
  return std::pair{platform::FloatToInt<int32_t>(mapping.lo * s + b0),
                   platform::FloatToInt<int32_t>(mapping.hi * s + b0)};
}

ExportLogValues MappedLogValues(const Calibration& c, const ValueMapping& mapping) {
  ExportLogValues values;
  // Without a mapping that acts, with gamma, or with a window spanning 0..65535, every value stays
  // unset and the log keeps the source's lines.
  if (!mapping.acts || mapping.gamma || !(mapping.lo > 0 || mapping.hi < 65535)) return values;
  ReconstructionRecord record{};
  record.valueInversion = c.inversion;
  record.conversionMinimum = c.csMinimum;
  record.conversionMaximum = c.csMaximum;
  record.noMinMaxScaling = c.noMinMaxScaling ? 1 : 0;
  record.huSlope = c.huSlope;
  record.huIntercept = c.huIntercept;
  // Grey g of the output stands for lo + g (hi - lo) / outMax of the data, whose full scale is G.
  const float g = CalibrationScale(c);
  // Dataset type 5 takes the attenuation range alongside the cross-section types.
  const bool crossSection = c.datasetType == 5 || IsCrossSectionType(c.datasetType);
  if (const auto range = crossSection ? AttenuationRangeOfWindow(record, g, mapping.lo, mapping.hi) : std::nullopt) {
    values.newMinimum = range->minimum;
    values.newMaximum = range->maximum;
    values.rangeScaled = true;
  }
  if (HasHu(c)) {
    // The HU slope is per source sample; an 8-bit copy in memory has a byte for 257 of them.
    const double perHeld = c.eightBitInMemory && (c.sourceBits == 16 || c.sourceBits == 32) ? 65535.0 / 255.0 : 1.0;
    if (const auto hu = HounsfieldOfWindow(record, mapping.lo * perHeld, mapping.hi * perHeld, mapping.outMax)) {
      values.huSlope = float(hu->slope);
      values.huIntercept = float(hu->offset);
    }
  }
  return values;
}
