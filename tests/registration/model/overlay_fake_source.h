// A document for the overlay composition without files to read: images are made from their names on
// request, reads can be made to fail, and the reads and the progress window are recorded.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dataset/file_names.h"
#include "formats/bitmap_info.h"
#include "formats/io_errors.h"
#include "registration/model/overlay_compose.h"

namespace overlay_testing {

// An image header of the given size, depth and resolution (both axes).
inline BitmapInfoHeader ImageHeader(int32_t width, int32_t height, uint16_t bits, int32_t pixelsPerMetre) {
  BitmapInfoHeader h;
  h.biWidth = width, h.biHeight = height, h.biBitCount = bits;
  h.biXPelsPerMeter = h.biYPelsPerMeter = pixelsPerMetre;
  return h;
}

// Sequence numbers of the fake series: 4 digits before a 4-character extension.
inline int32_t NumberOf(const std::string& file) { return GetSequenceNumber(file, 4); }

// A pixel of a made image: distinct per file, slice, row and column.
inline uint32_t MadeValue(const std::string& file, int32_t u, int32_t v) {
  uint32_t seed = 0;
  for (char ch : file) seed = seed * 31 + uint8_t(ch);
  return seed + uint32_t(u) * 13u + uint32_t(v) * 7u;
}

class FakeProgress : public OverlayProgress {
 public:
  FakeProgress(int32_t& opened, int32_t stopAt) : pumps_(0), stopAt_(stopAt) { ++opened; }
  bool StopRequested() override { return stopAt_ > 0 && ++pumps_ >= stopAt_; }
  void Show(int32_t, const std::string&) override {}

 private:
  int32_t pumps_;
  int32_t stopAt_;
};

class FakeSource : public OverlaySource {
 public:
  FakeSource() {
    primary.iFirstSeq = 10, primary.iSeqStep = 1, primary.iTotalSeq = 6;
    secondary = primary;
    current = "/data/prim_0010.tif";
    for (int i = 0; i < kMaxOverlaySecondaries; ++i) {
      secondaries.push_back("/data/scan_g" + std::to_string(i + 1) + "_0010.bmp");
      colours.push_back(0x00FF0000u >> (8 * (i % 3)));
    }
  }

  bool OverlayMode() const override { return overlay; }
  const DatasetInfo* PrimaryRecord() const override { return &primary; }
  const DatasetInfo* SecondaryRecord() const override { return &secondary; }
  std::string CurrentFile() const override { return current; }
  int8_t SequenceDigits() const override { return 4; }
  std::string SecondaryFile(int32_t i) const override { return secondaries[size_t(i)]; }
  uint32_t LayerColour(int32_t i) const override { return colours[size_t(i)]; }
  int32_t ReadSlice(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reads.push_back(file);
      if (failing.count(file)) return kErrInvalidFile;
    }
    for (int32_t v = 0; v < height; ++v)
      for (int32_t u = 0; u < width; ++u) {
        const uint32_t value = MadeValue(file, u, v);
        const size_t k = size_t(v) * size_t(width) + size_t(u);
        if (bytes == 2) {
          const uint16_t wide = uint16_t(value * 97u);
          std::memcpy(out + 2 * k, &wide, 2);
        } else {
          out[k] = uint8_t(value);
        }
      }
    return 0;
  }
  std::unique_ptr<OverlayProgress> OpenProgress() override {
    if (!withProgress) return nullptr;
    return std::make_unique<FakeProgress>(progressOpened, stopAtPump);
  }

  // The primary slices read, in order.
  std::vector<int32_t> PrimarySlicesRead() const {
    std::vector<int32_t> out;
    for (const std::string& file : reads)
      if (file.find("prim_") != std::string::npos) out.push_back(NumberOf(file));
    return out;
  }

  bool overlay = true;
  DatasetInfo primary, secondary;
  std::string current;
  std::vector<std::string> secondaries;
  std::vector<uint32_t> colours;
  std::set<std::string> failing;
  std::vector<std::string> reads;
  bool withProgress = true;
  int32_t progressOpened = 0;
  int32_t stopAtPump = 0;

 private:
  std::mutex mutex_;
};

// A set-up of `n` 8-bit secondaries over a 16-bit primary, both `width` x `height`, untransformed.
inline OverlaySetup MakeSetup(int n, uint16_t width, uint16_t height) {
  OverlaySetup o{};
  o.NrSecondary = uint8_t(n);
  o.PrimaryBytes = 2;
  o.SecondaryBytes = 1;
  o.PrimaryWidth = o.SecondaryWidth = width;
  o.PrimaryHeight = o.SecondaryHeight = height;
  o.SecondaryFirst = 10, o.SecondaryCount = 6;
  o.ZoomX = o.ZoomY = o.ZoomZ = 1.0f;
  o.PixelSizeX = o.PixelSizeY = o.PixelSizeZ = 5.0f;
  o.Weight[0] = 1;
  for (int i = 1; i <= n; ++i) o.Weight[i] = 4;
  o.RangeHigh[0] = 65535;
  return o;
}

}  // namespace overlay_testing
