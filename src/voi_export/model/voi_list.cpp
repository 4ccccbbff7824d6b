#include "voi_export/model/voi_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dataset/settings.h"
#include "imaging/orientation_frame.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/scan_text.h"
#include "platform/utf8_text.h"

namespace {

constexpr const char* kLogSections[2] = {"Last-used Parameters", "Co-registration"};
constexpr const char* kLogKeys[2] = {"Last-used General VOI", "Last-used 3D Registration VOI"};

bool UsableHeader(const VoiList& list) {
  return list.globalDims[0] >= 1 && list.currentDims[0] >= 1 && list.downsampling[0] >= 1 &&
         list.pixelSize[0] >= 1e-6f && list.pixelSize[1] >= 1e-6f;
}

bool SameAxes(const int32_t a[3], const int32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// One axis of a copy: value x from / to, halves rounded up. The quotient is taken last, so a length that
// is a whole number of half voxels in the destination (35 um in voxels of 10 um) is rounded as such and
// not by the error of a factor 0.7 held in binary. Saturating: a file's pixel sizes can make values far
// beyond what a box of 32-bit voxels holds.
struct AxisScale {
  double from = 1, to = 1;
  double Of(int64_t value) const { return static_cast<double>(value) * from / to; }
  int32_t Rounded(int32_t value) const { return platform::FloatToInt<int32_t>(Of(value) + 0.5); }
};

enum class CopyMode { kPlain, kDownsampling, kRescale };

// How the entries of `source` become entries of `destination`: unchanged for a plain copy, by the ratio
// of the down-sampling factors for two loads of one dataset, else rescaled so that a VOI stays on the
// same part of the specimen.
CopyMode ScaleFactors(const VoiList& source, VoiList& destination, AxisScale scale[3]) {
  std::fill(scale, scale + 3, AxisScale{});
  if (!UsableHeader(destination)) {
    std::vector<VoiRecord> none;
    destination = source;
    destination.entries.swap(none);
    destination.capacity = destination.count = 0;
    return CopyMode::kPlain;
  }
  bool samePixels = true;
  for (int axis = 0; axis < 3; ++axis)
    samePixels = samePixels && std::fabs(destination.pixelSize[axis] - source.pixelSize[axis]) <
                                   0.01f * destination.pixelSize[axis];
  if (SameAxes(source.globalDims, destination.globalDims) && samePixels) {
    if (SameAxes(source.currentDims, destination.currentDims)) return CopyMode::kPlain;
    for (int axis = 0; axis < 3; ++axis)
      scale[axis] = {double(source.downsampling[axis]), double(destination.downsampling[axis])};
    return CopyMode::kDownsampling;
  }
  // Full-resolution voxels of the source to those of the destination: by the physical voxel sizes when
  // both lists know them, else by the image dimensions (the same specimen, imaged whole in both), else
  // one to one; then into the loaded voxels of each side.
  for (int axis = 0; axis < 3; ++axis) {
    const double sourcePixel = source.pixelSize[axis], destinationPixel = destination.pixelSize[axis];
    double from = 1, to = 1;
    if (sourcePixel > 1e-6 && destinationPixel > 1e-6)
      from = sourcePixel, to = destinationPixel;
    else if (source.globalDims[axis] >= 1 && destination.globalDims[axis] >= 1)
      from = destination.globalDims[axis], to = source.globalDims[axis];
    scale[axis] = {from * std::max(source.downsampling[axis], 1), to * std::max(destination.downsampling[axis], 1)};
  }
  return CopyMode::kRescale;
}

// Keeps an axis of an entry inside the volume (in 64 bits: file values reach the 32-bit limits). A negative
// origin becomes 0. A box that sticks out is moved back when it fits in the volume; a bigger one keeps its
// origin and ends at the far face. One that starts at or beyond the far face (a VOI of the document's own
// list that "Shift all" moved out) would keep no voxel there, and a list with an empty box stops at it, so
// it becomes the whole axis instead.
void ClampAxis(int32_t& origin, int32_t& size, int32_t dim) {
  if (origin < 0) origin = 0;
  if (static_cast<int64_t>(origin) + size <= dim) return;
  if (size > dim && origin < dim) {
    size = dim - origin;
    return;
  }
  size = std::min(size, dim);
  origin = dim - size;
}

int32_t* Origins(VoiRecord& v, int axis) { return axis == 0 ? &v.originX : axis == 1 ? &v.originY : &v.originZ; }
int32_t* Sizes(VoiRecord& v, int axis) { return axis == 0 ? &v.sizeX : axis == 1 ? &v.sizeY : &v.sizeZ; }

// A place in voxels as the user reads it: at most two decimals, none for a whole number.
std::string VoxelText(double value) {
  std::string text = platform::FormatC("%.2f", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// Why a VOI is not taken: its span on the axis where it has no voxel, in the destination's voxels, beside
// the volume's; for a list of another scan also what the rescale went by, so that a user can see which
// side's pixel size is not what was meant.
std::string OutsideText(const VoiList& source, const VoiList& destination, CopyMode mode, int32_t index, int axis,
                        double begin, double end) {
  const char name = "xyz"[axis];
  std::string text = platform::FormatC(
      "VOI %d (%s) lies outside this volume: %c %s..%s, the volume has %c 0..%d", index + 1,
      VoiLabel(source.entries[static_cast<size_t>(index)]).c_str(), name, VoxelText(begin).c_str(),
      VoxelText(end).c_str(), name, destination.currentDims[axis]);
  std::string how;
  if (mode == CopyMode::kRescale) {
    const float from = source.pixelSize[axis], to = destination.pixelSize[axis];
    how = from > 1e-6f && to > 1e-6f
              ? platform::FormatC("list %g um, volume %g um", double(from), double(to))
              : platform::FormatC("list %d voxels across, volume %d voxels across", source.globalDims[axis],
                                  destination.globalDims[axis]);
  }
  if (mode != CopyMode::kPlain && destination.downsampling[axis] > 1)
    how += (how.empty() ? "" : ", ") + platform::FormatC("down-sampled by %d", destination.downsampling[axis]);
  return text + (how.empty() ? "" : " (" + how + ")") + ".";
}

}  // namespace

void FreeVoiList(VoiList& list) { list = VoiList{}; }

int32_t InitVoiList(VoiList& list, int32_t n, const VoiListGeometry* fill) {
  FreeVoiList(list);
  if (fill) {
    for (int axis = 0; axis < 3; ++axis) {
      list.currentDims[axis] = fill->currentDims[axis];
      list.globalDims[axis] = fill->globalDims[axis];
      list.downsampling[axis] = fill->downsampling[axis];
      list.pixelSize[axis] = fill->pixelSize[axis];
    }
    list.firstSequence = fill->firstSequence;
    list.sequenceStep = fill->sequenceStep;
  }
  if (n <= 0) return 0;
  list.entries.assign(static_cast<size_t>(n), VoiRecord{});
  list.capacity = n;
  return n;
}

bool EqualizeVoiSizes(VoiList& list, int32_t reference, bool useMaximum) {
  if (list.count < 1 || list.currentDims[0] < 1 || list.entries.size() < static_cast<size_t>(list.count))
    return false;
  for (int axis = 0; axis < 3; ++axis) {
    int64_t target = 0;
    if (reference >= 0 && reference < list.count) {
      target = *Sizes(list.entries[static_cast<size_t>(reference)], axis);
    } else {
      int64_t sum = 0, largest = 0;
      for (int32_t i = 0; i < list.count; ++i) {
        const int32_t size = *Sizes(list.entries[static_cast<size_t>(i)], axis);
        sum += size;
        largest = std::max<int64_t>(largest, size);
      }
      target = useMaximum ? largest : (sum + list.count - 1) / list.count;
    }
    const int32_t dim = list.currentDims[axis];
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(target, dim));
    for (int32_t i = 0; i < list.count; ++i) {
      VoiRecord& v = list.entries[static_cast<size_t>(i)];
      int32_t& origin = *Origins(v, axis);
      int32_t& old = *Sizes(v, axis);
      if (old == size) continue;
      int32_t moved = static_cast<int32_t>((2 * static_cast<int64_t>(origin) + old - size) / 2);
      if (moved < 0) moved = 0;
      if (static_cast<int64_t>(moved) + size > dim) moved = dim - size;
      origin = moved;
      old = size;
    }
  }
  return true;
}

std::string OutputLabel(std::string_view label) {
  const size_t first = label.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::string out(label.substr(first, label.find_last_not_of(" \t") - first + 1));
  while (out.size() > 1 && out.back() == '_') out.pop_back();
  return out;
}

bool IsValidVoiLabel(std::string_view label) {
  if (label.empty() || label.size() > kVoiLabelBytes) return false;
  for (const char c : label)
    if (static_cast<unsigned char>(c) < 32 || c == 127 || std::strchr("\\/:*?\"<>|", c)) return false;
  // The saved dataset's folder is named after the output label: ".._" would name the parent folder.
  const std::string name = OutputLabel(label);
  return !name.empty() && name != "." && name != "..";
}

void SetVoiLabel(VoiRecord& voi, std::string_view label) {
  std::memset(voi.label, 0, sizeof voi.label);
  label = platform::CutToBytes(label, kVoiLabelBytes);
  // A cut can end a label in a blank, which no text file would give back.
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
  std::memcpy(voi.label, label.data(), label.size());
}

std::string VoiLabel(const VoiRecord& voi) { return std::string(voi.label, strnlen(voi.label, kVoiLabelBytes)); }

std::string VoiLabelStem(std::string_view stem) {
  return std::string(platform::CutToBytes(stem, kVoiLabelBytes - 1));
}

bool VoiRectsInViews(const VoiRecord& voi, const int32_t f[3], const int32_t d[3], int32_t traHeight,
                     int32_t corHeight, VoiViewRects& out) {
  const int64_t scaledSize[3] = {int64_t{voi.sizeX} * f[0], int64_t{voi.sizeY} * f[1], int64_t{voi.sizeZ} * f[2]};
  const int64_t scaledOrigin[3] = {int64_t{voi.originX} * f[0], int64_t{voi.originY} * f[1],
                                   int64_t{voi.originZ} * f[2]};
  for (int axis = 0; axis < 3; ++axis)
    if (scaledSize[axis] < 1 || d[axis] < 1) return false;
  const auto cut = [](int64_t v) { return static_cast<int32_t>(v); };
  const int32_t left = cut(scaledOrigin[0] / d[0]), right = cut((scaledSize[0] + scaledOrigin[0]) / d[0]);
  const int32_t bottom = traHeight - cut(scaledOrigin[1] / d[1]);
  const int32_t top = bottom - cut(scaledSize[1] / d[1]);
  const int32_t near = cut(scaledOrigin[2] / d[2]), far = cut((scaledSize[2] + scaledOrigin[2]) / d[2]);
  const int32_t corBottom = corHeight - near, corTop = corBottom - cut(scaledSize[2] / d[2]);
  const int32_t tra[4] = {left, top, right, bottom}, cor[4] = {left, corTop, right, corBottom},
                sag[4] = {near, top, far, bottom};
  std::copy(tra, tra + 4, out.tra);
  std::copy(cor, cor + 4, out.cor);
  std::copy(sag, sag + 4, out.sag);
  out.centreZ = corHeight - (corBottom + corTop) / 2;
  out.centreXY[0] = (left + right) / 2;
  out.centreXY[1] = traHeight - (bottom + top) / 2;
  return true;
}

int32_t GrowVoiList(int32_t n, VoiList& list) {
  if (list.currentDims[0] < 1 || list.globalDims[0] < list.currentDims[0] || n < 1) return -1;
  if (list.count == 0) {
    list.entries.assign(static_cast<size_t>(n), VoiRecord{});
    list.capacity = n;
    return n;
  }
  if (list.entries.empty()) return -1;
  list.entries.resize(static_cast<size_t>(list.capacity) + static_cast<size_t>(n));
  list.capacity += n;
  return 0;
}

int32_t CopyVoiList(const VoiList& source, VoiList& destination) { return CopyVoiList(source, destination, nullptr); }

int32_t CopyVoiList(const VoiList& source, VoiList& destination, std::string* why, VoiOutside outside) {
  const auto refuse = [why](const std::string& reason) {
    if (why) *why = reason;
    return 0;
  };
  if (&source == &destination) return source.count;  // a list carried into itself stays as it is
  // A source that cannot be carried leaves the destination as it was.
  if (source.count < 1 || source.entries.size() < static_cast<size_t>(source.count))
    return refuse("The VOI list holds no VOI.");
  if (source.currentDims[0] == 0) return refuse("The VOI list gives no image dimensions.");
  destination.entries.clear();
  destination.capacity = destination.count = 0;
  AxisScale scale[3];
  const CopyMode mode = ScaleFactors(source, destination, scale);
  GrowVoiList(std::max(64, source.count), destination);
  if (destination.capacity < source.count) return refuse("The volume has no dimensions to take the VOIs.");

  for (int32_t i = 0; i < source.count; ++i) {
    VoiRecord entry = source.entries[static_cast<size_t>(i)];
    for (int axis = 0; axis < 3; ++axis) {
      int32_t& size = *Sizes(entry, axis);
      int32_t& origin = *Origins(entry, axis);
      const int32_t dim = destination.currentDims[axis];
      // The box spans [begin, end) of the destination's voxels before anything is rounded (a plain copy
      // has the factor 1). It holds a voxel of the volume when that span shares a length with [0, dim):
      // end > 0 and begin < dim. A slice of 4 um in slices of 10 um is 0.4 slice thick and lies inside
      // wherever it starts below dim (a start of 7.6 in 8 slices covers the last 0.4 of slice 7); a box
      // that ends exactly at 0 or starts exactly at dim only touches a face. The near side is judged here,
      // before the rounding below takes a negative origin to 0 and would put such a box on voxel 0.
      const double begin = scale[axis].Of(origin), end = scale[axis].Of(int64_t{origin} + size);
      if (outside == VoiOutside::kRefuse && (end <= 0 || begin >= dim)) {
        destination.entries.clear();
        destination.capacity = 0;
        return refuse(OutsideText(source, destination, mode, i, axis, begin, end));
      }
      if (mode != CopyMode::kPlain) {
        // Rounded half up: a box that lies inside keeps at least one voxel, and the clamp moves one that
        // the rounding took past the far face (a start of 7.6 rounds to 8) back onto the last.
        size = std::max(scale[axis].Rounded(size), 1);
        origin = begin > 0 ? scale[axis].Rounded(origin) : 0;
      }
      ClampAxis(origin, size, dim);
    }
    destination.entries[static_cast<size_t>(i)] = entry;
  }
  destination.count = source.count;
  return destination.count;
}

bool ReadVoiFromLog(std::string& messages, const std::string& logFile, const float pixelSize[3], int32_t origin[3],
                    int32_t size[3], int32_t dims[3], OrientationFrame* orientation, int kind) {
  messages.clear();
  if (logFile.empty() || !pixelSize || !origin || !size || !dims || (kind != 0 && kind != 1)) {
    messages += "\nInvalid input (null pointer(s)!";
    return false;
  }
  bool ok = true;
  if (!platform::IsFile(logFile)) {
    messages += platform::FormatC("\nThe given log file does not exist: %s!", logFile.c_str());
    ok = false;
  }
  if (pixelSize[0] < 1e-6f || pixelSize[1] < 1e-6f || pixelSize[2] < 1e-6f) {
    messages += "\nCurrent pixel size in microns are invalid!";
    ok = false;
  }
  if (!ok) return false;
  char text[256];
  if (ReadIniString(logFile, kLogSections[kind], kLogKeys[kind], "", text, 256) == 0) {
    messages += platform::FormatC("No VOI information found in %s.", logFile.c_str());
    return false;
  }
  double v[12];
  const int n = ScanNumbers(text, "%f, %f, %f; %f, %f, %f; %f, %f, %f; %f, %f, %f", v, 12);
  // The angles are stored as floats: each must be a finite float.
  for (int i = 9; i < n; ++i)
    if (!platform::FitsFloat(v[i])) {
      messages += platform::FormatC("Invalid VOI information in %s.", logFile.c_str());
      return false;
    }
  if (n < 9) {
    messages += platform::FormatC("No VOI information found in %s.", logFile.c_str());
    return false;
  }
  {
    // A hostile record (a number beyond the finite floats or a voxel count beyond 32 bits) changes nothing.
    int32_t voxels[9];
    for (int i = 0; i < 9; ++i) {
      const double value = std::round(v[i] / pixelSize[i % 3]);
      if (!std::isfinite(value) || std::fabs(value) > 2147483647.0) {
        messages += platform::FormatC("Invalid VOI information in %s.", logFile.c_str());
        return false;
      }
      voxels[i] = static_cast<int32_t>(value);
    }
    int32_t* outputs[3] = {origin, size, dims};
    for (int group = 0; group < 3; ++group)
      for (int axis = 0; axis < 3; ++axis) outputs[group][axis] = voxels[group * 3 + axis];
  }
  if (orientation) {
    orientation->ResetFrame();
    if (n == 12)
      orientation->SetEulerAngles(static_cast<float>(v[9]), static_cast<float>(v[10]), static_cast<float>(v[11]));
  }
  return true;
}

bool LoggedVoiFits(const int32_t origin[3], const int32_t size[3], const int32_t dims[3], const int32_t volume[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    // In 64 bits: a damaged record may hold any 32-bit numbers.
    const int64_t o = origin[axis], s = size[axis], d = dims[axis], v = volume[axis];
    if (std::llabs(d - v) > 2 || o < 0 || s < 1 || o + s > v) return false;
  }
  return true;
}

bool WriteVoiToLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                   const int32_t origin[3], const int32_t size[3], const int32_t dims[3],
                   const OrientationFrame* orientation, int kind) {
  messages.clear();
  if (logFile.empty() || !pixelSize || !origin || !size || !dims || (kind != 0 && kind != 1)) {
    messages += "\nInvalid input (null pointer(s)!";
    return false;
  }
  if (!platform::IsFile(logFile)) {
    messages += platform::FormatC("\nThe given log file does not exist: %s!", logFile.c_str());
    return false;
  }
  const auto micrometres = [&](const int32_t voxels[3], int axis) {
    return static_cast<double>(static_cast<float>(voxels[axis]) * pixelSize[axis]);
  };
  std::string value;
  for (const int32_t* group : {origin, size})
    value += platform::FormatC("%.6f, %.6f, %.6f; ", micrometres(group, 0), micrometres(group, 1),
                               micrometres(group, 2));
  value += platform::FormatC("%.6f, %.6f, %.6f", micrometres(dims, 0), micrometres(dims, 1), micrometres(dims, 2));
  if (kind == kVoiLogGeneral && orientation && std::fabs(orientation->rotation.w - 1.0f) > 1e-7f) {
    float alpha = 0, beta = 0, gamma = 0;
    if (!orientation->GetEulerAngles(alpha, beta, gamma, true)) {
      messages += "\nOrientation is given, but is invalid!";
      return false;
    }
    value += platform::FormatC("; %.6f, %.6f, %.6f", static_cast<double>(alpha), static_cast<double>(beta),
                               static_cast<double>(gamma));
  }
  return WriteIniString(logFile, kLogSections[kind], kLogKeys[kind], value.c_str()) != 0;
}
