// The registration options dialog and the data-information dialog without a toolkit: the option record
// both registration panes fill, the texts of its edits, the checks of OK, and the rows and pixel-size
// change of the data information, from a plain source each pane fills.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reg3d {

// The options the dialog edits, with the values the dialog starts from.
struct RegOptionSet {
  int32_t viewKind = 0;         // 0 "Normal 3D", 1 "MIP view"
  int32_t keepLoadOption = 0;   // 0 "Transform", 1 "Trans.+VOI", 2 "Flexible"
  int32_t threeD = 1;           // 1: opened by the 3D pane, whose controls are then enabled and checked
  int32_t strategy = 0;         // 0 "Pseudo-3D", 1 "True 3D"
  int32_t previewDimension = 256;
  float shiftStep = 1.0f;
  float rotationStep = 0.5f;
  float scalingStep = 0.1f;     // a fraction; the edit shows per cent
  float shiftRange = 50;
  float rotationRange = 45;
  float scalingRange = 10;
  float rotationRange3D = 360;
  int32_t iterations = 3;
};

// The dialog's edits and list selections.
struct RegOptionTexts {
  std::string shiftStep, rotationStep, scalingStep, iterations, previewDimension, shiftRange, rotationRange,
      scalingRange;
  int32_t viewKind = 0, strategy = 0, range3D = 0, keepLoad = 0;
};

// The largest maximum loading dimension: its cube still fits 64 bits, its value an int.
inline constexpr int32_t kMaxPreviewDimension = 65536;

// What the dialog shows for `set` (a keep/load option outside 0..2 shows as 0).
RegOptionTexts FillOptionEdits(const RegOptionSet& set);
// OK's checks: every valid value is stored into `set` at once; returns "Empty or invalid for: " with one
// line per refused entry, or empty when all were taken (the dialog then closes).
std::string ValidateOptionEdits(const RegOptionTexts& texts, RegOptionSet& set);
// The explanation shown when the keep/load option is chosen.
std::string KeepLoadExplanation(int32_t index);

// ---- data information ----

// What a registration pane tells about one side.
struct DataInfoSide {
  bool present = false;
  bool loaded = false;
  std::string name;  // the prefix (3D) or the file-name part (2D)
  int32_t width = 0, height = 0;
  float pixelX = 0, pixelY = 0, pixelZ = 0;  // on disk, millimetres
  // 3D only: the first image's pixels per metre, the loaded voxel size of channel 0, the z origin and
  // the slices on disk, the sequence step.
  int32_t pelsPerMetreX = 0, pelsPerMetreY = 0;
  float loadedX = 0, loadedY = 0;
  float zStart = 0;
  int32_t slices = 0;
  int32_t seqStep = 1;
};

// The rows' source: both sides, and what was loaded in common.
struct DataInfoSource {
  bool threeD = true;
  DataInfoSide target, reference;
  bool bothLoaded = false;
  // The loaded (common) grid: reference channel 0's size and voxel size (3D), or the common image (2D).
  int32_t loadedWidth = 0, loadedHeight = 0, loadedDepth = 0;
  float loadedPixelX = 0, loadedPixelY = 0;
  float loadedZStart = 0;
  // 3D: target channel 0's voxel over the common pixel size, and whether the target gave the resolution.
  float ratioX = 0, ratioY = 0;
  bool useTargetResolution = false;
};

struct DataInfoRow {
  std::string description, loaded, target, reference;
};

std::vector<DataInfoRow> DataInfoRows(const DataInfoSource& source);
std::string DataInfoNote(const DataInfoSource& source);

// "Modify...": the typed new pixel sizes (micrometres) of both sides checked and turned into the
// confirmation's text. `accepted` false: the prompt asks again.
struct PixelSizeChange {
  bool accepted = false;
  float reference = 0, target = 0;  // micrometres
  bool modifyFlag = false;
  bool referenceChanged = false, targetChanged = false;
  std::string question;
};
PixelSizeChange CheckPixelSizeChange(const DataInfoSource& source, const std::string& referenceText,
                                     const std::string& targetText);
// The prompt's value text of a side: "%.6f" of its pixel size in micrometres, or "--Not loaded--".
std::string PixelSizePromptText(const DataInfoSide& side);

}  // namespace reg3d
