// The screen-display series without the toolkit: the composite picture of the panes as shown (the
// transaxial, coronal and sagittal panes and the annotation pane, 5-pixel borders in the button colour),
// and the names, counts and texts of a series.
//
// The composite is sized for each picture from its own captures: a band is as high and a column as
// wide as the largest pane in it, so a pane larger than its neighbours, or resized while a series runs,
// always fits; the buffer grows when it must and every row copy is clipped to the picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bitmap_info.h"

// One pane as captured: 24-bit rows, bottom-up, padded to 4 bytes.
struct PaneCapture {
  const uint8_t* pixels = nullptr;
  BitmapInfoHeader header{};
  bool Usable() const { return pixels && header.biWidth > 0 && header.biHeight > 0 && header.biBitCount == 24; }
};

enum ScreenPane { kScreenTra, kScreenCor, kScreenSag, kScreenAnnotation };

struct ScreenLayout {
  bool corShown = false;
  bool sagShown = false;
  bool alternative = false;  // the coronal pane below the transaxial one
};

// A pane's place: its first column and its bottom row (rows counted from the bottom of the picture).
struct PanePlace {
  bool present = false;
  int32_t left = 0, bottom = 0;
};

struct ScreenComposite {
  BitmapInfoHeader header{};
  std::vector<uint8_t> pixels;  // grows as needed; kept between pictures of a series
  std::array<PanePlace, 4> places{};
};

// Composes the captures (null or unusable: not shown; a missing transaxial, or a missing coronal or
// sagittal pane that the layout shows, fails) into `out`. `border` is the button colour as red, green,
// blue. False when a needed capture is missing.
bool ComposeScreen(const std::array<const PaneCapture*, 4>& captures, const ScreenLayout& layout,
                   const std::array<uint8_t, 3>& borderRgb, ScreenComposite& out);

// What the series question and the save dialog need of the document.
struct ScreenSeriesInput {
  int32_t datasetType = 0;  // 5: a single image, never a series
  int32_t mode = 0;         // viewing mode
  int32_t axis = 0;         // animation axis: 0 Z, 1 Y, 2 X, 3 time bins
  int32_t datasetBins = 1, loadedBins = 1, bin = 0;
  bool corShown = false, sagShown = false;
  int32_t x = 0, y = 0, s = 0;  // the point of interest at full resolution (s the sequence number)
  int32_t voiOrigin[3] = {};
  int32_t first = 0, step = 1;  // of the loaded slices
  int32_t loadedWidth = 0, loadedHeight = 0, loadedSlices = 0;
  int32_t sequence2D = 0, found = 0, lowest = 0, highest = 0;
};

// The series question: asked unless the dataset is a single image or a registration or fusion mode is
// shown; the axis as corrected (a time axis without bins, a hidden pane's axis, and in 2D axes 1 and 2
// become 0) and the text.
struct ScreenQuestion {
  bool ask = false;
  int32_t axis = 0;
  std::string text;
};
ScreenQuestion AskScreenSeries(const ScreenSeriesInput& input);

struct ScreenSavePlan {
  std::string suffix;
  int32_t count = 1;
  int32_t start = 0;
  std::string title;
};
// The suffix of the name, the number of pictures, the first index and the save dialog's title; `axis`
// the corrected one.
ScreenSavePlan PlanScreenSave(const ScreenSeriesInput& input, int32_t axis, bool series);
