// CDatasetInfoDlg: shows, read-only, what the system knows about the open dataset in three two-column
// lists (dataset, acquisition, reconstruction). The rows are built by the document; the dialog only
// shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QDialog>

class QLabel;
class QTreeWidget;

struct DatasetInfoList {
  std::string title;
  bool enabled = true;
  std::vector<std::pair<std::string, std::string>> rows;  // description, value
};

struct DatasetInfoContent {
  bool hasDataset = false;  // without one the lists stay empty and the titles keep their own texts
  DatasetInfoList dataset{"Current dataset:"};
  DatasetInfoList acquisition{"Acquisition information:"};
  DatasetInfoList reconstruction{"Reconstruction information:"};
  bool showHint = false;
};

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
