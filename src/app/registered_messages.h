// The program's registered window messages: their names, and how senders pack and receivers unpack
// their parameters. Every window obtains a message's id from its name (platform::RegisterWindowMessage);
// the ids below are registered during static initialisation, before main runs.
//
// The colour bar and the curve plot (src/ui/) pack their own messages; the helpers here decode them for
// the frame's receivers with the same rules.
#pragma once

#include <array>
#include <cstdint>

#include "platform/qt/window_messages.h"
#include "platform/rect_types.h"

namespace msg {

inline constexpr const char* kLinkMessageName = "PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}";

// The sixteen names, spelled as every instance spells them.
inline constexpr std::array<const char*, 16> kNames = {
    kLinkMessageName,      "pk_clear_windows",   "Update_Image_View",  "Update_PKImage_View",
    "Update_Highlight_Status", "Update_ROI_View", "Update_Curve_Window", "Rotate_Image_View",
    "Shift_Image_View",    "Modify_VOI_All",     "Modify_Zoom_All",    "update_colorscale",
    "change_colorscale",   "cw_update_minmax",   "cw_update_horzrule", "cw_ask_horzrule"};

extern const uint32_t kLink;
extern const uint32_t kClearWindows;
extern const uint32_t kUpdateImageView;
extern const uint32_t kUpdatePKImageView;
extern const uint32_t kUpdateHighlightStatus;
extern const uint32_t kUpdateRoiView;
extern const uint32_t kUpdateCurveWindow;
extern const uint32_t kRotateImageView;
extern const uint32_t kShiftImageView;
extern const uint32_t kModifyVoiAll;
extern const uint32_t kModifyZoomAll;
extern const uint32_t kUpdateColorScale;
extern const uint32_t kChangeColorScale;
extern const uint32_t kCwUpdateMinMax;
extern const uint32_t kCwUpdateHorzRule;
extern const uint32_t kCwAskHorzRule;

// ---- "update_colorscale" --------------------------------------------------------------------------
struct ColorScaleWords {
  int32_t wParam = 0;
  int32_t lParam = 0;
};
// wParam = (type + 2) x 1000 + low; lParam = gamma << 16 | high, gamma only for the gamma palettes 20
// and 21. A control without a bitmap yet sends low 0, high 255 and, for a gamma palette, gamma 50.
ColorScaleWords PackColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma, bool hasBitmap);
struct ColorScaleValues {
  int32_t type = 0;
  int32_t low = 0;
  int32_t high = 0;
  int32_t gamma = 0;
  // What a receiver takes: low < high and high < 256.
  bool Acceptable() const { return low < high && high < 256; }
};
ColorScaleValues UnpackColorScale(int32_t wParam, int32_t lParam);

// ---- "cw_update_minmax" ---------------------------------------------------------------------------
// A marker at `percent` (0..100) travels as percent x 1,000,000.
int32_t PackMarker(double percent);
// The x value of a marker word: xMin + |v| / 100,000,000 x (xMax - xMin); a word below -1 stands for
// its magnitude (the negated high marker of a double-click).
double MarkerValue(int32_t word, double xMin, double xMax);
// -1 is "unchanged".
inline bool MarkerUnchanged(int32_t word) { return word == -1; }

// ---- "Rotate_Image_View" and "Shift_Image_View" ---------------------------------------------------
// value x 1000 + 0.5, truncated toward zero (-1.5 travels as -1499).
int32_t PackThousandths(double value);
// The rotation words: wParam the angle, lParam pane type x 100 (+ 1 for a reset).
struct RotateWords {
  int64_t wParam = 0;
  int64_t lParam = 0;
};
RotateWords PackRotate(double degrees, int paneType, bool reset);
inline constexpr int64_t kRotateDragStart = 10001;

struct ShiftWords {
  int64_t wParam = 0;
  int64_t lParam = 0;
};
// wParam = 4 x packed dx + pane type; lParam = packed dy.
ShiftWords PackShift(double dx, double dy, int paneType);
struct ShiftValues {
  double dx = 0;
  double dy = 0;
  int pane = 0;
};
// The receiver's reading: (wParam >> 2, arithmetic, as signed 32-bit) / 1000, lParam / 1000, wParam & 3.
ShiftValues UnpackShift(int64_t wParam, int64_t lParam);

// Message words from and to the signed values above (sign-extended into the unsigned wParam).
inline platform::WParam ToWParam(int64_t value) { return static_cast<platform::WParam>(value); }
inline int64_t FromWParam(platform::WParam word) { return static_cast<int64_t>(word); }

// ---- "Update_Image_View" --------------------------------------------------------------------------
// The volume point of image point (u, v) on a pane of `paneType` showing `slice`: types 0 and 4 give
// (u, v, slice); 1 and 3 give (u, slice, v); 2 gives (slice, v, u).
struct VolumePoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  friend bool operator==(const VolumePoint&, const VolumePoint&) = default;
};
VolumePoint PanePointToVolume(int paneType, int32_t u, int32_t v, int32_t slice);

// ---- "Update_Curve_Window" ------------------------------------------------------------------------
inline constexpr int kCurveDrawn = 0;
inline constexpr int kCurveCleared = 10;
inline constexpr int kCurveRepaint = 20;
inline constexpr int kCurveRightDown = 40;

}  // namespace msg
