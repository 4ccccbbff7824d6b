// COpenTransParamDlg: the file dialog that picks a log holding a co-registration record and shows the
// record of the selected file below the file list ("Transformation" / "Value"), before the user takes it.
#pragma once

#include <QFileDialog>
#include <string>

#include "platform/prompts.h"
#include "registration/model/reg3d_record.h"

class QTableWidget;

class COpenTransParamDlg : public QFileDialog {
 public:
  COpenTransParamDlg(const platform::FileDialogRequest& request, QWidget* parent = nullptr);

  // The record of the selected file, when it holds a valid one.
  bool present = false;
  reg3d::RegistrationRecord record;
  bool ready = false;
  QTableWidget* list = nullptr;  // 1180

  // Shows the record of `file` (a log), or "---" everywhere.
  void ShowFile(const std::string& file);
  void FillTransformList();

  // Runs the dialog for `request` through the prompt service (a script answers without it).
  static platform::FileDialogResult Choose(const platform::FileDialogRequest& request, QWidget* parent);
};
