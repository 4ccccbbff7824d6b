/*
 * Maps displayed sample values into an export's output range, and words a smoothing for the new
 * dataset's log. MakeValueMapping turns a DisplayWindow into data-value bounds lo and hi and a
 * gamma exponent once. MapValue applies that mapping to one sample, and MappingTable runs it over
 * every possible source value so whole images map by lookup. SmoothingClause stands apart from the
 * mapping.
 */
#include "voi_export/model/export_rules.h"

#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"

int ExportSampleBits(int32_t format) {
  const OutputFormat* row = OutputFormatOf(format);
  return row ? row->sampleBits : 0;
}

bool GammaActs(const DisplayWindow& window) {
  return (window.colorMap == 20 || window.colorMap == 21) && window.gamma != 50 && window.gamma >= 1 &&
         window.gamma <= 99;
}

ValueMapping MakeValueMapping(int sourceBits, int outputBits, const DisplayWindow& window, MappingRounding rounding) {
  ValueMapping mapping;
  mapping.outMax = outputBits == 16 ? 65535 : 255;
  mapping.gamma = GammaActs(window);
  mapping.rounding = rounding;
  mapping.acts = sourceBits != outputBits || (sourceBits == 16 && (window.max < 65535 || window.min > 0)) ||
                 window.low != 0 || window.high < 255 || mapping.gamma;
  const float span = window.max - window.min;
  // The window bytes are scaled into the data range: with min 0, max 1000, low 51 and high 204, lo
  // is 200 and hi is 800.
  mapping.lo = float(window.low) * span / 255.0f + window.min;
  mapping.hi = float(window.high) * span / 255.0f + window.min;
  // The exponent makes an input at gamma percent of the range come out at half of it: gamma 25
  // gives an exponent of 0.5, and 0.25^0.5 is 0.5.
  if (mapping.gamma) mapping.exponent = -0.69314718 / std::log(window.gamma / 100.0);
  return mapping;
}

uint16_t MapValue(const ValueMapping& mapping, int32_t value) {
  if (!mapping.acts) return static_cast<uint16_t>(value);
  const int32_t lo = platform::FloatToInt<int32_t>(mapping.lo);
  const int32_t hi = platform::FloatToInt<int32_t>(mapping.hi);
  // Every value at or beyond either truncated bound returns here, so lo equal to hi never reaches
  // the division.
  if (value >= hi) return static_cast<uint16_t>(mapping.outMax);
  if (value <= lo) return 0;
  const bool roundLinear =
      mapping.rounding == MappingRounding::kRoundBoth || mapping.rounding == MappingRounding::kRoundLinear;
  // With lo 200, hi 800 and outMax 255, value 500 gives 127.5: truncated to 127, rounded to 128.
  const float linear = float(value - lo) * float(mapping.outMax) / (mapping.hi - mapping.lo);
  int32_t r = platform::FloatToInt<int32_t>(roundLinear ? linear + 0.5f : linear);
  if (mapping.gamma) {
    const double curved = mapping.outMax * std::pow(double(r) / mapping.outMax, mapping.exponent);
    const bool roundGamma =
        mapping.rounding == MappingRounding::kRoundGamma || mapping.rounding == MappingRounding::kRoundBoth;
    r = platform::FloatToInt<int32_t>(roundGamma ? curved + 0.5 : curved);
  }
  return static_cast<uint16_t>(r < 0 ? 0 : r > mapping.outMax ? mapping.outMax : r);
}

std::vector<uint16_t> MappingTable(const ValueMapping& mapping, int sourceBits) {
  // One entry for each possible 8-bit or 16-bit source value.
  std::vector<uint16_t> table(sourceBits == 16 ? 65536 : 256);
  for (size_t v = 0; v < table.size(); ++v) table[v] = MapValue(mapping, static_cast<int32_t>(v));
  return table;
}

std::string SmoothingClause(int32_t kernel, int32_t size, float threshold, SelectiveMedianWording wording) {
  std::string what;
  switch (kernel) {
    case 0: what = platform::FormatC("BoxCar,%d", size); break;
    case 1: what = platform::FormatC("Median,%d", size); break;
    case 2: what = "Gauss,3"; break;
    case 3: what = "Gauss,5"; break;
    case 4:
      what = platform::FormatC(wording == SelectiveMedianWording::kVolume ? "Selective Median,%d, thresold=%.6f"
                                                                          : "Selective Median,%d, thresh=%.6f",
                               size, double(threshold));
      break;
    // An unknown kernel adds nothing to the log, not even the "Smoothed(" frame.
    default: return {};
  }
  return "Smoothed(" + what + "). ";
}
