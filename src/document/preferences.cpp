// The default preferences service: registry section "Preferences" <-> the document's preference fields.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "dataset/settings.h"
#include "document/document_services.h"
#include "document/pallaskop_doc.h"
#include "document/scan_text.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

constexpr const char* kImageOptions = "Latest image options";
// ScanNumbers reads up to seven numbers with this pattern, and its count tells how many of the
// fields below are present.
constexpr const char* kImageOptionsFormat = "%d %d %d %d %d %d %f";
constexpr const char* kSaveOptionNames[6] = {
    "Last-used 3D-registration save option - full volume or VOI",
    "Last-used 3D-registration save option - from memory or disk",
    "Last-used 3D-registration save option - as displayed or original",
    "Last-used 3D-registration save option - file format",
    "Last-used 3D-registration save option - save diff",
    "Last-used 3D-registration save option - save ref",
};

// Every accessor addresses section kRegPreferences under kRegApplication; GetInt and GetFloat pass
// their fallback on to the registry reader.
int32_t GetInt(const char* name, int32_t fallback) { return ReadRegInt(kRegApplication, kRegPreferences, name, fallback); }
float GetFloat(const char* name, float fallback) { return ReadRegFloat(kRegApplication, kRegPreferences, name, fallback); }
std::string GetText(const char* name) {
  char buffer[256];
  // At most 254 characters are asked for in a 256-byte buffer, and the returned count sizes the
  // string, so no terminator is relied on.
  const uint32_t n = ReadRegString(kRegApplication, kRegPreferences, name, "", buffer, 254);
  return std::string(buffer, n);
}
void PutInt(const char* name, int32_t value) { WriteRegInt(kRegApplication, kRegPreferences, name, value); }
void PutFloat(const char* name, float value) { WriteRegFloat(kRegApplication, kRegPreferences, name, value, 6); }
void PutText(const char* name, const std::string& text) {
  WriteRegString(kRegApplication, kRegPreferences, name, text.c_str());
}

// Creates the folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder) {
  // Creates each prefix that ends before a slash. The search starts after position 1, so the
  // leading "/" gives no empty prefix: "/a/b/c" tries "/a", then "/a/b", then the whole "/a/b/c"
  // once find returns npos.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // An existing prefix (EEXIST) is not an error; any other mkdir failure stops the walk with
    // false.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // The final check catches a path whose last part exists as a file, which mkdir also reports as
  // EEXIST.
  return platform::IsFolder(folder);
}

// "Latest image options": seven numbers, of which the third only gives the cross-hair default.
void ReadImageOptions(CPallaskopDoc& doc) {
  double v[7];
  // Only the first n fields are overwritten, so missing trailing numbers leave the document's
  // current values.
  const int n = ScanNumbers(GetText(kImageOptions), kImageOptionsFormat, v, 7);
  int32_t crossHairDefault = 1;
  if (n > 0) doc.iProfileHalfWidth = static_cast<int32_t>(v[0]);
  if (n > 1) doc.bProfileBilinear = static_cast<int32_t>(v[1]);
  // The third number is not a document field: it only becomes the fallback for "Extended Cross
  // Hair Option" below, and that fallback is 1 when the number is absent.
  if (n > 2) crossHairDefault = static_cast<int32_t>(v[2]);
  if (n > 3) doc.iSmoothKernel = static_cast<int32_t>(v[3]);
  if (n > 4) doc.iSmoothPasses = static_cast<int32_t>(v[4]);
  if (n > 5) doc.iSmoothSize = static_cast<int32_t>(v[5]);
  if (n > 6) doc.fSmoothThreshold = static_cast<float>(v[6]);
  // The comparison is negated so that a NaN threshold also falls back to 0.02, as does anything
  // below 1e-6.
  if (!(doc.fSmoothThreshold >= 1e-6f)) doc.fSmoothThreshold = 0.02f;
  doc.iCrossHairType = GetInt("Extended Cross Hair Option", crossHairDefault);
}

void WriteImageOptions(const CPallaskopDoc& doc) {
  // The third number is kept as stored when the stored text has exactly six numbers.
  double stored[7];
  int32_t third = 1;
  // A third number is kept only when the stored text holds exactly six numbers and that number is
  // at most 2; otherwise 1 is written.
  if (ScanNumbers(GetText(kImageOptions), kImageOptionsFormat, stored, 7) == 6 && stored[2] <= 2)
    third = static_cast<int32_t>(stored[2]);
  // A threshold of zero or below is written as 0.02, the same value ReadImageOptions falls back
  // to.
  const float threshold = doc.fSmoothThreshold > 0 ? doc.fSmoothThreshold : 0.02f;
  PutText(kImageOptions, platform::FormatC("%d %d %d %d %d %d %.6f", doc.iProfileHalfWidth, doc.bProfileBilinear,
                                           third, doc.iSmoothKernel, doc.iSmoothPasses, doc.iSmoothSize,
                                           static_cast<double>(threshold)));
}

void ReadGating(GatingPreferences& g) {
  g.curveShowRotationStep = GetInt("Gating Curve Show Rotation Step", g.curveShowRotationStep);
  g.curveLockRange = GetInt("Gating Curve Lock Range", g.curveLockRange);
  g.curveShowGateStatistics = GetInt("Gating Curve Show Gate Statistics", g.curveShowGateStatistics);
  g.roiShape = GetInt("Gating ROI Shape", g.roiShape);
  // Only shapes 0 and 1 are kept; any other stored shape becomes 0.
  if (g.roiShape != 0 && g.roiShape != 1) g.roiShape = 0;
  g.intervalLevel = GetInt("Gating ROI Interval Level", g.intervalLevel);
  // An interval level outside 0..4 becomes 2, not the value passed in as the fallback.
  if (g.intervalLevel < 0 || g.intervalLevel > 4) g.intervalLevel = 2;
  // Width and height fall back to 0 rather than to the current values, so an absent value clears
  // them.
  g.roiWidthMm = GetFloat("Gating ROI Width In Millimeter", 0);
  g.roiHeightMm = GetFloat("Gating ROI Height In Millimeter", 0);
  const int32_t gates = GetInt("Gating Number Of Gates", 0);
  double division[kMaxGates];
  bool accepted = false;
  // The division is scanned only for a gate count in 1..kMaxGates; otherwise accepted stays false.
  if (gates >= 1 && gates <= kMaxGates) {
    const int n = ScanNumbers(GetText("Gating Gate Division"), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f",
                              division, kMaxGates);
    // Acceptance needs at least as many numbers as gates and a first boundary within 1e-6 of zero.
    accepted = n >= gates && std::fabs(division[0]) <= 1e-6;
    // Each later boundary must not fall below the one before it and must stay under 100. For
    // example, with 3 gates "0 30 30" passes and "0 50 40" fails.
    for (int i = 1; accepted && i < gates; ++i) accepted = division[i] >= division[i - 1] && division[i] < 100;
  }
  // Every slot is zeroed first, so entries past gateCount hold 0.
  for (float& value : g.gateDivision) value = 0;
  g.gateCount = accepted ? gates : 4;
  // Without an accepted division there are four equal gates by integer arithmetic: i * 100 / 4
  // gives 0, 25, 50 and 75.
  for (int i = 0; i < g.gateCount; ++i)
    g.gateDivision[i] = accepted ? static_cast<float>(division[i]) : static_cast<float>(i * 100 / g.gateCount);
}

void WriteGating(const GatingPreferences& g) {
  PutInt("Gating ROI Shape", g.roiShape);
  PutInt("Gating ROI Interval Level", g.intervalLevel);
  PutInt("Gating Curve Show Rotation Step", g.curveShowRotationStep);
  PutInt("Gating Curve Lock Range", g.curveLockRange);
  PutInt("Gating Curve Show Gate Statistics", g.curveShowGateStatistics);
  // Width and height are written only together and only when both exceed 0.001, so a cleared size
  // leaves the stored pair as it was.
  if (g.roiWidthMm > 0.001f && g.roiHeightMm > 0.001f) {
    PutFloat("Gating ROI Width In Millimeter", g.roiWidthMm);
    PutFloat("Gating ROI Height In Millimeter", g.roiHeightMm);
  }
  std::string division;
  bool valid = g.gateCount >= 1 && g.gateCount <= kMaxGates;
  for (int i = 0; valid && i < g.gateCount; ++i) {
    const float v = g.gateDivision[i];
    // Writing is stricter than reading: boundaries must rise strictly, the first lies in [0, 100),
    // and later ones may reach 100.
    valid = i == 0 ? (v >= 0 && v < 100) : (v > g.gateDivision[i - 1] && v <= 100);
    // Each boundary is appended with a trailing space, for example "0.000000 25.000000 "; the text
    // is dropped when any check fails.
    division += platform::FormatC("%.6f ", static_cast<double>(v));
  }
  // An invalid division stores count 0 and an empty text, which ReadGating turns back into the
  // four-gate default.
  PutInt("Gating Number Of Gates", valid ? g.gateCount : 0);
  PutText("Gating Gate Division", valid ? division : std::string());
}

// The temporary folder: the stored one, created when missing; else the system's.
void ReadTempFolder(CPallaskopDoc& doc) {
  const std::string stored = GetText("Temporary directory");
  // A stored folder is used only when it and its missing parents exist or could be created; an
  // empty value goes straight to the system folder.
  if (!stored.empty() && MakeFolders(stored)) {
    doc.sTempDir = stored;
    return;
  }
  doc.sTempDir = platform::DefaultTempFolder();
  // The system folder is written back, so the next read finds a stored value.
  PutText("Temporary directory", doc.sTempDir);
}

}  // namespace

void IShellServices::ReadPreferences(CPallaskopDoc& doc) {
  doc.sLatestExt = GetText("Latest image data type");
  // An extension shorter than three characters, including an empty one, becomes "bmp".
  if (doc.sLatestExt.size() < 3) doc.sLatestExt = "bmp";
  // Folder and annotation-file texts of four characters or fewer leave the document's current
  // values.
  if (const std::string folder = GetText("System folder"); folder.size() > 4) doc.sSystemFolder = folder;
  if (const std::string file = GetText("Annotation setting file"); file.size() > 4) doc.sAnnotationIni = file;
  doc.bShowCoronal = GetInt("Latest show coronal flag", 1);
  doc.bShowSagittal = GetInt("Latest show sagittal flag", 1);
  int32_t rgbToGray = GetInt("Default RGB to gray method", 0);
  // A method outside 0..5 becomes 0, and both the preference and the value in use receive it.
  if (rgbToGray < 0 || rgbToGray > 5) rgbToGray = 0;
  doc.iRgbToGrayPref = doc.iRgbToGray = static_cast<int16_t>(rgbToGray);
  doc.bShowRefShadow = GetInt("Show reference shadow image if available", 1);
  doc.bNoAutoHandMode = GetInt("Disable automatic handmode", 0);
  doc.bAutoGLWindow = GetInt("Show GL window automatically", 0);
  doc.bAutoAnimation = GetInt("Start animation automatically", 1);
  doc.bShadow3D = GetInt("Enable 3D viewing for shadow images", 0);
  doc.bAvoidSluggishSliders = GetInt("Avoid Sluggish Sliders in 3D viewing", 0);
  doc.bAutoLoad3D = GetInt("Load 3D data automatically", 0);
  doc.bLoadAllTimeFrames = GetInt("Always load all time frames if applicable", 0);
  doc.bAlwaysDownsample = GetInt("Always down-sample if necessary", 1);
  doc.bKeepInMemory = GetInt("Keep 3D data in memory if possible", 0);
  // Limits below 1 take the fallback: 1024 for X and Y, 512 for Z.
  const auto limit = [](const char* name, int32_t fallback) {
    const int32_t value = GetInt(name, fallback);
    return value >= 1 ? value : fallback;
  };
  doc.iDownsampleLimitX = limit("Down-sample limit X", 1024);
  doc.iDownsampleLimitY = limit("Down-sample limit Y", 1024);
  doc.iDownsampleLimitZ = limit("Down-sample limit Z", 512);
  doc.iAfterSaveAction = GetInt("What To Do After Saving A 3D DataSet", 0);
  if (doc.iAfterSaveAction < 0 || doc.iAfterSaveAction > 4) doc.iAfterSaveAction = 0;
  if (const std::string path = GetText("Anavo path"); path.size() > 2) doc.sAnavoPath = path;
  if (const std::string path = GetText("Rendara path"); path.size() > 2) doc.sRendaraPath = path;
  doc.iRegStrategy3D = GetInt("Registration strategy in 3D", 0);
  doc.iRegPreviewDim = GetInt("Preview dimension in 3D reg", 512);
  doc.iRegPseudo3DIterations = GetInt("Maximum iteration number in pseudo3D registration", 3);
  doc.iBlendingMode = GetInt("Preferred image blending mode", 1);
  for (int i = 0; i < 6; ++i) doc.iRegSaveOptions[i] = GetInt(kSaveOptionNames[i], 0);
  doc.bAlternativeLayout = GetInt("Alternative 3D layout", 0);
  doc.iRegKeepLoadOption = GetInt("3D-registration Keep Load Option", doc.iRegKeepLoadOption);
  // An empty text keeps the step as it is.
  const auto step = [](const char* name, float current, float fallback, float lowest, float low) {
    // A read with no buffer and size 0 only asks whether the value exists; a nonzero result counts
    // as present.
    const bool present = ReadRegString(kRegApplication, kRegPreferences, name, nullptr, nullptr, 0) != 0;
    // An absent value takes the fallback, and a present non-empty text is read as a float. A
    // present empty text skips the read and keeps the current value.
    if (!present || !GetText(name).empty()) current = GetFloat(name, fallback);
    // The value that replaces a step below the floor can differ from the fallback: a scaling step
    // of 0.00005 is below 0.0001 and becomes 0.1, not 0.001.
    return current < lowest ? low : current;
  };
  doc.fRegShiftStep = step("Shift step in pixels", doc.fRegShiftStep, 0.5f, 0.1f, 0.5f);
  doc.fRegRotationStep = step("Rotation step in degrees", doc.fRegRotationStep, 0.1f, 0.01f, 0.1f);
  doc.fRegScalingStep = step("Scaling step", doc.fRegScalingStep, 0.001f, 0.0001f, 0.1f);
  // The down-sample method in use starts as the stored preference.
  doc.iDownsampleMethodPref = doc.iDownsampleMethod = GetInt("Down-sample method", 0);
  doc.bCheckIntegrity = GetInt("Apply consistency check before loading in 3D", 1);
  // Fit-to-screen is always cleared on reading, even though SavePreferences writes it.
  doc.bFitToScreen = 0;
  doc.sLatestDir = GetText("Latest image directory");
  // A latest directory shorter than three characters falls back to the program folder.
  if (doc.sLatestDir.size() < 3) doc.sLatestDir = doc.sProgramFolder;
  doc.iRoiState = 0;
  // ReadImageOptions reads "Extended Cross Hair Option" itself, using the third stored number as
  // its fallback.
  ReadImageOptions(doc);
  doc.bProfileStats = GetInt("Profile With Statistics", 1);
  doc.fViewRotationStep = GetFloat("Rotation step in 2D 3D viewing mode", 1.0f);
  doc.bShowImageFrame = GetInt("Option show image frame", 1);
  doc.iViewLabels = GetInt("Option show view labels", 0);
  doc.iGLBackground = GetInt("GL background color", 0x808080);
  // The value is truncated to 8 bits before the zero check: 256 gives 0 and therefore 15, while
  // 300 gives 44.
  doc.nAnimationFps = static_cast<uint8_t>(GetInt("Animation speed", 15));
  if (doc.nAnimationFps == 0) doc.nAnimationFps = 15;
  doc.iAnimationAxis = static_cast<uint8_t>(GetInt("Animation axis", 0));
  // The axis is checked after the same 8-bit truncation, so a stored 258 becomes 2 and is kept.
  if (doc.iAnimationAxis > 3) doc.iAnimationAxis = 0;
  // Any nonzero stored value reads as 1.
  doc.bAnimationCyclic = GetInt("Animation cyclic style", 1) != 0 ? 1 : 0;
  // The temporary folder is settled before the gating values, and ReadTempFolder may write to the
  // registry.
  ReadTempFolder(doc);
  ReadGating(doc.gating);
}

void IShellServices::SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory) {
  // An empty extension leaves the stored one unchanged.
  if (!doc.sLatestExt.empty()) PutText("Latest image data type", doc.sLatestExt);
  // A system folder of one character or less is written as empty text, which clears the stored
  // value.
  PutText("System folder", doc.sSystemFolder.size() > 1 ? doc.sSystemFolder : std::string());
  PutText("Annotation setting file", doc.sAnnotationIni.size() > 4 ? doc.sAnnotationIni : std::string());
  PutInt("Latest show coronal flag", doc.bShowCoronal);
  PutInt("Latest show sagittal flag", doc.bShowSagittal);
  // An out-of-range method is not written, so the stored one remains.
  if (doc.iRgbToGrayPref >= 0 && doc.iRgbToGrayPref <= 5) PutInt("Default RGB to gray method", doc.iRgbToGrayPref);
  PutInt("Show reference shadow image if available", doc.bShowRefShadow);
  PutInt("Disable automatic handmode", doc.bNoAutoHandMode);
  PutInt("Show GL window automatically", doc.bAutoGLWindow);
  PutInt("Start animation automatically", doc.bAutoAnimation);
  PutInt("Enable 3D viewing for shadow images", doc.bShadow3D);
  PutInt("Avoid Sluggish Sliders in 3D viewing", doc.bAvoidSluggishSliders);
  PutInt("Load 3D data automatically", doc.bAutoLoad3D);
  PutInt("Always load all time frames if applicable", doc.bLoadAllTimeFrames);
  PutInt("Always down-sample if necessary", doc.bAlwaysDownsample);
  // The caller decides through withKeepInMemory whether this flag is written at all.
  if (withKeepInMemory) PutInt("Keep 3D data in memory if possible", doc.bKeepInMemory);
  PutInt("Down-sample limit X", doc.iDownsampleLimitX);
  PutInt("Down-sample limit Y", doc.iDownsampleLimitY);
  PutInt("Down-sample limit Z", doc.iDownsampleLimitZ);
  PutInt("What To Do After Saving A 3D DataSet", doc.iAfterSaveAction);
  // Tool paths of two characters or fewer are not written, so the stored ones stay.
  if (doc.sAnavoPath.size() > 2) PutText("Anavo path", doc.sAnavoPath);
  if (doc.sRendaraPath.size() > 2) PutText("Rendara path", doc.sRendaraPath);
  PutInt("Registration strategy in 3D", doc.iRegStrategy3D);
  PutInt("Preview dimension in 3D reg", doc.iRegPreviewDim);
  PutInt("Maximum iteration number in pseudo3D registration", doc.iRegPseudo3DIterations);
  PutInt("Preferred image blending mode", doc.iBlendingMode);
  for (int i = 0; i < 6; ++i) PutInt(kSaveOptionNames[i], doc.iRegSaveOptions[i]);
  PutInt("Alternative 3D layout", doc.bAlternativeLayout);
  PutInt("3D-registration Keep Load Option", doc.iRegKeepLoadOption);
  // Steps below the floors that ReadPreferences applies are not written, and the previously stored
  // step remains.
  if (doc.fRegShiftStep >= 0.1f) PutFloat("Shift step in pixels", doc.fRegShiftStep);
  if (doc.fRegRotationStep >= 0.01f) PutFloat("Rotation step in degrees", doc.fRegRotationStep);
  if (doc.fRegScalingStep >= 0.0001f) PutFloat("Scaling step", doc.fRegScalingStep);
  PutInt("Down-sample method", doc.iDownsampleMethodPref);
  PutInt("Apply consistency check before loading in 3D", doc.bCheckIntegrity ? 1 : 0);
  PutInt("Latest fit-to-screen flag", doc.bFitToScreen);
  if (!doc.sLatestDir.empty()) PutText("Latest image directory", doc.sLatestDir);
  WriteImageOptions(doc);
  PutInt("Profile With Statistics", doc.bProfileStats);
  PutInt("Extended Cross Hair Option", doc.iCrossHairType);
  // A rotation step of zero or less is written as 1.0.
  PutFloat("Rotation step in 2D 3D viewing mode", doc.fViewRotationStep > 0 ? doc.fViewRotationStep : 1.0f);
  PutInt("Option show image frame", doc.bShowImageFrame);
  PutInt("Option show view labels", doc.iViewLabels);
  PutInt("GL background color", doc.iGLBackground);
  PutInt("Animation speed", doc.nAnimationFps);
  PutInt("Animation axis", doc.iAnimationAxis);
  PutInt("Animation cyclic style", doc.bAnimationCyclic ? 1 : 0);
  PutInt("Enable 3D viewing for RGB images", doc.bRgb3D);
  WriteGating(doc.gating);
}
