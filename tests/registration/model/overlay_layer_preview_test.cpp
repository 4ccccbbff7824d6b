// One layer of the overlay dialog shown in the main image pane: which file of the series, where its
// pixels go (8-bit into the bitmap's padded rows, 16-bit into the source image), the histogram of the
// high bytes with the layer's window, and what a failed read leaves.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "overlay_fake_source.h"
#include "registration/model/overlay_layer_preview.h"

namespace {

// A pane over files held in memory: each file is a header and its packed pixels.
class FakePane : public OverlayLayerPane {
 public:
  struct File {
    BitmapInfoHeader header{};
    std::vector<uint8_t> pixels;
  };
  std::map<std::string, File> files;
  std::vector<std::string> calls;
  std::vector<uint8_t> bitmap;
  std::vector<uint16_t> source;
  size_t stride = 0;
  const OverlaySetup* readWith = nullptr;

  bool Ready() const override { return true; }
  void Clear() override { calls.push_back("Clear"); }
  bool ReadHeader(const std::string& file, BitmapInfoHeader& header) override {
    const auto it = files.find(file);
    if (it == files.end()) return false;
    header = it->second.header;
    return true;
  }
  uint8_t* PrepareGreyPane(int32_t width, int32_t height, float pixelSizeX, float pixelSizeY,
                           size_t& rowBytes) override {
    calls.push_back("Grey " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    std::to_string(int(pixelSizeX)) + " " + std::to_string(int(pixelSizeY)));
    stride = rowBytes = size_t((width + 3) / 4 * 4);
    bitmap.assign(stride * size_t(height), 0xEE);
    return bitmap.data();
  }
  uint16_t* PrepareSource16(int32_t width, int32_t height) override {
    source.assign(size_t(width) * size_t(height), 0);
    return source.data();
  }
  int32_t ReadLayer(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height,
                    size_t rowBytes, const OverlaySetup* setup) override {
    calls.push_back("Read " + file + " " + std::to_string(bytes));
    readWith = setup;
    const auto it = files.find(file);
    if (it == files.end() || it->second.pixels.empty()) return 2;  // as "file not found"
    const size_t packed = size_t(width) * size_t(bytes);
    for (int32_t y = 0; y < height; ++y)
      std::copy_n(it->second.pixels.data() + size_t(y) * packed, packed, out + size_t(y) * rowBytes);
    return 0;
  }
  void ApplyWindow(int32_t low, int32_t high) override {
    calls.push_back("Window " + std::to_string(low) + " " + std::to_string(high));
  }
  void Finish() override { calls.push_back("Finish"); }
};

using overlay_testing::ImageHeader;

struct LayerFixture {
  OverlayDialogModel model;
  FakePane pane;
  OverlayLayerHistogram histogram;
  std::string reason;

  // A 16-bit primary series ct_rec#### of 3 x 2 pixels (5 micrometres) and an 8-bit secondary
  // xrf_g1_### (3 digits) of 5 x 2 pixels without a resolution; the secondary slice shown is 3, which
  // with ZoomZ 2 and ShiftZ 1 is primary slice 7.
  LayerFixture() {
    model.primaryFile = "/d/ct_rec0000.tif";
    model.secondaryFiles[0] = "/d/xrf_g1_000.bmp";
    model.secondaryDigits = 3;
    model.currentSlice = 3;
    model.Setup.ZoomZ = 2.0f, model.Setup.ShiftZ = 1.0f;
    const uint16_t wide[6] = {0x0000, 0x01FF, 0x0100, 0xFF00, 0xFFFF, 0x0101};
    FakePane::File primary{ImageHeader(3, 2, 16, 200000), {}};
    primary.pixels.assign(reinterpret_cast<const uint8_t*>(wide), reinterpret_cast<const uint8_t*>(wide) + 12);
    pane.files["/d/ct_rec0007.tif"] = primary;
    FakePane::File secondary{ImageHeader(5, 2, 8, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    pane.files["/d/xrf_g1_003.bmp"] = secondary;
  }
  bool Show(int32_t row) { return ShowOverlayLayer(model, row, pane, histogram, reason); }
};

TEST(OverlayLayerPreview, A16BitPrimaryFillsTheSourceAndTheHistogramWithItsWindow) {
  LayerFixture f;
  ASSERT_TRUE(f.Show(0)) << f.reason;
  EXPECT_EQ(f.pane.calls, (std::vector<std::string>{"Clear", "Grey 3x2 5 5", "Read /d/ct_rec0007.tif 2",
                                                    "Window 0 65535", "Finish"}));
  EXPECT_EQ(f.pane.readWith, nullptr) << "the primary is shown as it is";
  EXPECT_EQ(f.pane.source, (std::vector<uint16_t>{0x0000, 0x01FF, 0x0100, 0xFF00, 0xFFFF, 0x0101}));
  ASSERT_TRUE(f.histogram.shown);
  EXPECT_EQ(f.histogram.counts[0], 1u);
  EXPECT_EQ(f.histogram.counts[1], 3u);
  EXPECT_EQ(f.histogram.counts[255], 2u);
  EXPECT_EQ(f.histogram.counts[2], 0u);
  // The empty window became the full range, in the working window and the set-up.
  EXPECT_EQ(f.histogram.low, 0);
  EXPECT_EQ(f.histogram.high, 65535);
  EXPECT_EQ(f.model.RangeHigh[0], 65535);
  EXPECT_EQ(f.model.Setup.RangeHigh[0], 65535);

  // A window of its own is kept and becomes the markers.
  f.model.RangeLow[0] = 256, f.model.RangeHigh[0] = 40000;
  ASSERT_TRUE(f.Show(0));
  EXPECT_EQ(f.histogram.low, 256);
  EXPECT_EQ(f.histogram.high, 40000);
  EXPECT_EQ(f.pane.calls[f.pane.calls.size() - 2], "Window 256 40000");
}

TEST(OverlayLayerPreview, An8BitSecondaryGoesIntoTheBitmapRowsThroughTheSetUp) {
  LayerFixture f;
  ASSERT_TRUE(f.Show(1)) << f.reason;
  EXPECT_EQ(f.pane.calls, (std::vector<std::string>{"Clear", "Grey 5x2 1 1", "Read /d/xrf_g1_003.bmp 1", "Finish"}))
      << "no resolution counts as 1 micrometre; no window for 8 bits";
  EXPECT_EQ(f.pane.readWith, &f.model.Setup);
  EXPECT_FALSE(f.histogram.shown);
  ASSERT_EQ(f.pane.stride, 8u);
  EXPECT_EQ(f.pane.bitmap, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 6, 7, 8, 9, 10, 0xEE, 0xEE, 0xEE}));
}

TEST(OverlayLayerPreview, FilesRowsAndFailures) {
  struct Case {
    const char* what;
    int32_t row, slice;
    std::string primary;
    bool shown;
    std::string read;    // the file read, empty for none
    const char* reason;  // part of the reason, empty for none
  };
  const Case cases[] = {
      {"negative slice: the file as given", 1, -1, "/d/ct_rec0000.tif", false, "/d/xrf_g1_000.bmp", "Failed to read /d/xrf_g1_000.bmp"},
      {"no primary: only redrawn", 0, 3, "", true, "", ""},
      {"slice without a primary file", 0, 4, "/d/ct_rec0000.tif", false, "", "Failed to obtain info from: \n /d/ct_rec0009.tif"},
      {"a row past the layers", 2, 3, "/d/ct_rec0000.tif", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerFixture f;
    f.model.currentSlice = c.slice;
    f.model.primaryFile = c.primary;
    f.pane.files["/d/xrf_g1_000.bmp"].header = ImageHeader(5, 2, 8, 0);  // a header but no pixels
    EXPECT_EQ(f.Show(c.row), c.shown);
    const bool read = !c.read.empty();
    EXPECT_EQ(std::count(f.pane.calls.begin(), f.pane.calls.end(), "Read " + c.read + " 1"), read ? 1 : 0);
    EXPECT_NE(f.reason.find(c.reason), std::string::npos) << f.reason;
    EXPECT_FALSE(f.histogram.shown);
    if (!f.pane.calls.empty()) EXPECT_EQ(f.pane.calls.back(), "Finish");
    if (read) EXPECT_EQ(f.pane.calls[f.pane.calls.size() - 2], "Clear") << "a failed read leaves the pane empty";
  }
}

}  // namespace
