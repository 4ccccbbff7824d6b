// A volume of interest held as the ROI rectangles of the three orthogonal panes. In the panes the y and z
// axes run upward: with H the TRA image height and D the number of slices (the COR image height), a VOI
// x0..x1, y0..y1, z0..z1 is TRA (x0, H - y1)-(x1, H - y0), COR (x0, D - z1)-(x1, D - z0) and
// SAG (z0, H - y1)-(z1, H - y0). These functions keep the three rectangles of one VOI together, decide
// which ROI is editable, write the status text and read the numeric prompts; the view applies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/rect_types.h"

struct VoiRects {
  IRect tra, cor, sag;
};

// The VOI's extents in displayed-volume pixels.
struct VoiBox {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
};

// What the ROIs know of the volume: W, H the TRA image size, D the COR image height.
struct VoiFrame {
  int32_t width = 0, height = 0, depth = 0;
};

VoiRects RectsFromVoi(const VoiBox& box, const VoiFrame& frame);

// The other two rectangles follow the one the user changed (0 TRA, 1 COR, 2 SAG); others are left.
VoiRects FollowChangedRect(int32_t changed, VoiRects rects, int32_t depth);

// The ROI states (TRA, COR, SAG): 1 active for the ROI whose slice passes through the VOI at the point of
// interest, -1 locked otherwise, every ROI locked when the ROI display state is 0.
std::array<int32_t, 3> RoiStates(int32_t roiState, int32_t poiX, int32_t poiY, int32_t poiZ, const VoiRects& rects,
                                 int32_t height);

// "VOI (%dx%dx%d)@(%d,%d,%d)" in full-resolution pixels, read from the rectangle of the pane changed last
// (type 1 COR, 2 SAG, else TRA); empty when the frame or the VOI is empty. `sagImageHeight` is the SAG
// ROI's image height.
std::string VoiStatusText(int32_t type, const VoiRects& rects, const VoiFrame& frame, int32_t sagImageHeight,
                          const std::array<int32_t, 3>& resize);
// "ROI (%dx%d)@(%d,%d)" of a 2D ROI on an image of `imageHeight` rows.
std::string RoiStatusText(const IRect& roi, int32_t imageHeight);

// The VOI in displayed pixels as a file keeps it: origin (TRA left, H - TRA bottom, SAG left), size.
struct VoiOriginSize {
  std::array<int32_t, 3> origin{}, size{};
};
VoiOriginSize VoiForSaving(const VoiRects& rects, int32_t height);

// The rectangles of a loaded VOI (origin and size in its own pixels) scaled by `factor` per axis into a
// volume of H rows and D slices; each product rounded by adding 0.5 and truncating.
VoiRects RectsFromLoadedVoi(const std::array<int32_t, 3>& origin, const std::array<int32_t, 3>& size,
                            const std::array<float, 3>& factor, const VoiFrame& frame);

// The remarks shown before a loaded VOI is applied, and the factors that carry it into the volume. An
// empty `error` and remarks mean: apply at once.
struct LoadedVoiCheck {
  std::string error;    // the reason the load fails
  std::string remarks;  // the "Continue?" question's text, without "Continue?"
  bool rotationRemark = false;
  std::array<float, 3> factor{1, 1, 1};
};
LoadedVoiCheck CheckLoadedVoi(const std::array<int32_t, 3>& loadedDims, const VoiFrame& frame, bool loadedRotated,
                              bool currentRotated);

// The two rows of the numeric prompts, read with "%d %d" or "%d %d %d". Returns the texts to add (empty
// when the values are accepted) and the values read.
struct PromptReading {
  std::string problems;
  std::array<int32_t, 3> offset{-1, -1, -1};
  std::array<int32_t, 3> size{0, 0, 0};
};
PromptReading ReadRoiPrompt(const std::string& offsetRow, const std::string& sizeRow,
                            const std::array<int32_t, 2>& currentOffset, const std::array<int32_t, 2>& currentSize);
PromptReading ReadVoiPrompt(const std::string& offsetRow, const std::string& sizeRow,
                            const std::array<int32_t, 3>& currentOffset, const std::array<int32_t, 3>& currentSize);

// The file kinds a VOI is saved to and loaded from: by extension, without regard to case.
enum class VoiFileKind { kLog, kList, kOther };
VoiFileKind VoiFileKindOf(const std::string& path);
