// The overlay dialog over files written by tifffile and Pillow: its list, the combined preview that puts
// the document into overlay mode, the transform up-downs, and OK writing the primary only into the logs
// that exist. A picture of the dialog goes to the screenshots folder.
#include "registration/img_overlay_dlg.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "overlay_setup_text.h"
#include "platform/ini_profile.h"
#include "platform/prompts.h"
#include "registration/overlay_document.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteText;

TEST(ImgOverlayDialog, ListPreviewAndOk) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  TempDir dir;
  const auto made = RunPython(R"(
import sys
import numpy as np, tifffile
from PIL import Image
folder = sys.argv[1]
y, x = np.mgrid[0:48, 0:64]
for t in range(4):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (x * 900 + y * 40 + t).astype(np.uint16),
                     resolution=(2000.0, 2000.0), resolutionunit='CENTIMETER')
    for g in (1, 2):
        Image.fromarray(((x * 3 + y * g + t * 7) % 256).astype(np.uint8), 'L').save('%s/xrf_g%d_%04d.bmp' % (folder, g, t))
)",
                              {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  WriteText(dir.File("xrf_g1_.log"), "[Acquisition]\r\nMode=micro-XRF\r\n");

  CPallaskopDoc doc(nullptr);
  InstallOverlayServices(doc);
  OverlayDialogModel model;
  model.primaryFile = dir.File("ct_rec0002.tif");
  model.secondaryFiles[0] = dir.File("xrf_g1_0000.bmp");
  model.secondaryFiles[1] = dir.File("xrf_g2_0000.bmp");
  model.legendTexts[0] = "Fe K";
  model.RangeHigh[0] = 65535;
  model.RangeHigh[1] = model.RangeHigh[2] = 255;
  model.Weight[2] = 9;
  CImgOverlayDlg dialog(model, &doc);
  dialog.show();

  QTreeWidget* list = dialog.List();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  // Opening checks "Unify" without unifying, and selects the first row with a file.
  EXPECT_EQ(list->topLevelItem(2)->text(3).toStdString(), "9");
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 0);
  EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "ct_rec");
  EXPECT_EQ(list->topLevelItem(2)->text(1).toStdString(), "(20 200 10)");
  EXPECT_EQ(list->topLevelItem(3)->text(0).toStdString(), "Combined");
  EXPECT_EQ(model.Setup.PrimaryBytes, 2);
  EXPECT_EQ(model.Setup.SecondaryCount, 4);

  // The combined preview enters overlay mode with the dialog's layers; without a view it cannot show.
  std::string reason;
  EXPECT_FALSE(dialog.ShowOverlayEntry(3, reason));
  EXPECT_EQ(doc.Dataset().bOverlay, 1);
  EXPECT_EQ(doc.Dataset().sSecondaryNames[1], model.secondaryFiles[1]);
  EXPECT_EQ(doc.Dataset().sFileName, model.primaryFile);
  EXPECT_EQ(doc.Dataset().sChannelLabels[0], "Fe K");
  EXPECT_NE(reason.find("Display is not properly initialized."), std::string::npos) << reason;

  dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("overlay_dialog.png")));

  dialog.accept();
  EXPECT_EQ(platform::ReadProfileString(dir.File("xrf_g1_.log"), "Viewing options", "Last-used primary image", ""),
            model.primaryFile);
  EXPECT_FALSE(std::filesystem::exists(dir.File("xrf_g2_.log"))) << "no stray log for the second series";
}

// "Save...": the primary series mapped by the set-up into "TransFormed_" 16-bit TIFF files that tifffile and
// tiffinfo read, equal to numpy's mapping of the primary; a primary slice that is gone is named in one box.
TEST(ImgOverlayDialog, SaveWritesTheTransformedPrimaryAndNamesMissingSlices) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  TempDir dir;
  const auto made = RunPython(R"(
import sys
import numpy as np, tifffile
from PIL import Image
folder = sys.argv[1]
y, x = np.mgrid[0:40, 0:50]
for t in range(4):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (x * 1100 + y * 300 + t * 7).astype(np.uint16),
                     resolution=(100.0, 100.0), resolutionunit='CENTIMETER')
    Image.fromarray(((x * 5 + y + t) % 256).astype(np.uint8), 'L').save('%s/xrf_g1_%04d.bmp' % (folder, t),
                                                                        dpi=(254, 254))
)",
                              {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::filesystem::remove(dir.File("ct_rec0002.tif"));

  CPallaskopDoc doc(nullptr);
  InstallOverlayServices(doc);
  OverlayDialogModel model;
  model.primaryFile = dir.File("ct_rec0000.tif");
  model.secondaryFiles[0] = dir.File("xrf_g1_0000.bmp");
  model.transformEdits = {2.5f, -1.25f, 0.0f, 9.0f};
  CImgOverlayDlg dialog(model, &doc);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  dialog.SaveTransformedPrimary();
  EXPECT_FLOAT_EQ(model.Setup.ZoomZ, 1.0f) << "both series have 100 micrometre pixels";
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].message.text, model.SavePrompt());
  EXPECT_NE(script.Asked()[1].message.text.find("1 of 4 slices were not transformed"), std::string::npos);
  EXPECT_NE(script.Asked()[1].message.text.find("ct_rec0002.tif"), std::string::npos) << script.Asked()[1].message.text;

  WriteText(dir.File("setup.txt"), OverlaySetupText(model.Setup));
  const auto check = RunPython(OverlayReference() + R"(
import tifffile
folder, setup = sys.argv[1], dict(line.split() for line in open(sys.argv[2]))
for t in (0, 1, 3):
    primary = np.flipud(tifffile.imread('%s/ct_rec%04d.tif' % (folder, t)))
    want, _ = resample(setup, primary, primary, -1, True)
    ours = np.flipud(tifffile.imread('%s/ct_recTransFormed_%04d.tif' % (folder, t)))
    print(t, ours.dtype, int(np.count_nonzero(ours != want)))
)",
                               {dir.Path(), dir.File("setup.txt")});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "0 uint16 0\n1 uint16 0\n3 uint16 0\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("ct_recTransFormed_0002.tif")));
  if (testing_support::ToolAvailable("tiffinfo")) {
    const auto info = testing_support::RunTool({"tiffinfo", dir.File("ct_recTransFormed_0003.tif")});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Bits/Sample: 16"), std::string::npos) << info.out;
  }
}

}  // namespace
