// The multi-VOI and 3D-distance panes: their entries in the frame's pane table, and their windows until
// they are built.
#pragma once

#include <QWidget>

class PaneTable;

inline constexpr const char* kPaneDistance3D = "3D dist";
inline constexpr const char* kPaneMultiVoi = "Multiple Volumes Of Interest ";

void RegisterVoiPanes(PaneTable& table);

class MultiVoiPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit MultiVoiPlaceholder(QWidget* parent = nullptr);
};

class Distance3DPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit Distance3DPlaceholder(QWidget* parent = nullptr);
};
