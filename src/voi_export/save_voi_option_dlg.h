// CSaveVOIOptionDlg: the modal "Options for saving a VOI " dialog, thin over SaveVoiOptions
// (voi_export/model/save_voi_options.h). It shows the model's values, forwards every click to it and,
// after each change of the VOI, hands the VOI to the view through `applyToView`.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "voi_export/model/save_voi_options.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CSaveVOIOptionDlg : public QDialog {
 public:
  static constexpr int kTemplateId = 178;
  static constexpr const char* kCaption = "Options for saving a VOI ";

  struct Hooks {
    // "...": the chosen file (folder, prefix, index and extension); false when the user declined.
    std::function<bool(std::string& path)> chooseOutput;
    // The VOI (offsets and sizes in loaded pixels) drawn on the view's panes.
    std::function<void(const voi::SaveVoiOptions&)> applyToView;
  };

  CSaveVOIOptionDlg(voi::SaveVoiOptions& model, voi::SaveVoiOkHost& host, Hooks hooks, QWidget* parent = nullptr);

  void accept() override;

 private:
  void BuildControls();
  void ShowOutput();
  // Writes the edits and edge checks from the model, fills the information list, disables "Apply".
  void UpdateVoiInfo();
  void ShowInfoLines();
  // The edits into the model when the user changed them.
  void ReadEditsIfChanged();
  void ApplyVoiToView();
  void OnEdge(voi::EdgeRow row, voi::EdgeSide side, int axis, bool checked);

  voi::SaveVoiOptions& model_;
  voi::SaveVoiOkHost& host_;
  Hooks hooks_;
  QComboBox* resize_ = nullptr;       // 1080
  QComboBox* orientation_ = nullptr;  // 1054
  QListWidget* info_ = nullptr;       // 1066
  QCheckBox* currentBin_ = nullptr;   // 1064
  QCheckBox* retain_ = nullptr;       // 1065
  QCheckBox* subFolder_ = nullptr;    // 1067
  QLineEdit* output_ = nullptr;       // 1082
  QPushButton* choose_ = nullptr;     // 1083
  QPushButton* apply_ = nullptr;      // 1201
  std::array<QLineEdit*, 3> sizes_{};    // 1206, 1207, 1061
  std::array<QLineEdit*, 3> offsets_{};  // 1209, 1210, 1062
  // [row][axis][side]: "Extend (=)" 1208, 1211..1215 and "Extend (+)" 1216..1221.
  std::array<std::array<std::array<QCheckBox*, 2>, 3>, 2> edges_{};
};
