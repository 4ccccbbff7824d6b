// The names and titles of the save commands: the suffix each command adds to the source prefix, the
// title of its save dialog, the number a single view carries, and the stem of a chosen name.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/orientation_frame.h"
#include "voi_export/model/export_rules.h"

// Where the view stands when a command builds its name.
struct SaveNameState {
  bool voiMode = false;
  int32_t voiX = 0, voiY = 0, voiZ = 0;
  int32_t factorX = 1, factorY = 1, factorZ = 1;
};

struct SuffixAndTitle {
  std::string suffix;
  std::string title;  // with its "%s" filled
};

// The dataset commands (3D): "_x%dy%dz%d_Cor", "_RS%d_Cor", "_Cor" ... and their titles. The coronal
// command is resampled by factor X, the sagittal and transaxial ones by factor Y. The transaxial title
// says "(smoothed)" whether or not smoothing is on.
SuffixAndTitle DatasetSuffixAndTitle(SaveOrientation orientation, const SaveNameState& state);

// The number a single view carries: coronal the row counted from the bottom, sagittal the column,
// transaxial the file sequence number of the slice over the series' step (a step below 1 counts as 1).
struct SingleViewPoint {
  int32_t x = 0, y = 0, z = 0;
  int32_t loadedHeight = 0;
  int32_t firstSequence = 0;
  int32_t sequenceStep = 1;
};
int32_t SingleViewNumber(SaveOrientation orientation, const SaveNameState& state, const SingleViewPoint& point);

// The single-view commands' suffix ("_x%dy%dz%d_Cor%d", "_RS%d_Cor%d", "_Cor%d", ..., "_TraSng%d") and title.
SuffixAndTitle SingleViewSuffixAndTitle(SaveOrientation orientation, const SaveNameState& state, int32_t number);

// The stem of a name chosen in the save dialog: the name less its last "." and extension (the folder is
// left alone, whatever points it holds).
std::string StemOfChosen(const std::string& chosen);

// The prefix of the bin on display of a binned dataset whose image is `path`: a name with a time-bin or
// gate segment of more than one bin is rebuilt for bin `bin` (its own segment index when `bin` is below
// 0) and its prefix taken; any other name gives its own prefix. The prefix is then taken once more.
// Counting the time bins reads the folder.
std::string BinOnDisplayPrefix(const std::string& path, int8_t digits, int32_t bin);

// Whether a dataset command takes the rotated path: coronal and sagittal on any rotation (quaternion w
// off 1 by more than 1e-7), transaxial only when the slice plane tilts (third axis off Z by 1e-6 or more).
bool ExportCountsAsRotated(SaveOrientation orientation, const OrientationFrame& frame);
