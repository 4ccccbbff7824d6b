// A fused volume loaded by the document's four reader threads, each composing its planes from the
// overlay's layers: the planes equal a serial composition, and a Stop pressed in the progress window
// ends every worker with the planes read so far intact.
#include <gtest/gtest.h>

#include <cstring>

#include "../../document/progress_script.h"
#include "../../document/volume_fixtures.h"
#include "document/doc_access.h"
#include "platform/prompts.h"
#include "registration/model/overlay_compose.h"

namespace {

using testing_support::TempDir;
using volume_fixtures::Series;

constexpr int kW = 21, kH = 9, kSlices = 24;

// The document as the composition reads it, for packed 8-bit TIFF series.
class DocSource : public OverlaySource {
 public:
  explicit DocSource(CPallaskopDoc& doc) : doc_(doc) {}
  bool OverlayMode() const override { return doc_.Dataset().bOverlay != 0; }
  const DatasetInfo* PrimaryRecord() const override { return &doc_.Dataset().dsInfoOrig; }
  const DatasetInfo* SecondaryRecord() const override { return doc_.Dataset().pDsInfoSecondary.get(); }
  std::string CurrentFile() const override { return doc_.Dataset().sFileName; }
  int8_t SequenceDigits() const override { return int8_t(doc_.Dataset().nSeqDigits); }
  std::string SecondaryFile(int32_t i) const override { return doc_.Dataset().sSecondaryNames[size_t(i)]; }
  uint32_t LayerColour(int32_t i) const override { return uint32_t(doc_.Dataset().pLayerColors[size_t(i)]); }
  int32_t ReadSlice(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height) override {
    int32_t error = 0;
    return doc_.ReadImageData(file.c_str(), bytes, out, width, height, nullptr, nullptr, nullptr, &error, 0, 0,
                              nullptr, 1, 0, 100)
               ? 0
               : (error != 0 ? error : -4);
  }
  std::unique_ptr<OverlayProgress> OpenProgress() override { return nullptr; }

 private:
  CPallaskopDoc& doc_;
};

class ComposingServices : public IOverlayServices {
 public:
  int32_t ComposeOverlayImages(CPallaskopDoc& doc, std::string& messages, const OverlaySetup& setup, int32_t first,
                               int32_t end, const std::string& outputName, uint8_t* rgb, size_t stride,
                               const OverlayMaskPlace* masks) override {
    DocSource source(doc);
    return ::ComposeOverlayImages(source, messages, setup, first, end,
                                  OverlayTargets{rgb, stride, outputName, masks != nullptr, {}});
  }
};

struct FusedLoad {
  TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc;
  std::vector<std::vector<uint8_t>> serial;

  // A primary series and two channels of 8-bit TIFF files; the document in overlay mode with a rotated,
  // slice-shifted set-up, its volume in memory as colour planes.
  FusedLoad() {
    DocumentServices services;
    services.overlay = std::make_unique<ComposingServices>();
    doc = std::make_unique<CPallaskopDoc>(nullptr, std::move(services));
    const Series primary = volume_fixtures::WriteTiffSeries(dir.Path(), "p", kSlices, kW, kH, 1,
                                                            [](int x, int y, int z) { return 10 + (x * 7 + y * 3 + z) % 200; });
    std::vector<std::string> channels;
    for (int c = 0; c < 2; ++c)
      channels.push_back(volume_fixtures::WriteTiffSeries(dir.Path(), c == 0 ? "a" : "b", kSlices, kW, kH, 1,
                                                          [c](int x, int y, int z) { return (x * (5 + c) + y * 11 + z * 3) % 256; })
                             .first);
    OverlaySetup o{};
    o.PrimaryBytes = 1, o.SecondaryBytes = 1, o.NrSecondary = 2;
    o.PrimaryWidth = o.SecondaryWidth = kW, o.PrimaryHeight = o.SecondaryHeight = kH;
    o.SecondaryFirst = 0, o.SecondaryCount = kSlices;
    o.Weight[0] = 2, o.Weight[1] = 4, o.Weight[2] = 3;
    o.RangeHigh[1] = o.RangeHigh[2] = 255;
    o.PrimaryCentreX = o.SecondaryCentreX = kW / 2.0f, o.PrimaryCentreY = o.SecondaryCentreY = kH / 2.0f;
    o.PixelSizeX = o.PixelSizeY = o.PixelSizeZ = 5.0f;
    o.ZoomX = o.ZoomY = o.ZoomZ = 1.0f;
    o.Rotation = 6.0f, o.ShiftX = 0.5f, o.ShiftZ = 0.3f;
    volume_fixtures::DescribeSeries(*doc, primary);
    DatasetInfo secondary = doc->Dataset().dsInfoOrig;
    EXPECT_TRUE(doc->EnterOverlay(o, channels, {}, {0x0000FF00, 0x00FF0000}, primary.first, doc->Dataset().dsInfoOrig,
                                  secondary));
    MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>();
    EXPECT_TRUE(doc->Dataset().pVolume->AllocateVolume(kSlices, kW, kH, 1, 0, 0, 0, kW, kH, kSlices, 3));
    MutableDataset(*doc).bVolumeInRam = 1;
    doc->SetWorkerCount(4);

    // The planes one composition on this thread gives.
    DocSource source(*doc);
    serial.assign(kSlices, std::vector<uint8_t>(size_t(kW) * kH * 3));
    for (int z = 0; z < kSlices; ++z) {
      std::string reason;
      EXPECT_EQ(::ComposeOverlayImages(source, reason, o, z, z + 1, OverlayTargets{serial[size_t(z)].data(), 0, {}, false, {}}), 1)
          << reason;
    }
  }

  std::vector<uint8_t> Plane(int z) const {
    const uint8_t* row = doc->Dataset().pVolume->Row<uint8_t>(0, z);
    return std::vector<uint8_t>(row, row + size_t(kW) * kH * 3);
  }
};

TEST(OverlayLoadThreads, FourReaderThreadsComposeTheSerialPlanes) {
  FusedLoad load;
  platform::PromptScript script;  // no prompt is expected
  ASSERT_EQ(load.doc->ReadVolumeParallel(0, kSlices - 1, 0, 255), kSlices);
  for (int z = 0; z < kSlices; ++z) EXPECT_EQ(load.Plane(z), load.serial[size_t(z)]) << "plane " << z;
  EXPECT_TRUE(script.Asked().empty());
}

// Stop at the first pump of the progress window: how many planes were composed by then depends on the
// scheduling, so only what holds for every count is asserted.
TEST(OverlayLoadThreads, AStopThroughTheProgressWindowEndsTheLoadCleanly) {
  FusedLoad load;
  ProgressScript progress(1);
  platform::PromptScript script;
  const int32_t read = load.doc->ReadVolumeParallel(0, kSlices - 1, 1, 255);
  ASSERT_GE(read, 0);
  ASSERT_LE(read, kSlices);
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_GE(progress.Windows()[0].pumps, 1);
  for (int z = 0; z < read; ++z) EXPECT_EQ(load.Plane(z), load.serial[size_t(z)]) << "plane " << z;
  EXPECT_TRUE(script.Asked().empty()) << "a stop is no failure";
  EXPECT_EQ(load.doc->Jobs().InterruptFlag.load(), 0);
  EXPECT_EQ(load.doc->Jobs().WorkerBusy.load(), 0) << "every worker has ended";
}

}  // namespace
