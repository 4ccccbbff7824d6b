// Writing what the user sees as new datasets: the volume's views as image series, oblique cuts of a
// volume buffer, the 2D images of a series, one pane's image, and the log of every exported series.
//
// Every routine refuses an output that would write over the files it reads (OutputHitsSource) before it
// writes anything, and runs under an ExportHold: while it pumps messages nothing frees, moves or cuts
// the volume and no other export starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/bmp.h"
#include "imaging/orientation_frame.h"
#include "imaging/volume_buffer.h"
#include "platform/message_pump.h"
#include "voi_export/model/export_plan.h"
#include "voi_export/model/export_rules.h"
#include "voi_export/model/replaced_files.h"

class CPallaskopDoc;
class WrittenSideImage;
struct DirectPlaneFiles;
namespace platform {
class ProgressWindow;
}

inline constexpr const char* kBusyReadingText = "It is already busy reading.";

// The document held for an export (CPallaskopDoc::BeginExportHold) and a long operation. Within a hold
// of the same document a further one is part of it (the VOI engine holds, then cuts run by run). An
// output (a series' stem or a file) that hits the source is refused before anything is held.
class ExportHold {
 public:
  explicit ExportHold(CPallaskopDoc& doc, const std::string& output = {});
  ~ExportHold();
  ExportHold(const ExportHold&) = delete;
  ExportHold& operator=(const ExportHold&) = delete;
  bool Held() const { return held_; }
  // Why nothing may be read or written (kOutputHitsSourceText, kBusyReadingText); null when held.
  const char* Refusal() const { return refusal_; }

 private:
  CPallaskopDoc& doc_;
  bool held_ = false;
  const char* refusal_ = nullptr;
  bool own_ = false;
  std::optional<platform::LongOperationScope> scope_;
};

// Whether a save command may run now: not while workers or a long operation run.
bool ExportsMayRun(const CPallaskopDoc& doc);

// The log of a new series (stem + ".log"); see export_log.h. `messages` receives every warning; 1 when
// the conversion record was written, 0 otherwise, also for a stem that hits the source.
int SaveLogCS(const CPallaskopDoc& doc, const std::string& stem, const std::string& description, std::string& messages,
              const ExportLogValues& values = {}, const std::string& sourceLog = {});

// The loaded volume's transaxial, coronal or sagittal images through the display window, smoothed with
// `filter` (0..4, negative none) `passes` times, with square pixels and the turn about Z, as a new series
// with its log and navigation image, in place of an earlier series of the stem only once whole
// (ExportReplacement). `firstFile` (optional) receives the first file written. Non-zero on success; 0 also
// after a stop (nothing of the export stays; an earlier series stays whole). `why` (optional) receives a
// failure to prepare the folder or to put the series in place, with the system's reason. `replacing`
// (optional): files the user agreed to replace when asked about the stem, which leave with the earlier
// series in the commit.
int SaveVolumeOrthogonal(CPallaskopDoc& doc, SaveOrientation orientation, const std::string& stem, int32_t format,
                         int32_t filter, int32_t kernelSize, int32_t passes, bool noPalette, std::string* firstFile,
                         float threshold, std::string* why = nullptr, const ReplacedFiles* replacing = nullptr);

// The slices of a box of an 8-bit (1 or 3 channels) or 16-bit volume buffer cut in the directions of
// `frame`, written as a series (no log). Non-zero when the loop ran to its end or was stopped.
// `outputRange` (optional): the range grey 0 and grey max stand for, written as every file's maker block
// in place of `maker`. `side` (optional) projects every image as it is written, for the series'
// navigation image; `numbersOut` (optional) receives the numbers of the files kept.
struct ObliqueExport {
  OrientationFrame frame;
  Vector3 boxSize, boxOrigin;
  std::string stem;
  int32_t format = 0;
  const VolumeBuffer* volume8 = nullptr;
  const VolumeBuffer* volume16 = nullptr;
  SaveOrientation orientation = kSaveTransaxial;
  int32_t firstIndex = 0;
  const uint16_t* run = nullptr;  // current run and number of runs, for a caller that calls run by run
  const uint16_t* runs = nullptr;
  platform::ProgressWindow* progress = nullptr;  // the caller's; else an own one when needed
  int32_t* lastIndexOut = nullptr;
  int32_t* firstIndexOut = nullptr;
  const Vector3* border = nullptr;
  const MakerBlock* maker = nullptr;
  uint8_t windowLow = 0, windowHigh = 0;
  std::string* firstFile = nullptr;
  const std::pair<float, float>* outputRange = nullptr;
  WrittenSideImage* side = nullptr;
  std::vector<int32_t>* numbersOut = nullptr;
  // Of a 16-bit volume whose planes were not read (a slab the caller streams): each image that copies a
  // whole plane is read from that plane's file and written at once. When one does not, *needsVolume is
  // set; when a file cannot be read, *readFailure receives the reason; in both cases the call fails and
  // keeps none of the files it wrote.
  const DirectPlaneFiles* planeFiles = nullptr;
  bool* needsVolume = nullptr;
  std::string* readFailure = nullptr;
  // Set when the user stopped the series before every image was written (the result is still non-zero).
  bool* stopped = nullptr;
};
int SaveDatasetFromVolume(CPallaskopDoc& doc, std::string& messages, const ObliqueExport& request);
// The highest file number SaveDatasetFromVolume gives an image of `request` cut from `volume`.
int32_t HighestObliqueExportNumber(const ObliqueExport& request, const VolumeBuffer& volume);

// The 2D images of the dataset as read from disk (or with `single` only the one on show, "%s.%s"),
// through the display, as a new series with its log. The log goes first: one that cannot be written
// whole is told with the question whether to go on, and Cancel writes no image (0); a series that
// fails later keeps no log. Non-zero on success. `replacing` as for SaveVolumeOrthogonal (a series only).
int SaveImagesFromDisk(CPallaskopDoc& doc, std::string& messages, const std::string& stem, int32_t format, bool single,
                       int32_t filter, int32_t kernelSize, int32_t passes, std::string* firstFile, float threshold,
                       const ReplacedFiles* replacing = nullptr);

// The slice on show in the transaxial, coronal or sagittal pane as one file "%s.%s" (no log).
int SaveSingleImage(CPallaskopDoc& doc, std::string& messages, SaveOrientation orientation, const std::string& stem,
                    int32_t format, int32_t filter, int32_t kernelSize, int32_t passes, bool noPalette,
                    float threshold);
