// The log of an exported dataset: a copy of the source dataset's log, completed with the acquisition and
// reconstruction records the source has, a conversion section that says who made the new dataset, when,
// what was done to it and how its grey values and HU calibration changed, and the new series' file-name
// convention. The log is composed in a temporary file beside its place and renamed over it at the end,
// so an older log stays whole until the new one is complete.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"

// What the composition reads of the open dataset.
struct ExportLogSource {
  std::string imagePath;  // the current image; the source log lies beside it
  int8_t digits = 4;      // sequence digits of the source, and of the new series
  const AcquisitionRecord* acquisition = nullptr;
  const ReconstructionRecord* reconstruction = nullptr;
};

// The files of a series whose samples map float or raw source values over a range: their output type
// and the values their grey 0 and full scale stand for. They replace the source's in the copied
// [Reconstruction] (the result file type the output format's row names for the log's reconstruction
// program), so that the log's reader converts the written samples back into the source's values.
struct ExportFilesRecord {
  int32_t outputType = 0;  // ImageFileType of the files written
  float minimum = 0.0f, maximum = 0.0f;
};

struct ExportLogRequest {
  std::string stem;         // folder and prefix of the new series; the log is stem + ".log"
  std::string description;  // "..." and one clause per operation
  std::optional<float> newMinimum, newMaximum;  // the range grey 0 and grey max now stand for
  std::optional<float> huSlope, huIntercept;    // the new HU calibration
  std::string sourceLog;  // empty: derived from the source's image path
  std::optional<ExportFilesRecord> files = {};  // the files of float or raw data; none keeps the source's lines
  // The new range is a window's values in 1/mm (`AttenuationRangeOfWindow`), scaled already.
  bool rangeScaled = false;
};

// "Pallaskop (Version: a.b.c)" from the program's version, "Pallaskop" without one.
std::string ExportProgramText();
// The local time as "%b %d, %Y  %H:%M:%S" with English month names; empty when it cannot be formatted.
std::string ExportTimeStamp(std::time_t now);

// The source log: the given one, else the image path without its sequence digits and extension, plus
// ".log"; empty when the image path has no such form.
std::string ExportSourceLogPath(const ExportLogSource& source, const std::string& given);

// A record counts as present when it was read from a file and holds what a real log gives.
bool AcquisitionPresent(const AcquisitionRecord* record);
bool ReconstructionPresent(const ReconstructionRecord* record);

// Composes the new log. `messages` is emptied and receives every warning; the result is 1 when the
// conversion section was written and the log put in place, else 0. A new log that is the source log
// itself is refused, and so is one whose source log exists but cannot be copied whole (0, nothing
// written: an older log stays). A source without a log gives a log of the records the source has (1,
// with a warning).
int ComposeExportLog(const ExportLogSource& source, const ExportLogRequest& request, const std::string& programText,
                     const std::string& timeStamp, std::string& messages);
