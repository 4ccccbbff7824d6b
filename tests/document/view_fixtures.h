// A document in 3D viewing over a small volume whose every sample tells where it lies, in memory or in
// pages, for the tests of slice extraction and of the point of interest.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "document_fixture.h"
#include "test_support.h"

namespace view_fixtures {

enum class Source { kMemory8, kPages8, kPages16 };

inline const char* SourceName(Source s) {
  return s == Source::kMemory8 ? "memory 8-bit" : s == Source::kPages8 ? "pages 8-bit" : "pages 16-bit";
}

// The sample at (x, y, z): 16-bit samples encode the position exactly; 8-bit ones mix it into 1..251.
inline uint16_t Coded(int x, int y, int z, bool wide) {
  return wide ? uint16_t(x + 64 * y + 2048 * z) : uint16_t((x * 5 + y * 11 + z * 17) % 251 + 1);
}

// "" when equal, else the sizes or the first byte that differs, so that a failure reads in one line.
inline std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
  return {};
}

using SampleFn = std::function<uint16_t(int x, int y, int z)>;

class ViewDocumentTest : public DocumentTest {
 protected:
  static constexpr int W = 37, H = 29, D = 23;
  testing_support::TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);

  // Fills the document as a finished 3D load leaves it, with `depth` slices of `sample`, each of
  // `width` x `height` samples.
  void Load(Source source, int depth = D, SampleFn sample = {}, int width = W, int height = H) {
    const bool wide = source == Source::kPages16;
    if (!sample) sample = [wide](int x, int y, int z) { return Coded(x, y, z, wide); };
    if (source == Source::kMemory8) {
      MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>();
      ASSERT_TRUE(doc->Dataset().pVolume->AllocateVolume(depth, width, height, 4, 0, 0, 0, width, height, depth, 1));
      for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) doc->Dataset().pVolume->Row<uint8_t>(y, z)[x] = uint8_t(sample(x, y, z));
      MutableDataset(*doc).bVolumeInRam = 1;
    } else {
      const int bytes = wide ? 2 : 1;
      ASSERT_TRUE(MutableDataset(*doc).memMain.InitMemManager(depth, {width, height}, 4, bytes, dir.Path()));
      for (int z = 0; z < depth; ++z) {
        MemPage page;
        ASSERT_TRUE(page.AttachPage(&MutableDataset(*doc).memMain, z, 0, 0, 0));
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            if (wide) page.m_plane16.Row(y)[x] = sample(x, y, z);
            else page.m_plane8.Row(y)[x] = uint8_t(sample(x, y, z));
          }
      }
    }
    MutableDataset(*doc).iVolWidth = width;
    MutableDataset(*doc).iVolHeight = height;
    MutableDataset(*doc).iSlicesLoaded = depth;
    MutableDataset(*doc).b3DLoaded = 1;
    MutableDataset(*doc).ViewingMode = kView3D;
    doc->EditPrefs([&](Preferences& p) { p.bShowCoronal = p.bShowSagittal = 1; });
    MutableView(*doc).fWindowLow = 0;
    MutableView(*doc).fWindowHigh = wide ? 65535 : 255;
  }

  int Bytes() const { return doc->Dataset().memMain.IsOpen() ? doc->Dataset().memMain.BytesPerPixel() : 1; }
  std::vector<uint8_t> Tra() const { return Take(doc->Dataset().pSliceTRA.get(), size_t(W) * H * Bytes()); }
  std::vector<uint8_t> Cor() const {
    return Take(doc->Dataset().pSliceCOR.get(), size_t(W) * doc->Dataset().iSlicesLoaded * Bytes());
  }
  std::vector<uint8_t> Sag() const {
    return Take(doc->Dataset().pSliceSAG.get(), size_t(H) * doc->Dataset().iSlicesLoaded * Bytes());
  }

  static std::vector<uint8_t> Take(const uint8_t* p, size_t n) {
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }
};

}  // namespace view_fixtures
