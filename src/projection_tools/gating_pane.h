// What the main frame asks of the image-based sorting pane, and its entry in the frame's pane table.
#pragma once

class CPallaskopDoc;
class PaneTable;

inline constexpr const char* kPaneGatingSort = "Image-based sorting";

// Adds the image-based sorting pane to the frame's pane table.
void RegisterProjectionPanes(PaneTable& table);

class IGatingPane {
 public:
  virtual ~IGatingPane() = default;
  // The document the pane works on (null: none); the pane installs the document's projection services.
  virtual void AttachDocument(CPallaskopDoc* doc) = 0;
  // True while a curve retrieval, processing or ROI search runs: closing or clearing the dataset must
  // wait, as the work reads the list and the curves.
  virtual bool IsBusy() const = 0;
  // The sorting command after the pane was shown: resumes the previous state or starts afresh.
  virtual void StartSorting(bool listMode) = 0;
  // Clears the output folder, the constraint, the intensity curves and statistics without refreshing.
  virtual void ResetGatingCurves() = 0;
  // Enables and shows the controls for the current stage and image.
  virtual void UpdateGatingControls() = 0;
  // Hands the ROI of the image shown to the 2D pane.
  virtual void UpdateGatingDisplay() = 0;
  // The 2D image shown changed from elsewhere (the image-control pane, the animation): while gating is
  // active the step text, the hint and the ROI follow it.
  virtual void ImageShown() = 0;
};
