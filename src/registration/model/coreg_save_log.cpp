// The logs of saved co-registered series: a copy of the source dataset's log with the new series' file
// names, how the series was made, and the conversion range where the values no longer follow the source's.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <ctime>

#include "dataset/file_names.h"
#include "dataset/version.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"

namespace reg3d {

namespace {

constexpr const char* kNames = "File name convention";
constexpr const char* kConversion = "Image conversion";
constexpr const char* kReconstruction = "Reconstruction";
constexpr const char* kMinKey = "Minimum for CS to Image Conversion";
constexpr const char* kMaxKey = "Maximum for CS to Image Conversion";
constexpr const char* kHuKey = "HU Calibration scale";

const char* RegionWord(int32_t region) { return region == 1 ? "VOI" : "no-VOI"; }
const char* RangeWord(int32_t range) { return range == 1 ? "original-data-range" : "User-data-range"; }
const char* ResolutionWord(int32_t resolution) {
  return resolution == 1 ? "original resolution" : "loaded-resolution";
}

std::string TransformText(const std::array<double, 9>& v) {
  return platform::FormatC("Transform: %f, %f, %f, %f, %f, %f. ", v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::string ConvertedBy() {
  VersionInfo info{};
  if (ReadVersionInfo(&info, nullptr, 4) == 1 && info.versionText[0]) return platform::FormatC("Pallaskop (%s)", info.versionText);
  return "Pallaskop";
}

platform::ProfileWrite Set(const char* section, const char* key, std::string value) {
  return {section, std::string(key), std::move(value)};
}
platform::ProfileWrite Remove(const char* section, const char* key) {
  return {section, std::string(key), std::nullopt};
}

// A series whose samples a window changed (LogValuesOfWindow): a conversion section of its own says
// what the new samples stand for, from the copied source's record as the log's reader makes it
// (the last conversion section of the source counts, and so do its inversion and scaling). The section
// is written by the dataset's one conversion writer; [Reconstruction] stays the source's. False, with
// errno the system's reason, when the log cannot take it.
bool WriteWindowConversion(const std::string& log, const SeriesLog& s, const std::string& sourceLog,
                           const std::string& convertedBy, const std::string& time) {
  if (s.combination || !s.displayWindow) return true;
  ReconstructionRecord source{};
  if (ReadLogReconstruction(log, &source, nullptr) != 1) return true;  // nothing converts the samples
  const WindowLogValues values = LogValuesOfWindow(source, s.fullValue, *s.displayWindow);
  if (!values.range && !values.hu) return true;
  // The record read names the copy; the section names the log it was copied from.
  const auto put = [](auto& field, const std::string& text) { CopyTextMax(field, sizeof field, text.c_str()); };
  put(source.sourceFileName, GetFileNamePart(sourceLog));
  ReconstructionRecord converted = source;
  put(converted.convertedBy, convertedBy);
  put(converted.conversionTime, time);
  put(converted.conversionDescription, s.description);
  if (values.range) {
    converted.conversionMinimum = values.range->minimum;
    converted.conversionMaximum = values.range->maximum;
    converted.noMinMaxScaling = 1;
  }
  if (values.hu) {
    converted.huSlope = float(values.hu->slope);
    converted.huIntercept = float(values.hu->offset);
  }
  platform::SetLastWriteError(0);
  int32_t cause = 0;
  if (WriteLogConversion(log, source, converted, &cause) == 1) return true;
  errno = platform::LastWriteError() ? platform::LastWriteError() : EIO;
  return false;
}

}  // namespace

std::string TargetDescription(int32_t region, int32_t range, int32_t resolution, bool flipX, bool flipY,
                              const std::array<double, 9>& record) {
  std::string text = platform::FormatC("As target image(3D reg): %s %s %s.", RegionWord(region), RangeWord(range),
                                       ResolutionWord(resolution));
  if (flipX) text += "Flipped in X. ";
  if (flipY) text += "Flipped in Y. ";
  return text + TransformText(record);
}

std::string ReferenceDescription(int32_t region, int32_t range, int32_t resolution) {
  if (resolution == 0) return "Saved as reference image(3D reg).";
  return platform::FormatC("As reference image(3D reg): %s %s %s.", RegionWord(region), RangeWord(range),
                           ResolutionWord(resolution));
}

std::string CombinationDescription(int32_t region, int32_t range, int32_t resolution, bool flipX, bool flipY,
                                   const std::array<double, 9>& record) {
  std::string text = platform::FormatC("Saved as diff image(3D reg): %s %s %s.", RegionWord(region),
                                       RangeWord(range), ResolutionWord(resolution));
  if (flipX) text += "Target flipped in X. ";
  if (flipY) text += "Target flipped in Y. ";
  return text + TransformText(record);
}

WindowLogValues LogValuesOfWindow(const ReconstructionRecord& source, int32_t fullValue,
                                  std::pair<int32_t, int32_t> window) {
  WindowLogValues values;
  const auto [low, high] = window;
  // Bytes of the whole range of bytes are the source's samples; 16-bit ones become bytes in any window.
  if (!(low < high) || (low == 0 && high == fullValue && fullValue == 255)) return values;
  values.range = AttenuationRangeOfWindow(source, fullValue, low, high);
  // The new samples are bytes: the HU step of one of them spans the window's 255th part.
  if (const auto hu = HounsfieldOfWindow(source, low, high, 255.0);
      hu && std::fabs(hu->slope) <= FLT_MAX && std::fabs(hu->offset) <= FLT_MAX)
    values.hu = hu;
  return values;
}

std::string SourceLogOf(const std::string& firstFile, int32_t digits) {
  if (const auto log = RegistrationLogPath(firstFile, digits)) return *log;
  return firstFile + ".log";
}

std::optional<std::pair<double, double>> CombinedRange(const ImgDscp& t, const ImgDscp& r, int32_t bits) {
  const double d = double(t.rangeMax) - t.rangeMin;
  if (!(d > 0.001) || std::fabs(r.rangeMin - t.rangeMin) > 0.001f || std::fabs(r.rangeMax - t.rangeMax) > 0.001f)
    return std::nullopt;
  if (bits == 8) return std::pair{d * 128 / -255, d * 127 / 255};
  return std::pair{d * 32768 / -65535, d * 32767 / 65535};
}

std::pair<int32_t, int32_t> CombinedHu(const ImgDscp& t, const ImgDscp& r, int32_t bits) {
  if (!(t.huSlope > 0) || !std::isfinite(t.huSlope) || !std::isfinite(t.huIntercept) ||
      std::fabs(r.huSlope - t.huSlope) > 0.001f || std::fabs(r.huIntercept - t.huIntercept) > 0.001f)
    return {0, 0};
  const int64_t M = bits == 8 ? 255 : 65535;
  const int64_t low = int64_t(std::trunc(double(t.huIntercept)));
  const int64_t high = int64_t(std::trunc(double(M) * t.huSlope + t.huIntercept + 0.5));
  const int64_t d = high - low;
  // Whole-number quotients truncated towards zero (trunc(q + 0.5) of a whole number is itself).
  if (bits == 8) return {int32_t(d * -128 / 255), int32_t(d * 127 / 255)};
  return {int32_t(d * -32768 / 65535), int32_t(d * 32767 / 65535)};
}

bool WriteSeriesLog(const SeriesLog& s) {
  const std::string named = SourceLogOf(s.firstFile, s.digits);
  const std::string source = platform::FindExistingNoCase(named).value_or(named);
  const std::string log = s.prefix + ".log";
  const std::string temporary = s.prefix + ".log.part";
  platform::RemoveFile(temporary);
  // The copy is changed aside and renamed into place: the earlier log stays until the new one is whole.
  // A source without a log gives the series a log of what the save knows: its names and how it was made.
  const bool sourceLog = platform::IsFile(source);
  const int copyError = sourceLog ? platform::CopyFile(source, temporary, true) : 0;
  // A source log that cannot be copied whole gives no log, for the combination too: its log without the
  // source's records would describe nothing the images came from.
  if (copyError != 0) {
    platform::RemoveFile(temporary);
    errno = copyError;
    return false;
  }

  std::vector<platform::ProfileWrite> w;
  w.push_back({kNames, std::nullopt, std::nullopt});
  w.push_back(Set(kNames, "Filename Index Length", std::to_string(s.digits)));
  w.push_back(Set(kNames, "Filename Prefix", GetFileNamePart(s.prefix)));
  w.push_back({kConversion, std::nullopt, std::nullopt});
  const std::string convertedBy = ConvertedBy();
  const std::string conversionTime =
      platform::FormatLocalTime(s.now ? s.now : std::time(nullptr), "%b %d, %Y  %H:%M:%S");
  w.push_back(Set(kConversion, "Converted by", convertedBy));
  w.push_back(Set(kConversion, "Conversion time", conversionTime));
  if (sourceLog) w.push_back(Set(kConversion, "Original configuration file", source));
  w.push_back(Set(kConversion, "Conversion description", s.description));

  if (s.combination) {
    w.push_back(Remove(kReconstruction, kMinKey));
    w.push_back(Remove(kReconstruction, kMaxKey));
    w.push_back(Remove(kReconstruction, kHuKey));
    if (s.combinedRange) {
      w.push_back(Set(kReconstruction, kMinKey, platform::FormatC("%f", s.combinedRange->first)));
      w.push_back(Set(kReconstruction, kMaxKey, platform::FormatC("%f", s.combinedRange->second)));
    }
  }
  if (!platform::WriteProfileStrings(w, temporary) ||
      !WriteWindowConversion(temporary, s, source, convertedBy, conversionTime) ||
      platform::RenameFile(temporary, log) != 0) {
    const int error = errno;  // the system's reason, for the caller to tell
    platform::RemoveFile(temporary);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace reg3d
