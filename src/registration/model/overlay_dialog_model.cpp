// The image overlay dialog's logic (see overlay_dialog_model.h).
#include "registration/model/overlay_dialog_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "dataset/file_names.h"
#include "formats/display_bitmap.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// BuildOverlaySetup changes a record of type kColour to kColourShownGrey whenever rgbToGray is
// non-zero.
constexpr int32_t kColourShownGrey = 40, kColour = 41;

// A number of a log or an edit, locale-free; nothing for empty, unparsable or non-finite text.
std::optional<float> ParseNumber(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  if (text[begin] == '+') ++begin;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data() + begin, text.data() + text.size(), value);
  // An unparsed start, a range error, "inf" or "nan" all give nothing; trailing text is ignored,
  // so " +1.5px" gives 1.5.
  if (error != std::errc() || end == text.data() + begin || !std::isfinite(value)) return std::nullopt;
  return value;
}

float LogNumber(const std::string& log, const char* key) {
  // A missing key or an unreadable value counts as 0, so an absent shift or rotation means none.
  return ParseNumber(platform::ReadProfileString(log, "Registration with CT", key, "")).value_or(0.0f);
}

// Micrometres per pixel of a resolution in pixels per metre; 0 for none.
float MicronsOf(int32_t pixelsPerMetre) { return pixelsPerMetre != 0 ? 1e6f / float(pixelsPerMetre) : 0.0f; }

// The file without its sequence digits and extension, plus ".log".
std::string SeriesLogOf(const std::string& file, int8_t digits) {
  // The 4 covers the dot and a three-letter extension. Example: "scan_0012.bmp" with 4 digits cuts
  // 8 characters and gives "scan_.log". Negative digits count as 0, and a name no longer than the
  // cut gives "".
  const size_t cut = size_t(std::max<int>(digits, 0)) + 4;
  return file.size() > cut ? file.substr(0, file.size() - cut) + ".log" : std::string();
}

float& FieldOf(OverlaySetup& o, OverlayTransformField field) {
  switch (field) {
    case OverlayTransformField::kShiftX: return o.ShiftX;
    case OverlayTransformField::kShiftY: return o.ShiftY;
    case OverlayTransformField::kShiftZ: return o.ShiftZ;
    case OverlayTransformField::kRotation: break;
  }
  // kRotation and any value outside the enumerators both select Rotation.
  return o.Rotation;
}

}  // namespace

bool OverlayDialogFiles::ReadHeader(const std::string& file, BitmapInfoHeader& header) {
  return ReadImageHeader(file.c_str(), &header, int32_t(DibFileTypeOf(file))) != 0;
}

bool OverlayDialogFiles::Recognise(const std::string& file, int8_t digits, DatasetInfo& info,
                                   ReconstructionRecord& record) {
  std::string messages;
  return IdentifyDataset(file, &info, messages, 1, nullptr, &record, nullptr, digits, 0) != 0;
}

uint32_t DefaultOverlayColour(int32_t layer) {
  constexpr uint32_t kColours[5] = {0x00FFFFFF, 0x00DCC83C, 0x0014C80A, 0x00F01414, 0x001414F0};
  // Index 0 is the primary's colour and indexes 1..4 are the secondaries'; any other layer gets 0.
  return layer >= 0 && layer < 5 ? kColours[layer] : 0u;
}

OverlayDialogModel::OverlayDialogModel() {
  for (int k = 0; k < kOverlayLayers; ++k) {
    // The primary starts at weight 1 and each secondary at weight 4.
    Weight[k] = k == 0 ? 1 : 4;
    colours[k] = DefaultOverlayColour(k);
  }
}

int32_t OverlayDialogModel::SecondaryCount() const {
  int32_t n = 0;
  while (n < kMaxOverlaySecondaries && secondaryFiles[size_t(n)].size() > 5) ++n;
  return n;
}

const std::string& OverlayDialogModel::DocumentFile() const {
  return HasPrimary() ? primaryFile : secondaryFiles[0];
}

bool OverlayDialogModel::BuildOverlaySetup(bool fromLog, OverlayDialogFiles& files) {
  // Each build starts from a default set-up and cleared secondary header and record, so an
  // unreadable file leaves zeros; a zero width later fails SetupUsable in the composition.
  Setup = OverlaySetup{};
  const int32_t n = SecondaryCount();
  ReconstructionRecord secondaryRec{}, primaryRec{};
  secondaryHeader = {};
  secondaryRecord = {};
  if (n > 0 && !files.ReadHeader(secondaryFiles[0], secondaryHeader)) secondaryHeader = {};
  if (n > 0 && !files.Recognise(secondaryFiles[0], secondaryDigits, secondaryRecord, secondaryRec))
    secondaryRecord = {}, secondaryRec = {};
  if (secondaryRecord.iDatasetType == kColour && rgbToGray != 0) secondaryRecord.iDatasetType = kColourShownGrey;

  // A primary needs a name of four or more characters and a readable header. Otherwise the
  // secondary's header and record stand in, PrimaryBytes stays 0, and the composition reads no
  // primary.
  const bool primary = primaryFile.size() >= 4 && files.ReadHeader(primaryFile, primaryHeader);
  if (primary) {
    // Example: a bit count of 16 gives 2 bytes and 24 gives 3, which the composition refuses.
    Setup.PrimaryBytes = uint8_t(primaryHeader.biBitCount / 8);
    // An unrecognised primary borrows the secondary's record, and with it the slice grid.
    if (!files.Recognise(primaryFile, primaryDigits, primaryRecord, primaryRec)) primaryRecord = secondaryRecord;
    if (primaryRecord.iDatasetType == kColour && rgbToGray != 0) primaryRecord.iDatasetType = kColourShownGrey;
  } else {
    primaryHeader = secondaryHeader;
    primaryRecord = secondaryRecord;
  }

  Setup.NrSecondary = uint8_t(n);
  Setup.SecondaryBytes = uint8_t(secondaryHeader.biBitCount / 8);
  // Sizes are clamped into the 16-bit fields. Heights are taken as absolute values because bitmap
  // heights may be negative.
  Setup.SecondaryWidth = uint16_t(std::clamp(secondaryHeader.biWidth, 0, 65535));
  Setup.SecondaryHeight = uint16_t(std::clamp(std::abs(secondaryHeader.biHeight), 0, 65535));
  Setup.PrimaryWidth = uint16_t(std::clamp(primaryHeader.biWidth, 0, 65535));
  Setup.PrimaryHeight = uint16_t(std::clamp(std::abs(primaryHeader.biHeight), 0, 65535));
  Setup.SecondaryCount = secondaryRecord.iTotalSeq;
  Setup.SecondaryFirst = secondaryRecord.iFirstSeq;
  Setup.PrimaryCentreX = Setup.PrimaryWidth / 2.0f, Setup.PrimaryCentreY = Setup.PrimaryHeight / 2.0f;
  Setup.SecondaryCentreX = Setup.SecondaryWidth / 2.0f, Setup.SecondaryCentreY = Setup.SecondaryHeight / 2.0f;

  // Pixel sizes in micrometres; images without a resolution count as 1 micrometre.
  float x = MicronsOf(primaryHeader.biXPelsPerMeter);
  // The x size falls back to the secondary's; the y size falls back only to x.
  if (x == 0.0f) x = MicronsOf(secondaryHeader.biXPelsPerMeter);
  Setup.PixelSizeX = x != 0.0f ? x : 1.0f;
  const float y = MicronsOf(primaryHeader.biYPelsPerMeter);
  Setup.PixelSizeY = y != 0.0f ? y : Setup.PixelSizeX;
  Setup.PixelSizeZ = Setup.PixelSizeX;
  const float sx = MicronsOf(secondaryHeader.biXPelsPerMeter), sy = MicronsOf(secondaryHeader.biYPelsPerMeter);
  // Zoom is the secondary's pixel size over the primary's: a 10-micrometre secondary on a
  // 5-micrometre primary gives ZoomX 2.
  Setup.ZoomX = sx != 0.0f ? sx / Setup.PixelSizeX : 1.0f;
  Setup.ZoomY = sy != 0.0f ? sy / Setup.PixelSizeY : Setup.ZoomX;
  Setup.ZoomZ = Setup.ZoomX;

  // Example: "X shift in micron" 50 with 5-micrometre pixels gives ShiftX -10. The log is the
  // first secondary's series log.
  if (primary && fromLog) {
    const std::string log = SeriesLogOf(secondaryFiles[0], secondaryDigits);
    Setup.Rotation = LogNumber(log, "Transaxial rotation");
    Setup.ShiftX = -(LogNumber(log, "X shift in micron") / Setup.PixelSizeX);
    Setup.ShiftY = -(LogNumber(log, "Y shift in micron") / Setup.PixelSizeY);
    Setup.ShiftZ = -(LogNumber(log, "Z shift in micron") / Setup.PixelSizeZ);
    // With an ROI, the centre moves from the image middle to the ROI reference's middle, offset by
    // the ROI's left and top.
    if (secondaryRec.roiReferenceLength != 0) {
      Setup.SecondaryCentreX = secondaryRec.roiReferenceLength / 2.0f - secondaryRec.roiLeft;
      Setup.SecondaryCentreY = secondaryRec.roiReferenceLength / 2.0f - secondaryRec.roiTop;
    }
    if (primaryRec.roiReferenceLength != 0) {
      Setup.PrimaryCentreX = primaryRec.roiReferenceLength / 2.0f - primaryRec.roiLeft;
      Setup.PrimaryCentreY = primaryRec.roiReferenceLength / 2.0f - primaryRec.roiTop;
    }
    // A secondary ROI that is offset adds the difference between the primary centre and the zoomed
    // secondary centre to the shifts.
    if (secondaryRec.roiLeft != 0 || secondaryRec.roiTop != 0) {
      Setup.ShiftX += Setup.PrimaryCentreX - Setup.ZoomX * Setup.SecondaryCentreX;
      Setup.ShiftY += Setup.PrimaryCentreY - Setup.ZoomY * Setup.SecondaryCentreY;
    }
    // The transform is stored so that a later build without the log reapplies it.
    transformEdits = {Setup.ShiftX, Setup.ShiftY, Setup.ShiftZ, Setup.Rotation};
  } else if (primary) {
    // Without a primary, the shifts and rotation stay 0 whatever was stored.
    Setup.ShiftX = transformEdits[0], Setup.ShiftY = transformEdits[1];
    Setup.ShiftZ = transformEdits[2], Setup.Rotation = transformEdits[3];
  }
  Setup.CombineMode = combineMode;
  std::copy(std::begin(RangeLow), std::end(RangeLow), Setup.RangeLow);
  std::copy(std::begin(RangeHigh), std::end(RangeHigh), Setup.RangeHigh);
  std::copy(std::begin(Weight), std::end(Weight), Setup.Weight);
  return true;
}

void OverlayDialogModel::TakePrimaryWindow() {
  if (!HasPrimary()) return;
  // The primary's window becomes 0 up to the full value of its bit depth.
  RangeLow[0] = Setup.RangeLow[0] = 0;
  RangeHigh[0] = Setup.RangeHigh[0] = FullWindowHigh(primaryHeader.biBitCount);
}

std::vector<OverlayListRow> OverlayDialogModel::ListRows() const {
  const int32_t n = SecondaryCount();
  std::vector<OverlayListRow> rows;
  // Row 0 is the primary, rows 1..n are the secondaries and row n + 1 is "Combined", which uses an
  // empty file and shows "---" everywhere.
  for (int32_t k = 0; k <= n + 1; ++k) {
    OverlayListRow row;
    row.image = k == 0 ? "Primary" : k <= n ? platform::FormatC("Secondary %d", k) : "Combined";
    const bool layer = k <= n;
    const std::string& file = k == 0 ? primaryFile : layer ? secondaryFiles[size_t(k - 1)] : std::string();
    const int8_t digits = k == 0 ? primaryDigits : secondaryDigits;
    // Numbered files show their prefix, other files their name, and names under five characters
    // show "---".
    if (file.size() < 5) row.dataset = "---";
    else if (GetSequenceNumber(file, digits) > 0) row.dataset = GetFilePrefix(GetFileNamePart(file), digits);
    else row.dataset = GetFileNamePart(file);
    row.weight = row.range = row.colour = "---";
    if (!layer) {
      rows.push_back(row);
      continue;
    }
    const bool given = !file.empty();
    row.weight = std::to_string(Weight[k]);
    // A range is shown only for a given file whose low is below its high.
    row.range = given && RangeLow[k] < RangeHigh[k] ? platform::FormatC("[%d, %d]", RangeLow[k], RangeHigh[k]) : "---";
    const int red = int(colours[k] >> 16 & 0xFF), green = int(colours[k] >> 8 & 0xFF), blue = int(colours[k] & 0xFF);
    // The channels are read with red in bits 16..23. A colour whose channels sum to 20 or less is
    // shown as "---".
    row.colour = given && red + green + blue > 20 ? platform::FormatC("(%d %d %d)", red, green, blue) : "---";
    rows.push_back(row);
  }
  return rows;
}

bool OverlayDialogModel::StepWeight(int32_t row, int32_t delta) {
  const int32_t n = SecondaryCount();
  // Weights are clamped to 1..255; the step reports whether the weight actually moved.
  const auto step = [delta](uint8_t& w) {
    const int32_t next = std::clamp(int32_t(w) + delta, 1, 255);
    const bool changed = next != w;
    w = uint8_t(next);
    return changed;
  };
  if (row == 0) return step(Weight[0]);
  if (row > n) return false;  // "Combined" or beyond
  if (unify) {
    bool changed = false;
    // step() comes first so that every weight is stepped; written the other way round, || would
    // skip the rest once one weight had changed.
    for (int32_t i = 1; i <= n; ++i) changed = step(Weight[i]) || changed;
    return changed;
  }
  return row >= 1 && step(Weight[row]);
}

bool OverlayDialogModel::UnifyFrom(int32_t row) {
  const int32_t n = SecondaryCount();
  if (!unify || n < 2) return false;
  // A row outside 1..n copies from row 1.
  const int32_t from = row >= 1 && row <= n ? row : 1;
  for (int32_t i = 1; i <= n; ++i) {
    Weight[i] = Weight[from];
    RangeLow[i] = RangeLow[from];
    RangeHigh[i] = RangeHigh[from];
  }
  return true;
}

std::string OverlayDialogModel::CheckLayerValues(int64_t weight, int64_t low, int64_t high) {
  std::string error;
  // Both errors can be reported at once; an empty result means the values are accepted.
  if (weight < 1 || weight > 255)
    error += platform::FormatC("Invalid weight(%lld): must be within [1, 255].\n", static_cast<long long>(weight));
  if (low >= high || low < 0 || high > 65535)
    error += platform::FormatC("Invalid range: %lld - %lld\n", static_cast<long long>(low), static_cast<long long>(high));
  return error;
}

void OverlayDialogModel::ApplyLayerValues(int32_t row, int32_t weight, int32_t low, int32_t high) {
  const int32_t n = SecondaryCount();
  // Values are checked again here, so a direct call with bad values changes nothing.
  if (row < 1 || row > n || !CheckLayerValues(weight, low, high).empty()) return;
  for (int32_t i = 1; i <= n; ++i) {
    // With unify set, every secondary takes the values; otherwise only the given row does.
    if (i != row && !unify) continue;
    Weight[i] = uint8_t(weight);
    RangeLow[i] = uint16_t(low);
    RangeHigh[i] = uint16_t(high);
  }
}

bool OverlayDialogModel::AcceptSlice(int64_t slice) {
  const int64_t first = secondaryRecord.iFirstSeq;
  // Example: first 10, total 5 and step 2 give end 20, so 18 is accepted and 20 is not. The
  // current slice is refused as well, so false means "no change".
  const int64_t end = first + int64_t{secondaryRecord.iTotalSeq} * std::max(secondaryRecord.iSeqStep, 1);
  if (slice < 0 || slice == currentSlice || slice < first || slice >= end) return false;
  currentSlice = int32_t(slice);
  return true;
}

void OverlayDialogModel::StepTransform(OverlayTransformField field, int32_t delta) {
  float& value = FieldOf(Setup, field);
  // A rotation steps by 0.2 per unit and a shift by 1 pixel.
  value += field == OverlayTransformField::kRotation ? float(delta) * 0.2f : float(delta);
  transformEdits[size_t(field)] = value;
}

bool OverlayDialogModel::EditTransform(OverlayTransformField field, const std::string& text, bool typing) {
  const std::optional<float> value = ParseNumber(text);
  float& current = FieldOf(Setup, field);
  if (!value) return false;
  const float change = std::fabs(*value - current);
  // Typed text must move the value by more than 0.1, while other input needs at least 0.01.
  // Echoing the "%.2f" display moves it by less than 0.005, so that echo is no edit.
  if (typing ? !(change > 0.1f) : change < 0.01f) return false;
  current = *value;
  transformEdits[size_t(field)] = current;
  return true;
}

std::pair<int32_t, int32_t> OverlayDialogModel::UpDownRange(OverlayTransformField field) const {
  // Shifts range over half the image width or height, or half the secondary slice count for z,
  // with 500 when the size is 0; rotation is always 0..20000.
  const auto half = [](int32_t size) { return size > 0 ? size / 2 : 500; };
  int32_t h = 0;
  switch (field) {
    case OverlayTransformField::kShiftX: h = half(Setup.PrimaryWidth); break;
    case OverlayTransformField::kShiftY: h = half(Setup.PrimaryHeight); break;
    case OverlayTransformField::kShiftZ: h = half(Setup.SecondaryCount); break;
    case OverlayTransformField::kRotation: return {0, 20000};
  }
  return {-h, h};
}

std::string OverlayDialogModel::FormatTransform(float value) { return platform::FormatC("%.2f", double(value)); }

std::optional<std::pair<int32_t, int32_t>> OverlayDialogModel::MarkerWindow(int64_t wParam, int64_t lParam,
                                                                            double xmin, double xmax) {
  // An empty, inverted or NaN span gives nothing.
  if (!(xmax > xmin)) return std::nullopt;
  const double span = xmax - xmin;
  // Both positions are fractions of the span scaled by 1e8. A negative wParam means xmin and an
  // lParam of -1 means xmax; any other negative lParam counts by its absolute value.
  const double low = wParam < 0 ? xmin : xmin + double(wParam) / 1e8 * span;
  const double high = lParam == -1 ? xmax : xmin + double(std::llabs(lParam)) / 1e8 * span;
  // Both ends are snapped to multiples of 256 and kept within 0..65535.
  const int32_t lo = std::max(platform::FloatToInt<int32_t>(low / 256.0 + 0.5) * 256, 0);
  const int32_t hi = std::min(platform::FloatToInt<int32_t>(high / 256.0 + 0.5) * 256, 65535);
  return std::make_pair(lo, hi);
}

void OverlayDialogModel::ApplyMarkerWindow(int32_t row, int32_t low, int32_t high) {
  const int32_t n = SecondaryCount();
  if (row < 1 || row > n) return;
  for (int32_t i = 1; i <= n; ++i) {
    if (i != row && !unify) continue;
    // Values are clamped into the 16-bit ranges without checking that low stays below high.
    RangeLow[i] = uint16_t(std::clamp(low, 0, 65535));
    RangeHigh[i] = uint16_t(std::clamp(high, 0, 65535));
  }
}

bool OverlayDialogModel::TransformsPrimary() const {
  // Zoom counts only when it differs from 1 by more than 0.1; any non-zero shift or rotation
  // counts.
  return Setup.Rotation != 0.0f || Setup.ShiftX != 0.0f || Setup.ShiftY != 0.0f || Setup.ShiftZ != 0.0f ||
         std::fabs(Setup.ZoomX - 1.0f) > 0.1f;
}

std::string OverlayDialogModel::SavePrompt() const {
  return "Transform the primary image by\n)" +
         platform::FormatC(" rotation in the slice: %.1f degrees\n ", double(Setup.Rotation)) +
         platform::FormatC(" x/y/z shift: %d %d %d pixel\n ", platform::FloatToInt<int32_t>(Setup.ShiftX),
                           platform::FloatToInt<int32_t>(Setup.ShiftY), platform::FloatToInt<int32_t>(Setup.ShiftZ)) +
         platform::FormatC(" x/y/z zooming: %.1f %.1f %.1f \n ", double(Setup.ZoomX), double(Setup.ZoomY),
                           double(Setup.ZoomZ)) +
         "Continue?";
}

std::string OverlayDialogModel::TransformedFileName() const {
  // A primary without a sequence number is numbered 0.
  const int32_t number = std::max(GetSequenceNumber(primaryFile, primaryDigits), 0);
  return GetFileFolder(primaryFile, 1) + GetFilePrefix(GetFileNamePart(primaryFile), primaryDigits) +
         "TransFormed_" + FormatSequenceIndex(number, primaryDigits, 0) + "." + GetFileExt(primaryFile);
}

int32_t OverlayDialogModel::PrimarySliceFor(int32_t secondarySlice) const {
  return PrimarySliceOf(Setup, secondarySlice, secondarySlice);
}

std::vector<std::string> OverlayDialogModel::LastUsedPrimaryLogs() const {
  std::vector<std::string> logs;
  // A primary name of six characters or fewer gives no logs.
  if (primaryFile.size() <= 6) return logs;
  for (int32_t i = 0; i < SecondaryCount(); ++i) {
    const std::string log = SeriesLogOf(secondaryFiles[size_t(i)], secondaryDigits);
    // Only logs of the series themselves: a name derived from another file would make a stray log.
    if (!log.empty() && platform::PathExists(log)) logs.push_back(log);
  }
  return logs;
}
