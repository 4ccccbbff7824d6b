// The rename commands of the main frame: "Rename/Copy/Shift Dataset" (32935), the dialog
// CRenameDatasetDlg over RenameDialogModel (voi_export/model/rename_dialog_model.h), and "Rename/Copy
// Dataset" (32902), the advanced command's prompts. Both refuse while the document reads or its
// workers run, as moving the files under a running read would lose images.
#pragma once

#include <QDialog>

#include "voi_export/model/rename_dialog_model.h"

class CPallaskopDoc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// The loaded dataset as the rename commands see it.
RenameSource RenameSourceOf(const CPallaskopDoc& doc);

class CRenameDatasetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CRenameDatasetDlg(const RenameSource& source, QWidget* parent = nullptr);

  RenameDialogModel& Model() { return model_; }
  void OnShiftEdited();
  void OnDigitsChosen();
  void OnPrefixEdited();
  void OnChooseFolder();
  void OnStart();

  QListWidget* list;
  QLineEdit* shiftEdit;
  QComboBox* digits;
  QLineEdit* folderEdit;
  QPushButton* chooseFolder;
  QLineEdit* prefixEdit;
  QCheckBox* invertCheck;
  QPushButton* start;
  QPushButton* cancel;

 private:
  void ShowFields();
  RenameDialogModel model_;
};

// 32935 and 32902; `owner` parents the prompts.
void OnRenameDataset(CPallaskopDoc* doc, QWidget* owner);
void OnRenameDatasetAdvanced(CPallaskopDoc* doc, QWidget* owner);
