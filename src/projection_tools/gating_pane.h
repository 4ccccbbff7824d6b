// What the main frame asks of the image-based sorting pane, its entry in the frame's pane table, and the
// pane until it is built.
#pragma once

#include <QWidget>

class PaneTable;

inline constexpr const char* kPaneGatingSort = "Image-based sorting";

// Adds the image-based sorting pane to the frame's pane table.
void RegisterProjectionPanes(PaneTable& table);

class IGatingPane {
 public:
  virtual ~IGatingPane() = default;
  // Clears the output folder, gate divisions, intensity curves and statistics without refreshing.
  virtual void ResetGatingCurves() = 0;
  // Enables and shows the controls for the current stage and image.
  virtual void UpdateGatingControls() = 0;
  // Redraws the gating overlay of the 2D view for the current image.
  virtual void UpdateGatingDisplay() = 0;
};

class GatingPlaceholder : public QWidget, public IGatingPane {
  Q_OBJECT

 public:
  explicit GatingPlaceholder(QWidget* parent = nullptr);
  void ResetGatingCurves() override {}
  void UpdateGatingControls() override {}
  void UpdateGatingDisplay() override {}
};
