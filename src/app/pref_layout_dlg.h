// The "Window layout" dialog: widens or narrows the ticked status-bar panes by 5 pixels per press, or
// restores every width. Each press changes and stores the widths at once; OK and Cancel only close.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;

// What the dialog asks of the main frame.
struct StatusPaneSizing {
  std::function<bool(int pane, int delta)> resize;
  std::function<bool()> reset;
  std::function<void()> redraw;
};

// Resizes each ticked pane (fields 1 to 6, in order) by `delta`, then redraws the frame.
void ResizeTickedPanes(const std::array<bool, 6>& ticked, int delta, const StatusPaneSizing& frame);

class CPrefLayoutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPrefLayoutDlg(StatusPaneSizing frame, QWidget* parent = nullptr);

  void OnWider();     // "<< + >>"
  void OnNarrower();  // ">> - <<"
  void OnResetAll();  // "Reset ALL"

  std::array<QCheckBox*, 6> chkField;  // 1064 .. 1069; field 6 is not shown

 private:
  std::array<bool, 6> Ticked() const;

  StatusPaneSizing frame_;
};
