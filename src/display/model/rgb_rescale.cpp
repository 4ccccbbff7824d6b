#include "display/model/rgb_rescale.h"

#include <algorithm>
#include <vector>

namespace {

struct Tap {
  int32_t index;
  int64_t share;  // in units of 1 / out of an input pixel: the shares of one output position sum to `in`
};

// For each of `out` output positions, the input positions under its box and their shares of it. In
// units of 1 / out the box of output o is [o in, (o + 1) in) and input pixel i covers [i out, (i + 1) out),
// so every share is a whole number and the average is exact.
std::vector<std::vector<Tap>> BoxTaps(int32_t in, int32_t out) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(out));
  for (int64_t o = 0; o < out; ++o) {
    const int64_t lo = o * in, hi = (o + 1) * in;
    for (int64_t i = lo / out; i < in && i * out < hi; ++i) {
      const int64_t share = std::min(hi, (i + 1) * out) - std::max(lo, i * out);
      if (share > 0) taps[size_t(o)].push_back({int32_t(i), share});
    }
  }
  return taps;
}

}  // namespace

bool RescaleRgb(const uint8_t* in, int32_t w, int32_t h, int64_t stride, uint8_t* out, int32_t tw, int32_t th) {
  if (in == nullptr || out == nullptr || w <= 0 || h <= 0 || tw <= 0 || th <= 0 || stride < int64_t{w} * 3)
    return false;
  const auto columns = BoxTaps(w, tw);
  const auto rows = BoxTaps(h, th);
  const int64_t area = int64_t{w} * h;
  // Each output row: the weighted sum of its input rows, then of its input columns, rounded.
  std::vector<int64_t> line(size_t(w) * 3);
  for (int32_t oy = 0; oy < th; ++oy) {
    std::fill(line.begin(), line.end(), 0);
    for (const Tap& r : rows[size_t(oy)]) {
      const uint8_t* row = in + r.index * stride;
      for (size_t k = 0; k < line.size(); ++k) line[k] += r.share * row[k];
    }
    uint8_t* target = out + size_t(oy) * size_t(tw) * 3;
    for (int32_t ox = 0; ox < tw; ++ox) {
      int64_t sum[3] = {0, 0, 0};
      for (const Tap& c : columns[size_t(ox)])
        for (size_t k = 0; k < 3; ++k) sum[k] += c.share * line[size_t(c.index) * 3 + k];
      for (size_t k = 0; k < 3; ++k) target[size_t(ox) * 3 + k] = uint8_t((sum[k] + area / 2) / area);
    }
  }
  return true;
}
