/*
 * Turns the display-range dialog's inputs into a grey-value window bounded by the data range.
 * Typed edit texts and plot marker messages both end in ApplyRange, which clamps fLow/fHigh to
 * [nDataMin, nDataMax] and returns what the dialog should update. An optional linear unit mapping
 * turns grey values into shown units in EditText and back into grey values in OnEditChange. The
 * free functions derive default save names from a dataset file name.
 */
#include "ui/data_range_logic.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

constexpr double kMarkerScale = 1e8;  // marker positions arrive in 1e-8 of the x extent

}  // namespace

void DataRangeLogic::SetUnitMapping(bool valid, float slope, float offset) {
  // A zero, infinite or NaN slope or offset turns the mapping off, so the division in OnEditChange
  // never divides by zero.
  bUnitMapping = valid && slope != 0.0f && std::isfinite(slope) && std::isfinite(offset) ? 1 : 0;
  fUnitSlope = bUnitMapping ? slope : 1.0f;
  fUnitOffset = bUnitMapping ? offset : 0.0f;
}

std::string DataRangeLogic::EditText(float grey) const {
  // Example: with slope 2 and offset -1, grey 100 shows as 199 to six decimals, and OnEditChange
  // maps 199 back to (199 + 1) / 2 = 100.
  if (bUnitMapping) return platform::FormatDecimals(double(fUnitSlope * grey + fUnitOffset), 6);
  return platform::FormatC("%d", platform::FloatToInt<int32_t>(grey));
}

DataRangeLogic::Apply DataRangeLogic::ApplyRange(float low, float high, bool edits, bool markers, bool document) {
  // Example: with a data range of 0..65535, a request for -10..70000 is stored as 0..65535.
  fLow = std::max(float(nDataMin), low);
  fHigh = std::min(float(nDataMax), high);
  Apply a;
  if (edits) {
    a.leftText = EditText(fLow);
    a.rightText = EditText(fHigh);
  }
  a.markers = markers;
  a.document = document;
  a.low = fLow, a.high = fHigh;
  return a;
}

std::optional<DataRangeLogic::Apply> DataRangeLogic::OnEditChange(const std::string& leftText,
                                                                  const std::string& rightText, bool& beep) {
  beep = false;
  if (bSkipEdit) {
    bSkipEdit = 0;
    return std::nullopt;
  }
  // A data maximum below 1 means no histogram range has been set yet.
  if (nDataMax < 1 || leftText.empty() || rightText.empty()) return std::nullopt;
  double left = platform::ParseDecimal(leftText), right = platform::ParseDecimal(rightText);
  if (bUnitMapping) {
    left = (left - fUnitOffset) / fUnitSlope;
    right = (right - fUnitOffset) / fUnitSlope;
  }
  // Checked as stored, in single precision: two ends apart only as doubles make an empty range.
  if (platform::FitsFloat(left) && platform::FitsFloat(right)) {
    const float low = float(left), high = float(right);
    // Equal ends are rejected. On success the edits are not rewritten, so the user's text stays as
    // typed.
    if (high > low && double(high) <= nDataMax && double(low) >= nDataMin) return ApplyRange(low, high, false, true, true);
  }
  beep = true;
  return std::nullopt;
}

std::optional<DataRangeLogic::Apply> DataRangeLogic::OnMarkerMessage(int32_t wParam, int32_t lParam, float xMin,
                                                                     float xMax) {
  const double extent = double(xMax) - xMin;
  if (extent == 0) return std::nullopt;
  // A reset sends the high position negated. When there is no reset, an lParam of -1 leaves the
  // high end as it was.
  const bool reset = lParam < -1;
  bool correction = false;
  if (wParam == 0 && reset) {
    fLow = float(nDataMin);
    correction = true;
  } else if (wParam >= 0) {
    // Example: wParam 50000000 on an x range of 0..1000 puts fLow at 0 + 0.5 × 1000 = 500. A
    // negative wParam leaves fLow unchanged.
    fLow = float(xMin + wParam / kMarkerScale * extent);
  }
  const int64_t h = reset ? -int64_t(lParam) : lParam;
  // On a reset, a position beyond 99999999 lies past the full extent, so the high end snaps to the
  // data maximum.
  if (reset && h > 99999999) {
    fHigh = float(nDataMax);
    correction = true;
  } else if (h >= 0) {
    fHigh = float(xMin + double(h) / kMarkerScale * extent);
  }
  if (fLow < nDataMin) fLow = float(nDataMin), correction = true;
  if (fHigh > nDataMax) fHigh = float(nDataMax), correction = true;
  // The markers are moved only when a value was corrected, so a drag that stays in range does not
  // reposition them.
  return ApplyRange(fLow, fHigh, true, correction, true);
}

std::string DatasetPrefix(const std::string& fileName, int32_t seqDigits) {
  // Example: "scan0001.tif" with 4 sequence digits cuts 8 characters and leaves "scan". A negative
  // count cuts only the extension.
  const size_t cut = static_cast<size_t>(std::max(seqDigits, 0)) + 4;
  return fileName.size() > cut ? fileName.substr(0, fileName.size() - cut) : std::string();
}

std::string HistogramSaveName(const std::string& fileName, int32_t seqDigits) {
  return DatasetPrefix(fileName, seqDigits) + "_DataHist.csv";
}

std::string ProfileSaveName(const std::string& fileName, int32_t seqDigits) {
  if (fileName.size() < 5) return "profile.csv";
  return DatasetPrefix(fileName, seqDigits) + "_profile.csv";
}

bool PathAsksForBitmap(const std::string& path) {
  return path.size() >= 3 && platform::EqualsNoCase(std::string_view(path).substr(path.size() - 3), "bmp");
}
