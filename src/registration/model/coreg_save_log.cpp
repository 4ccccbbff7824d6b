// The logs of saved co-registered series: a copy of the source dataset's log with the new series' file
// names, how the series was made, and the conversion range where the values no longer follow the source's.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>

#include "dataset/file_names.h"
#include "dataset/version.h"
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

double ReadDouble(const std::string& log, const char* key) {
  return platform::ParseDecimal(platform::ReadProfileString(log, kReconstruction, key, "0"));
}

platform::ProfileWrite Set(const char* section, const char* key, std::string value) {
  return {section, std::string(key), std::move(value)};
}
platform::ProfileWrite Remove(const char* section, const char* key) {
  return {section, std::string(key), std::nullopt};
}

// The INI engine writes keys only; the earlier range is kept as comment lines, put by hand before the
// new range in the private temporary copy (nobody else reads or writes it).
bool InsertBeforeKey(const std::string& file, const char* key, const std::string& lines) {
  if (lines.empty()) return true;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  const std::string_view wanted(key);
  auto sameName = [&](std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
             return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
           });
  };
  size_t at = std::string::npos;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (sameName(std::string_view(text).substr(pos, next - pos))) {
      at = pos;
      break;
    }
    pos = next;
  }
  if (at == std::string::npos) return false;
  text.insert(at, lines);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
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
  std::string keptRange;  // the earlier range as commented keys
  w.push_back({kNames, std::nullopt, std::nullopt});
  w.push_back(Set(kNames, "Filename Index Length", std::to_string(s.digits)));
  w.push_back(Set(kNames, "Filename Prefix", GetFileNamePart(s.prefix)));
  w.push_back({kConversion, std::nullopt, std::nullopt});
  w.push_back(Set(kConversion, "Converted by", ConvertedBy()));
  w.push_back(Set(kConversion, "Conversion time",
                  platform::FormatLocalTime(s.now ? s.now : std::time(nullptr), "%b %d, %Y  %H:%M:%S")));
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
  } else if (s.displayWindow) {
    const auto [low, high] = *s.displayWindow;
    if (high != s.fullValue || low != 0) {
      const double mn = ReadDouble(source, kMinKey), mx = ReadDouble(source, kMaxKey);
      // The window's ends in the source's units, the fraction taken first; a range that gives no finite
      // ends (a damaged source log) is kept as it is: no "inf" is written.
      const double F = s.fullValue, lo = low / F * (mx - mn) + mn, hi = high / F * (mx - mn) + mn;
      if (mx - mn > 1e-6 && std::isfinite(lo) && std::isfinite(hi)) {
        keptRange = platform::FormatC(";%s=%f\r\n;%s=%f\r\n", kMinKey, mn, kMaxKey, mx);
        w.push_back(Set(kReconstruction, kMinKey, platform::FormatC("%f", lo)));
        w.push_back(Set(kReconstruction, kMaxKey, platform::FormatC("%f", hi)));
      }
      w.push_back(Remove(kReconstruction, kHuKey));
    }
  }
  if (!platform::WriteProfileStrings(w, temporary) || !InsertBeforeKey(temporary, kMinKey, keptRange) ||
      platform::RenameFile(temporary, log) != 0) {
    const int error = errno;  // the system's reason, for the caller to tell
    platform::RemoveFile(temporary);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace reg3d
