/*
 * Builds the names and titles of the save commands from the view state. Each builder checks VOI
 * mode first, then resampling, then the plain case, and puts the short orientation tag into the
 * suffix and the view name into the title. The functions share no state, and both tables are read
 * by orientation value.
 */
#include "voi_export/model/save_names.h"

#include <cmath>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// Both tables are indexed by the SaveOrientation value, so their order has to follow that enum's
// order.
const char* const kShort[] = {"Tra", "Cor", "Sag"};
const char* const kView[] = {"transaxial(X-Y)", "coronal(X-Z)", "sagittal(Z-Y)"};

}  // namespace

SuffixAndTitle DatasetSuffixAndTitle(SaveOrientation o, const SaveNameState& s) {
  const char* view = kView[o];
  const char* placeholder = o == kSaveTransaxial ? "(smoothed)" : "";
  // Coronal uses factor X and the others factor Y; sagittal with factorY 2 and no VOI gives
  // "_RS2_Sag".
  const int32_t factor = o == kSaveCoronal ? s.factorX : s.factorY;
  if (s.voiMode)
    return {platform::FormatC("_x%dy%dz%d_%s", s.voiX, s.voiY, s.voiZ, kShort[o]),
            platform::FormatC("Save VOI%s in %s view as a new dataset", placeholder, view)};
  if (factor > 1)
    return {platform::FormatC("_RS%d_%s", factor, kShort[o]),
            platform::FormatC(o == kSaveCoronal ? "Save resampled %s images%s as a new dataset"
                                                : "Save resamped %s images%s as a new dataset",
                              view, placeholder)};
  return {std::string("_") + kShort[o], platform::FormatC("Save %s images%s as a new dataset", view, placeholder)};
}

int32_t SingleViewNumber(SaveOrientation o, const SaveNameState& s, const SingleViewPoint& p) {
  switch (o) {
    case kSaveCoronal: return p.loadedHeight - 1 - p.y;
    case kSaveSagittal: return p.x;
    case kSaveTransaxial: break;
  }
  const int32_t step = p.sequenceStep < 1 ? 1 : p.sequenceStep;
  // VOI mode counts from the VOI's first slice: z 3, voiZ 10, step 2 and first 100 give
  // (3+10)*2+100 = 126.
  if (s.voiMode) return (p.z + s.voiZ) * step + p.firstSequence;
  const int32_t per = (s.factorZ < 1 ? 1 : s.factorZ) * step;
  // Outside VOI mode: factorZ 2, step 1, first 10 and z 5 give per 2 and (10+10)/2 = 10.
  return (p.z * per + p.firstSequence) / per;
}

SuffixAndTitle SingleViewSuffixAndTitle(SaveOrientation o, const SaveNameState& s, int32_t n) {
  const char* view = kView[o];
  if (s.voiMode)
    return {platform::FormatC("_x%dy%dz%d_%s%d", s.voiX, s.voiY, s.voiZ, kShort[o], n),
            platform::FormatC("Save current partial %s view as a single image", view)};
  // Unlike the dataset names, every orientation takes factor X here.
  if (s.factorX > 1)
    return {platform::FormatC("_RS%d_%s%d", s.factorX, kShort[o], n),
            platform::FormatC(o == kSaveTransaxial ? "Save current %s view as a single image"
                                                   : "Save current resamped %s view as a single image",
                              view)};
  const std::string suffix =
      o == kSaveTransaxial ? platform::FormatC("_TraSng%d", n) : platform::FormatC("_%s%d", kShort[o], n);
  return {suffix, platform::FormatC("Save current %s view as a single image", view)};
}

std::string StemOfChosen(const std::string& chosen) {
  const size_t name = platform::LastSeparator(chosen);
  const size_t nameStart = name == std::string::npos ? 0 : name + 1;
  const size_t dot = chosen.rfind('.');
  // A dot inside the folder part is ignored: "/a.b/scan" stays whole, while "/a.b/scan.tif" gives
  // "/a.b/scan".
  if (dot == std::string::npos || dot < nameStart) return chosen;
  return chosen.substr(0, dot);
}

bool ExportCountsAsRotated(SaveOrientation o, const OrientationFrame& frame) {
  if (o == kSaveTransaxial) return std::fabs(frame.zAxis.z - 1.0f) >= 1e-6f;
  return std::fabs(frame.rotation.w - 1.0f) > 1e-7f;
}

std::string BinOnDisplayPrefix(const std::string& path, int8_t digits, int32_t bin) {
  std::string named = path;
  uint16_t own = 0, count = 1;
  SequenceNameStyle style = kNamePlain;
  const int32_t s = GetSequenceNumber(path, &own, &count, &style, digits);
  if (s >= 0 && count > 1 && (style == kNameTimeBin || style == kNameGate)) {
    // A bin outside 0..65535, any negative one included, falls back to the name's own segment
    // index.
    const uint16_t b = bin >= 0 && bin <= 0xFFFF ? uint16_t(bin) : own;
    const std::string rebuilt =
        BuildSequenceFileName(StripSequenceAndExt(path, 0, digits), GetFileExt(path), s, style, b, count, digits);
    // An empty rebuild leaves the original path in place.
    if (!rebuilt.empty()) named = rebuilt;
  }
  return GetFilePrefix(GetFilePrefix(named, digits), digits);
}
