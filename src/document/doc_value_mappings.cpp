// The stored sample values as physical values: the linear mappings to attenuation coefficients (1/mm)
// and Hounsfield units, and the display window written as text in the document's value unit.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

// Full scale of the dataset's samples: 65535 for 16-bit (and 32-bit, read as 16-bit) images.
double FullScale(const CPallaskopDoc& doc) {
  return doc.Dataset().imgInfo.biBitCount == 16 || doc.Dataset().imgInfo.biBitCount == 32 ? 65535.0 : 255.0;
}

// The memory volume of the three-view mode holds 8-bit samples whatever the dataset's depth.
bool EightBitVolumeInUse(const CPallaskopDoc& doc) {
  return doc.Dataset().ViewingMode == kView3D && doc.Dataset().bVolumeInRam && doc.Dataset().pVolume;
}

void Put(float* out, double value) {
  if (out) *out = float(value);
}

// The one mapping of stored samples into a value unit: every read-out, text and edit of a value derives
// from it, so that inverted data (sample 0 the highest attenuation) read alike everywhere.
std::optional<UnitMapping> StoredSampleMapping(const CPallaskopDoc& doc, int32_t unit) {
  const DatasetState& d = doc.Dataset();
  if (unit == kUnitHounsfield && IsCrossSectionType(d.dsInfoOrig.iDatasetType)) return HounsfieldOfSamples(d.recRecord);
  if (unit == kUnitAttenuation && d.ConvertsToAttenuation()) return AttenuationOfSamples(d.recRecord, FullScale(doc));
  return std::nullopt;
}

// The mapping of the unit over the whole sample range (`full`) or over the display window: `min` and
// `max` the lower and the higher of its ends' values, `offset` the value of its low end, and `slope` the
// step per sample of what is held (per byte of an 8-bit memory volume of 16-bit data).
bool RangeMapping(const CPallaskopDoc& doc, int32_t unit, bool full, float* slope, float* offset, float* max,
                  float* min) {
  const std::optional<UnitMapping> m = StoredSampleMapping(doc, unit);
  if (!m) return false;
  const double F = FullScale(doc);
  const double low = full ? 0.0 : doc.View().fWindowLow, high = full ? F : doc.View().fWindowHigh;
  const double D = F == 65535.0 && EightBitVolumeInUse(doc) ? 255.0 : F;
  const double a = (*m)(low), b = (*m)(high);
  Put(slope, (b - a) / D);
  Put(offset, a);
  Put(max, std::max(a, b));
  Put(min, std::min(a, b));
  return true;
}

std::string PrintInt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, platform::RoundToInt<int32_t>(value));
  return text;
}

}  // namespace

bool CPallaskopDoc::GetAttenuationMapping(float* slope, float* offset, bool full, float* max, float* min) const {
  return RangeMapping(*this, kUnitAttenuation, full, slope, offset, max, min);
}

bool CPallaskopDoc::GetHounsfieldMapping(float* slope, float* offset, bool full, float* max, float* min) const {
  return RangeMapping(*this, kUnitHounsfield, full, slope, offset, max, min);
}

bool CPallaskopDoc::GetSampleMapping(bool windowBytes, float* slope, float* offset) const {
  std::optional<UnitMapping> m = StoredSampleMapping(*this, ValueUnit);
  if (!m) return false;
  // Byte b stands for the stored value low + b x (high - low) / 255.
  if (windowBytes && FullScale(*this) == 65535.0)
    *m = UnitMapping{m->slope * (double(fWindowHigh) - fWindowLow) / 255, (*m)(fWindowLow)};
  Put(slope, m->slope);
  Put(offset, m->offset);
  return true;
}

int32_t CPallaskopDoc::FormatDisplayRange(std::string& low, std::string& high, std::string& low2,
                                          std::string& high2, bool useColourLimits) {
  if (!HasFrame() || !HasView() || ViewingMode == kViewNone || imgInfo.biBitCount == 24)
    return 0;
  low.clear(), high.clear(), low2.clear(), high2.clear();
  int32_t lo = 0, hi = 255;
  const bool ownModes = ViewingMode >= kView2D && ViewingMode <= kView3DVoi;
  if (ownModes && useColourLimits) {
    int32_t limitLow = 0, limitHigh = 255;
    if (host_->GetColourLimits(limitLow, limitHigh)) lo = limitLow, hi = limitHigh;
  }
  if (lo < 0 || hi > 255 || hi < lo) return 0;
  if (!ownModes) {
    std::string texts[4];
    host_->GetContrastText(ViewingMode == kView2DReg || ViewingMode == kView2DFusion ? 2 : 3, texts);
    low = texts[0], high = texts[1], low2 = texts[2], high2 = texts[3];
    return 1;
  }

  // The window's ends in the unit; the texts show the part of it that the colour limits select. Inverted
  // data give the low end the higher value, as the read-outs and the range label do.
  double L = 0, H = 0;
  enum { kGrey, kPerMm, kHu } unit = kGrey;
  if (const std::optional<UnitMapping> m = StoredSampleMapping(*this, ValueUnit)) {
    L = (*m)(fWindowLow), H = (*m)(fWindowHigh);
    unit = ValueUnit == kUnitHounsfield ? kHu : kPerMm;
  }
  if (unit == kGrey && FullScale(*this) == 65535.0) L = fWindowLow, H = fWindowHigh;
  const double shownLow = L + lo * (H - L) / 255, shownHigh = L + hi * (H - L) / 255;
  switch (unit) {
    case kPerMm:
      low = platform::FormatDecimals(shownLow, 3);
      high = platform::FormatDecimals(shownHigh, 3) + " 1/mm";
      break;
    case kHu:
      low = PrintInt("%d", shownLow);
      high = PrintInt("%d HU", shownHigh);
      break;
    case kGrey:
      if (FullScale(*this) == 65535.0) {
        low = PrintInt("%d", shownLow);
        high = PrintInt("%d", shownHigh);
      } else {
        low = PrintInt("%d", platform::RoundToInt<int32_t>(lo * 100.0 / 255) * 2.55);
        high = PrintInt("%d", platform::RoundToInt<int32_t>(hi * 100.0 / 255) * 2.55);
      }
      break;
  }
  return 1;
}
