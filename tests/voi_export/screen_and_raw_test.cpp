// The screen-display series and the raw data export over a document in 3D viewing and its view.
#include <QApplication>
#include <gtest/gtest.h>

#include "display/pallaskop_view.h"
#include "document/save_sources.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "recording_view_frame.h"
#include "test_support.h"
#include "view_fixtures.h"
#include "voi_export/raw_export_command.h"
#include "voi_export/screen_series_command.h"

using namespace view_fixtures;

namespace {

// Fixture whose Prepare loads one Source and then describes it as a series named bone, so both
// export commands have a dataset description to work from.
class ExportsTest : public ViewDocumentTest {
 protected:
  void Prepare(Source source) {
    // Drops the volume an earlier Prepare kept in memory, so each Source is loaded afresh by Load.
    MutableDataset(*doc).pVolume.reset();
    MutableDataset(*doc).bVolumeInRam = 0;
    Load(source);
    MutableDataset(*doc).iNrSlice = D, MutableDataset(*doc).iSeqFirst = 0, MutableDataset(*doc).iSeqStep = 1;
    MutableDataset(*doc).sFileName = dir.File("bone0000.tif");
    MutableDataset(*doc).nSeqDigits = 4;
    MutableDataset(*doc).imgInfo.biWidth = W, MutableDataset(*doc).imgInfo.biHeight = H;
    // 100000 pixels per metre is 10 um per pixel, the size the raw header's scaling factor starts
    // from.
    MutableDataset(*doc).imgInfo.biXPelsPerMeter = MutableDataset(*doc).imgInfo.biYPelsPerMeter = 100000;
    MutableDataset(*doc).dsInfoOrig.iTotalSeq = D, MutableDataset(*doc).dsInfoOrig.iSeqStep = 1;
  }
};

TEST_F(ExportsTest, TheLoadedVolumeIsWrittenAsRawDataWithItsHeader) {
  PK_REQUIRE_PYTHON("numpy", "configparser");
  for (const Source source : {Source::kMemory8, Source::kPages16}) {
    SCOPED_TRACE(SourceName(source));
    Prepare(source);
    // With a resize of 2, the header's scaling factor checked below is 10 um times 2, written as
    // 0.020000 mm/pixel; the data itself is still read back at W x H x D.
    MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
    platform::PromptScript script;
    // The export's one question is answered Ok; a second prompt would be an error, which the size
    // check below rules out.
    script.AnswerMessage(platform::kIdOk);
    OnSaveRawData(doc.get(), nullptr);
    ASSERT_EQ(script.Asked().size(), 1u);  // the question only: no error
    // Paged data are written as 16-bit samples and in-memory data as 8-bit ones, so the script
    // reads uint16 or uint8 and expects the matching fixture pattern.
    const bool wide = source == Source::kPages16;
    const auto r = testing_support::RunPython(R"(
import sys, configparser, numpy as np
w, h, d, wide = (int(v) for v in sys.argv[3:7])
data = np.fromfile(sys.argv[1], dtype=np.uint16 if wide else np.uint8).reshape(d, h, w)
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing='ij')
want = x + 64 * y + 2048 * z if wide else (x * 5 + y * 11 + z * 17) % 251 + 1
assert np.array_equal(data, want)
s = configparser.ConfigParser()
s.read(sys.argv[2])
s = s['Data header']
assert s['!matrix size [1]'] == str(w) and s['!total number of images'] == str(d)
assert s['scaling factor (mm/pixel) [1]'] == '0.020000', s['scaling factor (mm/pixel) [1]']
)",
                                              {dir.File("bone.img"), dir.File("bone.hdr"), std::to_string(W),
                                               std::to_string(H), std::to_string(D), wide ? "1" : "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

TEST_F(ExportsTest, AnInterfileDatasetIsNeverWrittenOverByItsExport) {
  // The dataset is bone.hdr with data file bone.img, the very names OnSaveRawData would write, so
  // the export has to refuse them.
  Prepare(Source::kMemory8);
  MutableDataset(*doc).sFileName = dir.File("bone.hdr");
  MutableDataset(*doc).pInterfile = std::make_unique<InterfileInfo>();
  std::snprintf(MutableDataset(*doc).pInterfile->dataFileName, 80, "bone.img");
  testing_support::WriteText(dir.File("bone.img"), "the dataset's own data");
  testing_support::WriteText(dir.File("bone.hdr"), "[Data header]\r\n");
  // sha256sum digests taken before and after show that neither file was touched.
  const auto digest = [&](const char* name) { return testing_support::RunTool({"sha256sum", dir.File(name)}).out; };
  const std::string img = digest("bone.img"), hdr = digest("bone.hdr");
  platform::PromptScript script;
  // The first Ok answers the export question and the second answers the error that follows it.
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  OnSaveRawData(doc.get(), nullptr);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.title, "Error");
  EXPECT_EQ(script.Asked()[1].message.text, kOutputHitsSourceText);
  EXPECT_EQ(digest("bone.img"), img);
  EXPECT_EQ(digest("bone.hdr"), hdr);
}

class ScreenSeriesTest : public ExportsTest {
 protected:
  // The view is shown at 600 x 600, and pending events are processed before any test asks it for a
  // screen series.
  void SetUp() override {
    Prepare(Source::kMemory8);
    doc->EditPrefs([](Preferences& p) { p.bAnimationCyclic = 1, p.iAnimationAxis = 0; });
    view = std::make_unique<CPallaskopView>(doc.get(), &frame);
    view->resize(600, 600);
    view->show();
    QApplication::processEvents();
  }
  RecordingViewFrame frame{host};
  std::unique_ptr<CPallaskopView> view;
};

// A series whose name is that of the open dataset's images would write over them: the chooser comes
// again.
TEST_F(ScreenSeriesTest, ASeriesNamedAfterTheDatasetIsRefused) {
  // bone0000.tif is the dataset's first image as named by Prepare; its text must still be there
  // after the refused export.
  testing_support::WriteText(dir.File("bone0000.tif"), "image");
  platform::PromptScript script;
  // No to the first question, then bone.bmp is chosen, a series whose numbered names include the
  // dataset's; the error is answered Ok and the chooser, offered again, is cancelled.
  script.AnswerMessage(platform::kIdNo).AnswerFile({dir.File("bone.bmp")});
  script.AnswerMessage(platform::kIdOk).Cancel(platform::PromptKind::kFile);
  OnSaveScreenDisplay(doc.get(), view.get(), nullptr);
  EXPECT_EQ(testing_support::ReadText(dir.File("bone0000.tif")), "image");
  // Prompts so far are the question, the chooser and then the error at index 2.
  EXPECT_EQ(script.Asked().at(2).message.text, kOutputHitsSourceText);
}

// A binned dataset's pictures carry the prefix and the number of the gate on display (by the per-bin
// table), except over an overlay, where the image's own title stays.
TEST_F(ScreenSeriesTest, APictureOfABinnedDatasetCarriesTheBinOnDisplay) {
  MutableDataset(*doc).sFileName = dir.File("rat~#0003~x0000.tif");
  MutableDataset(*doc).nBins = MutableDataset(*doc).nBinsTotal = 3;
  // Gate numbers come from the per-bin table through the frame on display, not from the number in
  // the file name.
  MutableDataset(*doc).binPresent[1] = 3;  // bin 1 on display holds the files of gate 2
  MutableView(*doc).iCurFrame = 1;
  for (const auto& [overlay, start] : {std::pair{0, "rat~#0203~x_T2X"}, std::pair{1, "rat~#0003~x0000_T2X"}}) {
    MutableDataset(*doc).bOverlay = uint8_t(overlay);
    platform::PromptScript script;
    // The chooser is cancelled, so only the name it suggests (prompt 1) is checked and nothing is
    // written.
    script.AnswerMessage(platform::kIdNo).Cancel(platform::PromptKind::kFile);
    OnSaveScreenDisplay(doc.get(), view.get(), nullptr);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(platform::NameOf(script.Asked()[1].file.fileName).rfind(start, 0), 0u)
        << script.Asked()[1].file.fileName;
  }
}

}  // namespace
