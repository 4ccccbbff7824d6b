// The transform of a 2D registration by hand (buttons, nudges, typed values, the enable boxes), the
// plan of an automatic search and the region it compares, and the names and pixels "Save ..." writes.
#include <algorithm>
#include <cmath>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "registration/model/reg2d_session.h"

namespace reg2d {

namespace {

// Only `a` is lower-cased, so `b` must already be lower case to match.
bool EqualsNoCase(const std::string& a, const char* b) {
  std::string x = a;
  for (char& c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
  return x == b;
}

}  // namespace

// Axis 0 moves X and any other axis moves Y, by one step in the sign's direction.
void Reg2DSession::ShiftStep(int axis, int sign) {
  (axis == 0 ? regTransform.shiftX : regTransform.shiftY) += float(sign) * shiftStep;
}

void Reg2DSession::RotateStep(int sign) { regTransform.rotation += float(sign) * rotationStep; }

// The step shrinks tenfold until it is below the scale ("+") or below it strictly ("-"), so that the
// scale never reaches 0; at a scale at or below 0 no step would ever be small enough.
bool Reg2DSession::ZoomIn() {
  if (!(regTransform.scaleX > 0) || !(zoomStep > 0)) return false;
  float s = zoomStep;
  while (s > regTransform.scaleX) s *= 0.1f;
  regTransform.scaleX += s;
  regTransform.scaleY += s;
  return true;
}

bool Reg2DSession::ZoomOut() {
  if (!(regTransform.scaleX > 0) || !(zoomStep > 0)) return false;
  float s = zoomStep;
  while (s >= regTransform.scaleX) s *= 0.1f;
  regTransform.scaleX -= s;
  regTransform.scaleY -= s;
  return true;
}

// Each given offset is added to its component; an absent one leaves its component as it is.
void Reg2DSession::Nudge(std::optional<float> rotation, std::optional<float> dx, std::optional<float> dy) {
  if (rotation) regTransform.rotation += *rotation;
  if (dx) regTransform.shiftX += *dx;
  if (dy) regTransform.shiftY += *dy;
}

bool Reg2DSession::Reset() {
  // A session that is not ready is left untouched.
  if (!ready) return false;
  regTransform = Reg2DTransform{};
  return true;
}

// Parameter `which` selects 0 shift X, 1 shift Y, 2 rotation, 3 scale in percent. False when the
// text is unparsable, the change is too small or the value is out of bounds.
bool Reg2DSession::TypedValue(int which, const std::string& text) {
  const std::optional<float> typed = reg3d::ReadTypedValue(text);
  if (!typed) return false;
  const float x = *typed;
  Reg2DTransform& t = regTransform;
  switch (which) {
    case 0:
    case 1: {
      float& shift = which == 0 ? t.shiftX : t.shiftY;
      const int32_t bound = which == 0 ? commonWidth : commonHeight;
      // Taken only when it differs by more than 0.001 and its magnitude is below the common width
      // or height. The negated tests also reject NaN.
      if (!(std::fabs(shift - x) > 0.001f) || !(std::fabs(x) < float(bound))) return false;
      shift = x;
      return true;
    }
    case 2:
      // The bound is 1800 rotation steps; a step of 0.1 allows |x| < 180.
      if (!(std::fabs(t.rotation - x) > 1e-4f) || !(std::fabs(x) < 1800 * rotationStep)) return false;
      t.rotation = x;
      return true;
    case 3: {
      // Typed percent becomes a factor: with scaleRange 2, 150 gives 1.5 and is accepted. 25 gives
      // 0.25, whose inverse 4 exceeds 2, so it is rejected.
      const float factor = x * 0.01f;
      if (!(factor > 1e-4f) || !(std::fabs(t.scaleX - factor) > 1e-6f) || !(factor <= scaleRange) ||
          !(1 / factor <= scaleRange))
        return false;
      t.scaleX = t.scaleY = factor;
      return true;
    }
    default: return false;
  }
}

std::optional<std::string> Reg2DSession::UncheckQuestion(int box) const {
  if (!ready) return std::nullopt;
  const Reg2DTransform& t = regTransform;
  static const char* kLine[4] = {"Shifting in X direction is disabled during matching.\n",
                                 "Shifting in Y direction is disabled during matching.\n",
                                 "Rotation is disabled during matching.\n",
                                 "Scaling/Zooming is disabled during matching.\n"};
  const float value[4] = {std::fabs(t.shiftX), std::fabs(t.shiftY), std::fabs(t.rotation), std::fabs(t.scaleX - 1)};
  // Unknown boxes and values within 1e-6 of neutral (0, or a scale of 1) ask nothing.
  if (box < 0 || box > 3 || !(value[box] > 1e-6f)) return std::nullopt;
  return std::string(kLine[box]) + (box == 3 ? "Do you want to reset current value to 100%?\n"
                                             : "Do you want to reset current value to 0?\n");
}

void Reg2DSession::ResetGoverned(int box) {
  switch (box) {
    case 0: regTransform.shiftX = 0; break;
    case 1: regTransform.shiftY = 0; break;
    case 2: regTransform.rotation = 0; break;
    case 3: regTransform.scaleX = regTransform.scaleY = 1; break;
    default: break;
  }
}

std::optional<SearchPlan> Reg2DSession::PlanSearch() const {
  SearchPlan p;
  const Reg2DTransform& t = regTransform;
  // Each component is searched only when its box is on and its range is usable: scale range at
  // least 1, rotation at least 0.1, shift above 1e-4.
  p.scale = enables[3] && scaleRange >= 1.0f;
  p.rotation = rotationRange >= 0.1f && enables[2];
  p.shiftX = shiftRange > 1e-4f && enables[0];
  p.shiftY = shiftRange > 1e-4f && enables[1];
  if (!p.scale && !p.rotation && !p.shiftX && !p.shiftY) return std::nullopt;
  // A kept scale other than 1 with "Zoom" off is searched around, fixed at its value.
  const bool keptScale = !p.scale && std::fabs(t.scaleX - 1) > 1e-6f;
  const bool withScale = p.scale || keptScale;
  // Entries four and five hold the scale, or 0 when scale takes no part; the sixth is always 0.
  p.start = {t.shiftX, t.shiftY, t.rotation, withScale ? t.scaleX : 0.0, withScale ? t.scaleX : 0.0, 0};
  // A 1 holds that component at its start value during the search.
  p.fixed = {uint8_t(!enables[0]), uint8_t(!enables[1]), uint8_t(rotationRange < 0.1f), uint8_t(keptScale),
             uint8_t(keptScale), 0};
  // The twelve bounds are six lower values followed by six upper ones.
  float* lower = p.bounds.data();
  float* upper = p.bounds.data() + 6;
  lower[0] = lower[1] = -shiftRange;
  upper[0] = upper[1] = shiftRange;
  // Without "Rotation" the rotation stays where it is (the kept value), not near 0.
  const float rotationCentre = enables[2] ? 0.0f : t.rotation;
  lower[2] = enables[2] ? -rotationRange : rotationCentre - 1e-4f;
  upper[2] = enables[2] ? rotationRange : rotationCentre + 1e-4f;
  if (withScale) {
    // The bounds are [1/range, range]; range 2 gives [0.5, 2]. A range of 0 gives low 0.1, and
    // because 0 > 0.1 fails, high 10. A kept scale outside widens the bounds to include it.
    const float low = scaleRange > 0 ? 1 / scaleRange : 0.1f;
    const float high = scaleRange > low ? scaleRange : 10.0f;
    lower[3] = lower[4] = keptScale ? std::min(low, t.scaleX) : low;
    upper[3] = upper[4] = keptScale ? std::max(high, t.scaleX) : high;
  }
  // From here the flag means the scale entries are in use, so ApplySearchResult also writes back a
  // kept scale.
  p.scale = withScale;
  p.rotationRange = rotationRange;
  p.scaleRange = scaleRange;
  // Truncated toward zero.
  p.shiftRange = int32_t(shiftRange);
  return p;
}

void Reg2DSession::ApplySearchResult(const SearchPlan& plan, float shiftX, float shiftY, float rotation,
                                     float scale) {
  regTransform.shiftX = shiftX;
  regTransform.shiftY = shiftY;
  regTransform.rotation = rotation;
  if (plan.scale) regTransform.scaleX = regTransform.scaleY = scale;
}

std::optional<ActiveRegion> RoiToRegion(const std::array<int32_t, 4>* roi, int32_t width, int32_t height) {
  ActiveRegion r;
  if (!roi) {
    // Without an ROI the central 80% is used; for example, width 100 gives x0 10 and width 80.
    r.width = int32_t(std::trunc(width * 0.8 + 0.5));
    r.height = int32_t(std::trunc(height * 0.8 + 0.5));
    r.x0 = int32_t(std::trunc(width * 0.1 + 0.5));
    r.y0 = int32_t(std::trunc(height * 0.1 + 0.5));
    return r;
  }
  const auto [left, top, right, bottom] = *roi;
  r.x0 = left;
  r.width = std::abs(right - left);
  r.height = std::abs(bottom - top);
  // The ROI's rows count downwards with an exclusive bottom; the captured rows are bottom-up.
  r.y0 = height - bottom;
  // An ROI that reaches outside the image gives no region.
  if (r.x0 < 0 || r.y0 < 0 || r.x0 + r.width > width || r.y0 + r.height > height) return std::nullopt;
  return r;
}

std::string DefaultSaveExtension(const std::string& targetFile, int32_t targetBytesPerPixel) {
  // Anything other than 1 byte per pixel is saved as BMP. Otherwise the target's own extension is
  // used, without its dot.
  if (targetBytesPerPixel != 1) return "bmp";
  std::string ext = GetFileExt(targetFile);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

SavePlan PlanSave(const std::string& targetFile, const std::string& referenceFile, int32_t targetChannels,
                  int32_t referenceChannels, const std::string& typed, const std::string& folder) {
  SavePlan p;
  // Three channels count as 3 bytes per pixel; every other count counts as 1.
  const std::string defaultExt = DefaultSaveExtension(targetFile, targetChannels == 3 ? 3 : 1);
  if (targetChannels == 3) {
    p.targetFormat = "bmp";
  } else {
    const size_t at = typed.find_first_not_of(" \t\r\n");
    // The first non-blank character picks the format: 'b' BMP, 'j' JPEG, anything else (empty too)
    // PNG. For example, " Jpeg" gives jpg.
    const char first = at == std::string::npos ? '\0' : char(std::tolower(static_cast<unsigned char>(typed[at])));
    p.targetFormat = first == 'b' ? "bmp" : first == 'j' ? "jpg" : "png";
  }
  // A colour reference is BMP. Otherwise it keeps the target's extension, as written, when that is
  // bmp, jpg or png in any case.
  if (referenceChannels == 3) p.referenceFormat = "bmp";
  else if (EqualsNoCase(defaultExt, "bmp") || EqualsNoCase(defaultExt, "jpg") || EqualsNoCase(defaultExt, "png"))
    p.referenceFormat = defaultExt;
  else
    p.referenceFormat = p.targetFormat;  // a target of another kind: the reference takes the chosen format
  // An empty folder falls back to the folder GetFileFolder gives for the target.
  p.folder = folder.empty() ? GetFileFolder(targetFile, 1) : folder;
  const std::string tarTitle = GetFileTitlePart(targetFile), refTitle = GetFileTitlePart(referenceFile);
  p.targetFile = p.folder + tarTitle + "_tar." + p.targetFormat;
  p.referenceFile = p.folder + refTitle + "_ref." + p.referenceFormat;
  // The difference image takes the reference's title but the target's format.
  p.differenceFile = p.folder + refTitle + "_diff." + p.targetFormat;
  return p;
}

bool SavePathTooLong(const std::string& folder, const std::string& targetFile, const std::string& referenceFile) {
  // The 8 covers a suffix such as "_tar.bmp"; a total of 260 or more counts as too long.
  return folder.size() + 8 + GetFileTitlePart(targetFile).size() >= 260 ||
         folder.size() + 8 + GetFileTitlePart(referenceFile).size() >= 260;
}

void DifferencePixels(uint8_t* target, const uint8_t* reference, size_t count) {
  // The difference is centred at 128: target 200 minus reference 150 gives 178, while 10 minus 200
  // clamps to 0.
  for (size_t i = 0; i < count; ++i) target[i] = uint8_t(std::clamp(int(target[i]) - int(reference[i]) + 128, 0, 255));
}

}  // namespace reg2d
