// Volumes of interest: the list the document keeps (one box per entry, in loaded-volume voxels, with the
// geometry of the volume the entries refer to), carrying a list into another down-sampling, and the VOI
// record of a dataset log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class OrientationFrame;

struct VoiRecord {
  int32_t originX = 0, originY = 0, originZ = 0;
  int32_t sizeX = 0, sizeY = 0, sizeZ = 0;
  int32_t flag = 0;
  int32_t spare = 0;
  char label[16] = {};
};
static_assert(sizeof(VoiRecord) == 48);

struct VoiList {
  int32_t capacity = 0;  // entries allocated (entries.size())
  int32_t count = 0;     // entries in use
  int32_t currentDims[3] = {};
  int32_t globalDims[3] = {};
  int32_t originOffset[3] = {};
  int32_t downsampling[3] = {};
  int32_t firstSequence = 0;
  int32_t sequenceStep = 0;
  float pixelSize[3] = {};  // full-resolution micrometres
  std::vector<VoiRecord> entries;
};

// Releases the entries and zeroes the header.
void FreeVoiList(VoiList& list);

// The geometry of the loaded dataset that a list made for it records.
struct VoiListGeometry {
  int32_t currentDims[3] = {};
  int32_t globalDims[3] = {};
  int32_t downsampling[3] = {};
  int32_t firstSequence = 0;
  int32_t sequenceStep = 0;
  float pixelSize[3] = {};
};

// Releases the entries, zeroes the header, fills it from `fill` when given and allocates n zeroed entries
// (count 0): n, or 0 for none.
int32_t InitVoiList(VoiList& list, int32_t n, const VoiListGeometry* fill);

// Adds n zeroed entries (see the list model): n when the list was empty, 0 when it grew, -1 when refused.
int32_t GrowVoiList(int32_t n, VoiList& list);

// What a copy does with a VOI that has no voxel of the destination on some axis: a list from a file or
// another scan names a place this volume does not have and is refused; the document's own list, carried to
// another load of its dataset, keeps such a VOI (one that "Shift all" moved out) moved inside as before.
enum class VoiOutside { kRefuse, kMoveInside };

// Carries the source's entries into the destination's geometry and clamps them into its dimensions: a
// plain copy, a down-sampling of the same dataset, or a rescale to another scan (by the physical voxel
// sizes, else by the image dimensions, else one to one, always times the down-sampling ratio). A VOI that
// lies inside keeps at least one voxel on every axis. The number of entries copied; 0 on refusal (a
// source without VOIs or dimensions, a destination without dimensions, with `kRefuse` a VOI with no voxel
// in the volume), with the destination empty and the reason in `why` when given.
int32_t CopyVoiList(const VoiList& source, VoiList& destination);
int32_t CopyVoiList(const VoiList& source, VoiList& destination, std::string* why,
                    VoiOutside outside = VoiOutside::kRefuse);

// Gives every VOI the same size around its own centre: the reference VOI's size (0 <= reference < count),
// else the largest (useMaximum) or the mean rounded up, each axis within the current dimensions. False for
// a list without entries or header.
bool EqualizeVoiSizes(VoiList& list, int32_t reference, bool useMaximum);

// A label as the name of a saved VOI's dataset and folder takes: blanks trimmed, trailing underscores cut
// (one character kept).
std::string OutputLabel(std::string_view label);
// A label fills at most 15 bytes of the record's 16: up to 15 letters of ASCII, fewer of other scripts
// (UTF-8). Every cut to them keeps whole letters, so that the files and folders named after a label are
// valid UTF-8.
inline constexpr size_t kVoiLabelBytes = 15;
// A label that can name a file and a folder: 1 to 15 bytes, none of \ / : * ? " < > | nor a control
// character, and an output label that is neither empty nor "." nor "..".
bool IsValidVoiLabel(std::string_view label);
inline constexpr const char* kInvalidVoiLabelText =
    "A VOI label may not be . or .. nor contain any of \\ / : * ? < > | or a double quote.";
// Stores a label cut at a whole letter to 15 bytes, without the blanks that then end it.
void SetVoiLabel(VoiRecord& voi, std::string_view label);
// The label as text (at most 15 bytes).
std::string VoiLabel(const VoiRecord& voi);
// The stem of automatic labels as it is kept: cut at a whole letter to 14 bytes, so that the labels made
// from it keep at least a one-digit number.
std::string VoiLabelStem(std::string_view stem);

// The selection rectangles (left, top, right, bottom in pane image pixels) that show a VOI scaled by
// f / d per axis in the three orthogonal panes of heights `traHeight` (Y) and `corHeight` (Z), and the
// point the views centre on: `centreZ` is the "Update_Image_View" word, `centreXY` its two ints. False
// when a scaled size is below 1.
struct VoiViewRects {
  int32_t tra[4] = {}, cor[4] = {}, sag[4] = {};
  int32_t centreZ = 0;
  int32_t centreXY[2] = {};
};
bool VoiRectsInViews(const VoiRecord& voi, const int32_t f[3], const int32_t d[3], int32_t traHeight,
                     int32_t corHeight, VoiViewRects& out);

// Log record kinds: 0 "Last-used General VOI" of "Last-used Parameters", 1 "Last-used 3D Registration VOI"
// of "Co-registration".
inline constexpr int kVoiLogGeneral = 0;
inline constexpr int kVoiLogRegistration = 1;

// Reads the VOI record of a log: origin, size and dataset dimensions in micrometres, converted to voxels
// of the target pixel size (rounded half away from zero). With fewer than nine numbers the outputs stay
// as they were; with twelve the fourth group sets `orientation` (which is reset whenever given).
bool ReadVoiFromLog(std::string& messages, const std::string& logFile, const float pixelSize[3], int32_t origin[3],
                    int32_t size[3], int32_t dims[3], OrientationFrame* orientation, int kind);
// Whether a VOI read from a log is taken for a volume of `volume` voxels: the dimensions it was drawn
// in are within 2 voxels of the volume's, and on every axis the box holds a voxel and lies inside.
bool LoggedVoiFits(const int32_t origin[3], const int32_t size[3], const int32_t dims[3], const int32_t volume[3]);
// Writes the record: origin, size, dims (voxels x pixel size) and, for kind 0 and a rotated frame, its
// Euler angles. The log must exist.
bool WriteVoiToLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                   const int32_t origin[3], const int32_t size[3], const int32_t dims[3],
                   const OrientationFrame* orientation, int kind);
