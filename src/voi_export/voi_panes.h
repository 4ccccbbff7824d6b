// The multi-VOI and 3D-distance panes until they are built: windows that say so.
#pragma once

#include <QWidget>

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
