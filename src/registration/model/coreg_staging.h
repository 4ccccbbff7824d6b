// What the co-registered saves at both resolutions share to put their series in place: the series are
// written into one staging folder in the output folder (platform::SeriesReplacement) and then replace
// the earlier series of their names together, in one commit, every log last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/series_replacement.h"
#include "registration/model/coreg_save.h"

namespace reg3d {

// The staging folders of a co-registered save are ".coreg-saving-" and six letters or digits.
extern const char* const kCoRegStagingPrefix;

// The output folder of the plan's series (they share one).
std::string OutputFolderOf(const CoRegSavePlan& plan);
// The plan with every series named in the staging folder `staging` instead of the output folder.
CoRegSavePlan StagedPlan(const CoRegSavePlan& plan, const std::string& staging);

// A series a save wrote into the staging folder: its prefix there, and what its images are named by.
struct StagedSeries {
  std::string prefix;
  int32_t digits = 4;
  std::string extension;
};

// Moves the staged series into `folder` in place of the earlier series of their names (their logs, the
// images of the same type and digits, the navigation images), the new logs last. The outcome says what
// the folder holds; when it went through, the earlier images that no new one replaced are in `removed`
// (paths in `folder`).
platform::ReplacementOutcome CommitStagedSeries(platform::SeriesReplacement& replacement, const std::string& folder,
                                                const std::vector<StagedSeries>& series,
                                                std::vector<std::string>& removed);

// For a save that ends before its commit: "\n" and what the folder's interrupted saves keep, or "".
std::string KeptBeforeCommitText(const platform::SeriesReplacement& replacement);

// The error line of a save that kept nothing.
extern const char* const kNothingKeptText;

}  // namespace reg3d
