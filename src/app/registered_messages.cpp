/*
 * Registers every message id during static initialisation through Id. The helpers turn the values
 * of colour-scale, marker, rotation and shift messages into signed message words and back. Each
 * pair of pack and unpack functions shares one layout.
 */
#include "app/registered_messages.h"

#include <cmath>
#include <cstdlib>

#include "ui/color_scale_rules.h"

namespace msg {

namespace {
uint32_t Id(const char* name) { return platform::RegisterWindowMessage(name); }
}  // namespace

const uint32_t kLink = Id(kLinkMessageName);
const uint32_t kClearWindows = Id("pk_clear_windows");
const uint32_t kUpdateImageView = Id("Update_Image_View");
const uint32_t kUpdatePKImageView = Id("Update_PKImage_View");
const uint32_t kUpdateHighlightStatus = Id("Update_Highlight_Status");
const uint32_t kUpdateRoiView = Id("Update_ROI_View");
const uint32_t kUpdateCurveWindow = Id("Update_Curve_Window");
const uint32_t kRotateImageView = Id("Rotate_Image_View");
const uint32_t kShiftImageView = Id("Shift_Image_View");
const uint32_t kModifyVoiAll = Id("Modify_VOI_All");
const uint32_t kModifyZoomAll = Id("Modify_Zoom_All");
const uint32_t kUpdateColorScale = Id("update_colorscale");
const uint32_t kChangeColorScale = Id("change_colorscale");
const uint32_t kCwUpdateMinMax = Id("cw_update_minmax");
const uint32_t kCwUpdateHorzRule = Id("cw_update_horzrule");
const uint32_t kCwAskHorzRule = Id("cw_ask_horzrule");

ColorScaleWords PackColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma, bool hasBitmap) {
  // Without a bitmap the control has no limits yet: it reports 0..255 with the gamma palettes' middle.
  const MessageWords words = hasBitmap ? EncodeColorScaleUpdate({type, low, high, gamma})
                                       : EncodeColorScaleUpdate({type, 0, 255, IsGammaColorType(type) ? 50 : 0});
  return {words.wParam, words.lParam};
}

ColorScaleValues UnpackColorScale(int32_t wParam, int32_t lParam) {
  const ColorScaleUpdate update = DecodeColorScaleUpdate(wParam, lParam);
  return {update.code, update.low, update.high, update.gamma};
}

// std::lround rounds halves away from zero, so 12.5 percent packs as 12,500,000.
int32_t PackMarker(double percent) { return static_cast<int32_t>(std::lround(percent * 1000000.0)); }

double MarkerValue(int32_t word, double xMin, double xMax) {
  const double v = std::abs(static_cast<double>(word));
  // Dividing by 100,000,000 turns percent x 1,000,000 into a fraction. For example, a word of
  // 50,000,000 with xMin 0 and xMax 10 gives 5.
  return xMin + v / 100000000.0 * (xMax - xMin);
}

// Adding 0.5 and then truncating rounds positive values: 1.2345 gives 1234.5 + 0.5 = 1235.
int32_t PackThousandths(double value) { return static_cast<int32_t>(value * 1000.0 + 0.5); }

RotateWords PackRotate(double degrees, int paneType, bool reset) {
  // For example, a reset on pane type 2 sends angle 0 and lParam 201.
  if (reset) return {0, paneType * 100 + 1};
  return {PackThousandths(degrees), paneType * 100};
}

ShiftWords PackShift(double dx, double dy, int paneType) {
  // The 64-bit multiply keeps 4 x dx from overflowing 32 bits. The pane type takes the low two
  // bits, so only 0..3 survive. For example, dx 1.5 on pane 2 gives 4 x 1500 + 2 = 6002, and dx
  // -1.5 on pane 1 gives -5996 + 1 = -5995.
  return {4 * static_cast<int64_t>(PackThousandths(dx)) + paneType, PackThousandths(dy)};
}

ShiftValues UnpackShift(int64_t wParam, int64_t lParam) {
  // An arithmetic shift undoes the x 4 for negative words too: -5995 >> 2 is -1499, and -5995 & 3
  // is 1.
  const auto shifted = static_cast<int32_t>(wParam >> 2);
  return {shifted / 1000.0, static_cast<int32_t>(lParam) / 1000.0, static_cast<int>(wParam & 3)};
}

VolumePoint PanePointToVolume(int paneType, int32_t u, int32_t v, int32_t slice) {
  switch (paneType) {
    case 1:
    case 3:
      return {u, slice, v};
    case 2:
      return {slice, v, u};
    // Types 0 and 4 and every unlisted type fall through to (u, v, slice).
    default:
      return {u, v, slice};
  }
}

}  // namespace msg
