#include "ui/dib_draw.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Weights of the source pixels under one destination pixel sum to this.
constexpr int kWeightBits = 12;
constexpr uint64_t kWeightOne = uint64_t{1} << kWeightBits;

// A colour in one 64-bit word, blue, green and red 21 bits apart, so that one multiply-add weighs all
// three channels: a weighted sum over one axis (weights summing to kWeightOne) stays below 2^21.
constexpr int kLaneBits = 21;
constexpr uint64_t kLaneMask = (uint64_t{1} << kLaneBits) - 1;

constexpr uint64_t Lanes(uint32_t rgb) noexcept {
  return uint64_t(rgb & 0xFF) | uint64_t((rgb >> 8) & 0xFF) << kLaneBits | uint64_t((rgb >> 16) & 0xFF) << (2 * kLaneBits);
}

constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) noexcept {
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

// How the visible destination pixels of one axis take their source pixels. Destination positions are
// counted from the destination origin, source positions from the bitmap's first column or top row.
struct AxisMap {
  bool average = false;
  int32_t first = 0;  // first visible destination pixel
  int32_t count = 0;  // visible destination pixels
  int32_t sourceLow = 0;   // source pixels in use: [sourceLow, sourceHigh)
  int32_t sourceHigh = 0;
  std::vector<int32_t> source;  // repeating: the source pixel of each visible destination pixel
  std::vector<int32_t> tapBegin;  // averaging: taps of pixel k are tapBegin[k] .. tapBegin[k + 1] - 1
  std::vector<int32_t> tapSource;
  std::vector<uint32_t> tapWeight;  // sum kWeightOne per destination pixel
};

// Source span of destination pixel t in units of 1/destinationSize of a source pixel.
struct Span {
  int64_t begin;
  int64_t end;
};

AxisMap RepeatingAxis(int64_t sourceOrigin, int64_t sourceSize, int64_t destinationSize, int64_t visibleBegin,
                      int64_t visibleEnd, int64_t imageSize) {
  AxisMap map;
  int64_t first = -1;
  for (int64_t t = visibleBegin; t < visibleEnd; ++t) {
    // The source pixel under the destination pixel's centre.
    const int64_t p = sourceOrigin + (2 * t + 1) * sourceSize / (2 * destinationSize);
    if (p < 0) continue;
    if (p >= imageSize) break;
    if (first < 0) first = t;
    map.source.push_back(static_cast<int32_t>(p));
  }
  map.first = static_cast<int32_t>(first);
  map.count = static_cast<int32_t>(map.source.size());
  if (map.count > 0) map.sourceLow = map.source.front(), map.sourceHigh = map.source.back() + 1;
  return map;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

AxisMap AveragingAxis(int64_t sourceOrigin, int64_t sourceSize, int64_t destinationSize, int64_t visibleBegin,
                      int64_t visibleEnd, int64_t imageSize) {
  AxisMap map;
  map.average = true;
  const int64_t d = destinationSize;
  int64_t first = -1;
  std::vector<int64_t> cover;
  for (int64_t t = visibleBegin; t < visibleEnd; ++t) {
    const Span span{sourceOrigin * d + t * sourceSize, sourceOrigin * d + (t + 1) * sourceSize};
    const int64_t low = std::max<int64_t>(FloorDiv(span.begin, d), 0);
    const int64_t high = std::min<int64_t>(CeilDiv(span.end, d), imageSize);
    if (low >= imageSize) break;
    if (high <= low) continue;
    cover.clear();
    int64_t total = 0;
    for (int64_t p = low; p < high; ++p) {
      cover.push_back(std::min(span.end, (p + 1) * d) - std::max(span.begin, p * d));
      total += cover.back();
    }
    if (total <= 0) continue;
    if (first < 0) first = t;
    map.tapBegin.push_back(static_cast<int32_t>(map.tapSource.size()));
    // Rounded running sums keep every weight within one unit of its share and the total exact.
    int64_t running = 0;
    uint64_t given = 0;
    for (size_t k = 0; k < cover.size(); ++k) {
      running += cover[k];
      const uint64_t upTo = static_cast<uint64_t>((running * int64_t(kWeightOne) * 2 + total) / (2 * total));
      if (upTo == given) continue;
      map.tapSource.push_back(static_cast<int32_t>(low + int64_t(k)));
      map.tapWeight.push_back(static_cast<uint32_t>(upTo - given));
      given = upTo;
    }
  }
  map.first = static_cast<int32_t>(first);
  map.count = static_cast<int32_t>(map.tapBegin.size());
  map.tapBegin.push_back(static_cast<int32_t>(map.tapSource.size()));
  if (map.count > 0) {
    map.sourceLow = *std::min_element(map.tapSource.begin(), map.tapSource.end());
    map.sourceHigh = *std::max_element(map.tapSource.begin(), map.tapSource.end()) + 1;
  }
  return map;
}

// Shrinking averages, growing (or keeping the size) repeats.
AxisMap MakeAxis(int64_t sourceOrigin, int64_t sourceSize, int64_t destinationSize, int64_t visibleBegin,
                 int64_t visibleEnd, int64_t imageSize) {
  if (destinationSize >= sourceSize)
    return RepeatingAxis(sourceOrigin, sourceSize, destinationSize, visibleBegin, visibleEnd, imageSize);
  return AveragingAxis(sourceOrigin, sourceSize, destinationSize, visibleBegin, visibleEnd, imageSize);
}

// Pixel readers: the colour of column x of a bitmap row, as RGB32 and as lanes.
struct Indexed8 {
  const uint32_t* rgb;
  const uint64_t* lanes;
  uint32_t Rgb32(const uint8_t* row, int32_t x) const { return rgb[row[x]]; }
  uint64_t Lanes64(const uint8_t* row, int32_t x) const { return lanes[row[x]]; }
};

// 1- and 4-bit rows: indices packed from the most significant bits on.
template <int Bits>
struct IndexedPacked {
  const uint32_t* rgb;
  const uint64_t* lanes;
  static uint8_t Index(const uint8_t* row, int32_t x) {
    constexpr int perByte = 8 / Bits;
    const int shift = 8 - Bits - (x % perByte) * Bits;
    return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << Bits) - 1));
  }
  uint32_t Rgb32(const uint8_t* row, int32_t x) const { return rgb[Index(row, x)]; }
  uint64_t Lanes64(const uint8_t* row, int32_t x) const { return lanes[Index(row, x)]; }
};

struct Bgr24 {
  uint32_t Rgb32(const uint8_t* row, int32_t x) const {
    const uint8_t* p = row + 3 * int64_t{x};
    return Rgb(p[2], p[1], p[0]);
  }
  uint64_t Lanes64(const uint8_t* row, int32_t x) const {
    const uint8_t* p = row + 3 * int64_t{x};
    return uint64_t{p[0]} | uint64_t{p[1]} << kLaneBits | uint64_t{p[2]} << (2 * kLaneBits);
  }
};

// The fourth byte is not shown.
struct Bgrx32 {
  uint32_t Rgb32(const uint8_t* row, int32_t x) const {
    const uint8_t* p = row + 4 * int64_t{x};
    return Rgb(p[2], p[1], p[0]);
  }
  uint64_t Lanes64(const uint8_t* row, int32_t x) const { return Lanes(Rgb32(row, x)); }
};

// Five bits each of red, green and blue, blue lowest.
struct Rgb555 {
  static uint32_t Expand(uint32_t c) { return c << 3 | c >> 2; }
  uint32_t Rgb32(const uint8_t* row, int32_t x) const {
    const uint32_t v = row[2 * int64_t{x}] | uint32_t{row[2 * int64_t{x} + 1]} << 8;
    return Rgb(Expand((v >> 10) & 31), Expand((v >> 5) & 31), Expand(v & 31));
  }
  uint64_t Lanes64(const uint8_t* row, int32_t x) const { return Lanes(Rgb32(row, x)); }
};

struct Frame {
  const uint8_t* pixels;
  int64_t stride;
  int32_t height;
  // Row y counted from the top of the picture.
  const uint8_t* Row(int32_t y) const { return pixels + int64_t(height - 1 - y) * stride; }
};

struct Run {
  int32_t source;
  int32_t length;
};

std::vector<Run> Runs(const std::vector<int32_t>& source) {
  std::vector<Run> runs;
  for (int32_t s : source) {
    if (!runs.empty() && runs.back().source == s) ++runs.back().length;
    else runs.push_back({s, 1});
  }
  return runs;
}

// Both axes repeat: each output row is a run-length copy of one source row, or of the row above it.
template <class Reader>
void RepeatBoth(const Reader& reader, const Frame& frame, const AxisMap& xs, const AxisMap& ys, QImage& out) {
  const std::vector<Run> runs = Runs(xs.source);
  for (int32_t j = 0; j < ys.count; ++j) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(j));
    if (j > 0 && ys.source[j] == ys.source[j - 1]) {
      std::memcpy(line, out.constScanLine(j - 1), size_t(xs.count) * 4);
      continue;
    }
    const uint8_t* row = frame.Row(ys.source[j]);
    for (const Run& run : runs) line = std::fill_n(line, run.length, reader.Rgb32(row, run.source));
  }
}

// At least one axis averages: the rows under each output row are summed per column into lanes, then
// the columns under each output pixel.
template <class Reader>
void Average(const Reader& reader, const Frame& frame, const AxisMap& xs, const AxisMap& ys, QImage& out) {
  const int32_t columns = xs.sourceHigh - xs.sourceLow;
  std::vector<uint64_t> sums(static_cast<size_t>(columns));
  for (int32_t j = 0; j < ys.count; ++j) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(j));
    if (!ys.average && j > 0 && ys.source[j] == ys.source[j - 1]) {
      std::memcpy(line, out.constScanLine(j - 1), size_t(xs.count) * 4);
      continue;
    }
    std::fill(sums.begin(), sums.end(), 0);
    const auto addRow = [&](int32_t y, uint64_t weight) {
      const uint8_t* row = frame.Row(y);
      uint64_t* sum = sums.data() - xs.sourceLow;
      if constexpr (std::is_same_v<Reader, Indexed8>) {
        // 256 weighted colours instead of a multiply per pixel.
        uint64_t weighted[256];
        for (int i = 0; i < 256; ++i) weighted[i] = weight * reader.lanes[i];
        for (int32_t x = xs.sourceLow; x < xs.sourceHigh; ++x) sum[x] += weighted[row[x]];
      } else {
        for (int32_t x = xs.sourceLow; x < xs.sourceHigh; ++x) sum[x] += weight * reader.Lanes64(row, x);
      }
    };
    if (ys.average) {
      for (int32_t k = ys.tapBegin[j]; k < ys.tapBegin[j + 1]; ++k) addRow(ys.tapSource[k], ys.tapWeight[k]);
    } else {
      addRow(ys.source[j], kWeightOne);
    }
    const uint64_t* sum = sums.data() - xs.sourceLow;
    if (xs.average) {
      constexpr uint64_t half = uint64_t{1} << (2 * kWeightBits - 1);
      for (int32_t i = 0; i < xs.count; ++i) {
        uint64_t b = half, g = half, r = half;
        for (int32_t k = xs.tapBegin[i]; k < xs.tapBegin[i + 1]; ++k) {
          const uint64_t lanes = sum[xs.tapSource[k]], w = xs.tapWeight[k];
          b += w * (lanes & kLaneMask);
          g += w * ((lanes >> kLaneBits) & kLaneMask);
          r += w * (lanes >> (2 * kLaneBits));
        }
        line[i] = Rgb(uint32_t(r >> (2 * kWeightBits)), uint32_t(g >> (2 * kWeightBits)), uint32_t(b >> (2 * kWeightBits)));
      }
    } else {
      constexpr uint64_t half = uint64_t{1} << (kWeightBits - 1);
      for (int32_t i = 0; i < xs.count; ++i) {
        const uint64_t lanes = sum[xs.source[i]];
        line[i] = Rgb(uint32_t(((lanes >> (2 * kLaneBits)) + half) >> kWeightBits),
                      uint32_t((((lanes >> kLaneBits) & kLaneMask) + half) >> kWeightBits),
                      uint32_t(((lanes & kLaneMask) + half) >> kWeightBits));
      }
    }
  }
}

template <class Reader>
void Convert(const Reader& reader, const Frame& frame, const AxisMap& xs, const AxisMap& ys, QImage& out) {
  if (xs.average || ys.average) Average(reader, frame, xs, ys, out);
  else RepeatBoth(reader, frame, xs, ys, out);
}

// The destination area the painter can show, in the painter's logical coordinates.
QRect VisibleArea(const QPainter& painter, const QRect& destination) {
  QRect visible = destination;
  const QPaintDevice* device = painter.device();
  bool invertible = false;
  const QTransform toLogical = painter.combinedTransform().inverted(&invertible);
  if (device && invertible) visible &= toLogical.mapRect(QRect(0, 0, device->width(), device->height()));
  if (painter.hasClipping()) visible &= painter.clipBoundingRect().toAlignedRect();
  return visible;
}

}  // namespace

int DrawDib(CDib& dib, QPainter& painter, IPoint destination, ISize destinationSize, IPoint source, ISize sourceSize) {
  const BitmapInfoHeader* header = dib.Header();
  if (header == nullptr || dib.Pixels() == nullptr) return 0;
  dib.WindowShadow();

  const int32_t width = header->biWidth, height = header->biHeight;
  const int64_t sourceWidth = sourceSize.cx == 0 ? width : sourceSize.cx;
  const int64_t sourceHeight = sourceSize.cy == 0 ? height : sourceSize.cy;
  if (destinationSize.cx <= 0 || destinationSize.cy <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return 1;
  // The source origin counts from the bottom; the maps count rows from the top.
  const int64_t sourceTop = int64_t{height} - source.y - sourceHeight;

  const QRect target(destination.x, destination.y, destinationSize.cx, destinationSize.cy);
  const QRect visible = VisibleArea(painter, target);
  if (visible.isEmpty()) return 1;
  const AxisMap xs = MakeAxis(source.x, sourceWidth, destinationSize.cx, visible.left() - target.left(),
                              visible.right() + 1 - target.left(), width);
  const AxisMap ys = MakeAxis(sourceTop, sourceHeight, destinationSize.cy, visible.top() - target.top(),
                              visible.bottom() + 1 - target.top(), height);
  if (xs.count <= 0 || ys.count <= 0) return 1;

  QImage out(xs.count, ys.count, QImage::Format_RGB32);
  if (out.isNull()) return 1;
  const Frame frame{dib.Pixels(), int64_t(dib.GetRowBytes()), height};

  // Indices beyond the colour table show black.
  uint32_t rgb[256];
  uint64_t lanes[256];
  std::fill_n(rgb, 256, Rgb(0, 0, 0));
  std::fill_n(lanes, 256, 0);
  const RgbQuad* table = dib.ColorTable();
  for (int32_t i = 0; table && i < std::min(dib.GetPaletteSize(), 256); ++i) {
    rgb[i] = Rgb(table[i].red, table[i].green, table[i].blue);
    lanes[i] = Lanes(rgb[i]);
  }
  switch (header->biBitCount) {
    case 1: Convert(IndexedPacked<1>{rgb, lanes}, frame, xs, ys, out); break;
    case 4: Convert(IndexedPacked<4>{rgb, lanes}, frame, xs, ys, out); break;
    case 8: Convert(Indexed8{rgb, lanes}, frame, xs, ys, out); break;
    case 16: Convert(Rgb555{}, frame, xs, ys, out); break;
    case 24: Convert(Bgr24{}, frame, xs, ys, out); break;
    case 32: Convert(Bgrx32{}, frame, xs, ys, out); break;
    default: return 1;
  }
  painter.drawImage(QPoint(target.left() + xs.first, target.top() + ys.first), out);
  return 1;
}
