// The automatic multi-VOI task: the cross-section dataset loaded for 3D viewing, the multi-VOI pane shown
// and filled from a VOI list file (a given one, the dataset's own or the default list), the list's rotation
// applied, and optionally every VOI saved. The start-up's "/m0" and "/m1" and the menu command run it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class C3DROIDlg;
class CPallaskopDoc;

// What the task asks of the main frame.
class AutoMultiVoiFrame {
 public:
  virtual ~AutoMultiVoiFrame() = default;
  virtual CPallaskopDoc* Document() = 0;
  virtual C3DROIDlg* MultiVoiPane() = 0;
  virtual bool IsMultiVoiPaneVisible() = 0;
  virtual void ShowMultiVoiPane(bool show) = 0;
  // Loads the current dataset for 3D viewing, down-sampling 1, keeping the data in memory when possible.
  virtual bool LoadFor3D(std::string& messages, bool ask) = 0;
};

struct AutoMultiVoiTexts {
  std::string errors, info;
  std::string notices;  // of a successful save: outputs that another save replaced while it ran (in `info` too)
  int32_t interrupted = 0;
  bool saved = false;  // every VOI was saved (a task asked to save that does not apply saves nothing)
};

// True when the task ran or did not apply (another viewing mode or dataset type); reasons in `texts`. A
// given list file that gives no VOI, or stops at a malformed entry, is not saved: FALSE when asked to.
bool RunAutoMultiVoi(AutoMultiVoiFrame& frame, AutoMultiVoiTexts& texts, bool ask, const std::string& listFile,
                     bool save);

// The menu command: hides a visible pane (the VOIs no longer drawn), else runs the task with questions.
void OnMultiVoi(AutoMultiVoiFrame& frame);
