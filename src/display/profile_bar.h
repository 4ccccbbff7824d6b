// The "Profile" docking pane: CProfileBar hosts CProfileDlg, the intensity profile along the line drawn
// with the right mouse button, with its information line, the "Global scale" switch and "Save" (the
// curves as CSV or the plot as a bitmap). The view fills the curves; the dialog owns its controls.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "ui/curve_win.h"
#include "ui/sizing_control_bar_cf.h"

class CPallaskopDoc;
class PaneTable;
class QCheckBox;
class QLabel;
class QPushButton;

class CProfileDlg : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kProfileCurves = 9;

  // `document` answers the current document (null without one).
  explicit CProfileDlg(std::function<CPallaskopDoc*()> document, QWidget* parent = nullptr);

  // "Global scale" toggled: fixed or automatic range, redrawn at once.
  void OnGlobalScale();
  // Double click on the plot: the statistics legend toggles and the document remembers it.
  void OnPlotDoubleClick();
  // "Save": asks for a file and writes the curves (CSV) or the plot (BMP).
  void OnSave();
  // Moves the controls for a client size (see LayoutProfileControls).
  void LayoutControls(int32_t cx, int32_t cy);

  void SetInfoText(const std::string& text);
  std::string InfoText() const;

  uint8_t bShowStatistics = 0;
  int32_t bGlobalScale = 1;
  CCurveWin cwProfile;
  QLabel* info;
  QCheckBox* globalScale;
  QPushButton* save;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<CPallaskopDoc*()> document_;
};

class CProfileBar : public CSizingControlBarCF {
  Q_OBJECT

 public:
  explicit CProfileBar(std::function<CPallaskopDoc*()> document, QWidget* parent = nullptr);
  ~CProfileBar() override;

  CProfileDlg& Dialog() { return *dialog_; }
  // What hiding the pane does besides the bar's own hiding: remove the panes' profile lines.
  std::function<void()> clearProfileLines;

 protected:
  void OnHideBar(bool floating) override;

 private:
  CProfileDlg* dialog_;
};

inline constexpr const char* kPaneProfile = "Profile";

// Adds the profile pane to the frame's pane table; its dialog reads the document `document` gives.
void RegisterProfilePane(PaneTable& table, std::function<CPallaskopDoc*()> document);
