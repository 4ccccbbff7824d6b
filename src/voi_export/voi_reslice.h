// ResliceAndSaveVoi: a VOI of a dataset on disk (or of the document's volume in memory) as a new image
// series with its log, turned by a frame, resized by whole factors (3D mean) and windowed, cut in runs
// of slices whose source boxes fit the memory budget. The plan of the runs is voi::PlanReslice
// (voi_export/model/voi_run_plan.h); this file reads the source boxes, allocates and hands each slab to
// the writer. It runs on the user-interface thread under an ExportHold (reading state 2).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/pallaskop_doc.h"
#include "imaging/geometry.h"
#include "imaging/orientation_frame.h"
#include "voi_export/model/export_log.h"

class VolumeBuffer;
class WrittenSideImage;
struct DirectPlaneFiles;
namespace platform {
class ProgressWindow;
}

// One slab as the writer cuts it from a loaded volume: the box (output pixels, in the frame) and where
// its files go. `outputRange` is the physical range of grey 0 and grey max written into each file.
struct VoiSlabWrite {
  const OrientationFrame* frame = nullptr;
  Vector3 size, origin;
  std::string stem;
  int32_t format = 0;
  VolumeBuffer* volume8 = nullptr;
  VolumeBuffer* volume16 = nullptr;
  uint8_t orientation = 0;
  int32_t firstIndex = 0;  // the numbering base
  platform::ProgressWindow* progress = nullptr;
  int32_t* lastIndex = nullptr;   // in: the index of the last file written so far (-1 none); out: the new one
  int32_t* firstIndexOut = nullptr;
  std::optional<Vector3> border;
  std::optional<std::pair<int32_t, int32_t>> outputRange;
  std::string* firstFileName = nullptr;
  WrittenSideImage* side = nullptr;
  std::vector<int32_t>* numbers = nullptr;
  // A 16-bit slab that was allocated but not loaded: its images are read from these files as they are
  // written (see ObliqueExport::planeFiles); the writer sets *needsVolume when the slab must be loaded
  // after all, and *readFailure when a file cannot be read.
  const DirectPlaneFiles* planeFiles = nullptr;
  bool* needsVolume = nullptr;
  std::string* readFailure = nullptr;
};
// Writes a slab's images; non-zero when it ran to its end or was stopped (the progress window tells).
// A writer that projects its images into `side` and appends their file numbers to `numbers` spares
// the engine reading the series back for its navigation image.
using VoiSlabWriter = std::function<int32_t(CPallaskopDoc& doc, std::string& messages, const VoiSlabWrite& write)>;

// The new series' log (SaveLogCS): its conversion description, the new conversion range and HU
// calibration when given, the source's log; `message` receives the writer's note.
struct VoiLogWrite {
  std::string stem, description, sourceLog;
  std::optional<std::pair<float, float>> range;  // minimum, maximum for CS to image conversion
  bool rangeScaled = false;                      // the range is in 1/mm (ExportLogRequest)
  std::optional<std::pair<float, float>> hu;     // slope, intercept
  std::optional<ExportFilesRecord> files;        // the files, when they map float or raw source values
};
using VoiLogWriter = std::function<int32_t(CPallaskopDoc& doc, const VoiLogWrite& log, std::string& message)>;

// The arguments of one reslicing job.
struct VoiResliceJob {
  std::string source;      // any image of the source series
  std::string outputName;  // folder and prefix of the new series
  int32_t outputType = 0;  // extension index: 0 bmp, 1 tif, 2 jpg, 3 png (11 counts as 16-bit like tif)
  Vector3 size, origin, resize{1.0f, 1.0f, 1.0f};  // source pixels, Z in images
  OrientationFrame frame;
  uint8_t orientation = 0;  // 0 TRA, 1 COR, 2 SAG
  bool useLoaded = false;   // take the document's volume in memory (when nothing needs rescaling)
  uint16_t low = 0, high = 0;
  std::optional<Vector3> border;           // widens the source boxes; divided by the resize for saving
  std::optional<BitmapInfoHeader> header;  // its pixels per metre replace the source's
  int32_t greyMode = 100;                  // 1..5 as given, above 5 the document's, 0 or less none
  // The series' first file number and its last slice (count - 1) written, also by a stopped job.
  int32_t* firstIndexOut = nullptr;
  int32_t* lastSliceOut = nullptr;
  bool showMessages = true;
  std::string title;  // empty: "3D reslicing."
  std::optional<Vector3> centre;
  // The source series as seen mirrored: 1 left to right, 2 top to bottom, 3 both (whole images, as a
  // flipped load reads them). Only for sources read at their own resolution (a resize of 1).
  int32_t flip = 0;
  int32_t* cancelled = nullptr;
  // A stopped job still writes the log and the navigation image of the images it wrote, which the caller
  // keeps as a series (none when it wrote none).
  bool logWhenStopped = false;
  bool makeSpr = true;
  std::string* lastFileOut = nullptr;  // the last file written ("" none)
  std::string* messagesOut = nullptr;  // the messages of the job, also when they are not shown
  std::string* debugOut = nullptr;     // the debug line a failure shows after its messages ("" none)
  // Earlier files the user agreed to replace (ResliceReplacingEarlier puts them aside in its commit).
  std::vector<std::string> replacing;
  VoiSlabWriter writer;                // empty: SaveDatasetFromVolume
  VoiLogWriter logWriter;              // empty: SaveLogCS
};

// 1 success, 0 failure (shown when showMessages; a cancel leaves *cancelled at 1).
int32_t ResliceAndSaveVoi(CPallaskopDoc& doc, const VoiResliceJob& job);

// The writers of the program: SaveDatasetFromVolume and SaveLogCS.
VoiSlabWriter DefaultSlabWriter();
VoiLogWriter DefaultLogWriter();
