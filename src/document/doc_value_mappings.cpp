// The stored sample values as physical values: the linear mappings to attenuation coefficients (1/mm)
// and Hounsfield units, and the display window written as text in the document's value unit.
#include <cmath>
#include <cstdio>

#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"

namespace {

constexpr double kTwoPi = 6.283185;

bool IsReconstructionType(int32_t type) { return type >= 20 && type <= 24; }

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

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string PrintInt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, platform::RoundToInt<int32_t>(value));
  return text;
}

}  // namespace

bool CPallaskopDoc::GetAttenuationMapping(float* slope, float* offset, bool full, float* max, float* min) const {
  const int32_t sign = recRecord.valueInversion;
  const double cMin = recRecord.conversionMinimum, cMax = recRecord.conversionMaximum;
  if (!ConvertsToAttenuation() || (sign != 1 && sign != -1) || !(cMax - cMin > 1e-4)) return false;
  const double F = FullScale(*this);
  double A = cMin, B = cMax;
  if (!full) {
    A = (cMax - cMin) * fWindowLow / F + cMin;
    B = (cMax - cMin) * fWindowHigh / F + cMin;
  }
  const double D = F == 65535.0 && EightBitVolumeInUse(*this) ? 255.0 : F;
  const double factor = recRecord.noMinMaxScaling ? 1.0 : kTwoPi;
  Put(slope, (B - A) * sign / D * factor);
  Put(offset, (sign == 1 ? A : B) * factor);
  Put(max, B * factor);
  Put(min, A * factor);
  return true;
}

bool CPallaskopDoc::GetHounsfieldMapping(float* slope, float* offset, bool full, float* max, float* min) const {
  const double a = recRecord.huSlope, b = recRecord.huIntercept;
  if (!IsReconstructionType(dsInfoOrig.iDatasetType) || !(std::fabs(a) > 1e-4)) return false;
  const double F = FullScale(*this);
  const bool eightBit = EightBitVolumeInUse(*this);
  const double D = eightBit ? 255.0 : F;
  double hi, lo, s, o;
  if (full) {
    hi = F * a + b, lo = b, s = a, o = b;
    if (F == 65535.0 && eightBit) s = (hi - lo) / 255, o = lo;
  } else {
    lo = a * fWindowLow + b, hi = a * fWindowHigh + b;
    s = (hi - lo) / D, o = lo;
  }
  Put(slope, s);
  Put(offset, o);
  Put(max, hi);
  Put(min, lo);
  return true;
}

bool CPallaskopDoc::GetSampleMapping(bool windowBytes, float* slope, float* offset) const {
  const double F = FullScale(*this);
  double s = 0, o = 0;
  if (ValueUnit == kUnitHounsfield) {
    if (!IsReconstructionType(dsInfoOrig.iDatasetType) || !(std::fabs(recRecord.huSlope) > 1e-4)) return false;
    s = recRecord.huSlope, o = recRecord.huIntercept;
  } else if (ValueUnit == kUnitAttenuation) {
    const int32_t sign = recRecord.valueInversion;
    const double cMin = recRecord.conversionMinimum, cMax = recRecord.conversionMaximum;
    if (!ConvertsToAttenuation() || (sign != 1 && sign != -1) || !(cMax - cMin > 1e-4)) return false;
    const double factor = recRecord.noMinMaxScaling ? 1.0 : kTwoPi;
    s = (cMax - cMin) * sign / F * factor;
    o = (sign == 1 ? cMin : cMax) * factor;
  } else {
    return false;
  }
  // Byte b stands for the stored value low + b x (high - low) / 255.
  if (windowBytes && F == 65535.0) {
    o += s * fWindowLow;
    s *= (double(fWindowHigh) - fWindowLow) / 255;
  }
  Put(slope, s);
  Put(offset, o);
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

  // The window's ends in the unit; the texts show the part of it that the colour limits select.
  const int32_t type = dsInfoOrig.iDatasetType;
  double L = 0, H = 0;
  enum { kGrey, kPerMm, kHu } unit = kGrey;
  if (ValueUnit == kUnitHounsfield && IsReconstructionType(type) && std::fabs(recRecord.huSlope) > 1e-4) {
    L = double(recRecord.huSlope) * fWindowLow + recRecord.huIntercept;
    H = double(recRecord.huSlope) * fWindowHigh + recRecord.huIntercept;
    unit = kHu;
  } else if (ValueUnit == kUnitHounsfield || ValueUnit == kUnitAttenuation) {
    const double cMin = recRecord.conversionMinimum, cMax = recRecord.conversionMaximum;
    const int32_t sign = recRecord.valueInversion;
    if (ConvertsToAttenuation() && (sign == 1 || sign == -1) && cMax - cMin > 1e-4) {
      const double F = FullScale(*this), factor = recRecord.noMinMaxScaling ? 1.0 : kTwoPi;
      L = ((cMax - cMin) * fWindowLow / F + cMin) * factor;
      H = ((cMax - cMin) * fWindowHigh / F + cMin) * factor;
      unit = kPerMm;
    }
  }
  if (unit == kGrey && FullScale(*this) == 65535.0) L = fWindowLow, H = fWindowHigh;
  const double shownLow = L + lo * (H - L) / 255, shownHigh = L + hi * (H - L) / 255;
  switch (unit) {
    case kPerMm:
      low = Printf("%.3f", shownLow);
      high = Printf("%.3f 1/mm", shownHigh);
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
