/*
 * Reads and shows the gating preferences kept in the "Preferences" section of a profile file.
 * ReadGatingSettingsFile checks the entries in a fixed order: shape, size, interval level, gate
 * count, divisions, then three display flags. It stops at the first invalid entry with its message
 * added to `reason`, while filling the settings and building a summary text. FormatGatingSettings
 * builds a similar summary from settings in memory. GatingSettingsChanged compares two settings,
 * allowing tolerances for the floating values.
 */
#include "projection_tools/gating/gating_settings.h"

#include <cmath>
#include <utility>

#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "projection_tools/gating/gating_roi_list.h"

using platform::FormatC;

namespace {

constexpr const char* kSection = "Preferences";

// The first division is printed as a fixed 0.0 because both sources of divisions make entry 0
// zero: StoredGateDivisions requires it to be within 1e-6, and the even defaults start at 0. The
// text has no trailing newline because the flag lines that follow start with one.
std::string DivisionText(const std::vector<float>& divisions) {
  std::string text = "    Gate division: 0.0 ";
  for (size_t i = 1; i < divisions.size(); ++i) text += FormatC("%.1f ", double(divisions[i]));
  return text;
}

// A number of the file: the leading decimal of its text, 0 for text without one or one beyond the finite
// floats (1e39 is finite only as a double), `missing` without the key.
float FileFloat(const std::string& path, const char* key, float missing) {
  // An entry that is present but empty also reads as missing, since it cannot be told apart from
  // the empty default.
  const std::string text = platform::ReadProfileString(path, kSection, key, "");
  if (text.empty()) return missing;
  size_t used = 0;
  const double v = platform::ParseDecimal(text, &used);
  if (used == 0 || !platform::FitsFloat(v)) return 0.0f;
  return static_cast<float>(v);
}

// Up to 16 numbers separated by blanks, as many as read before the first that is not one.
std::vector<double> Numbers(std::string_view text) {
  std::vector<double> values;
  // The limit of 16 matches the largest gate count accepted. A NaN or infinity ends the list just
  // like text that is not a number.
  while (values.size() < 16) {
    size_t used = 0;
    const double v = platform::ParseDecimal(text, &used);
    if (used == 0 || !std::isfinite(v)) break;
    values.push_back(v);
    text.remove_prefix(used);
  }
  return values;
}

// Only 0 and 1 pass, so the -1 used for a missing key fails.
bool Flag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

std::string FormatGatingSettings(const GatingSettings& s, bool advanced, int32_t intervalDegrees) {
  std::string text = "ROI definition:\n";
  text += FormatC("    Shape: %s.\n", s.roiShape == 1 ? "Ellipse" : "Rectangle");
  text += FormatC("    Size: %.1fmm x %.1fmm.\n", double(s.widthMm), double(s.heightMm));
  if (advanced) text += FormatC("    Manually adjustable every %d degrees.\n", intervalDegrees);
  text += "\nCurve display/analysis:\n";
  text += FormatC("    Number of gates: %d.\n", s.gates);
  text += DivisionText(s.divisions);
  text += s.showRotationSteps ? "\n    Rotation step lines:  show" : "\n    Rotation step lines:  hide";
  text += s.lockRange ? "\n    Curve display range:  locked/fixed" : "\n    Curve display range:  free";
  text += s.showStatistics ? "\n    Gate statistics:  show" : "\n    Gate statistics:  hide";
  return text + "\n\n";
}

// Only the first `gates` values count, and zero gates gives an empty list. The first value must be
// 0 and each later one at least the previous and below 100, so 0 25 50 75 passes while 0 50 40
// fails.
std::optional<std::vector<float>> StoredGateDivisions(const std::vector<double>& values, int32_t gates) {
  if (gates < 0 || values.size() < static_cast<size_t>(gates)) return std::nullopt;
  // Checked as stored: 99.999999 is below 100 only as a double, 1e39 finite only as one.
  std::vector<float> stored;
  for (size_t i = 0; i < static_cast<size_t>(gates); ++i) {
    if (!platform::FitsFloat(values[i])) return std::nullopt;
    const float v = static_cast<float>(values[i]);
    if (i == 0 ? !(std::fabs(double(v)) <= 1e-6) : !(v >= stored.back() && v < 100.0f)) return std::nullopt;
    stored.push_back(v);
  }
  return stored;
}

bool ReadGatingSettingsFile(const std::string& path, bool advanced, GatingSettings& s, std::string& text,
                            std::string& reason) {
  if (!platform::IsFile(path)) {
    reason += FormatC("File not found: %s \n", path.c_str());
    return false;
  }
  // Required keys use -1 as their missing value so that Flag and the range checks reject them; the
  // gate count defaults to 0, which is valid.
  const auto integer = [&](const char* key, int32_t missing) {
    return platform::GetProfileInt(kSection, key, missing, path);
  };
  // `text` is replaced, while `reason` only grows; on failure, `s` keeps the values read so far.
  text = "The following settings will be loaded.    \n\nROI definition:\n";
  s.roiShape = integer("Gating ROI Shape", -1);
  if (!Flag(s.roiShape)) {
    reason += "Invalid entry value:  Gating ROI Shape \n";
    return false;
  }
  text += FormatC("    Shape: %s.\n", s.roiShape == 1 ? "Ellipse" : "Rectangle");
  s.widthMm = FileFloat(path, "Gating ROI Width In Millimeter", 0);
  s.heightMm = FileFloat(path, "Gating ROI Height In Millimeter", 0);
  // Missing or unparsable sizes read as 0 and fail, and NaN fails through the negated test.
  if (!(s.widthMm >= 1e-6f && s.heightMm >= 1e-6f)) {
    reason += "Invalid entry value: Gating ROI Width In Millimeter or Gating ROI Height In Millimeter.  \n";
    return false;
  }
  text += FormatC("    Size: %.1fmm x %.1fmm.\n", double(s.widthMm), double(s.heightMm));
  s.intervalLevel = integer("Gating ROI Interval Level", -1);
  if (s.intervalLevel < 0 || s.intervalLevel > 4) {
    reason += "Invalid entry value:  Gating ROI Interval Level \n";
    return false;
  }
  if (advanced)
    text += FormatC("    Benchmark: every %d degrees.\n", kGatingIntervals[static_cast<size_t>(s.intervalLevel)]);
  s.gates = integer("Gating Number Of Gates", 0);
  if (s.gates < 0 || s.gates > 16) {
    reason += "Invalid entry value:  Gating Number Of Gates \n";
    return false;
  }
  const std::vector<double> values = Numbers(platform::ReadProfileString(path, kSection, "Gating Gate Division", ""));
  s.divisions.clear();
  // With enough values, the divisions must pass StoredGateDivisions; with fewer, evenly spaced
  // ones are made instead, so 4 gates give 0, 25, 50, 75. With 0 gates this branch always runs and
  // yields an empty list.
  if (values.size() >= static_cast<size_t>(s.gates)) {
    std::optional<std::vector<float>> stored = StoredGateDivisions(values, s.gates);
    if (!stored) {
      reason += "Inconsistent get number and available gate divisions. \n";
      return false;
    }
    s.divisions = std::move(*stored);
  } else {
    for (int32_t i = 0; i < s.gates; ++i) s.divisions.push_back(static_cast<float>(i * 100.0 / s.gates));
  }
  text += "\nCurve display/analysis:\n" + FormatC("    Number of gates: %d.\n", s.gates) + DivisionText(s.divisions);
  // Each row names a key, its error message, a member pointer and the two summary lines, so the
  // loop reads, checks and reports every flag the same way and stops at the first bad one.
  const struct {
    const char* key;
    const char* invalid;
    int32_t GatingSettings::*field;
    const char* off;
    const char* on;
  } flags[] = {
      {"Gating Curve Show Rotation Step", "Invalid entry value: Gating Curve Show Rotation Step \n",
       &GatingSettings::showRotationSteps, "\n    Rotation step lines:  hide", "\n    Rotation step lines:  show"},
      {"Gating Curve Lock Range", "Invalid entry value: Gating Curve Lock Range \n", &GatingSettings::lockRange,
       "\n    Curve display range: free", "\n    Curve display range: locked/fixed"},
      {"Gating Curve Show Gate Statistics", "Invalid entry value:  Gating Curve Show Gate Statistics \n",
       &GatingSettings::showStatistics, "\n    Gate statistics:  hide", "\n    Gate statistics:  show"},
  };
  for (const auto& f : flags) {
    s.*f.field = integer(f.key, -1);
    if (!Flag(s.*f.field)) {
      reason += f.invalid;
      return false;
    }
    text += s.*f.field ? f.on : f.off;
  }
  return true;
}

// Integer fields must match exactly, while widths and heights may differ by up to one pixel size:
// 20.0 and 20.4 mm count as equal with 0.5 mm pixels.
bool GatingSettingsChanged(const GatingSettings& loaded, const GatingSettings& current, float pixelSizeMm) {
  if (loaded.roiShape != current.roiShape || loaded.intervalLevel != current.intervalLevel ||
      loaded.gates != current.gates || loaded.showRotationSteps != current.showRotationSteps ||
      loaded.lockRange != current.lockRange || loaded.showStatistics != current.showStatistics)
    return true;
  if (std::fabs(loaded.widthMm - current.widthMm) > pixelSizeMm ||
      std::fabs(loaded.heightMm - current.heightMm) > pixelSizeMm)
    return true;
  // Divisions are compared from index 1 over the shorter length with a 0.01 tolerance, skipping
  // entry 0 as DivisionText does.
  for (size_t i = 1; i < loaded.divisions.size() && i < current.divisions.size(); ++i)
    if (std::fabs(loaded.divisions[i] - current.divisions[i]) > 0.01f) return true;
  return false;
}
