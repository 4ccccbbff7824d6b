// Saving every VOI of the document's multi-VOI list as a dataset of its own: each VOI resliced in the
// volume's orientation by ResliceAndSaveVoi, into a sub-folder named after its label or beside the
// source, and optionally the source removed afterwards (only when every VOI's images and log exist).
// A VOI's files replace an earlier dataset of its name only once they are complete, its log written
// whole; a VOI that fails or is stopped leaves nothing of itself, and the next save into its folder
// removes what a save ended by the system left there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "voi_export/model/multi_voi_model.h"
#include "voi_export/voi_reslice.h"

class CPallaskopDoc;

struct SaveAllVoisHooks {
  std::function<void()> clearWindows;  // the program without a dataset ("pk_clear_windows")
  VoiSlabWriter writer;                // empty: the program's writers
  VoiLogWriter logWriter;
};

// True when every VOI was saved or the user cancelled (`cancelled` 1, `messages` then saying what was
// saved); false with the reasons in `messages`. Labels changed by the duplicate check without messages stay changed in the document's list.
// `notices` (when given) receives, one line each, the outputs that another save replaced while this one
// ran (also part of `messages`), for a caller that shows only what went wrong.
bool SaveAllVOIs(CPallaskopDoc& doc, const MultiVoiModel& model, std::string& messages, int32_t& cancelled,
                 bool showMessages, const SaveAllVoisHooks& hooks = {}, std::string* notices = nullptr);
