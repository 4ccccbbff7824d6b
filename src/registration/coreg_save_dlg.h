// "Save images after registration" (CSaveCoRegVolume): a thin window over reg3d::CoRegSaveDialog, which
// holds the choices and the rules that keep them consistent. Each control carries its template id as
// its object name.
#pragma once

#include <QDialog>

#include "registration/model/coreg_save.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

enum CoRegSaveControl : int {
  kIdSaveTarget = 1066,
  kIdSaveReference = 1064,
  kIdCombination = 1058,
  kIdCombinationBasis = 1059,
  kIdSaveFolder = 1183,
  kIdChooseFolder = 1083,
  kIdSaveFormat = 1057,
  kIdResolutionNote = 1184,
  kIdSaveResolution = 1054,
  kIdSaveRegion = 1055,
  kIdSaveRange = 1056,
};

class CSaveCoRegVolume : public QDialog {
 public:
  CSaveCoRegVolume(const reg3d::CoRegSaveFlags& flags, const reg3d::SaveCoRegOptions& options,
                   const std::string& folder, QWidget* parent = nullptr);

  reg3d::CoRegSaveDialog& Model() { return model_; }
  QWidget* Control(int id) const;

  int exec() override;
  // Shows the model's state in the controls (exec() does it first).
  void OnInitDialog();
  void accept() override;  // closes only when the model's OK checks pass
  void reject() override;  // reads the choices, without checks

 private:
  void Show();
  void OnChooseFolder();

  reg3d::CoRegSaveDialog model_;
  bool filling_ = false;
  QCheckBox* target_ = nullptr;
  QCheckBox* reference_ = nullptr;
  QComboBox* combination_ = nullptr;
  QComboBox* basis_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* choose_ = nullptr;
  QComboBox* format_ = nullptr;
  QLabel* note_ = nullptr;
  QComboBox* resolution_ = nullptr;
  QComboBox* region_ = nullptr;
  QComboBox* range_ = nullptr;
};
