// What the main frame asks of the 2D and 3D registration panes: whether they hold images or run, and
// the operations of entering, leaving and clearing a registration. The panes' own dialogs implement it;
// until they are built, RegistrationPlaceholder stands in.
#pragma once

#include <string>

class IRegistrationPane {
 public:
  virtual ~IRegistrationPane() = default;
  virtual bool ImagesLoaded() const = 0;
  // Above 0 while a registration run or its loading is in progress.
  virtual int BusyCount() const = 0;
  virtual void ResetSession() = 0;
  // 1: the main frame asks the running search to stop.
  virtual void SetCancelFlag(int flag) = 0;
  // Redraws the registration's display in the main view, keeping the current display mode.
  virtual void ShowInMainView() = 0;
  virtual void LoadOptionsFromDoc() = 0;
  virtual void FillDatasetList() = 0;
  // True when images are loaded; `text` gets the caption (full form) or the displayed image's path.
  virtual bool GetCaptionText(std::string& text, bool fullForm) = 0;
  virtual std::string ProposedDatasetPath() const = 0;
  virtual void SetProposedDatasetPath(const std::string& path) = 0;
};
