#include "dataset/legacy_reconstruction_text.h"

#include <cstring>
#include <string_view>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/version.h"
#include "platform/file.h"

using dataset_log::SetField;

namespace {

constexpr size_t kLastParameterLine = 31;

// A keyword found after the start of the line (the keyword itself stands at the start).
bool FoundAfterStart(std::string_view line, std::string_view word) {
  // Only the first occurrence is tested, so a word found at column 0 gives false.
  const size_t at = line.find(word);
  return at != std::string_view::npos && at > 0;
}

// The run of `characters` that starts at the first of them, when that lies after the start of the line.
std::string_view NumberRun(std::string_view line, const char* characters) {
  // "Smoothing=3" gives "3", while a digit at column 0 gives an empty run.
  const size_t start = line.find_first_of(characters);
  if (start == std::string_view::npos || start == 0) return {};
  const size_t end = line.find_first_not_of(characters, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Keeps `field` when the line holds no number.
template <typename T>
void ReadInteger(std::string_view line, T& field) {
  const std::string_view run = NumberRun(line, "0123456789");
  if (!run.empty()) field = static_cast<T>(TextToInt(std::string(run).c_str()));
}

// A minus sign right before the number belongs to it: post-alignments, minima and rotations can be
// negative.
void ReadDecimal(std::string_view line, float& field) {
  const std::string_view run = NumberRun(line, "0123456789.");
  if (run.empty()) return;
  const size_t start = static_cast<size_t>(run.data() - line.data());
  // NumberRun never starts a run at 0, so `start - 1` is in range. "Postalignment=-1.5" gives
  // -1.5, but "- 1.5", with a space after the minus sign, stays positive.
  const bool negative = line[start - 1] == '-';
  const float value = TextToFloat(std::string(run).c_str());
  field = negative ? -value : value;
}

// The parameter lines: the first keyword that a line contains decides what it holds.
void ReadParameterLine(std::string_view line, ReconstructionRecord& r) {
  // The chain is tested in this order, so when a line holds two keywords the earlier test wins.
  const auto has = [&](std::string_view word) { return line.find(word) != std::string_view::npos; };
  // OFF after the start forces 0. Otherwise a number is read, and with neither the field keeps its
  // value.
  const auto offUnlessNumber = [&](auto& field) {
    if (FoundAfterStart(line, "OFF"))
      field = 0;
    else
      ReadInteger(line, field);
  };
  if (has("Reconstruction turn")) {
    // 180 plus is chosen when "180" appears after the start of the line.
    r.use180Plus = FoundAfterStart(line, "180");
  } else if (has("Smoothing")) {
    offUnlessNumber(r.smoothing);
  } else if (has("Ring")) {
    offUnlessNumber(r.ringArtifactCorrection);
  } else if (has("Draw scales")) {
    r.drawScales = FoundAfterStart(line, "ON");
  } else if (has("Postalignment")) {
    if (FoundAfterStart(line, "OFF"))
      r.postAlignment = 0.0f;
    else
      ReadDecimal(line, r.postAlignment);
  } else if (has("Object bigger than FOV")) {
    r.objectBiggerThanFov = FoundAfterStart(line, "ON");
  } else if (has("Reconstruction inside ROI")) {
    r.roiMode = FoundAfterStart(line, "ON");
  } else if (has("Angular oversampling")) {
    r.angularOversampling = FoundAfterStart(line, "ON");
  } else if (has("undersampling")) {
    r.sizeReduced = FoundAfterStart(line, "ON");
  } else if (has("Beam")) {
    ReadInteger(line, r.beamHardeningCorrection);
  } else if (has("Maximum")) {
    ReadDecimal(line, r.conversionMaximum);
  } else if (has("Minimum")) {
    ReadDecimal(line, r.conversionMinimum);
  } else if (has("CS static rotation")) {
    ReadDecimal(line, r.csStaticRotation);
  }
}

int ReadText(platform::TextFile& file, ReconstructionRecord& r, bool imagesAreBmp, int32_t* err) {
  // In a file shorter than five lines the remaining strings stay empty, and the checks below then
  // fail.
  std::string lines[5];
  for (std::string& line : lines)
    if (!file.ReadLine(line)) break;
  if (lines[0].find("automatically generated") == std::string::npos ||
      lines[2].find("CONE-BEAM") == std::string::npos || lines[4].size() < 6) {
    SetError(err, kErrInvalidFile);  // not a report of the program, or edited by hand
    return 0;
  }
  // The fifth line must have at least 6 characters. It is stored as the time and date.
  SetField(r.timeAndDate, lines[4]);
  SetField(r.reconstructionProgram, "pyramo");
  SetField(r.programVersion, "Version unknown");

  std::string line;
  for (size_t number = 6; number <= kLastParameterLine && file.ReadLine(line); ++number) {
    if (line.find("this and following lines") != std::string::npos) break;
    if (line.size() >= 5) ReadParameterLine(line, r);
  }
  // For non-BMP images these two fields keep the zeros set by GetRecinfoRectxt.
  if (imagesAreBmp) {
    r.resultFileType = kResultConeBeamBmp;
    r.valueInversion = -1;
  }
  // Fixed values that the report does not hold.
  r.huSlope = 0.0f;
  r.huIntercept = 0.0f;
  r.filterCutoff = 100;
  r.algorithm = kAlgorithmFdk;
  r.recordRead = 1;
  return 1;
}

}  // namespace

int GetRecinfoRectxt(const std::string& textPath, ReconstructionRecord* record, bool imagesAreBmp, int32_t* err) {
  SetError(err, 0);
  // The whole record is zeroed first, so every field the report lacks reads 0.
  std::memset(record, 0, sizeof *record);
  platform::TextFile file;
  if (const int cause = file.Open(textPath, platform::OpenMode::kRead)) {
    SetError(err, cause);
    return 0;
  }
  // The source name is set before the content is checked, so a report of another form still leaves
  // its file name in the record.
  SetField(record->sourceFileName, GetFileNamePart(textPath));
  return dataset_log::GuardedOperation(err, [&] { return ReadText(file, *record, imagesAreBmp, err); });
}
