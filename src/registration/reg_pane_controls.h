// The controls the 2D and the 3D registration panes both have, made alike and named by their template
// ids: "Load", "Use target resolution" and the two flips of the input group, and the VOI list, the
// palette list, "Inverse" and the blending slider with its labels of the display group. Each pane
// connects and places them itself.
#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

struct RegPaneControlIds {
  int load, useTarget, flipX, flipY;
  int voi, palette, inverse, blendLabel, blend, targetPercent, referencePercent;
};

struct RegPaneControls {
  QPushButton* load = nullptr;  // disabled until both sides are pre-loaded
  QCheckBox* useTarget = nullptr;
  QCheckBox* flipX = nullptr;
  QCheckBox* flipY = nullptr;
  QComboBox* voi = nullptr;      // "Draw VOI", "Hide VOI"
  QComboBox* palette = nullptr;  // the seven palettes, "Grey" chosen
  QCheckBox* inverse = nullptr;
  QLabel* blendLabel = nullptr;
  QSlider* blend = nullptr;  // 0..100 %, at 50
  QLabel* targetPercent = nullptr;
  QLabel* referencePercent = nullptr;
};

// `input` and `display` are the two groups' boxes, the controls' parents.
RegPaneControls BuildRegPaneControls(QWidget* input, QWidget* display, const RegPaneControlIds& ids);
