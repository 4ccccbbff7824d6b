// "Open Recent ...": picks a dataset from the recent-files list and opens it with its digit count, after
// the steps every open of the frame takes (animation, workers, link session, registration modes).
#pragma once

#include <functional>

#include "app/frame_open.h"
#include "app/frame_shell.h"
#include "app/recent_files_dlg.h"
#include "app/registration_modes.h"

class OpenRecent {
 public:
  // Runs the dialog over the choice; true on OK.
  using DialogRunner = std::function<bool(RecentFilesChoice& choice)>;

  OpenRecent(FrameShell& frame, RegistrationModes& registration, FrameOpen& open, DialogRunner runDialog)
      : frame_(frame), registration_(registration), open_(open), runDialog_(std::move(runDialog)) {}

  void OnOpenRecent();

 private:
  FrameShell& frame_;
  RegistrationModes& registration_;
  FrameOpen& open_;
  DialogRunner runDialog_;
};
