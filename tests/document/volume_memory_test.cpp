// Moving the volume between memory and the pages of a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "document_fixture.h"
#include "document/doc_access.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// Fixture with one document and a temporary folder, which holds the page files FillPages creates.
class VolumeMemoryTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;

  // Pages of width x height samples of `bytes`, filled with `fill(i)` for the i-th sample overall.
  void FillPages(MemManager& pages, int count, int width, int height, int bytes, int alignment,
                 const std::function<uint16_t(size_t)>& fill) {
    // Rows may be padded to `alignment`, so each row is addressed at y times RowBytes rather than
    // by width; 2-byte samples are copied in the machine's byte order.
    ASSERT_TRUE(pages.InitMemManager(count, {width, height}, alignment, bytes, dir.Path()));
    size_t i = 0;
    for (int p = 0; p < count; ++p) {
      MemPage page;
      ASSERT_TRUE(page.AttachPage(&pages, p, 0, 0, 0));
      for (int y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(page.View()) + y * pages.RowBytes();
        for (int x = 0; x < width; ++x, ++i) {
          const uint16_t v = fill(i);
          if (bytes == 2) std::memcpy(row + 2 * x, &v, 2);
          else row[x] = uint8_t(v);
        }
      }
    }
  }
};

// Every 16-bit value once, on one page of 256 x 256.
uint16_t Every(size_t i) { return uint16_t(i); }

// A string of the bytes compares directly with the script's standard output.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Each case goes pages to memory and back to new pages. Fifteen 1-byte samples with 3 channels
// become a volume 5 wide; the range 0..65535 keeps 16-bit values as they are. The fill scrambles
// the index so that neighbouring samples differ and a shifted copy would show.
TEST_F(VolumeMemoryTest, PagesToMemoryAndBackAreByteIdentical) {
  struct Case {
    int bytes, channels, width;
  };
  for (const Case c : {Case{2, 1, 7}, Case{1, 3, 15}, Case{1, 1, 5}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.channels) + " channels");
    MemManager pages, back;
    FillPages(pages, 3, c.width, 4, c.bytes, 1, [](size_t i) { return uint16_t(i * 2654435761u >> 7); });
    VolumeBuffer volume;
    std::string messages;
    ASSERT_EQ(doc->CopyPagesToRam(messages, &pages, c.bytes == 1 ? &volume : nullptr,
                                  c.bytes == 2 ? &volume : nullptr, c.channels, 0, 65535), 1) << messages;
    EXPECT_EQ(volume.m_width, c.width / c.channels);
    EXPECT_EQ(volume.m_channels, c.channels);
    ASSERT_EQ(doc->BufferVolumeOnDisk(messages, &back, c.bytes == 1 ? &volume : nullptr,
                                      c.bytes == 2 ? &volume : nullptr, dir.Path()), 1) << messages;
    EXPECT_EQ(PageBytes(back), PageBytes(pages));
  }
  // The first copy shows a wait cursor and a reading text, then restores the idle text; buffering
  // on disk writes its own text later.
  EXPECT_EQ(host.calls[0], "ShowWaitCursor 1");
  EXPECT_EQ(host.calls[1], "SetStatusText 0|Reading temp 3D data into memory ...");
  EXPECT_EQ(host.calls[2], "SetStatusText 0|For Help, press F1");
  EXPECT_EQ(host.calls[5], "SetStatusText 0|Buffering memory on disk ...");
}

// numpy's 8-bit values of 0..65535 under the three mappings.
std::string NumpyMapping(const std::string& kind, const std::string& low, const std::string& high) {
  const auto result = testing_support::RunPython(R"(
import sys
import numpy as np
kind, lo, hi = sys.argv[1], sys.argv[2], sys.argv[3]
v = np.arange(65536, dtype=np.int64)
if kind == "memory":
    low, high = np.float32(lo), np.float32(hi)
    if high - low > np.float32(1e-6):
        L, H = int(low), int(high)
        m = (((v - L) * 255).astype(np.float32) / (high - low) + np.float32(0.5)).astype(np.int64)
        out = np.where(v >= H, 255, np.where(v <= L, 0, np.minimum(m, 255)))
    else:
        out = np.minimum((v.astype(np.float32) / np.float32(256) + np.float32(0.5)).astype(np.int64), 255)
else:
    low, high = int(lo), int(hi)
    if low == 0 and high == 65535:
        out = v >> 8
    else:
        out = np.where(v <= low, 0, np.where(v >= high, 255, (v - low) * 255 // (high - low + 1)))
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
)",
                                                 {kind, low, high});
  // A failed script shows its error output here, and its empty output then fails the comparison.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

TEST_F(VolumeMemoryTest, SixteenBitPagesMapToEightBitsAsNumpyDoes) {
  PK_REQUIRE_PYTHON("numpy");
  // One page of 256 x 256 two-byte samples holds each value 0..65535 once.
  FillPages(MutableDataset(*doc).memMain, 1, 256, 256, 2, 1, Every);
  struct Window {
    float low, high;
  };
  // The last one is empty: v / 256 rounded, and 255 from 65280 on.
  for (const Window w : {Window{1000.7f, 50000.2f}, Window{0.0f, 65535.0f}, Window{300.0f, 300.0f}}) {
    SCOPED_TRACE(std::to_string(w.low) + " " + std::to_string(w.high));
    MutableView(*doc).fWindowLow = w.low;
    MutableView(*doc).fWindowHigh = w.high;
    std::string messages;
    // LoadVolumeIntoMemory takes its window from the view's fWindowLow and fWindowHigh.
    ASSERT_EQ(doc->LoadVolumeIntoMemory(messages, 0), 1) << messages;
    EXPECT_EQ(Bytes(VolumeBytes(*doc->Dataset().pVolume)),
              NumpyMapping("memory", std::to_string(w.low), std::to_string(w.high)));
  }
  // CopyPagesToRam takes its range as arguments instead, compared with the "copy" mapping.
  for (const auto& [low, high] : {std::pair{0, 65535}, std::pair{100, 60000}}) {
    VolumeBuffer volume;
    std::string messages;
    ASSERT_EQ(doc->CopyPagesToRam(messages, &MutableDataset(*doc).memMain, &volume, nullptr, 1, low, high), 1);
    EXPECT_EQ(Bytes(VolumeBytes(volume)), NumpyMapping("copy", std::to_string(low), std::to_string(high)));
  }
}

// Twelve 1-byte samples per row with bRgbVolume set give 4 pixels of 3 channels. Pixel size 5
// times resize 2 is 10 micrometres, stored as 0.01; Z stays 5, so the Z to X ratio is 0.5.
TEST_F(VolumeMemoryTest, ColourPagesBecomeAThreeChannelVolumeAndTheStatusBarTells) {
  FillPages(MutableDataset(*doc).memMain, 2, 12, 3, 1, 4, [](size_t i) { return uint16_t(i % 251); });
  MutableDataset(*doc).bRgbVolume = 1;
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 5.0f;
  std::string messages;
  ASSERT_EQ(doc->LoadVolumeIntoMemory(messages, 1), 1);
  EXPECT_EQ(doc->Dataset().pVolume->m_width, 4);
  EXPECT_EQ(doc->Dataset().pVolume->m_channels, 3);
  EXPECT_EQ(VolumeBytes(*MutableDataset(*doc).pVolume), PageBytes(MutableDataset(*doc).memMain));
  EXPECT_FLOAT_EQ(doc->Dataset().pVolume->m_pixelSize, 0.01f);
  EXPECT_FLOAT_EQ(doc->Dataset().pVolume->m_ratioZX, 0.5f);
  EXPECT_EQ(host.calls.back(), "SetStatusText 1|3D(RAM):2D resize(2,2,1)");

  // Without the memory for it, the volume stays on disk and the status bar says so.
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{}; });
  EXPECT_EQ(doc->LoadVolumeIntoMemory(messages, 1), 0);
  EXPECT_EQ(messages, "Failed to allocate 0.000MB memory for 3D data.\nResizing at 3D loading may help. ");
  EXPECT_EQ(host.calls.back(), "SetStatusText 1|3D(disk):2D resize(2,2,1)");
  EXPECT_FALSE(doc->Dataset().pVolume);
}

// Loading 16-bit pages into an 8-bit volume notifies subscribers once, before the status text, and
// takes the colour type and gamma from the view into the pane colour scale.
TEST_F(VolumeMemoryTest, SixteenBitPagesSwitchThePanesToEightBits) {
  FillPages(MutableDataset(*doc).memMain, 1, 4, 4, 2, 1, Every);
  MutableView(*doc).iColorType = 20;
  MutableView(*doc).iColorLow = 10;
  MutableView(*doc).iColorHigh = 200;
  MutableView(*doc).iGamma = 60;
  MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 1.0f;
  std::string messages;
  RecordingSubscriber events(&host.calls);
  doc->Subscribe(&events);
  ASSERT_EQ(doc->LoadVolumeIntoMemory(messages, 1), 1);
  doc->Unsubscribe(&events);
  // The panes take 8-bit sources and rebuild the gamma palette from the document's colour scale.
  const std::vector<std::string> expected{"DisplayChanged sources-8+palette", "SetStatusText 1|3D(RAM)"};
  EXPECT_EQ(host.calls, expected);
  const ViewState::PaneColourScale& scale = doc->View().paneColourScale;
  EXPECT_EQ(std::vector<int32_t>({scale.panes, scale.type, scale.gamma}), std::vector<int32_t>({7, 20, 60}));
  EXPECT_EQ(doc->View().ViewsToRefresh, 7);
  EXPECT_EQ(doc->Jobs().InterruptFlag.load(), 1);
}

// Each refusal leaves what was loaded: while a worker is busy the volume and its flag stay;
// mismatched byte sizes, a channel count other than 1 or 3, an empty manager, an unallocated
// volume and a closed mapping each return 0 with their own message.
TEST_F(VolumeMemoryTest, RefusalsFreeNothing) {
  FillPages(MutableDataset(*doc).memMain, 1, 4, 4, 1, 1, Every);
  std::string messages;
  ASSERT_EQ(doc->LoadVolumeIntoMemory(messages, 0), 1);
  const VolumeBuffer* held = doc->Dataset().pVolume.get();
  // Workers still read the volume.
  MutableJobs(*doc).WorkerBusy.store(1);
  EXPECT_EQ(doc->LoadVolumeIntoMemory(messages, 0), 0);
  EXPECT_EQ(messages, "It is already busy reading.");
  EXPECT_EQ(doc->Dataset().pVolume.get(), held);
  EXPECT_EQ(doc->Dataset().bVolumeInRam, 1);
  MutableJobs(*doc).WorkerBusy.store(0);

  VolumeBuffer volume16;
  EXPECT_EQ(doc->CopyPagesToRam(messages, &MutableDataset(*doc).memMain, nullptr, &volume16, 1, 0, 65535), 0);
  EXPECT_EQ(messages, "\nUnmatched pixel format: 1-byte file to 2-bytes memory is not allowed.");
  EXPECT_EQ(doc->CopyPagesToRam(messages, &MutableDataset(*doc).memMain, &volume16, nullptr, 2, 0, 65535), 0);
  EXPECT_EQ(messages, "\nA pixel can only contain either 1 or 3 channels (RGB). ");
  MemManager empty;
  EXPECT_EQ(doc->CopyPagesToRam(messages, &empty, &volume16, nullptr, 1, 0, 65535), 0);
  EXPECT_EQ(messages, "\nInvalid memory manager. ");
  EXPECT_EQ(doc->BufferVolumeOnDisk(messages, &empty, &volume16, nullptr, dir.Path()), 0);
  EXPECT_EQ(messages, "\nInvalid 3D array. ");
  MutableDataset(*doc).memMain.CloseMapping();
  EXPECT_EQ(doc->LoadVolumeIntoMemory(messages, 0), 0);
  EXPECT_EQ(messages, "No valid temporary file. ");
}

}  // namespace
