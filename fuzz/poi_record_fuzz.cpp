// The point of interest recorded in a hostile dataset log: the first byte picks the point and whether the
// volume is turned (with angles, or without angles that could be obtained); the rest is the log. The
// record replaces its section and nothing else: every other section reads as before, and the record reads
// back as written; a record that is not written leaves the log as it was.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "voi_export/model/poi_record.h"

namespace {

PoiRecordInput Choice(size_t choice) {
  PoiRecordInput in;
  in.time.tm_year = 126, in.time.tm_mon = 11, in.time.tm_mday = 14;
  switch (choice) {
    case 0: in.point[0] = 12, in.point[1] = 34, in.point[2] = 5; break;
    case 1:
      in.rotated = true;
      in.angles[0] = 30, in.angles[1] = -45.5f, in.angles[2] = 359.999f;
      in.point[2] = 7, in.downsampling[2] = 2, in.firstSequence = 100, in.sequenceStep = 3;
      break;
    case 2: in.rotated = true, in.anglesValid = false; break;
    default:
      in.rotated = true;
      in.angles[0] = -3.4e38f, in.angles[1] = 3.4e38f;
      // The largest point of a volume the program loads, with a sequence numbered near the 32-bit end.
      in.point[0] = in.point[1] = in.point[2] = 65535;
      in.downsampling[0] = in.downsampling[1] = in.downsampling[2] = 16;
      in.firstSequence = 2147483647, in.sequenceStep = 1000;
      break;
  }
  return in;
}

bool IsPoiSection(const std::string& name) { return platform::EqualsNoCase(name, kPoiSection); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const PoiRecordInput in = Choice(fuzz::TakeChoice(input, 4));
  const std::string log = fuzz::WriteInput("scan.log", input);
  // Sections as the readers name them: a name is a C string, so one holding a NUL reads as its start.
  std::vector<std::string> sections;
  for (const std::string& s : platform::ProfileSectionNames(log)) sections.push_back(s.c_str());
  std::vector<std::vector<std::pair<std::string, std::string>>> before;
  for (const std::string& s : sections) before.push_back(platform::ProfileSectionValues(log, s.c_str()));

  const bool written = RecordPoi(log, in);
  if (!written && in.anglesValid) {
    // Not written: the log as it was.
    std::string now;
    if (platform::ReadWholeFile(log, now) != platform::kCauseNone || now != input) std::abort();
    return 0;
  }
  // Every other section reads as before (the first of each name, as the readers take it).
  for (size_t i = 0; i < sections.size(); ++i) {
    if (IsPoiSection(sections[i])) continue;
    if (platform::ProfileSectionValues(log, sections[i].c_str()) != before[i]) std::abort();
  }
  if (!written) return 0;
  for (const platform::ProfileWrite& edit : PoiRecordEdits(in))
    if (edit.key && platform::ReadProfileString(log, kPoiSection, edit.key->c_str(), "") != *edit.value) std::abort();
  return 0;
}
