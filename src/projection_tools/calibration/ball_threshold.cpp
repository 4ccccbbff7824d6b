/*
 * Picks an intensity range in which three dark balls fill the bottom of a histogram. low is set at
 * the first occupied bin. high is first where the bins hold the balls' area, then it moves on to
 * the valley separating balls from background. A bin b maps to 255·b on the 0..65535 scale.
 */
#include "projection_tools/calibration/ball_threshold.h"

#include <algorithm>
#include <array>

#include "formats/curve_file.h"
#include "platform/float_convert.h"

void WindowHistogram(const CImg16& image, const SearchWindow* windows, int32_t windowCount, uint32_t histogram[256]) {
  std::fill(histogram, histogram + 256, 0u);
  if (image.IsEmpty()) return;
  // Windows are clamped to the image, and pixels where windows overlap are counted once per
  // window.
  const SearchWindow whole{0, image.m_height - 1, image.m_width - 1, 0};
  for (int32_t i = 0; i < windowCount; ++i) {
    const SearchWindow w = ClampWindow(windows[i], whole);
    for (int32_t y = w.bottom; y <= w.top; ++y) {
      const uint16_t* row = image.Row(y);
      for (int32_t x = w.left; x <= w.right; ++x) ++histogram[row[x] >> 8];
    }
  }
}

bool FindBallThreshold(int32_t& low, int32_t& high, int32_t r, const uint32_t* given, int32_t bins,
                       const CImg16* shown, const SearchWindow* windows, int32_t windowCount,
                       const std::string& csvPath) {
  std::array<uint64_t, 256> counts{};
  std::array<uint32_t, 256> own{};
  if (windows && windowCount > 0 && shown && !shown->IsEmpty()) {
    WindowHistogram(*shown, windows, windowCount, own.data());
    given = own.data();
    bins = 256;
  }
  if (!given) return false;
  bins = std::clamp(bins, 0, 256);
  for (int32_t i = 0; i < bins; ++i) counts[size_t(i)] = given[i];
  if (!csvPath.empty()) {
    std::array<int32_t, 256> column{};
    for (size_t i = 0; i < 256; ++i) column[i] = int32_t(std::min<uint64_t>(counts[i], INT32_MAX));
    CurveColumns<int32_t> y{};
    y[0] = column.data();
    WriteCurveFileInt(csvPath, 1, 256, nullptr, y, nullptr, 1);
  }

  // The area of three balls in pixels.
  const uint64_t d = uint64_t(std::max<int64_t>(platform::FloatToInt<int64_t>(double(r) * 3.1415926 * double(r) * 3), 0));
  int32_t f0 = 0;
  while (f0 < 256 && counts[size_t(f0)] == 0) ++f0;
  if (f0 == 256) return false;
  // For example, r 5 gives d = 3·π·25 ≈ 236 pixels, and a first occupied bin 10 gives low 2550.
  low = f0 * 255;
  bool found = false;
  uint64_t sum = 0;
  int32_t fullest = f0, f = 0;
  for (int32_t b = f0; b < 256; ++b) {
    sum += counts[size_t(b)];
    if (counts[size_t(b)] > counts[size_t(fullest)]) fullest = b;
    // high first lands on the bin at which the cumulative count passes d.
    if (sum > d) {
      f = b;
      high = 255 * f;
      found = true;
      break;
    }
  }
  // The valley behind the balls: the lowest count after the fullest bin, then the first rise out of it.
  uint64_t e = counts[size_t(fullest)];
  if (found && fullest < f) {
    e = counts[size_t(fullest) + 1];
    for (int32_t b = fullest + 1; b <= f; ++b) e = std::min(e, counts[size_t(b)]);
  }
  // Widening stops once twice the balls' area is covered, or at a rise out of the valley. A rise
  // means the previous bin lies below this one and the next two, and this one exceeds 1.2 times
  // the valley. g stays below 254, so g+2 stays in the table.
  for (int32_t g = f + 1; g < 254; ++g) {
    const uint64_t c = counts[size_t(g)];
    sum += c;
    bool stop = sum > 2 * d;
    if (!stop && c < e) {
      e = c;
    } else if (!stop) {
      const uint64_t before = counts[size_t(g) - 1];
      stop = before < c && before < counts[size_t(g) + 1] && before < counts[size_t(g) + 2] && double(c) > 1.2 * double(e);
    }
    if (stop) {
      high = 255 * g;
      return true;
    }
  }
  return found;
}
