// The point of interest a dataset's log remembers: section "Pallaskop POI", rewritten whole each time the
// point is set, in full-resolution pixels with Z as a file sequence number.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ini_profile.h"

struct PoiRecordInput {
  int32_t point[3] = {};         // loaded-volume voxels
  int32_t downsampling[3] = {1, 1, 1};
  int32_t firstSequence = 0;
  int32_t sequenceStep = 1;
  bool rotated = false;          // the volume's frame is turned
  bool anglesValid = true;       // its Euler angles could be obtained
  float angles[3] = {};          // alpha, beta, gamma in degrees
  std::tm time = {};             // local time of the record
};

inline constexpr const char* kPoiSection = "Pallaskop POI";

// The edits of one record: the section deleted, then the orientation (rotated only), the coordinate and
// the time. Numbers and month names do not depend on the locale.
std::vector<platform::ProfileWrite> PoiRecordEdits(const PoiRecordInput& input);

// Writes the record into an existing log as one replacement of the file, so a reader (or a process killed
// meanwhile) sees the old section or the new one whole. When the angles cannot be obtained the section is
// removed. True when the record was written.
bool RecordPoi(const std::string& logFile, const PoiRecordInput& input);
