// What the dataset-information dialog shows, as plain rows: three titled two-column lists (dataset,
// acquisition, reconstruction). The document builds them (document/dataset_info.h); the dialog
// (ui/dataset_info_dlg.h) only shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
