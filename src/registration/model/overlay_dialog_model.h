// The logic of the image overlay dialog without its window: the layers (a primary and up to eight
// secondaries) with their weights, windows and colours, building the overlay set-up from the images'
// headers, series and logs, the texts of the layer list, the weight buttons and "Unify", the layer prompt's
// checks, the current slice, the transform edits, the histogram markers, the names and prompt of "Save..."
// and the logs OK writes the primary into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/reconstruction_record.h"
#include "dataset/recognition.h"
#include "formats/bitmap_info.h"
#include "registration/engine/overlay_setup.h"

class QWidget;

// What the model reads from disk; the default reads the files themselves.
class OverlayDialogFiles {
 public:
  virtual ~OverlayDialogFiles() = default;
  // The image header; false when it cannot be read.
  virtual bool ReadHeader(const std::string& file, BitmapInfoHeader& header);
  // The series of `file` with its reconstruction record; false when it is not recognised.
  virtual bool Recognise(const std::string& file, int8_t digits, DatasetInfo& info, ReconstructionRecord& record);
};

// The list's rows: 0 the primary, 1..n the secondaries, n + 1 "Combined".
struct OverlayListRow {
  std::string image, colour, range, weight, dataset;
};

enum class OverlayTransformField { kShiftX, kShiftY, kShiftZ, kRotation };

class OverlayDialogModel {
 public:
  OverlayDialogModel();

  // ---- what the opener sets ----
  std::string primaryFile;                 // empty: no primary
  std::array<std::string, kMaxOverlaySecondaries> secondaryFiles;
  std::array<std::string, kMaxOverlaySecondaries> legendTexts;
  int8_t primaryDigits = 4, secondaryDigits = 4;
  uint8_t Weight[kOverlayLayers];          // working weights: primary 1, secondaries 4
  uint16_t RangeLow[kOverlayLayers] = {};  // working windows
  uint16_t RangeHigh[kOverlayLayers] = {};
  uint32_t colours[kOverlayLayers];        // blue, green, red, 0; 0 white
  uint8_t combineMode = kCombineOverlay;
  int32_t currentSlice = -1;               // a sequence number of the secondary series
  bool loadIn3D = false;
  bool unify = true;
  int16_t rgbToGray = 0;                   // the document's RGB-to-grey method in force
  OverlaySetup Setup{};

  // ---- what BuildOverlaySetup found ----
  DatasetInfo secondaryRecord{}, primaryRecord{};
  BitmapInfoHeader secondaryHeader{}, primaryHeader{};

  // The secondaries that count: names longer than 5 characters from the first on.
  int32_t SecondaryCount() const;
  bool HasPrimary() const { return Setup.PrimaryBytes != 0; }
  // The file the document shows: the primary, or the first secondary without one.
  const std::string& DocumentFile() const;

  // Rebuilds Setup from the images' headers and series; with `fromLog` (and a primary) the transform comes
  // from the first secondary's log, else from the edits (transformEdits).
  bool BuildOverlaySetup(bool fromLog, OverlayDialogFiles& files);
  // The four edits' values (ShiftX, ShiftY, ShiftZ, Rotation) as the dialog shows them.
  std::array<float, 4> transformEdits = {};

  // The rows "Primary", "Secondary %d" .. and "Combined" with their column texts.
  std::vector<OverlayListRow> ListRows() const;
  int32_t CombinedRow() const { return SecondaryCount() + 1; }

  // "Weight +" / "Weight -" (delta +1 / -1) on a row (-1: none selected); true when a weight changed.
  bool StepWeight(int32_t row, int32_t delta);
  // "Unify secondary images" checked with the row selected: its weight and window go to every secondary.
  bool UnifyFrom(int32_t row);
  // A double click on the "Primary" row: with a primary, reload it or remove it (asked under
  // "Attention!"); without one, load one. kChanged when the primary was removed or another file chosen.
  enum class PrimaryEdit { kCancelled, kKept, kChanged };
  PrimaryEdit EditPrimary(QWidget* owner);
  // After a primary was chosen and the set-up rebuilt: the primary's window becomes the full range of its
  // bit depth, as the opener gives its series, so that its preview and its layer are not cut at 255.
  void TakePrimaryWindow();
  // A double click on a secondary row: the value prompt for its weight and window, asked again after an
  // error until the values are valid or the user cancels. True when the values were applied.
  bool EditLayer(int32_t row, QWidget* owner);
  // The layer prompt's values: empty when valid, else the error text ("Give other values? " follows).
  static std::string CheckLayerValues(int64_t weight, int64_t low, int64_t high);
  // Applies checked values to a secondary row (and to all with unify on).
  void ApplyLayerValues(int32_t row, int32_t weight, int32_t low, int32_t high);

  // A typed or stepped current slice: accepted when it is not negative, differs from the current one and
  // lies in [first, first + count x step) of the secondary record.
  bool AcceptSlice(int64_t slice);

  // An up-down click before the position changes: delta added (x 0.2 degrees for the rotation).
  void StepTransform(OverlayTransformField field, int32_t delta);
  // Leaving an edit with `text`: true when the value changed (by 0.01 or more); an empty or unparsable text
  // and a value that is not finite keep the current value. While the rotation is typed (`typing`) only a
  // change of more than 0.1 applies.
  bool EditTransform(OverlayTransformField field, const std::string& text, bool typing = false);
  // The range of a transform up-down: X and Y half the primary's width and height (500 without one), Z
  // half the secondary count (500 without one), the rotation 0..20000.
  std::pair<int32_t, int32_t> UpDownRange(OverlayTransformField field) const;
  static std::string FormatTransform(float value);

  // The histogram markers (fractions x 1e8 of [xmin, xmax], as the plot reports them) as a window on
  // multiples of 256; nothing when the range is empty.
  static std::optional<std::pair<int32_t, int32_t>> MarkerWindow(int64_t wParam, int64_t lParam, double xmin,
                                                                 double xmax);
  // Applies a marker window to a row (not the primary; every secondary with unify on).
  void ApplyMarkerWindow(int32_t row, int32_t low, int32_t high);

  // "Save...": whether the set-up transforms at all, the question asked and the output's first file name.
  bool TransformsPrimary() const;
  std::string SavePrompt() const;
  std::string TransformedFileName() const;
  // The primary slice shown for secondary slice i: trunc(i x ZoomZ + ShiftZ + 0.5).
  int32_t PrimarySliceFor(int32_t secondarySlice) const;

  // OK: the existing logs of the secondary series that get the primary as "Last-used primary image".
  std::vector<std::string> LastUsedPrimaryLogs() const;
};

// The file-open dialog of the overlay dialog: files that exist, the filter entry chosen by `extension`
// (empty: the file's own), starting at `file` when it exists. A name of 3 characters or less asks again.
// False on Cancel; else `file` is the chosen name.
bool BrowseForImage(std::string& file, const std::string& title, const std::string& extension, QWidget* owner);

// The colour defaults of the dialog's layers (blue, green, red, 0): white, then four colours, then black.
uint32_t DefaultOverlayColour(int32_t layer);
