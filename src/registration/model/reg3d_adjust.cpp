// Moving the target by hand: shift and rotation steps, drags in a view, typed values and the reset.
// Every change marks the target's views stale and asks for the views again.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

namespace {

// Used only to turn the step and typed angles from degrees into radians for the frame rotation.
constexpr double kPi = 3.1415926;

// Axis 0 maps to X and axis 1 to Y; any other value, even one out of range, lands on Z, so callers
// check the range first. AngleOf maps alpha, beta and gamma the same way.
float* ShiftOf(RegTransform& t, int axis) { return axis == 0 ? &t.shiftX : axis == 1 ? &t.shiftY : &t.shiftZ; }
float* AngleOf(RegTransform& t, int which) { return which == 0 ? &t.alpha : which == 1 ? &t.beta : &t.gamma; }

}  // namespace

// Leading blanks and signs are skipped before the word check, so " -Inf" and "+nan" give no value
// while "12.5" gives 12.5. A parse that is not finite once narrowed to float is rejected as well.
std::optional<float> ReadTypedValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Infinities and NaN typed as words are no values at all; other text without a number reads as 0.
  size_t at = text.find_first_not_of(" \t+-");
  if (at != std::string::npos) {
    std::string word = text.substr(at, 3);
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (word == "inf" || word == "nan") return std::nullopt;
  }
  const float v = float(platform::ParseDecimal(text));
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Values outside AngleWithinBound give no value; the rest map into [0, 360). For example, -90
// gives 270, and 720 has a remainder of 0, which becomes 360 and then 0. 359.9995 also becomes 0
// because it lies within 0.001 of 360.
std::optional<float> NormaliseTypedAngle(double value) {
  if (!AngleWithinBound(value)) return std::nullopt;
  double x = std::fmod(value, 360.0);
  if (x <= 0) x += 360.0;
  if (360.0 - x < 0.001) x = 0;
  return float(x);
}

// Divides the reference's first loaded volume pixel size by the common matrix pixel size; as
// ConfigureCommonMatrix sets them up, this is the downsizing factor n on every axis. Without a
// volume or common matrix, or with a non-positive size, it is 1.
float Reg3DSession::Ratio(int axis) const {
  const RegChannel* ch = side[kReference].Channel(0);
  if (!ch || !common) return 1.0f;
  const ImgDscp& v = ch->image.dscp;
  const float voxel = axis == 0 ? v.pixelSizeX : axis == 1 ? v.pixelSizeY : v.pixelSizeZ;
  const float px = axis == 0 ? common->pixelSizeX : axis == 1 ? common->pixelSizeY : common->pixelSizeZ;
  return px > 0 && voxel > 0 ? voxel / px : 1.0f;
}

double Reg3DSession::ShiftBound(int axis) const {
  // An axis outside 0..2 gives 0, so every typed shift fails the strict less-than test. For
  // example, a loaded width of 128 with ratio 4 gives a bound of 32.
  return axis >= 0 && axis <= 2 ? double(volDims[size_t(axis)]) / Ratio(axis) : 0.0;
}

// Every edit path ends here; the callback is optional, so only the stale flag is certain.
void Reg3DSession::EndChange() {
  tarViewsStale = true;
  if (viewsChanged) viewsChanged();
}

bool Reg3DSession::ShiftStep(int axis, int sign) {
  if (!BothLoaded() || axis < 0 || axis > 2) return false;
  float* shift = ShiftOf(regTransform, axis);
  *shift += float(sign) * options.shiftStep * Ratio(axis);
  EndChange();
  static const char* const kTexts[3][2] = {
      {"Shift to the left by %.3f pixel in X-Y(TRA)/X-Z(COR) view",
       "Shift to the right by %.3f pixel in X-Y(TRA)/X-Z(COR) view"},
      {"Shift down by %.3f pixel in X-Y(TRA) view", "Shift up by %.3f pixel in X-Y(TRA)/Z-Y(SAG) view"},
      {"Shift down by %.3f pixel in Z (down in X-Z(COR) view, left in Z-Y(SAG) view)",
       "Shift up by %.3f pixel in Z (up in X-Z(COR) view, right in Z-Y(SAG) view)"}};
  // The text reports the unscaled step; a sign of 0 picks the first text although nothing moved.
  stateText = platform::FormatC(kTexts[axis][sign > 0 ? 1 : 0], double(options.shiftStep));
  return true;
}

// The frame is reset, loaded with the current angles, turned about its own already-rotated axis,
// then read back, so the turn is composed with the present orientation rather than added to one
// angle.
void Reg3DSession::TurnAboutOwnAxis(int axis, double degrees) {
  OrientationFrame frame;
  frame.ResetFrame();
  frame.SetEulerAngles(regTransform.alpha, regTransform.beta, regTransform.gamma);
  frame.RotateAboutOwnAxis(float(degrees * kPi / 180.0), axis);
  frame.GetEulerAngles(regTransform.alpha, regTransform.beta, regTransform.gamma, true);
}

bool Reg3DSession::RotateStep(int axis, int sign) {
  if (!BothLoaded() || axis < 0 || axis > 2) return false;
  TurnAboutOwnAxis(axis, double(sign) * options.rotationStep);
  EndChange();
  // The texts by own axis (x: Z-Y, y: X-Z, z: X-Y) and by whether the turn is the view's "R2L".
  const bool left = axis == 2 ? sign < 0 : sign > 0;
  static const char* const kTexts[3][2] = {
      {"Rotate to the right by %.3fdeg in Z-Y(sag) view", "Rotate to the LEFT by %.3fdeg in Z-Y(sag) view"},
      {"Rotate to the right by %.3fdeg in X-Z(COR) view", "Rotate to the left by %.3fdeg in X-Z(COR) view"},
      {"Rotate to the right by %.3fdeg in X-Y(TRA) view", "Rotate to the left by %.3fdeg in X-Y(TRA) view"}};
  stateText = platform::FormatC(kTexts[axis][left ? 1 : 0], double(options.rotationStep));
  return true;
}

bool Reg3DSession::NudgeTransformInView(int view, std::optional<float> angle, std::optional<float> dx,
                                        std::optional<float> dy) {
  if (!BothLoaded() || view < 0 || view > 2) return false;
  static const char* const kTexts[3] = {
      "Shift by (%.3f, %.3f) pixel and rotate by %.3f deg in X-Y(TRA) view",
      "Shift by (%.3f, %.3f) pixel and rotate by %.3f deg in X-Z(COR) view",
      "Shift by (%.3f, %.3f) pixel and rotate by %.3f deg in Z-Y(SAG) view"};
  // Missing shifts act as 0; without an angle no turn is made, yet the text still shows 0 deg.
  const auto [u, v] = MoveInView(view, dx.value_or(0.0f), dy.value_or(0.0f), angle);
  stateText = platform::FormatC(kTexts[view], double(u), double(v), double(angle.value_or(0.0f)));
  EndChange();
  return true;
}

// Each shift is scaled by the ratio of the axis the view shows. View 1 with dx 2, dy 3 and ratio 4
// adds 8 to shiftX and 12 to shiftZ, then turns about own y by +angle. It neither marks views
// stale nor notifies; callers do that.
std::pair<float, float> Reg3DSession::MoveInView(int view, float dx, float dy, std::optional<float> angle) {
  // The axes a view shows horizontally and vertically, and the own axis of its normal with the sign of
  // a positive angle in the view.
  static const int kAxes[3][2] = {{0, 1}, {0, 2}, {2, 1}};
  static const int kNormal[3] = {2, 1, 0};
  static const double kSign[3] = {-1, 1, 1};
  const float u = Ratio(kAxes[view][0]) * dx;
  const float v = Ratio(kAxes[view][1]) * dy;
  *ShiftOf(regTransform, kAxes[view][0]) += u;
  *ShiftOf(regTransform, kAxes[view][1]) += v;
  if (angle) TurnAboutOwnAxis(kNormal[view], kSign[view] * double(*angle));
  return {u, v};
}

bool Reg3DSession::ComposeViewRegistration(int view, float dx, float dy, float rotation) {
  if (view < 0 || view > 2) return false;
  // If all three values are within 0.001 of zero, this counts as no change and the transform is
  // left untouched.
  if (std::fabs(dx) <= 0.001f && std::fabs(dy) <= 0.001f && std::fabs(rotation) <= 0.001f) return false;
  MoveInView(view, dx, dy, rotation);
  // Only the stale flag is set here; there is no loaded check and no viewsChanged call, unlike the
  // other edits.
  tarViewsStale = true;
  return true;
}

bool Reg3DSession::TypedShift(int axis, const std::string& text) {
  if (axis < 0 || axis > 2) return false;
  const std::optional<float> x = ReadTypedValue(text);
  if (!x) return false;
  float* shift = ShiftOf(regTransform, axis);
  // The value is refused unless it is more than 0.001 from the current shift and strictly inside
  // the bound; the negated tests also refuse NaN. With bound 32, 31.9 passes and -32 fails.
  if (!(std::fabs(*shift - *x) > 0.001f) || !(std::fabs(double(*x)) < ShiftBound(axis))) return false;
  *shift = *x;
  // The value is stored even when nothing is loaded; only the notification waits for both sides
  // and the common matrix.
  ApplyEditedTransform();
  return true;
}

bool Reg3DSession::TypedAngle(int which, const std::string& text) {
  if (which < 0 || which > 2) return false;
  const std::optional<float> typed = ReadTypedValue(text);
  if (!typed) return false;
  const std::optional<float> x = NormaliseTypedAngle(*typed);
  if (!x) return false;
  float* angle = AngleOf(regTransform, which);
  // The comparison uses the normalised value, so typing 360 when the angle is 0 changes nothing
  // and returns false.
  if (!(std::fabs(*angle - *x) > 0.001f)) return false;
  *angle = *x;
  ApplyEditedTransform();
  return true;
}

void Reg3DSession::ApplyEditedTransform() {
  if (BothLoaded() && commonMatrix) EndChange();
}

bool Reg3DSession::Reset() {
  stateText.clear();
  // The text was cleared first, so a refused reset leaves it empty.
  if (!commonMatrix || side[kTarget].Count() < 1) return false;
  regTransform = RegTransform{};
  EndChange();
  stateText = "Registration parameters are reset.";
  return true;
}

// Shifts and angles within 1e-5 of 0, and scales within 1e-5 of 1, count as identity.
bool Reg3DSession::IsIdentity() const {
  const RegTransform& t = regTransform;
  for (float v : {t.shiftX, t.shiftY, t.shiftZ, t.alpha, t.beta, t.gamma})
    if (std::fabs(v) > 1e-5f) return false;
  for (float v : {t.scaleX, t.scaleY, t.scaleZ})
    if (std::fabs(v - 1.0f) > 1e-5f) return false;
  return true;
}

}  // namespace reg3d
