// The viewing preferences dialog (" Image view preferences"). It shows the values of
// viewing_preferences.h, runs the four controls that act at once through the ViewingTarget, and on OK
// reads the values back. There is no Cancel button: closing the window or Escape cancels.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "app/viewing_preferences.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class COptionDlg : public QDialog {
  Q_OBJECT

 public:
  COptionDlg(const Preferences& start, const ViewingState& state, ViewingTarget& target, QWidget* parent = nullptr);

  // The values read back by OK.
  const Preferences& Result() const { return values_; }
  // The values the dialog was opened with.
  const Preferences& Opened() const { return opened_; }

  // Handlers, public for tests.
  void OnCrossHairChanged();
  void OnShowFrameClicked();
  void OnViewLabelsChanged();
  void OnAltLayoutClicked();
  void OnKernelChanged();
  void accept() override;

  QComboBox* cmbCrossHair;   // 1049
  QCheckBox* chkFrame;       // 1026
  QComboBox* cmbViewLabels;  // 1048
  QCheckBox* chkAltLayout;   // 1064
  QSpinBox* spnAveraging;    // 1045 + 1046
  QCheckBox* chkLinear;      // 1034
  QComboBox* cmbKernel;      // 1037
  QSpinBox* spnKernelSize;   // 1038 + 1039
  QSpinBox* spnPasses;       // 1035 + 1036
  QSpinBox* spnFps;          // 1040 + 1041
  QCheckBox* chkBiDirectional;  // 1025
  std::array<QRadioButton*, 4> radAxis;  // 1042, 1043, 1044, 1047
  QCheckBox* chkAvoidSluggish;  // 1028
  QCheckBox* chkShadow3D;       // 1022
  QCheckBox* chkAutoGL;         // 1023
  QCheckBox* chkRefShadow;      // 1024
  QCheckBox* chkNoHandMode;     // 1027
  QLineEdit* edtRotationStep;   // 1185

 private:
  void BuildControls();
  void InitControls(const ViewingState& state);
  void AskThreshold();

  Preferences opened_;
  Preferences values_;
  float initialThreshold_;
  ViewingState state_;
  ViewingTarget& target_;
};

// The command's dialog: fills it from the document's values, runs it (`exec`, the modal run; tests
// drive the dialog and return its result) and on OK stores the values with the least refresh they
// need. True when OK was pressed.
bool RunViewingPreferencesDialog(CPallaskopDoc& doc, ViewingTarget& target, QWidget* parent,
                                 const std::function<int(COptionDlg&)>& exec = {});
