#include <sys/stat.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "dataset/settings.h"
#include "document_fixture.h"
#include "platform/paths.h"
#include "platform/registry_store.h"

namespace {

void PutInt(const char* name, int32_t value) {
  ASSERT_TRUE(WriteRegInt(kRegApplication, kRegPreferences, name, value));
}
void PutText(const char* name, const char* text) {
  ASSERT_TRUE(WriteRegString(kRegApplication, kRegPreferences, name, text));
}
int32_t StoredInt(const char* name) { return ReadRegInt(kRegApplication, kRegPreferences, name, -12345); }
std::string StoredText(const char* name) {
  char buffer[300];
  return std::string(buffer, ReadRegString(kRegApplication, kRegPreferences, name, "", buffer, 254));
}

class Preferences : public DocumentTest {};

TEST_F(Preferences, AnEmptyRegistryGivesTheDefaults) {
  CPallaskopDoc doc(&host);
  // Preferences.
  EXPECT_EQ(doc.bShowCoronal, 1);
  EXPECT_EQ(doc.bShowSagittal, 1);
  EXPECT_EQ(doc.iAfterSaveAction, 0);
  EXPECT_EQ(doc.bAutoAnimation, 1);
  EXPECT_EQ(doc.bAutoGLWindow, 0);
  EXPECT_EQ(doc.bShowRefShadow, 1);
  EXPECT_EQ(doc.bNoAutoHandMode, 0);
  EXPECT_EQ(doc.bAutoLoad3D, 0);
  EXPECT_EQ(doc.bAlwaysDownsample, 1);
  EXPECT_EQ(doc.iDownsampleLimitX, 1024);
  EXPECT_EQ(doc.iDownsampleLimitY, 1024);
  EXPECT_EQ(doc.iDownsampleLimitZ, 512);
  EXPECT_EQ(doc.bCheckIntegrity, 1);
  EXPECT_EQ(doc.iRgbToGray, 0);
  EXPECT_EQ(doc.iRegPreviewDim, 512);
  EXPECT_EQ(doc.iRegPseudo3DIterations, 3);
  EXPECT_FLOAT_EQ(doc.fRegShiftStep, 0.5f);
  EXPECT_FLOAT_EQ(doc.fRegRotationStep, 0.1f);
  EXPECT_FLOAT_EQ(doc.fRegScalingStep, 0.001f);
  EXPECT_EQ(doc.iBlendingMode, 1);
  EXPECT_EQ(doc.bRgb3D, 1);
  EXPECT_EQ(doc.nAnimationFps, 15);
  EXPECT_EQ(doc.bAnimationCyclic, 1);
  EXPECT_EQ(doc.iAnimationAxis, 0);
  EXPECT_EQ(doc.iGLBackground, 0x808080);
  EXPECT_EQ(doc.sLatestExt, "bmp");
  EXPECT_EQ(doc.sLatestDir, doc.sProgramFolder);
  EXPECT_EQ(doc.bFitToScreen, 0);
  EXPECT_EQ(doc.iProfileHalfWidth, 0);
  EXPECT_EQ(doc.iCrossHairType, 1);
  EXPECT_EQ(doc.bShowImageFrame, 1);
  EXPECT_EQ(doc.iViewLabels, 0);
  EXPECT_EQ(doc.iSmoothPasses, 1);
  EXPECT_FLOAT_EQ(doc.fSmoothThreshold, 0.02f);
  EXPECT_EQ(doc.bProfileStats, 1);
  EXPECT_FLOAT_EQ(doc.fViewRotationStep, 1.0f);
  EXPECT_EQ(doc.gating.gateCount, 4);
  EXPECT_FLOAT_EQ(doc.gating.gateDivision[3], 75.0f);
  // The program's folders and the temporary folder, which is stored when it had to be chosen.
  EXPECT_FALSE(doc.sProgramFolder.empty());
  EXPECT_TRUE(platform::IsFolder(doc.sProgramFolder));
  EXPECT_EQ(doc.sSystemFolder, platform::RegistryFolder());
  EXPECT_EQ(doc.sAnnotationIni, platform::RegistryFolder() + "/PK_Annotation.ini");
  EXPECT_EQ(doc.sTempDir, platform::DefaultTempFolder() + "/Pallaskop");
  EXPECT_EQ(StoredText("Temporary directory"), platform::DefaultTempFolder());
  // The document's own starting values.
  EXPECT_EQ(doc.ViewingMode, kViewNone);
  EXPECT_EQ(doc.nBins, 1);
  EXPECT_EQ(doc.nSeqDigits, 4);
  EXPECT_EQ(doc.iResizeX * doc.iResizeY * doc.iResizeZ, 1);
  EXPECT_EQ(doc.iGamma, 50);
  EXPECT_EQ(doc.iColorHigh, 255);
  EXPECT_EQ(doc.nWorkers, 1);
  EXPECT_EQ(doc.nPaletteEntries, 256);
  EXPECT_EQ(doc.fPixelSizeX, 0.0f);
  EXPECT_EQ(doc.fScrollCentreY, 0.5f);
  EXPECT_EQ(doc.iWindowW, 1536);
  EXPECT_EQ(doc.iWindowH, 648);
  EXPECT_EQ(doc.linkOwn.SessionCode, 0);
}

TEST_F(Preferences, EveryStoredValueReachesItsField) {
  testing_support::TempDir temp;
  const std::string tempFolder = temp.File("scratch");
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
  PutInt("Animation cyclic style", 7);
  PutText("Temporary directory", tempFolder.c_str());
  PutInt("Gating ROI Shape", 1);
  PutInt("Gating ROI Interval Level", 3);
  PutInt("Gating Number Of Gates", 3);
  PutText("Gating Gate Division", "0 40 40");

  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.sLatestExt, "tif");
  EXPECT_EQ(doc.sSystemFolder, "/opt/pk/system");
  EXPECT_EQ(doc.sAnnotationIni, notes);
  EXPECT_EQ(doc.bShowCoronal + doc.bShowSagittal, 0);
  EXPECT_EQ(doc.iRgbToGrayPref, 4);
  EXPECT_EQ(doc.iRgbToGray, 4);
  EXPECT_EQ(doc.bShowRefShadow, 0);
  EXPECT_EQ(doc.bNoAutoHandMode, 1);
  EXPECT_EQ(doc.bAutoGLWindow, 1);
  EXPECT_EQ(doc.bAutoAnimation, 0);
  EXPECT_EQ(doc.bShadow3D, 1);
  EXPECT_EQ(doc.bAvoidSluggishSliders, 1);
  EXPECT_EQ(doc.bAutoLoad3D, 1);
  EXPECT_EQ(doc.bLoadAllTimeFrames, 1);
  EXPECT_EQ(doc.bAlwaysDownsample, 0);
  EXPECT_EQ(doc.bKeepInMemory, 1);
  EXPECT_EQ(doc.iDownsampleLimitX, 300);
  EXPECT_EQ(doc.iDownsampleLimitY, 301);
  EXPECT_EQ(doc.iDownsampleLimitZ, 302);
  EXPECT_EQ(doc.iAfterSaveAction, 4);
  EXPECT_EQ(doc.sAnavoPath, "/opt/anavo");
  EXPECT_EQ(doc.sRendaraPath, "/opt/rendara");
  EXPECT_EQ(doc.iRegStrategy3D, 1);
  EXPECT_EQ(doc.iRegPreviewDim, 256);
  EXPECT_EQ(doc.iRegPseudo3DIterations, 5);
  EXPECT_EQ(doc.iBlendingMode, 2);
  EXPECT_EQ(doc.iRegSaveOptions[5], 1);
  EXPECT_EQ(doc.bAlternativeLayout, 1);
  EXPECT_EQ(doc.iRegKeepLoadOption, 2);
  EXPECT_FLOAT_EQ(doc.fRegShiftStep, 0.25f);
  EXPECT_FLOAT_EQ(doc.fRegRotationStep, 0.5f);
  EXPECT_FLOAT_EQ(doc.fRegScalingStep, 0.002f);
  EXPECT_EQ(doc.iDownsampleMethodPref, 1);
  EXPECT_EQ(doc.iDownsampleMethod, 1);
  EXPECT_EQ(doc.bCheckIntegrity, 0);
  EXPECT_EQ(doc.bFitToScreen, 0);  // written, never read
  EXPECT_EQ(doc.sLatestDir, "/data/scans");
  EXPECT_EQ(doc.iProfileHalfWidth, 3);
  EXPECT_EQ(doc.bProfileBilinear, 1);
  EXPECT_EQ(doc.iSmoothKernel, 4);
  EXPECT_EQ(doc.iSmoothPasses, 2);
  EXPECT_EQ(doc.iSmoothSize, 5);
  EXPECT_FLOAT_EQ(doc.fSmoothThreshold, 0.05f);
  EXPECT_EQ(doc.bProfileStats, 0);
  EXPECT_EQ(doc.iCrossHairType, 0);
  EXPECT_FLOAT_EQ(doc.fViewRotationStep, 2.5f);
  EXPECT_EQ(doc.bShowImageFrame, 0);
  EXPECT_EQ(doc.iViewLabels, 2);
  EXPECT_EQ(doc.iGLBackground, 0x102030);
  EXPECT_EQ(doc.nAnimationFps, 30);
  EXPECT_EQ(doc.iAnimationAxis, 3);
  EXPECT_EQ(doc.bAnimationCyclic, 1);
  EXPECT_EQ(doc.sTempDir, tempFolder + "/Pallaskop");
  EXPECT_TRUE(platform::IsFolder(doc.sTempDir));
  EXPECT_EQ(doc.gating.roiShape, 1);
  EXPECT_EQ(doc.gatingRois.shape, 1);
  EXPECT_EQ(doc.gating.intervalLevel, 3);
  EXPECT_EQ(doc.gating.gateCount, 3);
  EXPECT_FLOAT_EQ(doc.gating.gateDivision[2], 40.0f);
}

TEST_F(Preferences, TheDestructorWritesTheValuesBack) {
  {
    CPallaskopDoc doc(&host);
    doc.bShowSagittal = 0;
    doc.iDownsampleLimitZ = 777;
    doc.iRgbToGrayPref = 5;
    doc.fRegScalingStep = 0.005f;
    doc.sLatestDir = "/data/last";
    doc.sLatestExt = "png";
    doc.iProfileHalfWidth = 2;
    doc.iSmoothKernel = 3;
    doc.fSmoothThreshold = 0.125f;
    doc.nAnimationFps = 24;
    doc.bAnimationCyclic = 0;
    doc.bFitToScreen = 1;
    doc.bKeepInMemory = 1;
  }
  EXPECT_EQ(StoredInt("Latest show sagittal flag"), 0);
  EXPECT_EQ(StoredInt("Down-sample limit Z"), 777);
  EXPECT_EQ(StoredInt("Default RGB to gray method"), 5);
  EXPECT_EQ(StoredText("Scaling step"), "0.005000");
  EXPECT_EQ(StoredText("Latest image directory"), "/data/last");
  EXPECT_EQ(StoredText("Latest image data type"), "png");
  EXPECT_EQ(StoredText("Latest image options"), "2 0 1 3 1 1 0.125000");
  EXPECT_EQ(StoredInt("Animation speed"), 24);
  EXPECT_EQ(StoredInt("Animation cyclic style"), 0);
  EXPECT_EQ(StoredInt("Latest fit-to-screen flag"), 1);
  EXPECT_EQ(StoredInt("Enable 3D viewing for RGB images"), 1);
  EXPECT_EQ(StoredInt("Keep 3D data in memory if possible"), -12345);  // only the preferences dialog writes it
  EXPECT_EQ(StoredInt("Gating Number Of Gates"), -12345);  // the image-based sorting pane writes them

  // A second document reads what the first wrote.
  CPallaskopDoc again(&host);
  EXPECT_EQ(again.iDownsampleLimitZ, 777);
  EXPECT_FLOAT_EQ(again.fSmoothThreshold, 0.125f);
  EXPECT_EQ(again.sLatestDir, "/data/last");
}

TEST_F(Preferences, ImageOptionsAreReadWithoutTheLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  PutText("Latest image options", "1 2 0 1 0 2 0.5");
  CPallaskopDoc doc(&host);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(doc.iProfileHalfWidth, 1);
  EXPECT_EQ(doc.bProfileBilinear, 0);  // 2 is no interpolation flag: the value before reading
  EXPECT_EQ(doc.iCrossHairType, 0);  // the third number, as no cross-hair option of its own is stored
  EXPECT_EQ(doc.iSmoothKernel, 1);
  EXPECT_EQ(doc.iSmoothPasses, 1);  // 0 passes is outside 1..50
  EXPECT_EQ(doc.iSmoothSize, 2);
  EXPECT_FLOAT_EQ(doc.fSmoothThreshold, 0.5f);
}

TEST_F(Preferences, AMalformedImageOptionsTextFillsOnlyTheLeadingFields) {
  PutText("Latest image options", "4 1 x 3");
  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.iProfileHalfWidth, 4);
  EXPECT_EQ(doc.bProfileBilinear, 1);
  EXPECT_EQ(doc.iCrossHairType, 1);
  EXPECT_EQ(doc.iSmoothKernel, 0);
  EXPECT_EQ(doc.iSmoothPasses, 1);
  EXPECT_EQ(doc.iSmoothSize, 1);
  EXPECT_FLOAT_EQ(doc.fSmoothThreshold, 0.02f);
}

TEST_F(Preferences, OutOfRangeValuesFallBack) {
  PutInt("What To Do After Saving A 3D DataSet", 7);
  PutText("Latest image options", "0 0 1 0 1 1 0.0000001");
  PutText("Latest image data type", "tf");
  PutInt("Down-sample limit X", 0);
  PutInt("Down-sample limit Y", -5);
  PutInt("Down-sample limit Z", 0);
  PutInt("Animation speed", 0);
  PutInt("Animation axis", 4);
  PutInt("Default RGB to gray method", 6);
  PutText("Scaling step", "0.00005");
  PutInt("Gating ROI Shape", 3);
  PutInt("Gating ROI Interval Level", 9);
  PutInt("Gating Number Of Gates", 3);
  PutText("Gating Gate Division", "5 30 60");

  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.iAfterSaveAction, 0);
  EXPECT_FLOAT_EQ(doc.fSmoothThreshold, 0.02f);
  EXPECT_EQ(doc.sLatestExt, "bmp");
  EXPECT_EQ(doc.iDownsampleLimitX, 1024);
  EXPECT_EQ(doc.iDownsampleLimitY, 1024);
  EXPECT_EQ(doc.iDownsampleLimitZ, 512);
  EXPECT_EQ(doc.nAnimationFps, 15);
  EXPECT_EQ(doc.iAnimationAxis, 0);
  EXPECT_EQ(doc.iRgbToGray, 0);
  EXPECT_EQ(doc.iRgbToGrayPref, 0);
  EXPECT_FLOAT_EQ(doc.fRegScalingStep, 0.1f);
  EXPECT_EQ(doc.gating.roiShape, 0);
  EXPECT_EQ(doc.gating.intervalLevel, 2);
  EXPECT_EQ(doc.gating.gateCount, 4);
  EXPECT_FLOAT_EQ(doc.gating.gateDivision[1], 25.0f);
}

}  // namespace
