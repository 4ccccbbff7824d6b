/*
 * Builds the intensity curve of the projections and prepares it for gating. RetrieveRoiSums places
 * each position's ROI with InterpolateGatingRoi, clips it to the image, reads only that window
 * through the caller's reader and sums it with RoiSum under the mask from RoiMask.
 * ProcessIntensityCurve then runs three steps, each opened by a progress call that may stop it: a
 * baseline, its subtraction, and a Normaliser that scales the flattened curve to a common peak and
 * maps it to at most 100.
 */
#include "projection_tools/gating/intensity_curve.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/float_convert.h"
#include "platform/numbers.h"

using platform::FloatToInt;

// Any shape other than 1 returns all ones. For width 5 the column term is ((j - 2) / 2)^2, so
// corner (0, 0) scores 1 + 1 = 2 and is outside, while edge midpoints score exactly 1 and are
// inside. A negative size gives an empty mask.
std::vector<uint8_t> RoiMask(int32_t shape, int32_t width, int32_t height) {
  std::vector<uint8_t> mask(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)), 1);
  if (shape != 1) return mask;
  const int32_t hw = width / 2, hh = height / 2;
  // A half-axis of 0 (fewer than 2 pixels) leaves its term out: the whole row or column counts.
  auto term = [](int32_t offset, int32_t half) {
    if (half == 0) return 0.0f;
    const float t = static_cast<float>(offset) / static_cast<float>(half);
    return t * t;
  };
  for (int32_t i = 0; i < height; ++i)
    for (int32_t j = 0; j < width; ++j)
      mask[static_cast<size_t>(i) * static_cast<size_t>(width) + static_cast<size_t>(j)] =
          term(i - hh, hh) + term(j - hw, hw) <= 1.0f ? 1 : 0;
  return mask;
}

namespace {

// A row is summed in 32 bits, exact for up to 65537 values of 16 bits; longer rows in pieces of 65536.
constexpr int32_t kExactRun = 65536;

// A null `inside` adds every value; otherwise each value is multiplied by its 0 or 1. A run of
// 65536 values of at most 65535 stays below 2^32, so the unsigned run never wraps before it joins
// the 64-bit sum.
int64_t RowSum(const uint16_t* row, const uint8_t* inside, int32_t n) {
  int64_t sum = 0;
  for (int32_t start = 0; start < n; start += kExactRun) {
    const int32_t end = std::min(n, start + kExactRun);
    uint32_t run = 0;
    if (inside)
      for (int32_t c = start; c < end; ++c) run += uint32_t{row[c]} * inside[c];
    else
      for (int32_t c = start; c < end; ++c) run += row[c];
    sum += run;
  }
  return sum;
}

}  // namespace

// `window` holds only the clipped rectangle, w values per row, while the mask spans the whole ROI,
// so each row's mask pointer is offset by the clipped corner's row and column within the ROI.
int64_t RoiSum(const uint16_t* window, const IRect& clipped, int32_t roiX, int32_t roiY, int32_t roiWidth,
               const std::vector<uint8_t>& mask) {
  const int32_t w = clipped.right - clipped.left;
  const bool rectangle = mask.empty();
  int64_t sum = 0;
  for (int32_t r = clipped.top; r < clipped.bottom; ++r) {
    const uint16_t* row = window + static_cast<size_t>(r - clipped.top) * static_cast<size_t>(w);
    const uint8_t* inside = rectangle ? nullptr
                                      : &mask[static_cast<size_t>(r - roiY) * static_cast<size_t>(roiWidth) +
                                              static_cast<size_t>(clipped.left - roiX)];
    sum += RowSum(row, inside, w);
  }
  return sum;
}

int32_t RetrieveRoiSums(const GatingRoiList& list, const WindowReader& read, const GatingProgress& progress,
                        std::vector<float>& sums, std::string& reason) {
  const int64_t n = int64_t{list.NrPosition} * list.NrFrame;
  if (!list.HasSteps() || n < 1 || list.iRoiWidth < 1 || list.iRoiHeight < 1) {
    reason += "Not loaded properly.\n";
    return 1;
  }
  sums.assign(static_cast<size_t>(n), 0.0f);
  // A rectangle's mask would be all ones: its rows are summed without one.
  const std::vector<uint8_t> mask =
      list.iShape == 1 ? RoiMask(list.iShape, list.iRoiWidth, list.iRoiHeight) : std::vector<uint8_t>();
  std::vector<uint16_t> window(static_cast<size_t>(list.iRoiWidth) * static_cast<size_t>(list.iRoiHeight));
  int32_t failures = 0;
  for (int32_t p = 0; p < list.NrPosition; ++p) {
    // The callback is asked at every position so it can stop the job, but it gets a percentage and
    // text only every 20th position (-1 and empty text otherwise); stopping returns
    // kCurveCancelled plus the failures so far.
    if (progress) {
      const int32_t percent = static_cast<int32_t>(int64_t{p} * 100 / list.NrPosition);
      const std::string text =
          p % 20 == 0 ? platform::FormatC("Retrieve intensity curve: %d of %d views (%d%%) done ...", p,
                                          list.NrPosition, percent)
                      : std::string();
      if (!progress(p % 20 == 0 ? percent : -1, text)) return kCurveCancelled + failures;
    }
    int32_t x = 0, y = 0;
    if (!InterpolateGatingRoi(list, p, &x, &y)) {
      reason += platform::FormatC("Failed to obtain ROI for projection %d.\n", p);
      ++failures;
    }
    // Only the part of the ROI inside the image is read and summed.
    IRect clipped;
    // An ROI at x = -10 of width 40 in a 512-wide image reads columns 0..30; one wholly outside
    // gets an empty rectangle and its sums stay at the 0 they were assigned.
    clipped.left = std::clamp(x, 0, list.iImageWidth);
    clipped.right = std::clamp(x + list.iRoiWidth, 0, list.iImageWidth);
    clipped.top = std::clamp(y, 0, list.iImageHeight);
    clipped.bottom = std::clamp(y + list.iRoiHeight, 0, list.iImageHeight);
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) continue;
    const IPoint origin{clipped.left, clipped.top};
    const ISize size{clipped.right - clipped.left, clipped.bottom - clipped.top};
    for (int32_t k = 0; k < list.NrFrame; ++k) {
      // A read failure ends the job at once with the failures so far plus one; sums not yet read
      // stay 0.
      if (!read(p, k, origin, size, window.data(), reason)) return failures + 1;
      sums[static_cast<size_t>(p) * static_cast<size_t>(list.NrFrame) + static_cast<size_t>(k)] =
          static_cast<float>(RoiSum(window.data(), clipped, x, y, list.iRoiWidth, mask));
    }
  }
  return failures;
}

float SubtractCurveMinimum(std::vector<float>& curve) {
  if (curve.empty()) return 0.0f;
  const auto [lo, hi] = std::minmax_element(curve.begin(), curve.end());
  const float low = *lo, high = *hi;
  for (float& v : curve) v -= low;
  return high - low;
}

// nth_element with greater puts the (m+1)-th largest at index m of a copy, leaving the caller's
// values untouched: {5, 9, 7, 9} with m = 1 gives 9.
float RobustMaximum(const float* values, int32_t count, int32_t m) {
  if (count < 1) return 0.0f;
  if (m < 0 || count <= m) return values[0];
  std::vector<float> sorted(values, values + count);
  std::nth_element(sorted.begin(), sorted.begin() + m, sorted.end(), std::greater<float>());
  return sorted[static_cast<size_t>(m)];
}

// 720 images over 180 degrees give 720 x 2 / 180 = 8 per cycle.
double ImagesPerCycle(int32_t images, float rotationRange) {
  const double range = rotationRange > 10.0f ? rotationRange : 360.0;
  return images * 2.0 / range;
}

// A user value above 0 wins. Otherwise the expectation is held to 1..16, and a heart ROI takes a
// quarter of it within 1..6: an expected 10 gives 10, or 2 for the heart.
int32_t BaselineWindow(const CurveProcessingInput& input) {
  if (input.imagesPerCycle > 0) return input.imagesPerCycle;
  const int32_t e = FloatToInt<int32_t>(std::clamp(input.expectedPerCycle, 1.0, 16.0));
  return input.roiType == kRoiHeart ? std::clamp(e / 4, 1, 6) : e;
}

// A derived cycle is at least 16, or 8 for the heart: an expected 40 gives 40 (heart 10), an
// expected 8 gives 16 (heart 8).
int32_t NormalisationCycle(const CurveProcessingInput& input) {
  if (input.imagesPerCycle > 0) return input.imagesPerCycle;
  const int32_t c = FloatToInt<int32_t>(std::max(input.expectedPerCycle, 16.0));
  return input.roiType == kRoiHeart ? std::max(c / 4, 8) : c;
}

// Each value's baseline is the minimum within b = window/2 + 1 values on either side, pinned to
// the last value near the end: window 4 gives b = 3, and in 10 values i = 5 takes 2..8, i = 7
// takes 4..9. The minima get a three-point mean, two-point at the ends.
std::vector<float> ContinuousBaseline(const std::vector<float>& raw, int32_t window) {
  const int32_t n = static_cast<int32_t>(raw.size());
  const int32_t b = window / 2 + 1;
  std::vector<float> base(raw.size());
  for (int32_t i = 0; i < n; ++i) {
    int32_t lo = std::max(i - b, 0), hi = i + b;
    if (lo + 2 * b >= n) {
      hi = n - 1;
      lo = std::max(std::min(lo, hi - b), 0);  // a short scan would start before its first value
    }
    base[static_cast<size_t>(i)] = *std::min_element(raw.begin() + lo, raw.begin() + hi + 1);
  }
  if (n < 2) return base;
  std::vector<float> smooth(base.size());
  smooth.front() = (base[0] + base[1]) / 2.0f;
  for (int32_t i = 1; i + 1 < n; ++i)
    smooth[static_cast<size_t>(i)] = (base[static_cast<size_t>(i - 1)] + base[static_cast<size_t>(i)] +
                                      base[static_cast<size_t>(i + 1)]) / 3.0f;
  smooth.back() = (base[static_cast<size_t>(n - 2)] + base[static_cast<size_t>(n - 1)]) / 2.0f;
  return smooth;
}

namespace {

// Every frame of a position gets that position's smallest frame value, so flattening measures each
// frame's rise above the quietest frame at its angle.
std::vector<float> ListModeBaseline(const std::vector<float>& raw, int32_t positions, int32_t frames) {
  std::vector<float> base(raw.size());
  for (int32_t p = 0; p < positions; ++p) {
    const auto first = raw.begin() + int64_t{p} * frames;
    const float low = *std::min_element(first, first + frames);
    std::fill(base.begin() + int64_t{p} * frames, base.begin() + int64_t{p + 1} * frames, low);
  }
  return base;
}

// Reads through a_, which must outlive it, and scales b_, a copy, so a value left unscaled keeps
// its flattened level.
class Normaliser {
 public:
  Normaliser(const std::vector<float>& flat, const CurveProcessingInput& input)
      : a_(flat), b_(flat), in_(input), n_(static_cast<int32_t>(flat.size())) {}

  bool Excluded(int64_t i) const { return in_.excluded && (*in_.excluded)[static_cast<size_t>(i)] != 0; }

  // Without exclusions g is the 21st largest value, so up to 20 outlying peaks cannot set the
  // scale; with exclusions it is the largest kept value, 0 if none is above 0.
  float Reference() const {
    if (!in_.excluded) return RobustMaximum(a_.data(), n_, 20);
    float g = 0.0f;
    for (int32_t i = 0; i < n_; ++i)
      if (!Excluded(i)) g = std::max(g, a_[static_cast<size_t>(i)]);
    return g;
  }

  // A position or block whose divisor is not above 0 stays unscaled.
  void Scale(int64_t i, float g, float divisor) {
    if (!Excluded(i) && divisor > 0.0f) b_[static_cast<size_t>(i)] = g / divisor * a_[static_cast<size_t>(i)];
  }

  // Each position is scaled by its own peak e over its kept frames; without exclusions and outside
  // a heart ROI, a peak below half of g is raised towards the neighbours' level so a quiet
  // position is not stretched up to g.
  void ListMode(float g) {
    const int32_t frames = in_.frames, positions = in_.positions;
    for (int32_t p = 0; p < positions; ++p) {
      float e = 0.0f;
      for (int32_t k = 0; k < frames; ++k) {
        const int64_t i = int64_t{p} * frames + k;
        if (!Excluded(i)) e = std::max(e, a_[static_cast<size_t>(i)]);
      }
      if (!in_.excluded && in_.roiType != kRoiHeart && static_cast<double>(g) * 0.5 > static_cast<double>(e))
        e = std::max(e, NeighbourPeak(p, g));
      for (int32_t k = 0; k < frames; ++k) Scale(int64_t{p} * frames + k, g, e);
    }
  }

  // Works in blocks of one cycle c. Each block looks at ten cycles around it, shifted to fit the
  // curve, takes each cycle's peak and uses the second largest, or the largest when under 1.2
  // times the second: peaks 50 and 45 give 50, 60 and 45 give 45. The block is scaled by the
  // smaller of g and that peak.
  void Continuous(float g) {
    const int32_t c = std::max(NormalisationCycle(in_), 1);
    const int64_t window = int64_t{10} * c;
    for (int64_t k = 0; k < n_; k += c) {
      int64_t left = std::max<int64_t>(k - window / 2, 0);
      if (left + window > n_) left = std::max<int64_t>(n_ - window, 0);
      std::array<float, 10> peaks{};
      for (int64_t j = 0; j < 10; ++j)
        for (int64_t i = left + j * c; i < std::min<int64_t>(left + (j + 1) * c, n_); ++i)
          if (!Excluded(i) && a_[static_cast<size_t>(i)] > peaks[static_cast<size_t>(j)])
            peaks[static_cast<size_t>(j)] = a_[static_cast<size_t>(i)];
      float a = RobustMaximum(peaks.data(), 10, 1);
      const float largest = *std::max_element(peaks.begin(), peaks.end());
      if (a > 0.0f && static_cast<double>(largest) / static_cast<double>(a) < 1.2) a = largest;
      const float divisor = std::min(g, a);
      for (int64_t i = k; i < std::min<int64_t>(k + c, n_); ++i) Scale(i, g, divisor);
    }
  }

  // Excluded projections get -0.1, below any threshold from 0; others become percent of g capped
  // at 100: with g = 200, 150 gives 75 and 250 gives 100.
  std::vector<float> Final(float g) const {
    std::vector<float> out(b_.size());
    for (int32_t i = 0; i < n_; ++i)
      out[static_cast<size_t>(i)] = Excluded(i) ? -0.1f : std::min(100.0f, b_[static_cast<size_t>(i)] * 100.0f / g);
    return out;
  }

 private:
  // The mean of the three largest values up to g in the ten positions around p (2, 1 and 0 at least).
  float NeighbourPeak(int32_t p, float g) const {
    // Ten positions from p - 5, moved back to end at the last one: with 12 positions and p = 9
    // they are 2..11.
    int32_t start = std::max(p - 5, 0);
    if (start + 10 > in_.positions) start = std::max(in_.positions - 10, 0);
    const int32_t end = std::min(start + 10, in_.positions);
    float f = 2.0f, h = 1.0f, low = 0.0f;
    for (int64_t i = int64_t{start} * in_.frames; i < int64_t{end} * in_.frames; ++i) {
      const float v = a_[static_cast<size_t>(i)];
      if (v > g) continue;
      if (v > f) f = v;
      else if (v > h) h = v;
      else if (v > low) low = v;
    }
    return (f + h + low) / 3.0f;
  }

  const std::vector<float>& a_;
  std::vector<float> b_;
  const CurveProcessingInput& in_;
  int32_t n_;
};

// Without a callback the processing always goes on; otherwise it is asked with 99 and the step's
// text.
bool Ask(const GatingProgress& progress, const char* text) { return !progress || progress(99, text); }

}  // namespace

int32_t ProcessIntensityCurve(const std::vector<float>& raw, const CurveProcessingInput& input,
                              const GatingProgress& progress, ProcessedCurves& out, std::string& reason,
                              const CurveStepShown& shown) {
  const int64_t n = int64_t{input.positions} * input.frames;
  if (n < 1 || input.frames < 1 || static_cast<int64_t>(raw.size()) != n ||
      (input.excluded && static_cast<int64_t>(input.excluded->size()) != n)) {
    reason += "The intensity curve is not yet retrieved.\n ";
    return 1;
  }
  // Reset first, so a stop or failure leaves only the steps already done in out.
  out = ProcessedCurves{};
  if (!Ask(progress, "Process step 1: find base line .... ")) return kCurveCancelled;
  out.baseline = input.listMode ? ListModeBaseline(raw, input.positions, input.frames)
                                : ContinuousBaseline(raw, BaselineWindow(input));
  if (shown) shown(1, out);

  if (!Ask(progress, "Process step 2: subtract base line  .... ")) return kCurveCancelled;
  out.flattened.resize(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) out.flattened[i] = raw[i] - out.baseline[i];
  const auto [lo, hi] = std::minmax_element(out.flattened.begin(), out.flattened.end());
  out.flatMin = *lo;
  out.flatMax = *hi;
  if (shown) shown(2, out);

  if (!Ask(progress, "Process step 3: normalize curve  .... ")) return kCurveCancelled;
  Normaliser normaliser(out.flattened, input);
  const float g = normaliser.Reference();
  if (!(g > 0.0f)) {
    reason += "Intensity curve is flat: nothing to normalize.\n";
    return 1;
  }
  if (input.listMode) normaliser.ListMode(g);
  else normaliser.Continuous(g);
  out.normalized = normaliser.Final(g);
  return 0;
}
