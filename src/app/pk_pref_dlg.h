// The loading/saving preferences dialog (" Preferences at loading/saving ..."): the values of
// load_save_preferences.h in their controls. On OK the caller applies them.
#pragma once

#include <QDialog>
#include <functional>

#include "app/load_save_preferences.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CPKPrefDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPKPrefDlg(const Preferences& values, QWidget* parent = nullptr);

  const Preferences& Values() const { return values_; }

  // Handlers, public for tests.
  void OnResizeClicked();
  void OnTempFolder();
  void OnSystemFolder();
  void OnReloadClicked();
  void OnOpenWithClicked();
  void OnProgramChanged();
  void OnBrowseProgram();
  void accept() override;

  QLineEdit* edtTempFolder;    // 1057
  QLineEdit* edtSystemFolder;  // 1059
  QCheckBox* chkResize;        // 1058
  QLineEdit* edtThreshold;     // 1061
  QCheckBox* chkAveraging;     // 1062
  QCheckBox* chkKeepInMemory;  // 1064
  QCheckBox* chkConsistency;   // 1066
  QCheckBox* chkAutoLoad3D;    // 1063
  QCheckBox* chkAnimation;     // 1065
  QComboBox* cmbColour;        // 1054
  QCheckBox* chkReload;        // 1067
  QCheckBox* chkOpenWith;      // 1068
  QComboBox* cmbProgram;       // 1055
  QPushButton* btnBrowse;      // 1263

 private:
  // The members into the controls and back (the threshold only when it is a number in range).
  void WriteControls();
  bool ReadControls();
  void ShowAfterSaving(bool setSelection);

  Preferences values_;
};

// The command's dialog over the document: on OK its values are applied and the preferences written.
// `exec` runs the dialog modally (tests drive it). True when OK was pressed.
bool RunLoadSavePreferencesDialog(CPallaskopDoc& doc, QWidget* parent, const std::function<int(CPKPrefDlg&)>& exec = {});
