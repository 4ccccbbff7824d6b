#include "dataset/old_config.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/version.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

using dataset_log::SetField;

namespace {

// The deepest line any layout reads (line 26 of the A030 model, then its HU line).
constexpr size_t kLinesUsed = 27;

// Lines numbered from 1; a line beyond the end of the file reads as empty.
class FixedLines {
 public:
  explicit FixedLines(platform::TextFile& file) {
    std::string line;
    while (lines_.size() < kLinesUsed && file.ReadLine(line)) lines_.push_back(line);
  }
  bool Has(size_t number) const { return number >= 1 && number <= lines_.size(); }
  const std::string& Line(size_t number) const { return Has(number) ? lines_[number - 1] : empty_; }
  // The part of a line from character `start` (counted from 0) of at most `count` characters.
  std::string Mid(size_t number, size_t start, size_t count) const {
    const std::string& line = Line(number);
    return start < line.size() ? line.substr(start, count) : std::string();
  }
  float Float(size_t number, size_t start, size_t count) const {
    return TextToFloat(Mid(number, start, count).c_str());
  }
  int32_t Truncated(size_t number, size_t start, size_t count) const {
    return platform::FloatToInt<int32_t>(Float(number, start, count));
  }

 private:
  std::vector<std::string> lines_;
  std::string empty_;
};

float AtLeast180(float degrees) { return degrees < 180.0f ? 180.0f : degrees; }

// The models of the later layout, by characters 8 to 11 of line 1.
struct OldModel {
  const char* characters;
  const char* label;
  int16_t model;
  size_t extraLines;  // before the optical axis line
  bool huLine;        // the line after the optical axis holds the suggested HU calibration
};
constexpr OldModel kOldModels[] = {
    {"A010", "TARVOLTA010_4", 10, 0, false},
    {"A020", "TARVOLTA020_2", 20, 0, false},
    {"A030", "TARVOLTA030_1", 30, 4, false},
    {"AO30", "TARVOLTA030_2", 30, 0, true},  // written with the letter O by one firmware
};
constexpr const char* kOldestLabel = "TARVOLTA010_3";
constexpr int16_t kOldestModel = 10;

// The oldest layout has no acquisition time; the file's own modification time stands in for it.
std::string ModificationTimeText(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return "Unknown Acquisition time ";
  const std::time_t modified = status.st_mtime;
  std::tm local{};
  if (!localtime_r(&modified, &local)) throw dataset_log::PlatformFailure{};
  std::string text = platform::FormatLocalTime(modified, "%A, %B %d, %Y,  %H:%M");
  if (text.size() >= 128) text.clear();
  return text + "(file modification time)";
}

void ReadOldestLayout(const FixedLines& lines, int descriptor, AcquisitionRecord& r) {
  if (lines.Line(1).size() > 8) r.imagePixelSize = lines.Float(1, 0, 8);
  SetField(r.scannerLabel, kOldestLabel);
  r.scannerModel = kOldestModel;
  r.opticalAxis = static_cast<uint16_t>(lines.Truncated(2, 15, 4));
  r.rotationRange = AtLeast180(lines.Float(3, 17, 8));
  r.rotationStep = lines.Float(4, 17, 8);
  r.oldLayoutValueA = lines.Float(6, 17, 8);
  r.objectToSource = lines.Float(7, 24, 8);
  r.suggestedBeamHardening = static_cast<uint8_t>(lines.Truncated(15, 26, 4));
  if (lines.Has(21) && platform::EqualsNoCase(lines.Mid(21, 0, 6), "Source")) {
    r.sourceVoltage = static_cast<int16_t>(lines.Truncated(21, 7, 3));
    r.sourceCurrent = static_cast<int16_t>(lines.Truncated(21, 14, 4));
  }
  r.imageKind = 1;
  SetField(r.acquisitionTime, ModificationTimeText(descriptor));
}

void ReadLaterLayout(const FixedLines& lines, AcquisitionRecord& r) {
  const std::string characters = lines.Mid(1, 8, 4);
  const OldModel* model = nullptr;
  for (const OldModel& m : kOldModels)
    if (characters == m.characters) model = &m;
  if (model) {
    SetField(r.scannerLabel, model->label);
    r.scannerModel = model->model;
  }
  r.imageKind = 1;

  const std::string& timeLine = lines.Line(6);
  SetField(r.acquisitionTime, timeLine.size() > 16 ? timeLine.substr(16) : timeLine);
  r.sourceVoltage = lines.Float(10, 16, 4);
  r.sourceCurrent = lines.Float(11, 16, 4);
  r.exposure = lines.Float(12, 16, 5);
  const std::string& filterLine = lines.Line(13);
  SetField(r.filter, filterLine.size() > 15 ? filterLine.substr(15) : std::string());
  r.oldLayoutValueA = lines.Float(14, 16, 8);
  r.oldLayoutValueB = lines.Float(15, 16, 8);
  r.rotationRange = AtLeast180(lines.Float(16, 16, 4));
  r.rotationStep = lines.Float(18, 16, 6);
  r.objectToSource = lines.Float(21, 16, 8) / 1000.0f;  // micrometres in the file
  const size_t axisLine = 22 + (model ? model->extraLines : 0);
  r.opticalAxis = static_cast<uint16_t>(lines.Truncated(axisLine, 16, 4));
  if (model && model->huLine) r.suggestedHuCalibration = TextToInt(lines.Mid(axisLine + 1, 16, 8).c_str());
}

}  // namespace

int ReadOldConfigFile(const std::string& path, AcquisitionRecord* record, int32_t* err) {
  SetError(err, 0);
  AcquisitionRecord& r = *record;
  std::memset(&r, 0, sizeof r);
  r.randomMovement = -1;

  const int result = dataset_log::GuardedOperation(err, [&] {
    platform::TextFile file;
    if (const int cause = file.Open(path, platform::OpenMode::kRead)) {
      SetError(err, cause);
      return 0;
    }
    SetField(r.sourceFileName, GetFileNamePart(path));
    const FixedLines lines(file);
    if (lines.Line(1).compare(0, 7, "TARVOLT") == 0)
      ReadLaterLayout(lines, r);
    else
      ReadOldestLayout(lines, file.Raw().Descriptor(), r);
    r.rotationDirection = 1;
    return 1;
  });
  // These files state no energy.
  if (r.meanEffectiveEnergy < 0.01f) r.meanEffectiveEnergy = r.sourceVoltage * 0.5f;
  return result;
}
