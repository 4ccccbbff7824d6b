/*
 * Places the sorting ROI on each benchmark step from image content. For each step, StepSearch
 * reads four angular positions around it and adds the difference of every later frame against
 * frame 0 into one map. It then thresholds that map and lets BestRoiCorner write the best corner
 * straight into the list's step arrays. SearchGatingRois runs the steps in order, asks the
 * progress hook before each position so the user can stop, and gives failed steps a fallback
 * corner.
 */
#include "projection_tools/gating/gating_search.h"

#include <algorithm>
#include <array>

#include "formats/pixel_buffers.h"
#include "platform/numbers.h"

// For width 8 and height 6: cx = 4 and cy = 3, rows 2 and 4 weigh 1, and rows 1 and 5 weigh 0.5 on
// columns 1 to 7 except column 4. Row 3 holds only the centre. BestRoiCorner scores the same
// weights from prefix sums without building this map.
std::vector<float> RoiSearchTemplate(int32_t width, int32_t height) {
  std::vector<float> weights(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)));
  if (weights.empty()) return weights;
  const int32_t cx = width / 2, cy = height / 2;
  auto at = [&](int32_t row, int32_t column) -> float& {
    return weights[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
  };
  at(cy, cx) = 1.0f;
  for (int32_t d = 1; d < cy; ++d) {
    const float w = 1.0f / static_cast<float>(d);
    for (const int32_t row : {cy - d, cy + d}) {
      for (int32_t c = 1; c < 2 * cx; ++c)
        if (c != cx) at(row, c) = w;
    }
  }
  return weights;
}

// Adds without clearing `sum`, so several frame pairs accumulate. Skipping zero samples also keeps
// the divisor non-zero. The division is integer: 105 against 100 adds 25 / 100 = 0, while 110
// against 100 adds 1.
void AddFrameDifference(const uint16_t* a, const uint16_t* b, int32_t width, int32_t height, float* sum) {
  for (int32_t r = 2; r < height - 2; ++r) {
    const size_t row = static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int32_t c = 2; c < width - 2; ++c) {
      const int64_t va = a[row + c], vb = b[row + c];
      if (va == 0 || vb == 0) continue;
      // In 64 bits: the square of two 16-bit differences does not fit 32.
      const int64_t d = va - vb;
      sum[row + c] += static_cast<float>(d * d / std::min(va, vb));
    }
  }
}

bool ThresholdDifferenceMap(const float* map, int32_t width, int32_t height, std::vector<uint16_t>& scaled) {
  float hi = 0, lo = 0;
  if (FindFloatMinMax(map, width, height, &hi, &lo, nullptr, nullptr) != 0) return false;
  scaled.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (ScaleFloatToUShort(map, scaled.data(), width, height, hi, 0.0f, nullptr) != 0) return false;
  std::array<int64_t, 256> histogram{};
  for (const uint16_t v : scaled) ++histogram[v >> 8];
  size_t mode = 0;
  for (size_t bin = 1; bin < histogram.size(); ++bin)
    if (histogram[bin] > histogram[mode]) mode = bin;
  // Bins are the top 8 bits, and the strict comparison above picks the lowest of equally full
  // bins. Mode 10 clears values below 5120 (bin 20), mode 40 clears values below 10240, and mode 0
  // clears nothing.
  const uint32_t floor = static_cast<uint32_t>(mode < 30 ? 2 * mode : mode) * 256;
  for (uint16_t& v : scaled)
    if (v < floor) v = 0;
  return true;
}

void BestRoiCorner(const std::vector<uint16_t>& map, int32_t width, int32_t height, int32_t roiWidth,
                   int32_t roiHeight, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  const int32_t cx = roiWidth / 2, cy = roiHeight / 2;
  // Per-row prefix sums: every template row is one weight over two column runs (or the centre pixel).
  const size_t stride = static_cast<size_t>(width) + 1;
  // Each row has a leading 0, so p[c] sums columns 0..c-1 and any run costs two lookups.
  std::vector<int64_t> prefix(stride * static_cast<size_t>(std::max(height, 0)), 0);
  for (int32_t r = 0; r < height; ++r) {
    int64_t* p = &prefix[static_cast<size_t>(r) * stride];
    const uint16_t* row = &map[static_cast<size_t>(r) * static_cast<size_t>(width)];
    for (int32_t c = 0; c < width; ++c) p[c + 1] = p[c] + row[c];
  }
  std::vector<double> weight(static_cast<size_t>(std::max(cy, 1)), 0.0);
  for (int32_t d = 1; d < cy; ++d) weight[static_cast<size_t>(d)] = 1.0f / static_cast<float>(d);
  auto pixel = [&](int32_t r, int32_t c) { return map[static_cast<size_t>(r) * static_cast<size_t>(width) + c]; };
  // Columns 1..2cx-1 of the window without its centre column.
  auto runs = [&](int32_t r, int32_t c) {
    const int64_t* p = &prefix[static_cast<size_t>(r) * stride];
    return p[c + 2 * cx] - p[c + 1] - pixel(r, c + cx);
  };
  double best = 0.0;
  // Corners keep half a ROI from the low edges and one and a half ROIs from the high ones, on
  // every second row: height 200 with a ROI of 40 tries rows 20, 22, ..., 138. Window rows stay
  // below r + roiHeight, so every read lies inside the map.
  for (int32_t r = roiHeight / 2; r < height - roiHeight / 2 - roiHeight; r += 2) {
    for (int32_t c = roiWidth / 2; c < width - roiWidth / 2 - roiWidth; ++c) {
      double score = pixel(r + cy, c + cx);
      for (int32_t d = 1; d < cy; ++d)
        score += weight[static_cast<size_t>(d)] * static_cast<double>(runs(r + cy - d, c) + runs(r + cy + d, c));
      // The strict comparison keeps the first candidate in scan order among equal scores, and
      // since best starts at 0, only a positive score moves the corner.
      if (score > best) {
        best = score;
        *x = c;
        *y = r;
      }
    }
  }
}

namespace {

// The four positions read around a step: from its own position at the start, ending at the last one at
// the end, else starting two before it.
int32_t FirstSearchPosition(const GatingRoiList& list, int32_t stepPosition) {
  // A step at 15 reads positions 13 to 16, and the last of 120 positions reads 116 to 119. With
  // fewer than 4 positions, reads outside the series fail and the step falls back.
  if (stepPosition == 0) return 0;
  if (stepPosition == list.NrPosition - 1) return list.NrPosition - 4;
  return stepPosition - 2;
}

class StepSearch {
 public:
  StepSearch(GatingRoiList& list, const ProjectionReader& read)
      : list_(list),
        read_(read),
        pixels_(static_cast<size_t>(list.iImageWidth) * static_cast<size_t>(list.iImageHeight)),
        frameA_(pixels_),
        frameB_(pixels_),
        sum_(pixels_) {}

  // The corner of step s, or false when a read or the scaling failed. `ask` before each position: false
  // stops.
  enum class Outcome { kPlaced, kFailed, kStopped };
  Outcome Run(int32_t s, const std::function<bool(int32_t n)>& ask) {
    // Cleared for each step because AddFrameDifference only adds.
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    const int32_t first = FirstSearchPosition(list_, list_.pStepPosition[static_cast<size_t>(s)]);
    for (int32_t n = 0; n < 4; ++n) {
      if (!ask(n)) return Outcome::kStopped;
      if (!read_(first + n, 0, frameA_.data())) return Outcome::kFailed;
      // Every later frame is compared with frame 0; with NrFrame 1, nothing is added and the map
      // stays 0.
      for (int32_t k = 1; k < list_.NrFrame; ++k) {
        if (!read_(first + n, k, frameB_.data())) return Outcome::kFailed;
        AddFrameDifference(frameA_.data(), frameB_.data(), list_.iImageWidth, list_.iImageHeight, sum_.data());
      }
    }
    if (!ThresholdDifferenceMap(sum_.data(), list_.iImageWidth, list_.iImageHeight, scaled_))
      return Outcome::kFailed;
    BestRoiCorner(scaled_, list_.iImageWidth, list_.iImageHeight, list_.iRoiWidth, list_.iRoiHeight,
                  &list_.pStepX[static_cast<size_t>(s)], &list_.pStepY[static_cast<size_t>(s)]);
    return Outcome::kPlaced;
  }

 private:
  GatingRoiList& list_;
  const ProjectionReader& read_;
  // Declared before the buffers because the constructor's initialiser list uses its value to size
  // them.
  size_t pixels_;
  std::vector<uint16_t> frameA_, frameB_;
  std::vector<float> sum_;
  std::vector<uint16_t> scaled_;
};

}  // namespace

bool SearchGatingRois(GatingRoiList& list, const ProjectionReader& read, const GatingSearchHooks& hooks) {
  if (!list.HasSteps() || list.iImageWidth < 1 || list.iImageHeight < 1) return false;
  StepSearch search(list, read);
  bool stopped = false;
  for (int32_t s = 0; s < list.NrStep && !stopped; ++s) {
    auto ask = [&](int32_t n) {
      if (!hooks.progress) return true;
      // Counts positions across all steps: with 9 steps, step 2 and position 1 give 9 * 100 / 36 =
      // 25. The 64-bit arithmetic keeps the product from overflowing.
      const int32_t percent = static_cast<int32_t>(int64_t{n + 4 * s} * 100 / (4 * int64_t{list.NrStep}));
      return hooks.progress(
          percent, platform::FormatC("Configure ROI automatically(%d%%). Interrupt for manual adjustment ...", percent));
    };
    const auto outcome = search.Run(s, ask);
    if (outcome == StepSearch::Outcome::kStopped) {
      stopped = true;
      break;
    }
    if (outcome == StepSearch::Outcome::kFailed) {
      const size_t i = static_cast<size_t>(s);
      // The previous step's corner is already final, whether it was searched or is itself a
      // fallback.
      list.pStepX[i] = s == 0 ? list.iImageWidth / 3 : list.pStepX[i - 1];
      list.pStepY[i] = s == 0 ? list.iImageHeight / 3 : list.pStepY[i - 1];
    }
    // Runs for both searched and fallback steps, but not for a stopped step.
    if (hooks.placed) hooks.placed(s);
  }
  return stopped;
}
