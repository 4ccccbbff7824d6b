/*
 * Completes the "Calibration parameters" section of the ball-position file with the scanner's
 * system values. CompleteBallPositionFile picks the model from kCompletionOrder and always queues
 * the scanner name and the two acquisition distances. It then sends D010 and D020 to their own
 * routines, which read the dataset log and the system INI file. Every other model goes through the
 * PromptModels table, which tries the system INI file first and falls back to a value prompt. All
 * routines only append to one shared Writes list, and the file is touched once, at the end.
 */
#include "projection_tools/calibration/ball_completion.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "dataset/settings.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "projection_tools/calibration/ball_geometry.h"
#include "projection_tools/calibration/ball_position_file.h"

namespace {

using platform::FormatC;

// An open or closed range of accepted values.
struct Range {
  // The default bounds of ±1e300 with open ends let a default Range, such as kAny, accept any
  // finite value.
  double low = -1e300, high = 1e300;
  bool closed = false;
  bool Holds(double v) const {
    // NaN and infinities always fail. For example, open {163, 363} accepts 263 but rejects 163,
    // while closed {2, 20, true} accepts both 2 and 20.
    return std::isfinite(v) && (closed ? v >= low && v <= high : v > low && v < high);
  }
};

// One value of a model: its key in the ball-position file (missing below `missing`), its INI key and
// range, its prompt row and range.
struct ModelValue {
  const char* key;
  // A value of this key in the ball file below this threshold, or one that cannot be read as a
  // number, counts as absent and starts the completion.
  double missing;
  // Read only when the model's withIni is set; B010 leaves it null because it never consults an
  // INI file.
  const char* iniKey;
  Range iniRange;
  const char* row;
  Range promptRange;
  // The text the prompt field shows at first for this row.
  const char* preset = "0.0";
};

struct PromptModel {
  const char* number;
  // Whether Tarvolt<number>.ini in the dataset folder is tried before the user is asked.
  bool withIni;
  const char* caption;
  const char* message;
  bool withProjection;  // caption and message end in the first projection's number
  std::vector<ModelValue> values;
};

const Range kAny{};

const std::vector<PromptModel>& PromptModels() {
  // The table is built once, on the first call; a model's values fill the prompt rows in the order
  // listed here.
  static const std::vector<PromptModel> models = {
      {"B020", true, "Extra info: needed if one wants to change system setup (%d)",
       "Info can be found in system ini file or on setup window (%d)", true,
       {{"Spec to Src distance", 0.001, "Spec to Src distance", {163, 363}, "Spec to Src distance(~263mm)", {163, 363}},
        {"Max image size", 0.01, "Max image size", {20, 140}, "Max image size(~80mm)", {20, 140}}}},
      {"C040", true, "Extra info: needed if one wants to change system setup",
       "Info can be found in system ini file or on setup window", false,
       {{"Pixels at Min. Magnification (um)", 0.001, "Image Pixel Size (um)", {1, 1e300},
         "Pixels at Min. Magnification in um (~10.0)", {2, 20, true}},
        {"Maximum Source to Object (mm)", 0.01, "Maximum Source to Object (mm)", {1, 1e300},
         "Maximum Source to Object in mm (~90.)", {10, 180, true}}}},
      {"C020", true, "Extra info: needed only if one wants to change system setup",
       "Info can be found in system ini file or on setup window", false,
       {{"Pixels at Min. Magnification (um)", 0.001, "Image Pixel Size (um)", {1, 100},
         "Pixels at Min. Magnification in um (~50.0)", {1, 100}},
        {"Maximum Source to Object (mm)", 0.01, "Maximum Source to Object (mm)", {5, 420},
         "Maximum Source to Object in mm (~340.)", {5, 420}}}},
      {"C030", true, "Extra info: needed if one wants to change system setup",
       "Info can be found in system ini file or on setup window", false,
       {{"Pixels at Min. Magnification (um)", 0.001, "Image Pixel Size (um)", {1, 100},
         "Pixels at Min. Magnification in um (~50.0)", {1, 100}},
        {"Maximum Source to Object (mm)", 0.01, "Source to Object (mm)", {20, 420},
         "Maximum Source to Object in mm (~180.)", {20, 420}}}},
      {"B010", false, "Extra info: needed if one wants to change system setup (%d)",
       "Info can be found in registry or on setup window (%d)", true,
       {{"Spec to Src distance", 0.001, nullptr, kAny, "Spec to Src distance(~264mm)", {100, 500}},
        {"Max image size", 0.01, nullptr, kAny, "Max image size(~27mm)", {1, 140}},
        {"Camera Movement Step (mm)", 0.01, nullptr, kAny, " Camera Movement Step(~65.0mm)", kAny, "65.0"}}},
      {"C010", true, "Extra info: needed if one wants to change system setup (%d)",
       "Info can be found in system ini file or on setup window (%d)", true,
       {{"Pixels at Min. Magnification (um)", 0.001, "Pixels at Min. Magnification (um)", {1, 10},
         "Pixels at Min. Magnification in um (~5.6)", {1, 10}},
        {"Maximum Source to Object (mm)", 0.01, "Maximum Source to Object (mm)", {20, 420},
         "Maximum Source to Object in mm (~203)", {20, 420}},
        {"Camera Movement Step (mm)", 0.01, "Camera Movement Step (mm)", {10, 100}, "Camera Movement Step mm (~50)",
         {10, 100}}}},
  };
  return models;
}

// The completion's order; the first number that the scanner name holds decides.
constexpr const char* kCompletionOrder[] = {"B020", "C040", "C020", "C030", "B010", "C010", "D010", "D020"};

// Returns NaN when the key is absent or its text does not start with a number, so Missing and
// Range::Holds treat it as absent.
double ReadNumber(const std::string& file, const char* section, const char* key) {
  char buffer[256] = {};
  ReadIniString(file, section, key, "", buffer, sizeof buffer);
  size_t used = 0;
  const double v = platform::ParseDecimal(buffer, &used);
  return used == 0 ? std::nan("") : v;
}

std::string ReadText(const std::string& file, const char* section, const char* key) {
  char buffer[256] = {};
  ReadIniString(file, section, key, "", buffer, sizeof buffer);
  return buffer;
}

std::string TrimBlanks(const std::string& text) {
  // For empty or all-blank text both finds give npos, and an empty string comes back.
  const size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// NaN and infinities count as missing as well as numbers below the threshold.
bool Missing(double v, double below) { return !std::isfinite(v) || v < below; }

// Yields no value when no file of that name exists in the dataset folder.
std::optional<std::string> SystemIni(const BallCompletion& c, const char* number) {
  return platform::FindExistingNoCase(platform::JoinPath(c.datasetFolder, std::string("Tarvolt") + number + ".ini"));
}

// The keys the completion adds, written into the file together once they are all known.
using Writes = std::vector<platform::ProfileWrite>;

void AddText(Writes& writes, const char* key, const std::string& text) {
  writes.push_back({kBallCalibrationSection, key, text});
}

void AddValue(Writes& writes, const char* key, double v) { AddText(writes, key, FormatC("%.6f", v)); }

// Does nothing when every value of the model is already in the file. If any one is missing, all of
// the model's values are queued together, from the INI file when each lies in its iniRange,
// otherwise from the user.
void CompleteFromPrompt(const BallCompletion& c, const PromptModel& m, Writes& writes) {
  const size_t n = m.values.size();
  std::vector<double> values(n);
  bool missing = false;
  // The short-circuit stops reading keys after the first missing one.
  for (size_t i = 0; i < n; ++i) missing = missing || Missing(ReadNumber(c.ballFile, kBallCalibrationSection, m.values[i].key), m.values[i].missing);
  if (!missing) return;
  if (m.withIni) {
    if (const auto ini = SystemIni(c, m.number)) {
      bool all = true;
      for (size_t i = 0; i < n; ++i) {
        values[i] = ReadNumber(*ini, "System", m.values[i].iniKey);
        all = all && m.values[i].iniRange.Holds(values[i]);
      }
      // One out-of-range INI value discards them all and falls through to the prompt.
      if (all) {
        for (size_t i = 0; i < n; ++i) AddValue(writes, m.values[i].key, values[i]);
        return;
      }
    }
  }
  platform::ValuePromptRequest ask;
  // For models whose texts end in "(%d)", FormatC puts the first projection's number there.
  ask.caption = m.withProjection ? FormatC(m.caption, c.firstProjection) : m.caption;
  ask.message = m.withProjection ? FormatC(m.message, c.firstProjection) : m.message;
  for (size_t i = 0; i < n; ++i) {
    ask.showValue[i] = true;
    ask.label[i] = m.values[i].row;
    ask.value[i] = m.values[i].preset;
  }
  for (;;) {
    // Cancel leaves this model's values unqueued, but the scanner name and the distances queued
    // earlier are still written.
    if (platform::AskValues(ask, c.valueDialog) != platform::kIdOk) return;
    bool all = true;
    for (size_t i = 0; i < n; ++i) {
      size_t used = 0;
      values[i] = platform::ParseDecimal(ask.value[i], &used);
      // Unparseable text becomes NaN, so it fails the range test below.
      if (used == 0) values[i] = std::nan("");
      all = all && std::isfinite(values[i]) && m.values[i].promptRange.Holds(values[i]);
    }
    if (all) {
      for (size_t i = 0; i < n; ++i) AddValue(writes, m.values[i].key, values[i]);
      return;
    }
    // OK shows the same request again, and Cancel stops with nothing queued for this model.
    if (platform::MessageBox("The given values seem to be far from the expected values.\nPlease check again.",
                             "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk)
      return;
  }
}

// Acts only when one of the two distances is missing and Tarvolt D010.ini exists. The camera kind
// comes from the log's scan type: text holding "ccd" gives 2, otherwise text holding "flat" gives
// 1, otherwise the user is asked.
void CompleteD010(const BallCompletion& c, Writes& writes) {
  const bool missing = Missing(ReadNumber(c.ballFile, kBallCalibrationSection, "Maximum Source to Camera (mm)"), 0.001) ||
                       Missing(ReadNumber(c.ballFile, kBallCalibrationSection, "Maximum Source to Object (mm)"), 0.01);
  const auto ini = SystemIni(c, "D010");
  if (!missing || !ini) return;
  std::string scan = ReadText(c.datasetLog, "Acquisition", "Type Of Scan");
  scan = Lower(TrimBlanks(scan));
  int32_t kind = scan.find("ccd") != std::string::npos ? 2 : scan.find("flat") != std::string::npos ? 1 : 0;
  if (kind == 0) {
    const int answer = platform::MessageBox(
        "Could not figure out if the ball-scan is done with CCD or flat-panel. \nPlease confirm: is with CCD? \n"
        "(If you answer cancel: no further information will be retrieved from system ini file.) \n",
        "Attention!", platform::MsgButtons::kYesNoCancel);
    if (answer == platform::kIdCancel) return;
    // Yes means CCD (2) and No means flat panel (1), which selects the INI section read below.
    kind = answer == platform::kIdYes ? 2 : 1;
  }
  const double object = ReadNumber(*ini, "System", "Object to source distance(mm)");
  const double camera = ReadNumber(*ini, kind == 1 ? "Flat-Panel" : "CCD", "max.distance from source");
  // Both distances must exceed 0.1 mm; a missing key's NaN fails the comparison, so nothing is
  // queued.
  if (!(object > 0.1 && camera > 0.1)) return;
  AddValue(writes, "Maximum Source to Camera (mm)", camera);
  AddValue(writes, "Maximum Source to Object (mm)", object);
  AddText(writes, "Camera Type Flat-Panel Or CCD", FormatC("%d", kind));
}

// "flatpanel" gives 4. Otherwise the first family found, ccd before cmos, gives its highest digit
// 3..1 written right after it. For example, "CMOS2 sensor" gives 2, and "ccd" with no digit gives
// 0.
int32_t CameraNumber(const std::string& type) {
  const std::string t = Lower(type);
  if (t.find("flatpanel") != std::string::npos) return 4;
  for (const char* family : {"ccd", "cmos"}) {
    if (t.find(family) == std::string::npos) continue;
    for (int32_t n = 3; n >= 1; --n)
      if (t.find(family + std::to_string(n)) != std::string::npos) return n;
    return 0;
  }
  return 0;
}

void CompleteD020(const BallCompletion& c, Writes& writes) {
  int32_t number = 0;
  const std::string type = TrimBlanks(ReadText(c.datasetLog, "System", "Camera Type"));
  // The camera type and its number are queued whenever the log names one, even if the distances
  // are present.
  if (!type.empty()) {
    AddText(writes, "Camera Type", type);
    number = CameraNumber(type);
    AddText(writes, "Camera Type Flat-Panel Or CCD", FormatC("%d", number));
  }
  const bool missing = Missing(ReadNumber(c.ballFile, "System", "Pixels at Min. Magnification (um)"), 1e-4) ||
                       Missing(ReadNumber(c.ballFile, "System", "Maximum Source to Object (mm)"), 1e-4);
  const auto ini = SystemIni(c, "D020");
  if (!missing || !ini) return;
  const double distance = ReadNumber(*ini, "System", "Maximum Source to Object (mm)");
  // Numbers outside 1..4 read no key and leave 0, which fails the test below.
  const double pixel = number >= 1 && number <= 4
                           ? ReadNumber(*ini, "System", FormatC("Camera %d Image Pixel Size (um)", number).c_str())
                           : 0.0;
  // For example, a pixel size of 75 µm and a distance of 400 mm are queued, while a distance of
  // 150 mm is not.
  if (!(pixel > 0.1 && distance > 150)) return;
  AddValue(writes, "Pixels at Min. Magnification (um)", pixel);
  AddValue(writes, "Maximum Source to Object (mm)", distance);
}

}  // namespace

// Returns empty without writing when the file is absent or no model number is in the scanner name.
std::string CompleteBallPositionFile(const BallCompletion& c) {
  if (c.ballFile.empty() || !platform::PathExists(c.ballFile)) return {};
  const char* model = nullptr;
  for (const char* number : kCompletionOrder)
    if (ScannerLabelNamesModel(c.acq.scannerLabel, number)) {
      model = number;
      break;
    }
  if (!model) return {};
  Writes writes;
  // For example, "TarvoltC020".
  AddText(writes, "Scanner", std::string("Tarvolt") + model);
  AddValue(writes, "Object to Source (mm)", c.acq.objectToSource);
  AddValue(writes, "Camera to Source (mm)", c.acq.cameraToSource);
  const std::string number = model;
  if (number == "D010") CompleteD010(c, writes);
  else if (number == "D020") CompleteD020(c, writes);
  else
    for (const PromptModel& m : PromptModels())
      if (number == m.number) CompleteFromPrompt(c, m, writes);
  // Written together: the file gets every value the user gave, or none and the user is told which.
  if (platform::WriteProfileStrings(writes, c.ballFile)) return {};
  // Taken right after the failed write, before the formatting calls below can change errno.
  const int error = errno;
  std::string failure = FormatC("Failed to complete the ball-position file %s (%s). \nThese values are not in it:",
                                c.ballFile.c_str(), platform::SystemErrorText(error).c_str());
  // Lists every queued key, including the scanner name and distances, so the message matches what
  // the file lacks.
  for (const platform::ProfileWrite& w : writes) failure += "\n    " + w.key.value_or("") + "=" + w.value.value_or("");
  return failure;
}
