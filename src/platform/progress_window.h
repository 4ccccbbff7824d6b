// The progress window of a long operation that runs on the user-interface thread: a title, a status line,
// a percentage and a Stop button, which the operation sees when it lets the program run. The window of one
// operation is made by MakeProgressWindow, through the maker the toolkit layer installs (the program's
// dialog; tests install a scripted one). Without a maker the window shows nothing and is never stopped.
//
//   auto progress = platform::MakeProgressWindow({owner});
//   progress->SetTitle("Loading"); progress->Show(); progress->SetText(" Busy ..."); progress->SetPercent(0);
//   for (...) { if (progress->PumpAndCancelled()) break; ...; progress->SetPercent(p); }
//
// While a window exists (shown or not) it counts as a long operation (LongOperationRunning()).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QWidget;  // opaque here, as the owner of a prompt

namespace platform {

// How long an operation runs before its window appears: most operations end sooner, and a window that
// flashes up and away only costs them the paints (and the user a flicker).
inline constexpr std::chrono::milliseconds kProgressShowDelay{500};

struct ProgressRequest {
  QWidget* owner = nullptr;  // shown centred over it; null: centred on the screen
  std::string stopCaption;   // the Stop button's text when it has more than one character
  std::chrono::milliseconds showDelay = kProgressShowDelay;  // from Show to the window appearing (0: at once)
};

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void SetTitle(const std::string& title) = 0;
  // Asks for the window: it is placed centred and appears at the first pump once showDelay has passed
  // since this call (at once for no delay). Title, text and percent set before then are what it shows.
  virtual void Show() = 0;
  virtual void SetText(const std::string& text) = 0;  // the status line
  virtual void SetPercent(int percent) = 0;
  // Lets the program run (PumpPendingMessages) and returns true once the user has asked to stop.
  virtual bool PumpAndCancelled() = 0;
  // How long after Show the window stays hidden. An operation that shows its result once it ends need not
  // pump before then: there is nothing of it to paint, and the main window would only repaint what the
  // result replaces.
  virtual std::chrono::milliseconds ShowDelay() const { return std::chrono::milliseconds(0); }
};

using ProgressWindowMaker = std::function<std::unique_ptr<ProgressWindow>(const ProgressRequest&)>;

// Installs the maker (empty: none) and returns the one it replaces.
ProgressWindowMaker SetProgressWindowMaker(ProgressWindowMaker maker);

// The window of one operation, hidden until Show.
std::unique_ptr<ProgressWindow> MakeProgressWindow(const ProgressRequest& request = {});

}  // namespace platform
