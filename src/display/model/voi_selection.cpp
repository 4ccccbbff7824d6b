/*
 * Keeps the three pane rectangles of one VOI consistent. It also converts them to and from status
 * texts, the saved origin and size, loaded records and the prompt rows. The pane y and z axes run
 * upward, so most conversions flip a coordinate against the TRA height or the slice count.
 */
#include "display/model/voi_selection.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// Half-up rounding of the scaled value: 7 at 1.5 gives 11.
int32_t Scaled(int32_t value, float factor) { return platform::FloatToInt<int32_t>(double(value) * factor + 0.5); }

// Reads up to n integers as "%d %d ..." does; the number read.
template <size_t N>
int ReadIntegers(std::string_view text, std::array<int32_t, N>& out, int n) {
  // Each value is parsed from where the previous one ended. The first value not parsed or outside
  // int32 stops the reading, and values already read stay in `out`.
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t used = 0;
    const int64_t value = platform::ParseInteger(text.substr(std::min(at, text.size())), &used);
    if (used == 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      return i;
    out[static_cast<size_t>(i)] = static_cast<int32_t>(value);
    at += used;
  }
  return n;
}

// The shared reading of both prompts: `what` is "ROI" or "VOI", n the axes.
template <size_t N>
PromptReading ReadPrompt(const char* what, int n, const std::string& offsetRow, const std::string& sizeRow,
                         const std::array<int32_t, N>& currentOffset, const std::array<int32_t, N>& currentSize) {
  PromptReading r;
  // Axes not read keep offset -1 and size 0; for a ROI the third axis always does.
  std::array<int32_t, 3> offset{-1, -1, -1}, size{0, 0, 0};
  const bool offsetRead = ReadIntegers(offsetRow, offset, n) == n;
  const bool sizeRead = ReadIntegers(sizeRow, size, n) == n;
  r.offset = offset, r.size = size;
  if (!offsetRead) r.problems += platform::FormatC("\n%s offset values are invalid.", what);
  if (!sizeRead) r.problems += platform::FormatC("\n%s dimension values are invalid.", what);
  // If either row fails, the size and unchanged checks are skipped.
  if (!offsetRead || !sizeRead) return r;
  bool tooSmall = false, unchanged = true;
  for (size_t i = 0; i < size_t(n); ++i) {
    tooSmall = tooSmall || size[i] < 1;
    unchanged = unchanged && offset[i] == currentOffset[i] && size[i] == currentSize[i];
  }
  // A size below 1 on any axis is reported instead of an unchanged VOI.
  if (tooSmall)
    r.problems += platform::FormatC("\nInvalid %s dimensions are given.", what);
  else if (unchanged)
    r.problems += platform::FormatC("\nThe %s is not modified.", what);
  return r;
}

}  // namespace

VoiRects RectsFromVoi(const VoiBox& b, const VoiFrame& f) {
  const int32_t H = f.height, D = f.depth;
  return {{b.x0, H - b.y1, b.x1, H - b.y0}, {b.x0, D - b.z1, b.x1, D - b.z0}, {b.z0, H - b.y1, b.z1, H - b.y0}};
}

VoiRects FollowChangedRect(int32_t changed, VoiRects r, int32_t depth) {
  // When TRA changes, COR takes its x columns and SAG its rows. When COR changes, TRA takes its x
  // columns, and SAG's z columns are COR's rows flipped against D; with D 50, COR rows 10..30 give
  // SAG columns 20..40. When SAG changes, the mapping runs the other way.
  switch (changed) {
    case 0:
      r.cor.left = r.tra.left, r.cor.right = r.tra.right;
      r.sag.top = r.tra.top, r.sag.bottom = r.tra.bottom;
      break;
    case 1:
      r.tra.left = r.cor.left, r.tra.right = r.cor.right;
      r.sag.left = depth - r.cor.bottom, r.sag.right = depth - r.cor.top;
      break;
    case 2:
      r.tra.top = r.sag.top, r.tra.bottom = r.sag.bottom;
      r.cor.top = depth - r.sag.right, r.cor.bottom = depth - r.sag.left;
      break;
    default: break;
  }
  return r;
}

std::array<int32_t, 3> RoiStates(int32_t roiState, int32_t poiX, int32_t poiY, int32_t poiZ, const VoiRects& r,
                                 int32_t height) {
  if (roiState == 0) return {-1, -1, -1};
  // TRA is active when poiZ lies strictly inside SAG's columns, and SAG when poiX lies strictly
  // inside TRA's columns. COR compares poiY with TRA's rows flipped and lowered by 1, so with H
  // 100 and TRA rows 20..60, poiY 40 to 78 activates it.
  const bool tra = r.sag.left < poiZ && poiZ < r.sag.right;
  const bool cor = height - r.tra.bottom - 1 < poiY && poiY < height - r.tra.top - 1;
  const bool sag = r.tra.left < poiX && poiX < r.tra.right;
  return {tra ? 1 : -1, cor ? 1 : -1, sag ? 1 : -1};
}

std::string VoiStatusText(int32_t type, const VoiRects& r, const VoiFrame& f, int32_t sagImageHeight,
                          const std::array<int32_t, 3>& resize) {
  // An empty TRA rectangle blanks the text whichever pane changed last.
  if (f.width <= 0 || f.height <= 0 || f.depth <= 0 || r.tra.left >= r.tra.right) return {};
  int32_t x0 = r.tra.left, width = r.tra.right - r.tra.left;
  int32_t y0 = f.height - r.tra.bottom, height = r.tra.bottom - r.tra.top;
  int32_t z0 = f.depth - r.cor.bottom, depth = r.cor.bottom - r.cor.top;
  // When COR changed last it supplies x; when SAG did, it supplies z and y, with y flipped against
  // its own image height. All other values come from TRA and COR.
  if (type == 1) {
    x0 = r.cor.left, width = r.cor.right - r.cor.left;
  } else if (type == 2) {
    z0 = r.sag.left, depth = r.sag.right - r.sag.left;
    y0 = sagImageHeight - r.sag.bottom, height = r.sag.bottom - r.sag.top;
  }
  if (width <= 0 || height <= 0 || depth <= 0) return {};
  return platform::FormatC("VOI (%dx%dx%d)@(%d,%d,%d)", width * resize[0], height * resize[1], depth * resize[2],
                           x0 * resize[0], y0 * resize[1], z0 * resize[2]);
}

std::string RoiStatusText(const IRect& roi, int32_t imageHeight) {
  // H 100 and ROI (10, 20)-(50, 60) give "ROI (40x40)@(10,40)".
  return platform::FormatC("ROI (%dx%d)@(%d,%d)", roi.right - roi.left, roi.bottom - roi.top, roi.left,
                           imageHeight - roi.bottom);
}

VoiOriginSize VoiForSaving(const VoiRects& r, int32_t height) {
  VoiOriginSize v;
  // The y origin is flipped against H, and the y size is taken without sign.
  v.origin = {r.tra.left, height - r.tra.bottom, r.sag.left};
  v.size = {r.tra.right - r.tra.left, std::abs(r.tra.bottom - r.tra.top), r.sag.right - r.sag.left};
  return v;
}

VoiRects RectsFromLoadedVoi(const std::array<int32_t, 3>& o, const std::array<int32_t, 3>& s,
                            const std::array<float, 3>& k, const VoiFrame& f) {
  const int32_t H = f.height, D = f.depth;
  // The two ends, origin and origin + size, are each scaled and rounded, rather than the size:
  // origin 10 and size 20 at factor 1.5 give columns 15..45. The rectangles are then laid out as
  // in RectsFromVoi.
  const int32_t left = Scaled(o[0], k[0]), right = Scaled(o[0] + s[0], k[0]);
  const int32_t bottom = H - Scaled(o[1], k[1]), top = H - Scaled(o[1] + s[1], k[1]);
  const int32_t zLow = Scaled(o[2], k[2]), zHigh = Scaled(o[2] + s[2], k[2]);
  return {{left, top, right, bottom}, {left, D - zHigh, right, D - zLow}, {zLow, top, zHigh, bottom}};
}

LoadedVoiCheck CheckLoadedVoi(const std::array<int32_t, 3>& loaded, const VoiFrame& f, bool loadedRotated,
                              bool currentRotated) {
  LoadedVoiCheck check;
  if (loaded[0] < 1 || loaded[1] < 1 || loaded[2] < 1) {
    check.error = "invalid image dimensions in the VOI record";
    return check;
  }
  // A rotated record's remark takes precedence over a rotated current image.
  if (loadedRotated) {
    check.remarks += "Rotation is required for the loaded VOI. Will be applied automatically.\n";
    check.rotationRemark = true;
  } else if (currentRotated) {
    check.remarks +=
        "No rotation is contained in the loaded VOI. However, the current image is rotated. The rotation will be "
        "reset.\n";
    check.rotationRemark = true;
  }
  const std::array<int32_t, 3> current{f.width, f.height, f.depth};
  bool differs = false;
  // Differences of one voxel are tolerated, so 101 against 100 alone gives no resize. Once any
  // axis differs by more, all three factors are set: 256x256x100 loaded into 512x512x100 gives 2,
  // 2, 1.
  for (size_t i = 0; i < 3; ++i) differs = differs || std::abs(loaded[i] - current[i]) > 1;
  if (differs) {
    check.remarks += platform::FormatC(
        "The loaded VOI has different global dimensions (%d x %d x %d instead of %d x %d x %d. Will be "
        "proportionally resized.  \n",
        loaded[0], loaded[1], loaded[2], f.width, f.height, f.depth);
    for (size_t i = 0; i < 3; ++i) check.factor[i] = float(current[i]) / float(loaded[i]);
  }
  return check;
}

PromptReading ReadRoiPrompt(const std::string& offsetRow, const std::string& sizeRow,
                            const std::array<int32_t, 2>& currentOffset, const std::array<int32_t, 2>& currentSize) {
  return ReadPrompt("ROI", 2, offsetRow, sizeRow, currentOffset, currentSize);
}

PromptReading ReadVoiPrompt(const std::string& offsetRow, const std::string& sizeRow,
                            const std::array<int32_t, 3>& currentOffset, const std::array<int32_t, 3>& currentSize) {
  return ReadPrompt("VOI", 3, offsetRow, sizeRow, currentOffset, currentSize);
}

VoiFileKind VoiFileKindOf(const std::string& path) {
  const std::string extension = platform::ExtensionOf(platform::NameOf(path));
  if (platform::EqualsNoCase(extension, "log")) return VoiFileKind::kLog;
  if (platform::EqualsNoCase(extension, "vlf")) return VoiFileKind::kList;
  return VoiFileKind::kOther;
}
