/*
 * Checks the document's full preference round trip. It covers the defaults an empty registry
 * gives, and that each stored entry reaches its field, some also copied into dataset or view
 * state. It also covers that destroying the document writes values back for a later document to
 * read, and how bad or locale-dependent values are handled. Values are planted with the registry
 * helpers before CPallaskopDoc is constructed, because construction reads them. The fixture is
 * named Preferences here, so the preferences struct is spelled ::Preferences inside tests.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "dataset/settings.h"
#include "document/doc_access.h"
#include "document_fixture.h"
#include "platform/paths.h"
#include "platform/registry_store.h"

namespace {

// ASSERT_TRUE inside a void helper ends only the helper, so a failed write is reported while the
// test goes on.
void PutInt(const char* name, int32_t value) {
  ASSERT_TRUE(WriteRegInt(kRegApplication, kRegPreferences, name, value));
}
void PutText(const char* name, const char* text) {
  ASSERT_TRUE(WriteRegString(kRegApplication, kRegPreferences, name, text));
}
// -12345 comes back for an absent entry, so an unwritten entry can be told from any written value
// the tests use.
int32_t StoredInt(const char* name) { return ReadRegInt(kRegApplication, kRegPreferences, name, -12345); }
// The buffer is not zeroed. Only the length ReadRegString returns is copied into the string, and
// an absent entry gives its empty default.
std::string StoredText(const char* name) {
  char buffer[300];
  return std::string(buffer, ReadRegString(kRegApplication, kRegPreferences, name, "", buffer, 254));
}

class Preferences : public DocumentTest {};

TEST_F(Preferences, AnEmptyRegistryGivesTheDefaults) {
  CPallaskopDoc doc(&host);
  // Preferences.
  EXPECT_EQ(doc.Prefs().bShowCoronal, 1);
  EXPECT_EQ(doc.Prefs().bShowSagittal, 1);
  EXPECT_EQ(doc.Prefs().iAfterSaveAction, 0);
  EXPECT_EQ(doc.Prefs().bAutoAnimation, 1);
  EXPECT_EQ(doc.Prefs().bAutoGLWindow, 0);
  EXPECT_EQ(doc.Prefs().bShowRefShadow, 1);
  EXPECT_EQ(doc.Prefs().bNoAutoHandMode, 0);
  EXPECT_EQ(doc.Prefs().bAutoLoad3D, 0);
  EXPECT_EQ(doc.Prefs().bAlwaysDownsample, 1);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitX, 1024);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitY, 1024);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitZ, 512);
  EXPECT_EQ(doc.Prefs().bCheckIntegrity, 1);
  EXPECT_EQ(doc.Dataset().iRgbToGray, 0);
  EXPECT_EQ(doc.Prefs().iRegPreviewDim, 512);
  EXPECT_EQ(doc.Prefs().iRegPseudo3DIterations, 3);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegShiftStep, 0.5f);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegRotationStep, 0.1f);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegScalingStep, 0.001f);
  EXPECT_EQ(doc.Prefs().iBlendingMode, 1);
  EXPECT_EQ(doc.Prefs().bRgb3D, 1);
  EXPECT_EQ(doc.Prefs().nAnimationFps, 15);
  EXPECT_EQ(doc.Prefs().bAnimationCyclic, 1);
  EXPECT_EQ(doc.Prefs().iAnimationAxis, 0);
  EXPECT_EQ(doc.Prefs().iGLBackground, 0x808080);
  EXPECT_EQ(doc.Prefs().sLatestExt, "bmp");
  EXPECT_EQ(doc.Prefs().sLatestDir, doc.ProgramFolderPath());
  EXPECT_EQ(doc.Prefs().bFitToScreen, 0);
  EXPECT_EQ(doc.Prefs().iProfileHalfWidth, 0);
  EXPECT_EQ(doc.Prefs().iCrossHairType, 1);
  EXPECT_EQ(doc.Prefs().bShowImageFrame, 1);
  EXPECT_EQ(doc.Prefs().iViewLabels, 0);
  EXPECT_EQ(doc.Prefs().iSmoothPasses, 1);
  EXPECT_FLOAT_EQ(doc.Prefs().fSmoothThreshold, 0.02f);
  EXPECT_EQ(doc.Prefs().bProfileStats, 1);
  EXPECT_FLOAT_EQ(doc.Prefs().fViewRotationStep, 1.0f);
  EXPECT_EQ(doc.Prefs().gating.gateCount, 4);
  EXPECT_FLOAT_EQ(doc.Prefs().gating.gateDivision[3], 75.0f);
  // The program's folders and the temporary folder, which is stored when it had to be chosen.
  EXPECT_FALSE(doc.ProgramFolderPath().empty());
  EXPECT_TRUE(platform::IsFolder(doc.ProgramFolderPath()));
  EXPECT_EQ(doc.Prefs().sSystemFolder, platform::RegistryFolder());
  EXPECT_EQ(doc.Prefs().sAnnotationIni, platform::RegistryFolder() + "/PK_Annotation.ini");
  // The product subfolder below the platform default is used, while only the parent is stored.
  EXPECT_EQ(doc.Prefs().sTempDir, platform::DefaultTempFolder() + "/Pallaskop");
  EXPECT_EQ(StoredText("Temporary directory"), platform::DefaultTempFolder());
  // The document's own starting values.
  EXPECT_EQ(doc.Dataset().ViewingMode, kViewNone);
  EXPECT_EQ(doc.Dataset().nBins, 1);
  EXPECT_EQ(doc.Dataset().nSeqDigits, 4);
  EXPECT_EQ(doc.Dataset().iResizeX * doc.Dataset().iResizeY * doc.Dataset().iResizeZ, 1);
  EXPECT_EQ(doc.View().iGamma, 50);
  EXPECT_EQ(doc.View().iColorHigh, 255);
  EXPECT_EQ(doc.Jobs().nWorkers, 1);
  EXPECT_EQ(doc.Dataset().nPaletteEntries, 256);
  EXPECT_EQ(doc.Dataset().fPixelSizeX, 0.0f);
  EXPECT_EQ(doc.View().fScrollCentreY, 0.5f);
  EXPECT_EQ(doc.View().iWindowW, 1536);
  EXPECT_EQ(doc.View().iWindowH, 648);
  EXPECT_EQ(doc.Link().linkOwn.SessionCode, 0);
}

TEST_F(Preferences, EveryStoredValueReachesItsField) {
  testing_support::TempDir temp;
  const std::string tempFolder = temp.File("scratch");
  // The temp folder and the annotation file are made so that they exist when the constructor reads
  // them.
  ASSERT_EQ(::mkdir(tempFolder.c_str(), 0700), 0);
  const std::string notes = temp.File("notes.ini");
  testing_support::WriteText(notes, "");
  PutText("Latest image data type", "tif");
  PutText("System folder", "/opt/pk/system");
  PutText("Annotation setting file", notes.c_str());
  PutInt("Latest show coronal flag", 0);
  PutInt("Latest show sagittal flag", 0);
  PutInt("Default RGB to gray method", 4);
  PutInt("Show reference shadow image if available", 0);
  PutInt("Disable automatic handmode", 1);
  PutInt("Show GL window automatically", 1);
  PutInt("Start animation automatically", 0);
  PutInt("Enable 3D viewing for shadow images", 1);
  PutInt("Avoid Sluggish Sliders in 3D viewing", 1);
  PutInt("Load 3D data automatically", 1);
  PutInt("Always load all time frames if applicable", 1);
  PutInt("Always down-sample if necessary", 0);
  PutInt("Keep 3D data in memory if possible", 1);
  PutInt("Down-sample limit X", 300);
  PutInt("Down-sample limit Y", 301);
  PutInt("Down-sample limit Z", 302);
  PutInt("What To Do After Saving A 3D DataSet", 4);
  PutText("Anavo path", "/opt/anavo");
  PutText("Rendara path", "/opt/rendara");
  PutInt("Registration strategy in 3D", 1);
  PutInt("Preview dimension in 3D reg", 256);
  PutInt("Maximum iteration number in pseudo3D registration", 5);
  PutInt("Preferred image blending mode", 2);
  // This save option lands in iRegSaveOptions[5], as checked below.
  PutInt("Last-used 3D-registration save option - save ref", 1);
  PutInt("Alternative 3D layout", 1);
  PutInt("3D-registration Keep Load Option", 2);
  PutText("Shift step in pixels", "0.25");
  PutText("Rotation step in degrees", "0.5");
  PutText("Scaling step", "0.002");
  PutInt("Down-sample method", 1);
  PutInt("Apply consistency check before loading in 3D", 0);
  PutInt("Latest fit-to-screen flag", 1);
  PutText("Latest image directory", "/data/scans");
  PutText("Latest image options", "3 1 2 4 2 5 0.05");
  PutInt("Profile With Statistics", 0);
  PutInt("Extended Cross Hair Option", 0);
  PutText("Rotation step in 2D 3D viewing mode", "2.5");
  PutInt("Option show image frame", 0);
  PutInt("Option show view labels", 2);
  PutInt("GL background color", 0x102030);
  PutInt("Animation speed", 30);
  PutInt("Animation axis", 3);
  // A stored 7 reads back as 1.
  PutInt("Animation cyclic style", 7);
  PutText("Temporary directory", tempFolder.c_str());
  PutInt("Gating ROI Shape", 1);
  PutInt("Gating ROI Interval Level", 3);
  PutInt("Gating Number Of Gates", 3);
  // Equal neighbours 40 and 40 are accepted on reading.
  PutText("Gating Gate Division", "0 40 40");

  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.Prefs().sLatestExt, "tif");
  EXPECT_EQ(doc.Prefs().sSystemFolder, "/opt/pk/system");
  EXPECT_EQ(doc.Prefs().sAnnotationIni, notes);
  EXPECT_EQ(doc.Prefs().bShowCoronal + doc.Prefs().bShowSagittal, 0);
  EXPECT_EQ(doc.Prefs().iRgbToGrayPref, 4);
  // The RGB-to-gray choice is copied into the dataset. So are the down-sample method at 687 and
  // the gating ROI shape into the view at 709.
  EXPECT_EQ(doc.Dataset().iRgbToGray, 4);
  EXPECT_EQ(doc.Prefs().bShowRefShadow, 0);
  EXPECT_EQ(doc.Prefs().bNoAutoHandMode, 1);
  EXPECT_EQ(doc.Prefs().bAutoGLWindow, 1);
  EXPECT_EQ(doc.Prefs().bAutoAnimation, 0);
  EXPECT_EQ(doc.Prefs().bShadow3D, 1);
  EXPECT_EQ(doc.Prefs().bAvoidSluggishSliders, 1);
  EXPECT_EQ(doc.Prefs().bAutoLoad3D, 1);
  EXPECT_EQ(doc.Prefs().bLoadAllTimeFrames, 1);
  EXPECT_EQ(doc.Prefs().bAlwaysDownsample, 0);
  EXPECT_EQ(doc.Prefs().bKeepInMemory, 1);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitX, 300);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitY, 301);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitZ, 302);
  EXPECT_EQ(doc.Prefs().iAfterSaveAction, 4);
  EXPECT_EQ(doc.Prefs().sAnavoPath, "/opt/anavo");
  EXPECT_EQ(doc.Prefs().sRendaraPath, "/opt/rendara");
  EXPECT_EQ(doc.Prefs().iRegStrategy3D, 1);
  EXPECT_EQ(doc.Prefs().iRegPreviewDim, 256);
  EXPECT_EQ(doc.Prefs().iRegPseudo3DIterations, 5);
  EXPECT_EQ(doc.Prefs().iBlendingMode, 2);
  EXPECT_EQ(doc.Prefs().iRegSaveOptions[5], 1);
  EXPECT_EQ(doc.Prefs().bAlternativeLayout, 1);
  EXPECT_EQ(doc.Prefs().iRegKeepLoadOption, 2);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegShiftStep, 0.25f);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegRotationStep, 0.5f);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegScalingStep, 0.002f);
  EXPECT_EQ(doc.Prefs().iDownsampleMethodPref, 1);
  EXPECT_EQ(doc.Dataset().iDownsampleMethod, 1);
  EXPECT_EQ(doc.Prefs().bCheckIntegrity, 0);
  EXPECT_EQ(doc.Prefs().bFitToScreen, 0);  // written, never read
  EXPECT_EQ(doc.Prefs().sLatestDir, "/data/scans");
  EXPECT_EQ(doc.Prefs().iProfileHalfWidth, 3);
  EXPECT_EQ(doc.Prefs().bProfileBilinear, 1);
  EXPECT_EQ(doc.Prefs().iSmoothKernel, 4);
  EXPECT_EQ(doc.Prefs().iSmoothPasses, 2);
  EXPECT_EQ(doc.Prefs().iSmoothSize, 5);
  EXPECT_FLOAT_EQ(doc.Prefs().fSmoothThreshold, 0.05f);
  EXPECT_EQ(doc.Prefs().bProfileStats, 0);
  EXPECT_EQ(doc.Prefs().iCrossHairType, 0);
  EXPECT_FLOAT_EQ(doc.Prefs().fViewRotationStep, 2.5f);
  EXPECT_EQ(doc.Prefs().bShowImageFrame, 0);
  EXPECT_EQ(doc.Prefs().iViewLabels, 2);
  EXPECT_EQ(doc.Prefs().iGLBackground, 0x102030);
  EXPECT_EQ(doc.Prefs().nAnimationFps, 30);
  EXPECT_EQ(doc.Prefs().iAnimationAxis, 3);
  EXPECT_EQ(doc.Prefs().bAnimationCyclic, 1);
  // The stored scratch folder gets the product subfolder added, and that subfolder is made.
  EXPECT_EQ(doc.Prefs().sTempDir, tempFolder + "/Pallaskop");
  EXPECT_TRUE(platform::IsFolder(doc.Prefs().sTempDir));
  EXPECT_EQ(doc.Prefs().gating.roiShape, 1);
  EXPECT_EQ(doc.View().gatingRois.iShape, 1);
  EXPECT_EQ(doc.Prefs().gating.intervalLevel, 3);
  EXPECT_EQ(doc.Prefs().gating.gateCount, 3);
  EXPECT_FLOAT_EQ(doc.Prefs().gating.gateDivision[2], 40.0f);
}

TEST_F(Preferences, TheDestructorWritesTheValuesBack) {
  {
    // The values are written when the document goes out of scope at the end of this block.
    CPallaskopDoc doc(&host);
    doc.EditPrefs([&](::Preferences& p) {
      p.bShowSagittal = 0;
      p.iDownsampleLimitZ = 777;
      p.iRgbToGrayPref = 5;
      p.fRegScalingStep = 0.005f;
      p.sLatestDir = "/data/last";
      p.sLatestExt = "png";
      p.iProfileHalfWidth = 2;
      p.iSmoothKernel = 3;
      p.fSmoothThreshold = 0.125f;
      p.nAnimationFps = 24;
      p.bAnimationCyclic = 0;
      p.bFitToScreen = 1;
      p.bKeepInMemory = 1;
    });
  }
  EXPECT_EQ(StoredInt("Latest show sagittal flag"), 0);
  EXPECT_EQ(StoredInt("Down-sample limit Z"), 777);
  EXPECT_EQ(StoredInt("Default RGB to gray method"), 5);
  EXPECT_EQ(StoredText("Scaling step"), "0.005000");
  EXPECT_EQ(StoredText("Latest image directory"), "/data/last");
  EXPECT_EQ(StoredText("Latest image data type"), "png");
  // The fields in order are width 2, bilinear 0, then 1 as the third number because no options
  // text was stored, kernel 3, passes 1, size 1 and threshold 0.125000.
  EXPECT_EQ(StoredText("Latest image options"), "2 0 1 3 1 1 0.125000");
  EXPECT_EQ(StoredInt("Animation speed"), 24);
  EXPECT_EQ(StoredInt("Animation cyclic style"), 0);
  EXPECT_EQ(StoredInt("Latest fit-to-screen flag"), 1);
  // Written with its default 1 although it was never edited.
  EXPECT_EQ(StoredInt("Enable 3D viewing for RGB images"), 1);
  EXPECT_EQ(StoredInt("Keep 3D data in memory if possible"), -12345);  // only the preferences dialog writes it
  EXPECT_EQ(StoredInt("Gating Number Of Gates"), -12345);  // the image-based sorting pane writes them

  // A second document reads what the first wrote.
  CPallaskopDoc again(&host);
  EXPECT_EQ(again.Prefs().iDownsampleLimitZ, 777);
  EXPECT_FLOAT_EQ(again.Prefs().fSmoothThreshold, 0.125f);
  EXPECT_EQ(again.Prefs().sLatestDir, "/data/last");
}

TEST_F(Preferences, ImageOptionsAreReadWithoutTheLocale) {
  // The current locale is saved so it can be put back. setlocale returns null when de_DE.UTF-8 is
  // not installed, and the test is skipped then.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // 0.5 must read as a half even though this locale writes decimals with a comma.
  PutText("Latest image options", "1 2 0 1 0 2 0.5");
  CPallaskopDoc doc(&host);
  // The locale is restored right after construction, so it affects only the reading and none of
  // the checks or later tests.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(doc.Prefs().iProfileHalfWidth, 1);
  EXPECT_EQ(doc.Prefs().bProfileBilinear, 0);  // 2 is no interpolation flag: the value before reading
  EXPECT_EQ(doc.Prefs().iCrossHairType, 0);  // the third number, as no cross-hair option of its own is stored
  EXPECT_EQ(doc.Prefs().iSmoothKernel, 1);
  EXPECT_EQ(doc.Prefs().iSmoothPasses, 1);  // 0 passes is outside 1..50
  EXPECT_EQ(doc.Prefs().iSmoothSize, 2);
  EXPECT_FLOAT_EQ(doc.Prefs().fSmoothThreshold, 0.5f);
}

TEST_F(Preferences, AMalformedImageOptionsTextFillsOnlyTheLeadingFields) {
  // Reading stops at x, so only 4 and 1 are taken. Cross-hair 1, kernel 0, passes 1, size 1 and
  // threshold 0.02 are the defaults.
  PutText("Latest image options", "4 1 x 3");
  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.Prefs().iProfileHalfWidth, 4);
  EXPECT_EQ(doc.Prefs().bProfileBilinear, 1);
  EXPECT_EQ(doc.Prefs().iCrossHairType, 1);
  EXPECT_EQ(doc.Prefs().iSmoothKernel, 0);
  EXPECT_EQ(doc.Prefs().iSmoothPasses, 1);
  EXPECT_EQ(doc.Prefs().iSmoothSize, 1);
  EXPECT_FLOAT_EQ(doc.Prefs().fSmoothThreshold, 0.02f);
}

TEST_F(Preferences, OutOfRangeValuesFallBack) {
  PutInt("What To Do After Saving A 3D DataSet", 7);
  // A threshold this small falls back to 0.02.
  PutText("Latest image options", "0 0 1 0 1 1 0.0000001");
  PutText("Latest image data type", "tf");
  PutInt("Down-sample limit X", 0);
  // -5 and the two zero limits fall back to 1024, 1024 and 512.
  PutInt("Down-sample limit Y", -5);
  PutInt("Down-sample limit Z", 0);
  PutInt("Animation speed", 0);
  PutInt("Animation axis", 4);
  PutInt("Default RGB to gray method", 6);
  PutText("Scaling step", "0.00005");
  PutInt("Gating ROI Shape", 3);
  PutInt("Gating ROI Interval Level", 9);
  PutInt("Gating Number Of Gates", 3);
  // This division is rejected as a whole, so the default four gates come back with 25 as the
  // second division.
  PutText("Gating Gate Division", "5 30 60");

  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.Prefs().iAfterSaveAction, 0);
  EXPECT_FLOAT_EQ(doc.Prefs().fSmoothThreshold, 0.02f);
  EXPECT_EQ(doc.Prefs().sLatestExt, "bmp");
  EXPECT_EQ(doc.Prefs().iDownsampleLimitX, 1024);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitY, 1024);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitZ, 512);
  EXPECT_EQ(doc.Prefs().nAnimationFps, 15);
  EXPECT_EQ(doc.Prefs().iAnimationAxis, 0);
  EXPECT_EQ(doc.Dataset().iRgbToGray, 0);
  EXPECT_EQ(doc.Prefs().iRgbToGrayPref, 0);
  EXPECT_FLOAT_EQ(doc.Prefs().fRegScalingStep, 0.1f);
  EXPECT_EQ(doc.Prefs().gating.roiShape, 0);
  EXPECT_EQ(doc.Prefs().gating.intervalLevel, 2);
  EXPECT_EQ(doc.Prefs().gating.gateCount, 4);
  EXPECT_FLOAT_EQ(doc.Prefs().gating.gateDivision[1], 25.0f);
}

}  // namespace
