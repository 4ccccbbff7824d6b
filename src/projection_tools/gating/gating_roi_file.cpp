/*
 * Reads and writes the ROI description file through the curve-file library. The comment header is
 * parsed by ScanGatingText against two forms, degrees or "EVERY 1 OVER N PI", with an optional
 * gate count and divisions. Reading runs header, image-size and shape checks, bounded column read,
 * row checks, then either copies the corners or interpolates them at the list's positions. The
 * list is replaced only at the end. RestoreGatingRoiFile uses the same helpers, fails without
 * reasons, and lets the caller re-lay the interval before the rows are compared.
 */
#include "projection_tools/gating/gating_roi_file.h"

#include <algorithm>
#include <cmath>

#include "formats/curve_file.h"
#include "platform/paths.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

using platform::FloatToInt;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr std::string_view kDegForm = "GatingROI %dx%d IN %dx%d EVERY %d DEG SHAPE %d NrGate %d";
constexpr std::string_view kOverForm = "GatingROI %dx%d IN %dx%d EVERY 1 OVER %d PI SHAPE %d NrGate %d";
// These are appended to a header form so up to sixteen gate divisions are read after NrGate.
constexpr std::string_view kSixteenFloats = " %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f";

const char* kInvalid = "Failed to reaf ROI file: possibly invalid.\n";

}  // namespace

int32_t ScanGatingText(std::string_view text, std::string_view format, std::vector<int32_t>& ints,
                       std::vector<float>& floats) {
  ints.clear();
  floats.clear();
  size_t at = 0;
  int32_t stored = 0;
  // As in sscanf, white space in the format matches zero or more white-space characters.
  auto skipSpace = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  for (size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (IsSpace(c)) {
      skipSpace();
      continue;
    }
    // %d and %f skip leading white space first. Any other character, including a '%' followed by
    // anything else, must match the text literally.
    if (c == '%' && f + 1 < format.size() && (format[f + 1] == 'd' || format[f + 1] == 'f')) {
      skipSpace();
      size_t used = 0;
      if (format[++f] == 'd') {
        const int32_t v = platform::ParseInt32(text.substr(at), &used);
        // Scanning stops at the first field that fails and returns how many were stored; the
        // vectors keep the fields read before it.
        if (used == 0) return stored;
        ints.push_back(v);
      } else {
        const double v = platform::ParseDecimal(text.substr(at), &used);
        // The finite check runs on the float value, so a number too large for float, such as 1e39,
        // also fails.
        if (used == 0 || !std::isfinite(static_cast<float>(v))) return stored;
        floats.push_back(static_cast<float>(v));
      }
      at += used;
      ++stored;
      continue;
    }
    if (at >= text.size() || text[at] != c) return stored;
    ++at;
  }
  return stored;
}

bool ParseRoiFileHeader(std::string_view comment, RoiFileHeader& header) {
  header = RoiFileHeader{};
  std::vector<int32_t> v;
  std::vector<float> floats;
  // The six fields up to SHAPE must parse, and N or the degree interval must be at least 1. "OVER
  // 4 PI" gives 45 degrees.
  int32_t fields = ScanGatingText(comment, kOverForm, v, floats);
  std::string_view form = kOverForm;
  if (fields >= 6 && v[4] >= 1) {
    header.overForm = true;
    header.intervalDegrees = 180.0f / static_cast<float>(v[4]);
  } else {
    fields = ScanGatingText(comment, kDegForm, v, floats);
    if (fields < 6 || v[4] < 1) return false;
    form = kDegForm;
    header.intervalDegrees = static_cast<float>(v[4]);
  }
  header.roiWidth = v[0];
  header.roiHeight = v[1];
  header.imageWidth = v[2];
  header.imageHeight = v[3];
  header.shape = v[5];
  // The gate count is set only when NrGate parsed; otherwise it stays 0.
  if (fields >= 7) header.gateCount = v[6];
  if (header.gateCount >= 2 && header.gateCount <= kMaxGateCount) {
    const std::string withDivisions = std::string(form) + std::string(kSixteenFloats);
    // Divisions are kept only when the scan stored 7 integers plus exactly gateCount floats:
    // NrGate 3 with three numbers gives 10. More numbers make the count differ, and the divisions
    // are dropped.
    if (ScanGatingText(comment, withDivisions, v, floats) == header.gateCount + 7) header.divisions = floats;
  }
  return true;
}

std::string FormatRoiFileHeader(const GatingRoiList& list, bool withGates, const std::vector<float>& divisions) {
  // The level is clamped to 0..4 before it indexes kGatingIntervals. The header is always written
  // in the degree form.
  const int32_t level = std::clamp(list.iIntervalLevel, 0, 4);
  std::string text = platform::FormatC("GatingROI %dx%d IN %dx%d EVERY %d DEG SHAPE %d", list.iRoiWidth,
                                       list.iRoiHeight, list.iImageWidth, list.iImageHeight,
                                       kGatingIntervals[static_cast<size_t>(level)], list.iShape);
  text += withGates ? platform::FormatC(" NrGate %d ", static_cast<int32_t>(divisions.size())) : " Continous scan ";
  // Blanks surround each division so the scanner's white-space skip reads them back.
  for (const float d : divisions) text += platform::FormatC(" %.6f ", static_cast<double>(d));
  return text;
}

bool WriteGatingRoiFile(const std::string& path, const GatingRoiList& list, bool withGates,
                        const std::vector<float>& divisions, std::string& reason) {
  if (!list.HasSteps()) {
    reason += "Not loaded properly.\n";
    return false;
  }
  // A path shorter than 5 characters succeeds without writing anything.
  if (path.size() < 5) return true;
  const std::string header = FormatRoiFileHeader(list, withGates, divisions);
  // Only the x, y and position columns are set; the other entries stay value-initialised.
  CurveColumns<int32_t> columns{};
  columns[0] = list.pStepX.data();
  columns[1] = list.pStepY.data();
  columns[2] = list.pStepPosition.data();
  if (!WriteCurveFileInt(path, 1, list.NrStep, nullptr, columns, header.c_str(), 1)) {
    reason += platform::FormatC("Failed writing %s.\n", path.c_str());
    return false;
  }
  return true;
}

namespace {

struct RoiFileRows {
  RoiFileHeader header;
  int32_t rows = 0;
  std::vector<int32_t> x, y, position;
};

// The header of the file and its row count.
bool ReadRoiFileHeader(const std::string& path, RoiFileRows& file) {
  int32_t rows = 0, curves = 0;
  std::string comment;
  // The file needs at least one row, exactly three curves and a comment longer than 10 characters.
  if (!ReadCurveFileHeader(path, &rows, &curves, 0, nullptr, &comment) || rows < 1 || curves != 3 ||
      comment.size() <= 10 || !ParseRoiFileHeader(comment, file.header))
    return false;
  file.rows = rows;
  return true;
}

// The three columns rounded. The row count is held to what a valid file of this scan can have before
// anything is allocated for it; values that are not numbers make the file invalid.
bool ReadRoiFileColumns(const std::string& path, const GatingRoiList& list, RoiFileRows& file, std::string& reason) {
  const int32_t rows = file.rows;
  // This bounds the row count before the buffers are allocated: no more rows than the larger of
  // positions and steps.
  if (rows > std::max(list.NrPosition, list.NrStep)) {
    reason += kInvalid;
    return false;
  }
  std::vector<float> values[3];
  CurveOutputs outputs{};
  for (int i = 0; i < 3; ++i) {
    values[i].assign(static_cast<size_t>(rows), 0.0f);
    outputs[static_cast<size_t>(i)] = values[i].data();
  }
  if (!ReadCurveFile(path, 0, rows, nullptr, outputs)) {
    reason += "Failed to read the ROI coordinates.\n";
    return false;
  }
  std::vector<int32_t>* targets[3] = {&file.x, &file.y, &file.position};
  for (int i = 0; i < 3; ++i) {
    targets[i]->clear();
    for (const float v : values[i]) {
      // Non-finite values are rejected before the 0.5 is added and the value is converted.
      if (!std::isfinite(v)) {
        reason += kInvalid;
        return false;
      }
      targets[i]->push_back(FloatToInt<int32_t>(v + 0.5f));
    }
  }
  return true;
}

// Every ROI lies inside the image and the positions run forward through the scan.
bool RoiRowsAreValid(const GatingRoiList& list, const RoiFileRows& file) {
  const int32_t w = file.header.roiWidth, h = file.header.roiHeight;
  // The ROI size must fit the image, and each corner must leave the ROI inside it: x in
  // 0..imageWidth - w.
  if (w < 1 || w > list.iImageWidth || h < 1 || h > list.iImageHeight) return false;
  for (int32_t r = 0; r < file.rows; ++r) {
    const size_t i = static_cast<size_t>(r);
    if (file.x[i] < 0 || file.x[i] > list.iImageWidth - w || file.y[i] < 0 || file.y[i] > list.iImageHeight - h)
      return false;
    if (file.position[i] < 0 || file.position[i] > list.NrPosition - 1) return false;
    // Positions may repeat but never decrease.
    if (r > 0 && file.position[i] < file.position[i - 1]) return false;
  }
  return true;
}

}  // namespace

bool ReadGatingRoiFile(const std::string& path, GatingRoiList& list, std::string& reason) {
  if (!list.HasSteps()) {
    reason += "Not loaded properly.\n";
    return false;
  }
  if (!platform::IsFile(path)) {
    reason += platform::FormatC("Given file not found: %s.\n", path.c_str());
    return false;
  }
  RoiFileRows file;
  if (!ReadRoiFileHeader(path, file)) {
    reason += kInvalid;
    return false;
  }
  if (file.header.imageWidth != list.iImageWidth || file.header.imageHeight != list.iImageHeight) {
    reason += "Inconsistent: different file size.\n";
    return false;
  }
  // Only shapes 0 and 1 are accepted.
  if (file.header.shape > 1 || file.header.shape < 0) {
    reason += "Invalid ROI shape.\n";
    return false;
  }
  if (!ReadRoiFileColumns(path, list, file, reason)) return false;
  if (!RoiRowsAreValid(list, file)) {
    reason += kInvalid;
    return false;
  }
  // Everything is built on a copy, so any later failure leaves the caller's list as it was.
  GatingRoiList result = list;
  result.iShape = file.header.shape;
  result.iRoiWidth = file.header.roiWidth;
  result.iRoiHeight = file.header.roiHeight;
  // With the same row count, the corners are copied and the list keeps its own positions.
  if (file.rows == list.NrStep) {
    result.pStepX = file.x;
    result.pStepY = file.y;
  } else {
    // Otherwise the file's rows act as a step list of their own, and a corner is interpolated at
    // each of the list's step positions.
    GatingRoiList fromFile = result;
    fromFile.NrStep = file.rows;
    fromFile.pStepX = file.x;
    fromFile.pStepY = file.y;
    fromFile.pStepPosition = file.position;
    for (int32_t s = 0; s < result.NrStep; ++s) {
      const size_t i = static_cast<size_t>(s);
      if (!InterpolateGatingRoi(fromFile, result.pStepPosition[i], &result.pStepX[i], &result.pStepY[i])) {
        reason += platform::FormatC("Failed to obtained interpolated ROI starting point at benchmark %d.\n", s);
        return false;
      }
    }
  }
  list = std::move(result);
  return true;
}

bool RestoreGatingRoiFile(const std::string& path, GatingRoiList& list, int32_t preferredShape,
                          const std::function<int32_t(float degrees)>& relayout, RoiFileHeader& header) {
  header = RoiFileHeader{};
  // No reason text is produced; every failure just returns false.
  if (!list.HasSteps() || !platform::IsFile(path)) return false;
  RoiFileRows file;
  if (!ReadRoiFileHeader(path, file)) return false;
  if (file.header.imageWidth != list.iImageWidth || file.header.imageHeight != list.iImageHeight) return false;
  // The header is handed out before the later checks, so the caller has it even when the restore
  // fails.
  header = file.header;
  const float current =
      static_cast<float>(kGatingIntervals[static_cast<size_t>(std::clamp(list.iIntervalLevel, 0, 4))]);
  // A header in the OVER form or with another interval calls `relayout`; a step count below 1
  // aborts. The row check below runs after this call.
  if (header.overForm || header.intervalDegrees != current) {
    if (relayout(header.intervalDegrees) < 1) return false;
  }
  // An out-of-range shape is replaced by `preferredShape`, both in the returned header and in the
  // value that is applied.
  if (header.shape > 1 || header.shape < 0) file.header.shape = header.shape = preferredShape;
  std::string ignored;
  // The rows must match the steps exactly; nothing is interpolated here. The file's positions are
  // copied along with the corners.
  if (file.rows != list.NrStep || !ReadRoiFileColumns(path, list, file, ignored) || !RoiRowsAreValid(list, file))
    return false;
  list.iShape = header.shape;
  list.iRoiWidth = header.roiWidth;
  list.iRoiHeight = header.roiHeight;
  list.pStepX = file.x;
  list.pStepY = file.y;
  list.pStepPosition = file.position;
  return true;
}
