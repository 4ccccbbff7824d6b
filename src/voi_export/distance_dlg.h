// The "3D dist" docking pane: C3DDistBar hosts C3DDistDlg, which lists the reference points with their
// distances to the highlighted one. What the pane does is DistancePointsPane
// (voi_export/distance_points_pane.h); the window shows its rows and forwards clicks and buttons.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/sizing_control_bar_cf.h"
#include "voi_export/distance_points_pane.h"

class CPallaskopDoc;
class QLabel;
class QPushButton;
class QTreeWidget;

class C3DDistDlg : public QWidget {
  Q_OBJECT

 public:
  explicit C3DDistDlg(std::function<CPallaskopDoc*()> document, QWidget* parent = nullptr);

  DistancePointsPane& Pane() { return pane_; }
  // Moves the controls for a client size (LayoutDistancePane, FitDistancePaneWidth).
  void LayoutControls(int32_t cx, int32_t cy);
  // The selected row, or -1.
  int32_t SelectedRow() const;

  QTreeWidget* list;
  QLabel* text;
  QPushButton* remove;
  QPushButton* removeAll;
  QPushButton* load;
  QPushButton* saveAs;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowRows();
  DistancePaneControls Controls() const;

  DistancePointsPane pane_;
  DistancePaneControls laidOut_;  // the template's places
};

class C3DDistBar : public CSizingControlBarCF {
  Q_OBJECT

 public:
  explicit C3DDistBar(std::function<CPallaskopDoc*()> document, QWidget* parent = nullptr);
  C3DDistDlg& Dialog() { return *dialog_; }

 private:
  C3DDistDlg* dialog_;
};
