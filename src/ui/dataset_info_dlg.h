// CDatasetInfoDlg: shows, read-only, what the system knows about the open dataset in three two-column
// lists (dataset, acquisition, reconstruction). The rows are built by the document; the dialog only
// shows them.
#pragma once

#include <QDialog>

#include "dataset/dataset_info_content.h"

class QLabel;
class QTreeWidget;

class CDatasetInfoDlg : public QDialog {
 public:
  CDatasetInfoDlg(const DatasetInfoContent& content, QWidget* parent = nullptr);

  QLabel* stDataset = nullptr;
  QTreeWidget* lstDataset = nullptr;
  QLabel* stAcquisition = nullptr;
  QTreeWidget* lstAcquisition = nullptr;
  QLabel* stReconstruction = nullptr;
  QTreeWidget* lstReconstruction = nullptr;
  QLabel* hint = nullptr;

 private:
  void Fill(QLabel* title, QTreeWidget* list, const DatasetInfoList& content);
};
