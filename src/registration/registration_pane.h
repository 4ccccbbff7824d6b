// What the main frame asks of the 2D and 3D registration panes: whether they hold images or run, and
// the operations of entering, leaving and clearing a registration. The panes' own dialogs implement it.
#pragma once

#include <string>

struct AnnotationBlock;

// The panes' captions.
inline constexpr const char* kPaneRegistration2D = "2D registration";
inline constexpr const char* kPaneRegistration3D = "3D registration";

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
  // The displayed image's path (the short caption) with the sequence digit count of its dataset; a pane
  // whose images carry no digit count of their own leaves `digits` as it is.
  virtual bool DisplayedImage(std::string& path, int& digits) {
    (void)digits;
    return GetCaptionText(path, false);
  }
  // The frame has a document now: the pane offers the services it gives the document.
  virtual void DocumentAttached() {}
  virtual std::string ProposedDatasetPath() const = 0;
  virtual void SetProposedDatasetPath(const std::string& path) = 0;

  // What the document, the view and the frame's commands ask of a pane that shows images in the main
  // view; a pane that shows none does nothing.
  // The status bar's display-range texts; false when the pane has none.
  virtual bool ContrastTexts(std::string texts[4]) {
    (void)texts;
    return false;
  }
  virtual void FillAnnotation(AnnotationBlock& block) { (void)block; }
  // The cross-hair was moved to a point of the registration views.
  virtual void MoveCursor(int x, int y, int z) { (void)x, (void)y, (void)z; }
  // A shift dragged in the view's pane of `paneType`, in that pane's pixels.
  virtual void NudgeInPane(int paneType, float dx, float dy) { (void)paneType, (void)dx, (void)dy; }
  // One shift step along axis 0..2 (x, y, z) in direction +1 or -1.
  virtual void ShiftStep(int axis, int sign) { (void)axis, (void)sign; }
  // A view was switched on (cut the views) or off (show the rest again).
  virtual void ViewShown(bool shown) {
    (void)shown;
    ShowInMainView();
  }
};
