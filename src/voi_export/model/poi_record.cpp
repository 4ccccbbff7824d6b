/*
 * Builds the edits that rewrite the POI section of a dataset's log and applies them in one write.
 * PoiRecordEdits always starts with the section's removal, then adds the orientation for a rotated
 * frame, the point scaled back to full resolution, and the time. RecordPoi writes only into a log
 * that already exists.
 */
#include "voi_export/model/poi_record.h"

#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

std::string LocalTimeText(const std::tm& t) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 0..11 falls back to "Jan" instead of reading past the table.
  const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  return platform::FormatC("%s %02d, %d  %02d:%02d:%02d", kMonths[month], t.tm_mday, t.tm_year + 1900, t.tm_hour,
                           t.tm_min, t.tm_sec);
}

}  // namespace

std::vector<platform::ProfileWrite> PoiRecordEdits(const PoiRecordInput& in) {
  std::vector<platform::ProfileWrite> edits{{kPoiSection, std::nullopt, std::nullopt}};
  // Rotated without angles keeps only the removal, so the old section disappears and nothing new
  // is written.
  if (in.rotated && !in.anglesValid) return edits;
  if (in.rotated)
    edits.push_back({kPoiSection, "Orientation Alpha Beta Gamma In Degree",
                     platform::FormatC("%.3f, %.3f, %.3f", 360.0 - in.angles[0], static_cast<double>(in.angles[1]),
                                       static_cast<double>(in.angles[2]))});
  // Widened to 64 bits before multiplying. Example: point (10,20,5), downsampling (2,2,3), first
  // sequence 100, step 2 gives 20, 40 and 100 + 5*3*2 = 130.
  const int64_t x = int64_t{in.point[0]} * in.downsampling[0];
  const int64_t y = int64_t{in.point[1]} * in.downsampling[1];
  const int64_t z = in.firstSequence + int64_t{in.point[2]} * in.downsampling[2] * in.sequenceStep;
  edits.push_back({kPoiSection, "POI coordinate (x,y,z)",
                   platform::FormatC("%lld, %lld, %lld", static_cast<long long>(x), static_cast<long long>(y),
                                     static_cast<long long>(z))});
  edits.push_back({kPoiSection, "POI recorded at", LocalTimeText(in.time)});
  return edits;
}

bool RecordPoi(const std::string& logFile, const PoiRecordInput& input) {
  if (!platform::IsFile(logFile)) return false;
  const std::vector<platform::ProfileWrite> edits = PoiRecordEdits(input);
  // False after a removal-only write, even though the old section is gone.
  return platform::WriteProfileStrings(edits, logFile) && edits.size() > 1;
}
