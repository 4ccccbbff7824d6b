// The rules every export of displayed data shares: which formats are written with which samples, how
// the shown window, grey map and gamma map the data into the output's range, and how smoothing is
// described in the new dataset's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/io_errors.h"
#include "formats/output_formats.h"

// The slice direction of a saved series: 0 transaxial (X-Y, slices along Z), 1 coronal (X-Z, along Y),
// 2 sagittal (Z-Y, along X).
enum SaveOrientation : uint8_t { kSaveTransaxial = 0, kSaveCoronal = 1, kSaveSagittal = 2 };

// The sample width of an export format (its row of kOutputFormats): 8 for bmp, jpg and png, 16 for tif
// and iif, 0 for every other type (nothing is written).
int ExportSampleBits(int32_t format);

// What the user sees: the display range of the data (the values shown as 0 and 255 at full window), the
// window bytes within it, the colour map and its gamma midpoint (percent, 50 = none).
struct DisplayWindow {
  float min = 0;
  float max = 255;
  int low = 0;
  int high = 255;
  int colorMap = 20;
  int gamma = 50;
};

// Gamma acts only with the two grey maps (20 grey, 21 inverted grey) and a midpoint inside 1..99 other
// than 50 (outside that range it counts as 50, as on the screen).
bool GammaActs(const DisplayWindow& window);

// How a mapped value is rounded: the volume export truncates both steps, the export from disk rounds the
// gamma step, the single view rounds both (16-bit) or only the linear step (its display bytes).
enum class MappingRounding { kTruncate, kRoundGamma, kRoundBoth, kRoundLinear };

// The mapping of source samples into the output's range.
struct ValueMapping {
  bool acts = false;  // false: samples are written as they are
  float lo = 0;       // the data values of window low and high
  float hi = 0;
  int outMax = 255;
  bool gamma = false;
  double exponent = 1;  // of the gamma step
  MappingRounding rounding = MappingRounding::kTruncate;
};

// The mapping of `sourceBits` samples into `outputBits` samples. It acts when the sample widths differ,
// a 16-bit source is shown through less than its full range, the window is narrower than 0..255 or
// gamma acts.
ValueMapping MakeValueMapping(int sourceBits, int outputBits, const DisplayWindow& window,
                              MappingRounding rounding = MappingRounding::kTruncate);

// One sample through the mapping: the output maximum at or above hi, 0 at or below lo, else the linear
// step (lo and hi truncated for the comparisons and the subtraction, floats in the divisor), then gamma.
uint16_t MapValue(const ValueMapping& mapping, int32_t value);

// The mapping of every value 0 .. 2^sourceBits - 1 (256 or 65536 entries), for mapping whole images.
std::vector<uint16_t> MappingTable(const ValueMapping& mapping, int sourceBits);

// How the log names a smoothing: "Smoothed(%s). " with "BoxCar,%d", "Median,%d", "Gauss,3", "Gauss,5"
// or the selective median with its threshold, whose wording differs between the exports; empty for a
// kernel outside 0..4.
enum class SelectiveMedianWording { kVolume, kDisk };
std::string SmoothingClause(int32_t kernel, int32_t size, float threshold, SelectiveMedianWording wording);
