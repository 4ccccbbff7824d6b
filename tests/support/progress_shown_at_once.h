// The program's progress windows shown at once instead of after the usual delay, so that a test finds
// their Stop from the first pump of the operation.
#pragma once

#include <chrono>
#include <utility>

#include "platform/progress_window.h"
#include "ui/ui_services.h"

namespace testing_support {

class ProgressShownAtOnce {
 public:
  ProgressShownAtOnce() {
    previous_ = platform::SetProgressWindowMaker([](platform::ProgressRequest request) {
      request.showDelay = std::chrono::milliseconds(0);
      return MakeDialogProgressWindow(request);
    });
  }
  ~ProgressShownAtOnce() { platform::SetProgressWindowMaker(std::move(previous_)); }
  ProgressShownAtOnce(const ProgressShownAtOnce&) = delete;
  ProgressShownAtOnce& operator=(const ProgressShownAtOnce&) = delete;

 private:
  platform::ProgressWindowMaker previous_;
};

}  // namespace testing_support
