// What a series saved through a window must say in its log: read back by the program's own record reader,
// its new samples 0 and 255 stand for the values the source's samples at the window's ends had.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "dataset/reconstruction_record.h"

namespace testing_support {

// The record the log's reader makes of `log` (the document's reader of a dataset's log).
inline ReconstructionRecord RecordOfLog(const std::string& log) {
  ReconstructionRecord record{};
  EXPECT_EQ(ReadLogReconstruction(log, &record, nullptr), 1) << log;
  return record;
}

// The new 8-bit samples 0 and 255 of the series whose log is `written` read as the samples `low` and
// `high` of the source whose log is `source` (of full scale `fullScale`): in 1/mm and, where the source
// has it, in HU, each within a quarter of a saved grey step (so a window end off by one grey level fails).
inline void ExpectWindowReadsBack(const std::string& source, const std::string& written, double low, double high,
                                  double fullScale) {
  const ReconstructionRecord from = RecordOfLog(source), to = RecordOfLog(written);
  struct Unit {
    const char* name;
    std::optional<UnitMapping> before, after;
  } units[] = {{"1/mm", AttenuationOfSamples(from, fullScale), AttenuationOfSamples(to, 255)},
               {"HU", HounsfieldOfSamples(from), HounsfieldOfSamples(to)}};
  for (const Unit& u : units) {
    SCOPED_TRACE(u.name);
    ASSERT_EQ(u.before.has_value(), u.after.has_value());
    if (!u.before) continue;
    const double step = std::fabs((*u.before)(high) - (*u.before)(low)) / 255;
    EXPECT_NEAR((*u.after)(0), (*u.before)(low), step / 4);
    EXPECT_NEAR((*u.after)(255), (*u.before)(high), step / 4);
  }
}

}  // namespace testing_support
