// The program's help: HTML pages in the folder "help" beside the executable, shown in the user's web
// browser. Where nobody could see a browser (the offscreen and minimal platforms) or while a test
// records, the page's URL is only recorded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform {

// <folder of the executable>/help
std::string HelpFolder();

// Opens the page `topic` (a file name in the help folder). False when the page is missing or no program
// to show it can be started: a box ("Attention!") then says so and names the page; and false, doing
// nothing, in a run that nobody watches (PromptsUnattended).
bool ShowHelpTopic(std::string_view topic, QWidget* owner = nullptr);

// While a recorder exists, pages are recorded instead of opened; recorders nest.
class HelpRecorder {
 public:
  HelpRecorder();
  ~HelpRecorder();
  HelpRecorder(const HelpRecorder&) = delete;
  HelpRecorder& operator=(const HelpRecorder&) = delete;
  // The URLs of the pages shown since the recorder was made, in order.
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  friend bool ShowHelpTopic(std::string_view, QWidget*);
  HelpRecorder* outer_;
  std::vector<std::string> shown_;
};

// The URLs recorded on a platform without a user and no recorder, oldest first.
const std::vector<std::string>& UnshownHelpPages();

}  // namespace platform
