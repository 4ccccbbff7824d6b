// The frame's image-control pane is the CNavBar, and the document's host calls for that pane reach its
// dialog and its SPR image.
#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "../document/progress_script.h"
#include "app/main_frame.h"
#include "display/image_win_ex.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/bmp.h"
#include "frame_session.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "ui/color_scale.h"

namespace {

class FrameImageControlTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
};

TEST_F(FrameImageControlTest, HostCallsReachThePane) {
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  auto* bar = qobject_cast<CNavBar*>(frame.Bar("Image control"));
  ASSERT_NE(bar, nullptr);
  CNavDlg* dlg = bar->Dialog();
  IDocumentHost* host = doc.Host();
  ASSERT_NE(host, nullptr);

  MutableDataset(doc).ViewingMode = 2;
  MutableDataset(doc).b3DLoaded = 1;
  MutableDataset(doc).iVolWidth = 40, MutableDataset(doc).iVolHeight = 30, MutableDataset(doc).iNrSlice = 20;
  MutableDataset(doc).iSeqStep = 1;
  MutableView(doc).iPoiX = 4, MutableView(doc).iPoiY = 5, MutableView(doc).iPoiZ = 6;
  doc.ShowDisplayChange(kDisplayControls);
  EXPECT_EQ(dlg->Slider(kNavSliderZ)->maximum(), 19);
  host->UpdatePositionControls(true, -1, -1, -1, -1);
  EXPECT_EQ(static_cast<QPushButton*>(dlg->Control(kNavButtonX))->text(), "4");
  EXPECT_EQ(dlg->Slider(kNavSliderZ)->value(), 13);

  // The SPR image: the document loads into its bitmap and sets its pixel sizes; clearing empties it.
  CDib* spr = host->PaneImagesOf(DocPane::kNavigationImage).bitmap;
  ASSERT_EQ(spr, &dlg->SprImage()->Model().dib);
  spr->Create(ISize{8, 20}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  host->SetPanePixelSize(DocPane::kNavigationImage, 4, 5, 4);
  EXPECT_EQ(dlg->SprImage()->Model().fPixelSizeY, 5.0f);
  host->ClearImage(DocPane::kNavigationImage, true, false);
  EXPECT_EQ(spr->Pixels(), nullptr);

  // The colour bar is the one the annotation refers to, and its limits are the pane's.
  EXPECT_EQ(doc.ImageControlColourBar(), dlg->ColourBar());
  dlg->ColourBar()->SetColorMap(0, 10, 200, false, -1);
  int32_t low = 0, high = 0;
  ASSERT_TRUE(host->GetColourLimits(low, high));
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 200);

  // The pane waits while the document reads (its busy event).
  doc.SetReadingState(1);
  EXPECT_TRUE(dlg->Logic().Busy());
  doc.SetReadingState(0);
  EXPECT_FALSE(dlg->Logic().Busy());
  doc.SetReadingState(1);
  frame.SetDocument(nullptr);
  EXPECT_EQ(dlg->Logic().Document(), nullptr);
}

// The document's own call, LoadSprImage(0) as the open and the bin change make it, finds the SPR file
// beside the series and puts it into the pane, which then marks the current slice on it.
TEST_F(FrameImageControlTest, TheDocumentLoadsTheSprImageIntoThePane) {
  testing_support::TempDir folder;
  const std::vector<uint8_t> pixels(16 * 30, 90);
  int32_t err = 0;
  ASSERT_NE(WriteBmp((folder.Path() + "/scan_spr.bmp").c_str(), pixels.data(), 16, 30, 20, 20, 256, nullptr, nullptr,
                     &err, 1),
            0);
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  CNavDlg* dlg = qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
  MutableDataset(doc).sFileName = folder.Path() + "/scan0010.bmp";
  MutableDataset(doc).nSeqDigits = 4;
  MutableDataset(doc).dsInfoOrig.iDatasetType = 20;
  doc.LoadSprImage(0);
  const ImagePaneModel& spr = dlg->SprImage()->Model();
  ASSERT_NE(spr.dib.Pixels(), nullptr);
  EXPECT_EQ(spr.dib.GetDimensions().cy, 30);
  EXPECT_NEAR(spr.fPixelSizeZ, 20.0f, 0.01f);

  MutableDataset(doc).ViewingMode = 2;
  MutableDataset(doc).b3DLoaded = 1;
  MutableDataset(doc).iVolWidth = MutableDataset(doc).iVolHeight = 16, MutableDataset(doc).iNrSlice = 30;
  MutableDataset(doc).iSeqStep = 1;
  MutableDataset(doc).fPixelSizeX = MutableDataset(doc).fPixelSizeY = MutableDataset(doc).fPixelSizeZ = 20;
  MutableView(doc).iPoiZ = 12;
  doc.EditPrefs([&](Preferences& p) { p.bShowRefShadow = 1; });
  frame.show();
  doc.Host()->UpdatePositionControls(true, -1, -1, -1, -1);
  EXPECT_TRUE(dlg->SprImage()->isVisible());
  EXPECT_EQ(spr.ptCrossHair.y, 12);
}

// "Create SPR shadow image" stopped from its progress window writes no side image, which would pass for
// the series' own: the failure is told, the button stays, and the dataset opened anew offers it again.
TEST_F(FrameImageControlTest, AStoppedSideImageIsNotWrittenAndTheButtonStays) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  testing_support::TempDir data;
  const auto written = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
for k in range(24):
    tifffile.imwrite(f"{sys.argv[1]}/scan_rec{k:04d}.tif", np.full((12, 16), 10 + 5 * k, np.uint8))
)",
                                                  {data.Path()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  testing_support::WriteText(data.File("scan_rec.log"),
                             "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  const std::string first = data.File("scan_rec0000.tif");
  frame_session::Session session(data.Path());
  session.doc.EditPrefs([](Preferences& p) { p.bShowRefShadow = 1; });
  CNavDlg& controls = *qobject_cast<CNavBar*>(session.frame.Bar("Image control"))->Dialog();
  auto* button = static_cast<QPushButton*>(controls.Control(kNavCreateSpr));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "opened" : "opened again");
    if (round == 1) session.doc.CloseDataset(1, 1, 0);
    ASSERT_EQ(session.Open(first, 0, 4), kOpenDone);
    ASSERT_FALSE(button->isHidden());
    ProgressScript progress(3);  // Stop, pressed while the third image is due
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    button->click();
    QApplication::processEvents();
    ASSERT_EQ(progress.Windows().size(), 1u);
    EXPECT_EQ(progress.Windows()[0].pumps, 3);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text, "Failed to create SPR file for " + first);
    EXPECT_FALSE(platform::PathExists(data.File("scan_rec_spr.tif")));
    EXPECT_FALSE(button->isHidden());
  }
}

}  // namespace
