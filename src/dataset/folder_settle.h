// Before a dataset is opened, the program's saves that were interrupted in the folder of the file the
// user named are put right, as the next save into that folder would put them right
// (platform::SettleBeforeOpen): an open never shows a half-replaced series without a word.
#pragma once

#include <string>

struct FolderSettledForOpen {
  std::string notice;   // what the open says before it shows the dataset ("" for nothing)
  std::string refusal;  // why the open is refused ("" when it goes on): the file named went with the settle
};

// Settles the folder of `file` (any file of a dataset, a header included).
FolderSettledForOpen SettleFolderOf(const std::string& file);

class QWidget;
// For an open of a dataset beside the one on show (an overlay's primary image, a registration's target
// or reference): settles the folder of `file` and tells the notice in an "Attention!" box owned by
// `owner`; false, the refusal added to `messages`, when the open must not go on.
bool SettleBeforeOpening(const std::string& file, std::string& messages, QWidget* owner = nullptr);
