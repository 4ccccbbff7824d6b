// The registration panes' dialogs: "Registration options" (CRegOptionDlg) over the plain option record,
// and "Data information" (CRegDataInfoDlg) over the rows a pane's source gives. Both are thin: what they
// check and show is in registration/model/reg_options_model.h.
#pragma once

#include <QDialog>
#include <functional>

#include "registration/model/reg_options_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class CRegOptionDlg : public QDialog {
 public:
  explicit CRegOptionDlg(QWidget* parent = nullptr);

  // Filled by the caller before exec(), read back after OK.
  reg3d::RegOptionSet options;
  // The 3D pane's SetViewKind: a view kind chosen applies at once (also when the dialog is cancelled).
  std::function<void(int)> applyViewKind;

  int exec() override;
  // Writes the record into the controls (exec() does it first).
  void OnInitDialog();
  void accept() override;  // OnOK: closes only when every entry is valid

  // The edits and lists by what they hold, for tests.
  QLineEdit* shiftStep = nullptr;
  QLineEdit* rotationStep = nullptr;
  QLineEdit* scalingStep = nullptr;
  QLineEdit* iterations = nullptr;
  QLineEdit* previewDimension = nullptr;
  QLineEdit* shiftRange = nullptr;
  QLineEdit* rotationRange = nullptr;
  QLineEdit* scalingRange = nullptr;
  QComboBox* viewKind = nullptr;
  QComboBox* strategy = nullptr;
  QComboBox* range3D = nullptr;
  QComboBox* keepLoad = nullptr;

 private:
  void OnKeepLoadChange(int index);
  void OnViewKindChange(int index);
  bool filling_ = false;
};

class CPallaskopDoc;

// The options dialog as both registration panes run it: the steps, the strategy and the loading
// dimension (in 3D also the keep/load option and the pseudo-3D iterations) start from the document's
// preferences, the rest from `set` as the pane filled it (set.threeD tells which pane asks); OK hands the
// dialog's record back in `set` and keeps the same preferences. False after Cancel, `set` then as before.
bool RunRegistrationOptions(QWidget* owner, CPallaskopDoc* doc, reg3d::RegOptionSet& set,
                            std::function<void(int)> applyViewKind = {});

class CRegDataInfoDlg : public QDialog {
 public:
  explicit CRegDataInfoDlg(QWidget* parent = nullptr);

  // The pane's rows; with `applySizes` the 3D pane sets the on-disk sizes of the present sides
  // (micrometres: reference, target) before the dialog closes.
  std::function<reg3d::DataInfoSource()> source;
  std::function<void(float reference, float target)> applySizes;

  int exec() override;
  // Fills the rows from the source (exec() does it first).
  void OnInitDialog();
  void OnModify();

  float previousReference = 0, previousTarget = 0;
  float newReference = 0, newTarget = 0;
  int modifyFlag = 0;

  QTableWidget* list = nullptr;
  QLabel* note = nullptr;
};
