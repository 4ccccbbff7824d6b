/*
 * Keeps the co-registration record in a target channel's log: it names the log beside the first
 * image file, reads the reference name, the nine comma-separated transform values and the two
 * flips through INI calls, and writes all four keys back. Shifts are stored in micrometres;
 * RecordValuesOf and TransformOfRecord convert between them and common-matrix pixels using the
 * common pixel size in millimetres. The remaining functions map the keep/load option to record
 * modes, refuse copying a log onto itself, and move a VOI between the view panes' boxes and the
 * reference dataset's loaded-pixel frame. MakeVoiGeometry builds the frame that both ExportVoi and
 * ImportVoi use.
 */
#include "registration/model/reg3d_record.h"

#include <cmath>
#include <cstdlib>

#include "dataset/file_names.h"
#include "dataset/settings.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace reg3d {

namespace {

// A key's text as the record reads it: at most 255 characters.
std::string ReadKey(const std::string& log, const char* key) {
  // Zero-initialised so that a missing key reads as empty; at most 255 characters plus the
  // terminator fit.
  char buffer[256] = {};
  ReadIniString(log, kRecordSection, key, "", buffer, sizeof buffer);
  return buffer;
}

// The file name without its last `cut` characters (the digits, the point and the extension).
std::string NameStem(const std::string& path, int cut) {
  // Compares file names only, so the same dataset in another folder still matches. For example,
  // cut 8 turns "ref0001.tif" into "ref"; a name no longer than cut gives an empty string.
  std::string name = GetFileNamePart(path);
  return name.size() > size_t(cut) ? name.substr(0, name.size() - size_t(cut)) : std::string();
}

int32_t ToInt(double v) { return platform::FloatToInt<int32_t>(v); }

}  // namespace

std::optional<std::string> RegistrationLogPath(const std::string& firstFile, int digits) {
  // A negative digit count is treated as 0, so at least the point and a three-letter extension are
  // cut.
  const size_t cut = size_t(std::max(digits, 0)) + 4;
  if (firstFile.size() <= cut) return std::nullopt;
  return firstFile.substr(0, firstFile.size() - cut) + ".log";
}

// Values are separated by commas, with spaces or tabs allowed around them. Text after the ninth
// value is ignored, and values parsed before a failure stay in `values`. For example, "1 2" fails
// for want of a comma.
bool ParseRecordValues(const std::string& text, std::array<float, 9>& values) {
  std::string_view rest = text;
  auto skipBlanks = [&rest] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  };
  for (size_t i = 0; i < values.size(); ++i) {
    skipBlanks();
    size_t used = 0;
    const double v = platform::ParseDecimal(rest, &used);
    // A value that is no number, or none in single precision, makes no record.
    if (used == 0 || !std::isfinite(float(v))) return false;
    values[i] = float(v);
    rest.remove_prefix(used);
    if (i + 1 == values.size()) break;
    skipBlanks();
    if (rest.empty() || rest.front() != ',') return false;
    rest.remove_prefix(1);
  }
  return true;
}

bool ReadRegistrationRecord(RegistrationRecord& out, const std::string& log, const std::string* reference,
                            bool wantName, int digits) {
  // A missing log returns before `out` is reset, so the caller's record is left as it was.
  if (log.empty() || !platform::PathExists(log)) return false;
  out = RegistrationRecord{};
  if (reference || wantName) {
    out.reference = ReadKey(log, kRecordReferenceKey);
    if (out.reference.size() < 4) return false;
    if (reference) {
      const int cut = std::max(digits, 0) + 4;
      // For example, with 4 digits, "a\ref0001.tif" and "b\REF0003.tif" both give "ref" and match
      // without regard to case.
      if (!platform::EqualsNoCase(NameStem(out.reference, cut), NameStem(*reference, cut))) return false;
    }
  }
  const std::string parameters = ReadKey(log, kRecordParametersKey);
  if (parameters.size() < 4) return false;
  // Parses into a copy and writes it back, so `out` holds the partially parsed values even when
  // parsing fails.
  std::array<float, 9> values = out.values;
  const bool parsed = ParseRecordValues(parameters, values);
  out.values = values;
  if (!parsed) return false;
  out.flipX = ReadIniInt(log, kRecordSection, kRecordFlipXKey, 0);
  out.flipY = ReadIniInt(log, kRecordSection, kRecordFlipYKey, 0);
  // Indices 3 to 5 are the angles; indices 6 to 8 are the scales, each of which must exceed 0.1.
  for (size_t i = 3; i < 6; ++i)
    if (!AngleWithinBound(double(values[i]))) return false;
  return double(values[6]) > 0.1 && double(values[7]) > 0.1 && double(values[8]) > 0.1;
}

// For example, a shift of 3 common pixels at 0.005 mm gives 0.015, times 1000 = 15 micrometres.
std::array<double, 9> RecordValuesOf(const RegTransform& t, const std::array<float, 3>& px) {
  // The product in single precision, as the record has always been written.
  return {double(t.shiftX * px[0]) * 1000.0, double(t.shiftY * px[1]) * 1000.0, double(t.shiftZ * px[2]) * 1000.0,
          double(t.alpha), double(t.beta), double(t.gamma), double(t.scaleX), double(t.scaleY), double(t.scaleZ)};
}

std::optional<RegTransform> TransformOfRecord(const std::array<float, 9>& v, const std::array<float, 3>& px) {
  RegTransform t;
  // The inverse: 15 micrometres / (0.005 × 1000) = 3 pixels. A common pixel size of 0 makes the
  // shift infinite or NaN, which is rejected below.
  t.shiftX = float(double(v[0]) / (double(px[0]) * 1000.0));
  t.shiftY = float(double(v[1]) / (double(px[1]) * 1000.0));
  t.shiftZ = float(double(v[2]) / (double(px[2]) * 1000.0));
  for (const float shift : {t.shiftX, t.shiftY, t.shiftZ})
    if (!std::isfinite(shift)) return std::nullopt;
  t.alpha = v[3];
  t.beta = v[4];
  t.gamma = v[5];
  t.scaleX = v[6];
  t.scaleY = v[7];
  t.scaleZ = v[8];
  return t;
}

std::string FormatRecordValues(const std::array<double, 9>& v) {
  return platform::FormatC("%f, %f, %f, %f, %f, %f, %f, %f, %f", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                           v[8]);
}

bool WriteRegistrationRecord(const std::string& log, const std::string& reference, const std::string& values,
                             bool flipX, bool flipY) {
  // The && stops at the first failed write, so the keys after it are left unwritten.
  return WriteIniString(log, kRecordSection, kRecordReferenceKey, reference.c_str()) != 0 &&
         WriteIniString(log, kRecordSection, kRecordParametersKey, values.c_str()) != 0 &&
         WriteIniInt(log, kRecordSection, kRecordFlipXKey, flipX ? 1 : 0) != 0 &&
         WriteIniInt(log, kRecordSection, kRecordFlipYKey, flipY ? 1 : 0) != 0;
}

// A recorded value above 0 means flipped. Each axis whose state differs adds one line saying how
// it was before.
std::string FlipMismatchText(bool flipX, bool flipY, int32_t recordedX, int32_t recordedY) {
  std::string m;
  if (flipX != (recordedX > 0))
    m += recordedX > 0 ? "\n  Target image was previously flipped in X. " : "\n  Target image was previously not flipped in X. ";
  if (flipY != (recordedY > 0))
    m += recordedY > 0 ? "\n  Target image was previously flipped in Y. " : "\n  Target image was previously not flipped in Y. ";
  return m;
}

std::optional<RecordModes> ChooseRecordModes(int32_t option, const std::function<int()>& askDefault,
                                             const std::function<std::optional<std::array<bool, 2>>()>& askExtra) {
  if (option == 0) return RecordModes{1, 0};
  if (option == 1) return RecordModes{1, 1};
  if (option != 2) return std::nullopt;
  const int answer = askDefault();
  if (answer == platform::kIdYes) return RecordModes{1, 1};
  if (answer != platform::kIdNo) return std::nullopt;
  const std::optional<std::array<bool, 2>> extra = askExtra();
  if (!extra) return std::nullopt;
  // A ticked box selects mode 2, which also uses a file the user picks; an unticked box keeps the
  // default files, mode 1.
  return RecordModes{(*extra)[0] ? 2 : 1, (*extra)[1] ? 2 : 1};
}

bool CopyDestinationAllowed(const std::string& chosen, const std::string& targetLog) {
  // Equality of names without case is checked first. Then canonical paths catch links, and an
  // empty canonical path for `chosen` is allowed.
  if (platform::EqualsNoCase(chosen, targetLog)) return false;
  const std::string a = platform::CanonicalPath(chosen);
  return a.empty() || a != platform::CanonicalPath(targetLog);
}

VoiGeometry MakeVoiGeometry(const ImgDscp& disk, const ImgDscp& loaded, const ImgDscp& target, bool fixedGeometry) {
  VoiGeometry g;
  g.pixel = {target.pixelSizeX * 1000, target.pixelSizeY * 1000, target.pixelSizeZ * 1000};
  const int32_t diskSize[3] = {disk.width, disk.height, disk.NrSlice};
  const float diskPixel[3] = {disk.pixelSizeX, disk.pixelSizeY, disk.pixelSizeZ};
  const float loadedPixel[3] = {loaded.pixelSizeX, loaded.pixelSizeY, loaded.pixelSizeZ};
  g.dims = {loaded.width, loaded.height, loaded.NrSlice};
  for (size_t a = 0; a < 3; ++a) {
    const float e = loadedPixel[a] > 0 ? float(diskSize[a]) * diskPixel[a] / loadedPixel[a] : 0.0f;
    g.extent[a] = platform::FloatToInt<int32_t>(e);
    g.offset[a] = fixedGeometry ? float(g.dims[a] - g.extent[a]) * 0.5f : 0.0f;
  }
  g.heightXY = loaded.height;
  g.heightXZ = loaded.NrSlice;
  return g;
}

FileVoi ExportVoi(const IRect& xy, const IRect& xz, const VoiGeometry& g) {
  FileVoi v;
  // Rows are counted downwards in the panes, so the Y and Z origins count up from the box bottoms.
  // The offset is subtracted, and adding 0.5 rounds the result.
  v.origin = {ToInt(double(xy.left) - g.offset[0] + 0.5), ToInt(double(g.heightXY - xy.bottom) - g.offset[1] + 0.5),
              ToInt(double(g.heightXZ - xz.bottom) - g.offset[2] + 0.5)};
  v.size = {std::abs(xy.right - xy.left), std::abs(xy.bottom - xy.top), std::abs(xz.bottom - xz.top)};
  v.extent = g.extent;
  return v;
}

std::optional<VoiBoxes> ImportVoi(const FileVoi& voi, const VoiGeometry& g) {
  std::array<int32_t, 3> o{}, s{};
  for (size_t a = 0; a < 3; ++a) {
    // A record without an extent cannot scale its size.
    if (voi.extent[a] <= 0) return std::nullopt;
    o[a] = ToInt(double(voi.origin[a]) + g.offset[a] + 0.5);
    // The stored size is rescaled to the current extent. For example, size 100 stored with extent
    // 500 becomes 200 when the extent is 1000.
    s[a] = ToInt(double(voi.size[a]) * g.extent[a] / voi.extent[a] + 0.5);
    if (s[a] < 1) return std::nullopt;
    // The end of the box is summed in 64 bits so that the bounds test cannot overflow.
    if (o[a] < 0 || int64_t(o[a]) + s[a] > g.dims[a]) return std::nullopt;
  }
  VoiBoxes b;
  const int32_t h1 = g.heightXY, h2 = g.heightXZ;
  // Rebuilds the boxes with rows counted downwards again; the Z-Y box puts Z on its horizontal
  // axis.
  b.xy = {o[0], h1 - o[1] - s[1], o[0] + s[0], h1 - o[1]};
  b.xz = {o[0], h2 - o[2] - s[2], o[0] + s[0], h2 - o[2]};
  b.zy = {o[2], h1 - o[1] - s[1], o[2] + s[2], h1 - o[1]};
  return b;
}

}  // namespace reg3d
