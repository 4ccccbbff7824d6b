// A resliced VOI series put in place of an earlier series of its name as one replacement: the reslicer
// writes into a staging folder in the output's folder, and only a complete series (its log written
// whole) replaces the earlier one (platform::SeriesReplacement). A failed or stopped save leaves the
// earlier series whole and nothing of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "voi_export/voi_reslice.h"

class CPallaskopDoc;

using VoiReslicer = std::function<int32_t(CPallaskopDoc&, const VoiResliceJob&)>;

struct VoiPublishOutcome {
  std::string reason;  // the reslicer's messages and the replacement's failure, naming files where they go
  std::string notice;  // "" or: another save replaced the output while this one ran (the caller says it)
};

// Runs `reslice` (empty: ResliceAndSaveVoi) on `job` into a staging folder beside `job.outputName` and
// replaces the earlier series of that name (images of the job's type with `digits` digits, log, side
// files). The engine's boxes (a warning beside a success, the error of a failure that was not a stop)
// are shown here when `job.showMessages`, with the files named where they go. 1 or 0 as the engine.
int32_t ResliceReplacingEarlier(CPallaskopDoc& doc, VoiResliceJob job, int8_t digits, VoiPublishOutcome& outcome,
                                const VoiReslicer& reslice = {});
