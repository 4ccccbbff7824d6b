// The preferences store: registry section "Preferences" <-> the preferences value, by the
// rules of document/preference_rules.h. The document's shell services call it.
#include "document/preferences_store.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/settings.h"
#include "document/document_services.h"
#include "document/pallaskop_doc.h"
#include "document/preference_rules.h"
#include "platform/scan_text.h"
#include "projection_tools/gating/gating_settings.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

constexpr const char* kSaveOptionNames[6] = {
    "Last-used 3D-registration save option - full volume or VOI",
    "Last-used 3D-registration save option - from memory or disk",
    "Last-used 3D-registration save option - as displayed or original",
    "Last-used 3D-registration save option - file format",
    "Last-used 3D-registration save option - save diff",
    "Last-used 3D-registration save option - save ref",
};
// The X and Y down-sample limit: it is the read fallback and also the value SavePreferences forces
// into the preferences before writing.
constexpr int32_t kFixedDownsampleLimit = 1024;

int32_t GetInt(const char* name, int32_t fallback) { return ReadRegInt(kRegApplication, kRegPreferences, name, fallback); }
float GetFloat(const char* name, float fallback) {
  // Non-finite stored floats, NaN or infinity, are also replaced by the fallback.
  return FiniteOr(ReadRegFloat(kRegApplication, kRegPreferences, name, fallback), fallback);
}
bool HasValue(const char* name) {
  // Asks with no buffer and size 0; a nonzero result counts as the value being present.
  return ReadRegString(kRegApplication, kRegPreferences, name, nullptr, nullptr, 0) != 0;
}
// Texts are cut to 254 characters on reading.
std::string GetText(const char* name) {
  // The buffer is zero-filled, and the returned count, not a terminator, sizes the string.
  char buffer[256] = {};
  const uint32_t n = ReadRegString(kRegApplication, kRegPreferences, name, "", buffer, 254);
  return std::string(buffer, n);
}

// Writes to the registry and, when the store has an INI file, the same value to its section.
class Writer {
 public:
  // Without a file, only the registry is written; every Writer built in this file takes that
  // default.
  explicit Writer(std::optional<std::string> iniFile = std::nullopt) : ini_(std::move(iniFile)) {}
  void Int(const char* name, int32_t value) const {
    WriteRegInt(kRegApplication, kRegPreferences, name, value);
    // The registry is written first, then the INI file; neither write's result is checked.
    if (ini_) WriteIniInt(*ini_, kRegPreferences, name, value);
  }
  void Float(const char* name, float value) const {
    WriteRegFloat(kRegApplication, kRegPreferences, name, value, 6);
    if (ini_) WriteIniFloat(*ini_, kRegPreferences, name, value, 6);
  }
  void Text(const char* name, const std::string& text) const {
    WriteRegString(kRegApplication, kRegPreferences, name, text.c_str());
    if (ini_) WriteIniString(*ini_, kRegPreferences, name, text.c_str());
  }

 private:
  std::optional<std::string> ini_;
};

// A registration step: an empty stored text keeps the current value; below `lowest` becomes `low`.
float ReadStep(const char* name, float current, float fallback, float lowest, float low) {
  // An absent value gives the fallback, a non-empty text is read as a float, and a present empty
  // text keeps current. For example, a scaling step stored as 0.00005 is below 0.0001 and becomes
  // 0.1, not the 0.001 fallback.
  if (!HasValue(name) || !GetText(name).empty()) current = GetFloat(name, fallback);
  return current < lowest ? low : current;
}

void ReadImageOptions(Preferences& doc) {
  // These two are set here and then overwritten by their own stored values later in
  // ReadPreferences.
  doc.bShowImageFrame = 1;
  doc.iViewLabels = 0;
  // Out-of-range numbers keep the ImageOptions defaults, so the preferences receive defaults
  // rather than their previous values.
  const ImageOptions options = ParseImageOptions(GetText(kImageOptionsName));
  doc.iProfileHalfWidth = options.profileWidth;
  doc.bProfileBilinear = options.profileLinear;
  doc.iSmoothKernel = options.smoothKernel;
  doc.iSmoothPasses = options.smoothPasses;
  doc.iSmoothSize = options.smoothSize;
  doc.fSmoothThreshold = options.smoothThreshold;
  doc.bProfileStats = GetInt("Profile With Statistics", 1);
  // The stored "Extended Cross Hair Option" wins, and the options text's third number is only its
  // fallback. The result then passes through ValidCrossHairKind, so a 7 from either source becomes
  // 1.
  doc.iCrossHairType = ValidCrossHairKind(GetInt("Extended Cross Hair Option", options.crossHairKind));
}

// The cross-hair kind is left at its default of 1, because FormatImageOptions takes the third
// number from the stored text instead.
ImageOptions DocumentImageOptions(const Preferences& doc) {
  ImageOptions options;
  options.profileWidth = doc.iProfileHalfWidth;
  options.profileLinear = doc.bProfileBilinear;
  options.smoothKernel = doc.iSmoothKernel;
  options.smoothPasses = doc.iSmoothPasses;
  options.smoothSize = doc.iSmoothSize;
  options.smoothThreshold = doc.fSmoothThreshold;
  return options;
}

}  // namespace

void ReadPreferences(Preferences& doc, const std::string& programFolder) {
  doc.sLatestExt = GetText("Latest image data type");
  if (doc.sLatestExt.size() < 3) doc.sLatestExt = "bmp";
  if (const std::string folder = GetText("System folder"); folder.size() > 4) doc.sSystemFolder = folder;
  if (const std::string file = GetText("Annotation setting file"); file.size() > 4) doc.sAnnotationIni = file;
  // An annotation file that PathExists does not find is replaced by PK_Annotation.ini in the
  // system folder, whether or not that file exists.
  if (!platform::PathExists(doc.sAnnotationIni))
    doc.sAnnotationIni = platform::JoinPath(doc.sSystemFolder, "PK_Annotation.ini");
  doc.bShowCoronal = GetInt("Latest show coronal flag", 1);
  doc.bShowSagittal = GetInt("Latest show sagittal flag", 1);
  // Values outside 0..5 become 0.
  doc.iRgbToGrayPref = static_cast<int16_t>(InRangeOr(GetInt("Default RGB to gray method", 0), 0, 5, 0));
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
  // Limits outside 1..50000 take the fallback: 1024 for X and Y, 512 for Z.
  doc.iDownsampleLimitX = InRangeOr(GetInt("Down-sample limit X", kFixedDownsampleLimit), 1, 50000, kFixedDownsampleLimit);
  doc.iDownsampleLimitY = InRangeOr(GetInt("Down-sample limit Y", kFixedDownsampleLimit), 1, 50000, kFixedDownsampleLimit);
  doc.iDownsampleLimitZ = InRangeOr(GetInt("Down-sample limit Z", 512), 1, 50000, 512);
  doc.iAfterSaveAction = InRangeOr(GetInt("What To Do After Saving A 3D DataSet", 0), 0, 4, 0);
  if (const std::string path = GetText("Anavo path"); path.size() > 2) doc.sAnavoPath = path;
  if (const std::string path = GetText("Rendara path"); path.size() > 2) doc.sRendaraPath = path;
  doc.iRegStrategy3D = GetInt("Registration strategy in 3D", 0);
  doc.iRegPreviewDim = GetInt("Preview dimension in 3D reg", 512);
  doc.iRegPseudo3DIterations = GetInt("Maximum iteration number in pseudo3D registration", 3);
  doc.iBlendingMode = GetInt("Preferred image blending mode", 1);
  for (int i = 0; i < 6; ++i) doc.iRegSaveOptions[i] = GetInt(kSaveOptionNames[i], 0);
  doc.bAlternativeLayout = GetInt("Alternative 3D layout", 0);
  doc.iRegKeepLoadOption = GetInt("3D-registration Keep Load Option", doc.iRegKeepLoadOption);
  doc.fRegShiftStep = ReadStep("Shift step in pixels", doc.fRegShiftStep, 0.5f, 0.1f, 0.5f);
  doc.fRegRotationStep = ReadStep("Rotation step in degrees", doc.fRegRotationStep, 0.1f, 0.01f, 0.1f);
  doc.fRegScalingStep = ReadStep("Scaling step", doc.fRegScalingStep, 0.001f, 0.0001f, 0.1f);
  doc.iDownsampleMethodPref = GetInt("Down-sample method", 0);
  doc.bCheckIntegrity = GetInt("Apply consistency check before loading in 3D", 1);
  doc.bFitToScreen = 0;
  doc.sLatestDir = GetText("Latest image directory");
  // A latest directory shorter than three characters falls back to the program folder passed in.
  if (doc.sLatestDir.size() < 3) doc.sLatestDir = programFolder;
  ReadImageOptions(doc);
  const float rotation = GetFloat("Rotation step in 2D 3D viewing mode", 1.0f);
  // Zero or negative rotation steps become 1.0; GetFloat has already replaced non-finite values.
  doc.fViewRotationStep = rotation > 0 ? rotation : 1.0f;
  doc.bShowImageFrame = GetInt("Option show image frame", 1);
  // View labels outside 0..2 become 0.
  doc.iViewLabels = InRangeOr(GetInt("Option show view labels", 0), 0, 2, 0);
  doc.iGLBackground = GetInt("GL background color", 0x808080);
  // The value is truncated to 8 bits before the zero check: 256 gives 0 and therefore 15, while
  // 300 gives 44.
  doc.nAnimationFps = static_cast<uint8_t>(GetInt("Animation speed", 15));
  if (doc.nAnimationFps == 0) doc.nAnimationFps = 15;
  // Here the range check comes before the 8-bit cast, so a stored 258 fails it and becomes 0.
  doc.iAnimationAxis = static_cast<uint8_t>(InRangeOr(GetInt("Animation axis", 0), 0, 3, 0));
  doc.bAnimationCyclic = GetInt("Animation cyclic style", 1) != 0 ? 1 : 0;

  // AskTempFolder is called only when the stored folder is unusable and the default folder cannot
  // be made.
  TempFolderChoice temp = ChooseTempFolder(GetText("Temporary directory"), platform::DefaultTempFolder(), AskTempFolder);
  // Only a value that ChooseTempFolder marks for storing is written, and it is written before the
  // sub-folder step, so the registry keeps the parent folder.
  if (temp.toStore) Writer().Text("Temporary directory", *temp.toStore);
  doc.sTempDir = temp.folder;
  // Gating values are read between the folder choice above and the sub-folder step below, in the
  // order the rule's two halves lay down.
  ReadGatingPreferences(doc.gating);
  // This step is skipped after a cancelled prompt; otherwise the product sub-folder replaces the
  // folder when it could be created here.
  UseProductSubFolder(temp);
  doc.sTempDir = temp.folder;
}

void SavePreferences(Preferences& doc, bool withKeepInMemory) {
  // A Writer without a file writes each value to the registry only.
  const Writer put;
  if (!doc.sLatestExt.empty()) put.Text("Latest image data type", doc.sLatestExt);
  put.Text("System folder", doc.sSystemFolder.size() > 1 ? doc.sSystemFolder : std::string());
  put.Text("Annotation setting file", doc.sAnnotationIni.size() > 4 ? doc.sAnnotationIni : std::string());
  put.Int("Latest show coronal flag", doc.bShowCoronal);
  put.Int("Latest show sagittal flag", doc.bShowSagittal);
  if (doc.iRgbToGrayPref >= 0 && doc.iRgbToGrayPref <= 5) put.Int("Default RGB to gray method", doc.iRgbToGrayPref);
  put.Int("Show reference shadow image if available", doc.bShowRefShadow);
  put.Int("Disable automatic handmode", doc.bNoAutoHandMode);
  put.Int("Show GL window automatically", doc.bAutoGLWindow);
  put.Int("Start animation automatically", doc.bAutoAnimation);
  put.Int("Enable 3D viewing for shadow images", doc.bShadow3D);
  put.Int("Avoid Sluggish Sliders in 3D viewing", doc.bAvoidSluggishSliders);
  put.Int("Load 3D data automatically", doc.bAutoLoad3D);
  put.Int("Always load all time frames if applicable", doc.bLoadAllTimeFrames);
  put.Int("Always down-sample if necessary", doc.bAlwaysDownsample);
  if (withKeepInMemory) put.Int("Keep 3D data in memory if possible", doc.bKeepInMemory);
  // The X and Y limits are reset to 1024 in the preferences themselves, not only in what is
  // written, and the wrapper below hands this copy back to the document.
  doc.iDownsampleLimitX = doc.iDownsampleLimitY = kFixedDownsampleLimit;
  put.Int("Down-sample limit X", doc.iDownsampleLimitX);
  put.Int("Down-sample limit Y", doc.iDownsampleLimitY);
  put.Int("Down-sample limit Z", doc.iDownsampleLimitZ);
  put.Int("What To Do After Saving A 3D DataSet", doc.iAfterSaveAction);
  // A tool path is written only when its folder holds an executable file of that name; otherwise
  // the stored path stays.
  if (doc.sAnavoPath.size() > 2 && FolderHoldsProgram(doc.sAnavoPath, "Anavo")) put.Text("Anavo path", doc.sAnavoPath);
  if (doc.sRendaraPath.size() > 2 && FolderHoldsProgram(doc.sRendaraPath, "Rendara"))
    put.Text("Rendara path", doc.sRendaraPath);
  put.Int("Registration strategy in 3D", doc.iRegStrategy3D);
  put.Int("Preview dimension in 3D reg", doc.iRegPreviewDim);
  put.Int("Maximum iteration number in pseudo3D registration", doc.iRegPseudo3DIterations);
  put.Int("Preferred image blending mode", doc.iBlendingMode);
  for (int i = 0; i < 6; ++i) put.Int(kSaveOptionNames[i], doc.iRegSaveOptions[i]);
  put.Int("Alternative 3D layout", doc.bAlternativeLayout);
  put.Int("3D-registration Keep Load Option", doc.iRegKeepLoadOption);
  if (doc.fRegShiftStep >= 0.1f) put.Float("Shift step in pixels", doc.fRegShiftStep);
  if (doc.fRegRotationStep >= 0.01f) put.Float("Rotation step in degrees", doc.fRegRotationStep);
  if (doc.fRegScalingStep >= 0.0001f) put.Float("Scaling step", doc.fRegScalingStep);
  put.Int("Down-sample method", doc.iDownsampleMethodPref);
  put.Int("Apply consistency check before loading in 3D", doc.bCheckIntegrity ? 1 : 0);
  put.Int("Latest fit-to-screen flag", doc.bFitToScreen);
  if (!doc.sLatestDir.empty()) put.Text("Latest image directory", doc.sLatestDir);
  // The stored text is read before it is overwritten, so its third number can be carried into the
  // new text.
  put.Text(kImageOptionsName, FormatImageOptions(DocumentImageOptions(doc), GetText(kImageOptionsName)));
  put.Int("Profile With Statistics", doc.bProfileStats);
  put.Int("Extended Cross Hair Option", doc.iCrossHairType);
  put.Float("Rotation step in 2D 3D viewing mode", doc.fViewRotationStep > 0 ? doc.fViewRotationStep : 1.0f);
  put.Int("Option show image frame", doc.bShowImageFrame);
  put.Int("Option show view labels", doc.iViewLabels);
  put.Int("GL background color", doc.iGLBackground);
  put.Int("Animation speed", doc.nAnimationFps);
  put.Int("Animation axis", doc.iAnimationAxis);
  put.Int("Animation cyclic style", doc.bAnimationCyclic ? 1 : 0);
  put.Int("Enable 3D viewing for RGB images", doc.bRgb3D);
}

void ReadGatingPreferences(GatingPreferences& g) {
  g.curveShowRotationStep = GetInt("Gating Curve Show Rotation Step", g.curveShowRotationStep);
  g.curveLockRange = GetInt("Gating Curve Lock Range", g.curveLockRange);
  g.curveShowGateStatistics = GetInt("Gating Curve Show Gate Statistics", g.curveShowGateStatistics);
  const int32_t shape = GetInt("Gating ROI Shape", g.roiShape);
  // Shapes other than 0 and 1 become 0.
  g.roiShape = shape == 0 || shape == 1 ? shape : 0;
  // A level outside 0..4 becomes 2, not the previous value.
  g.intervalLevel = InRangeOr(GetInt("Gating ROI Interval Level", g.intervalLevel), 0, 4, 2);
  // Width and height fall back to 0, so absent values clear them.
  g.roiWidthMm = GetFloat("Gating ROI Width In Millimeter", 0);
  g.roiHeightMm = GetFloat("Gating ROI Height In Millimeter", 0);
  const int32_t gates = GetInt("Gating Number Of Gates", 0);
  std::optional<std::vector<float>> accepted;
  if (gates >= 1 && gates <= kMaxGates) {
    // Zero-filled so unscanned slots hold 0; only the first n numbers are passed on, and a
    // negative n passes none.
    double division[kMaxGates] = {};
    const int n = ScanNumbers(GetText("Gating Gate Division"), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f",
                              division, kMaxGates);
    // accepted takes whatever StoredGateDivisions returns, and an empty optional leads to the
    // default gates below.
    accepted = StoredGateDivisions(std::vector<double>(division, division + std::max(n, 0)), gates);
  }
  // All slots are zeroed, so entries past gateCount hold 0.
  for (float& value : g.gateDivision) value = 0;
  g.gateCount = accepted ? gates : 4;
  // Without an accepted division there are four equal gates by integer arithmetic: i * 100 / 4
  // gives 0, 25, 50 and 75.
  for (int i = 0; i < g.gateCount; ++i)
    g.gateDivision[i] = accepted ? (*accepted)[static_cast<size_t>(i)] : static_cast<float>(i * 100 / g.gateCount);
}

namespace {

// One gating value with the type the registry keeps it as; the settings file holds its text.
struct GatingValue {
  const char* name;
  enum Kind { kInt, kFloat, kText } kind;
  int32_t integer = 0;
  float real = 0;
  std::string text;

  // Each factory fills only the member that matches its kind; the others stay zero or empty.
  static GatingValue Int(const char* name, int32_t value) { return {name, kInt, value, 0, {}}; }
  static GatingValue Float(const char* name, float value) { return {name, kFloat, 0, value, {}}; }
  static GatingValue Text(const char* name, std::string value) { return {name, kText, 0, 0, std::move(value)}; }

  std::string FileText() const {
    // Integers are formatted as %d, floats through FormatFloatByPrecision with 6 as the precision
    // argument, and texts as they are.
    return kind == kInt ? platform::FormatC("%d", integer) : kind == kFloat ? FormatFloatByPrecision(real, 6) : text;
  }
  bool WriteRegistry() const {
    const int done = kind == kInt     ? WriteRegInt(kRegApplication, kRegPreferences, name, integer)
                     : kind == kFloat ? WriteRegFloat(kRegApplication, kRegPreferences, name, real, 6)
                                      : WriteRegString(kRegApplication, kRegPreferences, name, text.c_str());
    // A zero return from the registry writer counts as failure.
    return done != 0;
  }
};

std::vector<GatingValue> GatingValues(const GatingPreferences& g) {
  std::vector<GatingValue> v = {
      GatingValue::Int("Gating ROI Shape", g.roiShape),
      GatingValue::Int("Gating ROI Interval Level", g.intervalLevel),
      GatingValue::Int("Gating Curve Show Rotation Step", g.curveShowRotationStep),
      GatingValue::Int("Gating Curve Lock Range", g.curveLockRange),
      GatingValue::Int("Gating Curve Show Gate Statistics", g.curveShowGateStatistics),
  };
  // Width and height go in only together and only when both exceed 0.001, so otherwise the stored
  // pair is left alone.
  if (g.roiWidthMm > 0.001f && g.roiHeightMm > 0.001f) {
    v.push_back(GatingValue::Float("Gating ROI Width In Millimeter", g.roiWidthMm));
    v.push_back(GatingValue::Float("Gating ROI Height In Millimeter", g.roiHeightMm));
  }
  // The division is written only when it rises strictly from a first value in [0, 100) to at most 100.
  std::string division;
  bool valid = g.gateCount >= 1 && g.gateCount <= kMaxGates;
  for (int i = 0; valid && i < g.gateCount; ++i) {
    const float d = g.gateDivision[i];
    // For example, gateCount 3 with 0, 40, 100 is valid, but 0, 40, 40 is not, because later
    // boundaries must rise strictly.
    valid = i == 0 ? (d >= 0 && d < 100) : (d > g.gateDivision[i - 1] && d <= 100);
    // Each boundary adds a trailing space: "0.000000 40.000000 100.000000 ".
    division += platform::FormatC("%.6f ", static_cast<double>(d));
  }
  // An invalid division is stored as count 0 with empty text, and ReadGatingPreferences reads that
  // back as the four-gate default.
  v.push_back(GatingValue::Int("Gating Number Of Gates", valid ? g.gateCount : 0));
  v.push_back(GatingValue::Text("Gating Gate Division", valid ? division : std::string()));
  return v;
}

}  // namespace

bool SaveGatingPreferences(const GatingPreferences& g, const std::optional<std::string>& iniFile) {
  const std::vector<GatingValue> values = GatingValues(g);
  // The file first, its section replaced whole in one write: when it fails the registry stays as it was.
  if (iniFile) {
    // The leading entry carries no key and no value; each entry after it writes one gating value's
    // text into the same section.
    std::vector<platform::ProfileWrite> writes = {{kRegPreferences, std::nullopt, std::nullopt}};
    for (const GatingValue& value : values) writes.push_back({kRegPreferences, value.name, value.FileText()});
    // A failed file write returns false before any registry value is touched.
    if (!platform::WriteProfileStrings(writes, *iniFile)) return false;
  }
  bool written = true;
  // The call comes before &&, so every value is still written after an earlier failure; the result
  // is true only when all writes succeeded.
  for (const GatingValue& value : values) written = value.WriteRegistry() && written;
  return written;
}

void ReadPreferences(CPallaskopDoc& doc) {
  // Reads into a copy of the document's preferences and hands it back whole through SetPrefs. The
  // copy starts from the current values, so fields the reader keeps when stored values are missing
  // stay as they were.
  Preferences prefs = doc.Prefs();
  ReadPreferences(prefs, doc.ProgramFolderPath());
  doc.SetPrefs(prefs);
  // Runs after SetPrefs, once the newly read values are in the document.
  doc.TakeConversionPreferences(true);
}

void SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory) {
  Preferences prefs = doc.Prefs();
  // The copy is handed back because saving changes it: the X and Y down-sample limits become 1024.
  SavePreferences(prefs, withKeepInMemory);
  doc.SetPrefs(prefs);
}

bool SaveGatingPreferences(const CPallaskopDoc& doc, const std::optional<std::string>& iniFile) {
  // Only the gating part of the document's preferences is saved, to the registry and, when a file
  // is given, to that file.
  return SaveGatingPreferences(doc.Prefs().gating, iniFile);
}

// The global-scope qualifier selects the free function; unqualified, the name would find this
// member itself.
void IShellServices::ReadPreferences(CPallaskopDoc& doc) { ::ReadPreferences(doc); }

void IShellServices::SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory) {
  ::SavePreferences(doc, withKeepInMemory);
}
