// The co-registration record of a target channel's log as the 3D registration reloads it, and the log
// of a saved co-registered series written from a source log. The first byte picks the reader (the record
// against a reference, the record with its stored name, a series log "as displayed", a combination log);
// the rest is the log.
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "fuzz_support.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "registration/model/reg3d_record.h"

namespace {

void RecordChecks(const std::string& log, bool againstReference) {
  reg3d::RegistrationRecord record;
  const std::string reference = "/data/ref/ref0000.tif";
  if (!reg3d::ReadRegistrationRecord(record, log, againstReference ? &reference : nullptr, !againstReference, 4))
    return;
  // A valid record holds nine finite numbers, angles within a million degrees and scales above 0.1,
  // compared in double as the reader does (0.1 read in single precision lies above it).
  for (const float v : record.values)
    if (!std::isfinite(v)) std::abort();
  for (size_t i = 3; i < 6; ++i)
    if (!reg3d::AngleWithinBound(double(record.values[i]))) std::abort();
  for (size_t i = 6; i < 9; ++i)
    if (!(double(record.values[i]) > 0.1)) std::abort();
  // The transform it gives over common pixels of 10 um, or of 1 nm where a large shift passes single
  // precision, is finite or none.
  for (const std::array<float, 3>& px : {std::array<float, 3>{0.01f, 0.01f, 0.02f}, std::array<float, 3>{1e-6f, 1e-6f, 1e-6f}}) {
    const std::optional<RegTransform> t = reg3d::TransformOfRecord(record.values, px);
    if (px[0] > 1e-3f && !t) std::abort();  // 3.4e38 um over 10 um pixels still fits
    if (!t) continue;
    for (const float v : {t->shiftX, t->shiftY, t->shiftZ, t->alpha, t->beta, t->gamma, t->scaleX, t->scaleY, t->scaleZ})
      if (!std::isfinite(v)) std::abort();
  }
}

void SeriesLogChecks(const std::string& source, bool combination) {
  reg3d::SeriesLog s;
  s.firstFile = platform::JoinPath(fuzz::Folder(), "src0000.tif");
  s.digits = 4;
  s.prefix = platform::JoinPath(fuzz::Folder(), "out_");
  s.description = "...COR. ";
  s.now = 1700000000;
  s.combination = combination;
  if (combination) s.combinedRange = std::pair<double, double>{-0.5, 2.5};
  else s.displayWindow = std::pair<int32_t, int32_t>{10, 200};
  if (!reg3d::WriteSeriesLog(s)) return;
  // A conversion range the new log holds is the source's as it was or two finite numbers.
  const std::string log = s.prefix + ".log";
  for (const char* key : {"Minimum for CS to Image Conversion", "Maximum for CS to Image Conversion"}) {
    const std::string text = platform::ReadProfileString(log, "Reconstruction", key, "");
    if (text.empty() || text == platform::ReadProfileString(source, "Reconstruction", key, "")) continue;
    size_t used = 0;
    const double v = platform::ParseDecimal(text, &used);
    if (used == 0 || !std::isfinite(v)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, 4);
  fuzz::ClearFolder();
  const std::string log = fuzz::WriteInput("src.log", input);
  if (choice < 2) RecordChecks(log, choice == 0);
  else SeriesLogChecks(log, choice == 3);
  return 0;
}
