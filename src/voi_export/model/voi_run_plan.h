// The run plan of VOI reslicing: everything the reslicing engine decides before and between its runs,
// as plain values. The reslicing engine of voi_export reads the source, allocates, loads and writes;
// this part says how much memory it may use, how the VOI is cut into slabs along the slicing axis, which
// source box each slab needs, how the output files are numbered, which intensity window and log values
// the new dataset gets, and what the progress dialog and the failure reports say.
//
// Units: VOI size S and origin O are in source pixels (Z counts images); resize factors r are whole
// numbers; "output slices" count along the slicing axis (Z for TRA, Y for COR, X for SAG) after resizing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dataset/reconstruction_record.h"
#include "imaging/geometry.h"
#include "imaging/orientation_frame.h"
#include "voi_export/model/export_rules.h"

namespace voi {

// The memory budget of volume jobs in decimal megabytes: A = available bytes / 1e6; A - 2000 above
// 10000 MB, else 0.8 A.
float MemoryBudgetMB(uint64_t availableBytes);

// What the source series' first header and scan give.
struct SourceSeries {
  int32_t width = 0, height = 0;  // W, H
  int32_t bitsPerPixel = 8;
  int32_t pelsPerMetreX = 0, pelsPerMetreY = 0;
  int32_t count = 0, first = 0, step = 1;  // C, first, step
  float valueMin = 0.0f, valueMax = 0.0f;  // the header's value range
};

struct ResliceRequest {
  Vector3 size, origin, resize{1.0f, 1.0f, 1.0f};  // S, O, r (r rounded to whole numbers here)
  OrientationFrame frame;
  uint8_t orientation = kSaveTransaxial;
  int32_t outputType = 0;  // index of the extension table; 1 (tif) and 11 (iif) write 2 bytes per pixel
  bool fromLoadedVolume = false;  // the use-loaded flag with the document's in-memory volume present
  uint16_t low = 0, high = 0;      // the window asked for; high <= low takes the display range
  float displayLow = 0.0f, displayHigh = 0.0f;
  std::optional<Vector3> centre;                  // rotation centre; default (W, H, C) / 2
  std::optional<std::array<int32_t, 3>> border;   // widening of the source boxes (whole voxels, Z in images)
  std::optional<std::array<int32_t, 2>> pelsPerMetre;  // replaces the source header's resolution
  uint64_t availableBytes = 0;                    // the memory query's answer
};

// A box of source pixels (start and size; whole numbers).
struct SourceBox {
  Vector3 start, size;
};

struct RunPlan {
  int32_t axis = 2;  // 0 X (SAG), 1 Y (COR), 2 Z (TRA)
  int32_t channels = 1;
  int32_t sourceKind = 1;  // 1 bytes or RGB, 2 wider samples
  int32_t outputBytes = 1;
  float low = 0.0f, high = 0.0f;  // the window in force
  float fullScale = 255.0f;       // F
  bool rescale = false;
  bool partialWindow = false;
  bool hasOutputRange = false;  // the physical range of grey 0 and grey max in the written files
  int32_t newMin = 0, newMax = 0;
  int32_t numberingBase = 0;
  std::array<int32_t, 3> resizeFactors{1, 1, 1};
  std::array<int32_t, 3> resizedFull{0, 0, 0};  // W / rx, H / ry, C / rz
  float pixelSizeMM = 0.0f, ratioY = 1.0f, ratioZ = 1.0f;
  Vector3 centre;
  bool oneRunFromMemory = false;  // the slab is the whole VOI, taken from the document's volume
  float budgetMB = 0.0f;          // B
  SourceBox box;                  // of the whole VOI
  float q = 1.0f;                 // box volume / VOI volume
  std::array<int32_t, 3> resizedBox{0, 0, 0};  // b
  int32_t runs = 1;                            // N
  std::array<int32_t, 3> perRun{0, 0, 0};      // p
  int32_t total = 0;                           // T, output slices
  std::string debugLine;
};

// Fixes the plan. False with "\nFailed to calculate VOI range." appended when the VOI's source box
// cannot be computed or the VOI gives no output slice (T = 0) or an output size below 1 on another axis.
bool PlanReslice(const ResliceRequest& request, const SourceSeries& source, RunPlan& plan, std::string& messages);

bool IsRotated(const OrientationFrame& frame);

// The source box of a VOI part (origin and size in source pixels): the VOI itself when the frame is not
// rotated, else the rotated box widened and clamped to the series. False when it cannot be computed.
bool SourceBoxOf(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source,
                 const Vector3& origin, const Vector3& size, SourceBox& box);
// The box size divided by the resize factors per axis, truncated.
std::array<int32_t, 3> ResizedBox(const RunPlan& plan, const SourceBox& box);

// The slab of n output slices after output slice `last`.
struct Slab {
  Vector3 origin, size;
};
Slab SlabAfter(const RunPlan& plan, const ResliceRequest& request, int32_t last, int32_t n);

// The probe before the first runs: the largest one-slice box (g voxels, at output slice k) and, for
// thick VOIs, the need of a tenth of the VOI; ask when that need exceeds the budget.
struct ProbeResult {
  double largestSlice = 0.0;  // g, resized voxels
  int32_t largestAt = 0;      // k*
  double needMB = 0.0;
  bool ask = false;
  std::string question;
};
bool ProbeWanted(const RunPlan& plan, int32_t last);
ProbeResult ProbeMemory(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source);

// One slab fitted into memory: starting from n slices, one slice less while `allocate` refuses the
// slab's box (resized sizes b and the box). n below 1: nothing fits; `failedMB` is the last box tried.
struct SlabFit {
  int32_t n = 0;
  Slab slab;
  SourceBox box;
  std::array<int32_t, 3> b{0, 0, 0};
  bool boxFailed = false;
  int32_t failedMB = 0;
};
using AllocateSlab = std::function<bool(const std::array<int32_t, 3>& b, const SourceBox& box)>;
SlabFit FitSlab(const RunPlan& plan, const ResliceRequest& request, const SourceSeries& source, int32_t last,
                const AllocateSlab& allocate);
// The slices the next run asks for: min(p_a, T - last - 1).
int32_t SlicesWanted(const RunPlan& plan, int32_t last);
// The slab in output units for the writer: its whole blocks of r pixels from its origin, origin / r down
// to a whole number (the voxel of the loaded volume that holds the block at the origin).
Slab OutputSlab(const RunPlan& plan, const Slab& slab);
// The images a slab's box loads: its whole blocks of rz images (the planes the slab holds), from sequence
// number (int)(step x start z + first).
int32_t BoxImageCount(const RunPlan& plan, const SourceBox& box);
int32_t BoxFirstImage(const SourceSeries& source, const SourceBox& box);

// The report when no slab fits, with its advice lines.
std::string AllocationFailureText(int32_t megabytes);

// Progress texts: before loading a run, and the saving text made from the current one.
std::string LoadProgressText(uint8_t orientation, const std::string& title, int32_t last, int32_t n, int32_t total,
                             double elapsedSeconds);
std::string SaveProgressText(const std::string& current, const std::string& title);

// The new log's conversion description: "...", the orientation, the VOI, the resize and the rotation.
std::string ConversionDescription(const ResliceRequest& request);

// The log's conversion range and HU calibration: given when the engine rescaled the source through a
// window narrower than its full scale, as `AttenuationRangeOfWindow` and `HounsfieldOfWindow` give them
// over the document's reconstruction record. The window is in the units of the source images (0..65535
// for 16 and 32 bits, whatever copy the document keeps in memory), and so is the full scale the range
// and the HU slope are taken over.
struct DocumentLogValues {
  int32_t datasetType = 0;
  ReconstructionRecord record{};  // its conversion range, inversion, scaling flag and HU calibration
  int32_t bitsPerPixel = 8;
  // Float or raw data, read as 16-bit samples mapped over the data range [dataMin, dataMax].
  bool mappedData = false;
  float dataMin = 0.0f, dataMax = 0.0f;
};
struct LogValues {
  bool rangeGiven = false;
  float rangeMin = 0.0f, rangeMax = 0.0f;
  bool rangeScaled = false;  // the range is in 1/mm (ExportLogRequest)
  bool huGiven = false;
  float huSlope = 0.0f, huIntercept = 0.0f;
  // Mapped data: the range the files' full scale stands for, which the log's reconstruction section
  // takes in place of the source's (the conversion range then says what a window changed of it).
  bool filesGiven = false;
  float filesMin = 0.0f, filesMax = 0.0f;
};
// Mapped data: the samples are the data range over 0..65535, so the files stand for that range, and
// 8-bit files for the part of it their window [low, high] takes; the source log's conversion range and
// its scaling factor play no part.
LogValues ComputeLogValues(const RunPlan& plan, const DocumentLogValues& doc);

// The log beside a source image: the name without its last (digits + 4) characters, plus ".log".
std::string SourceLogName(const std::string& sourceFile, int32_t digits);

}  // namespace voi
