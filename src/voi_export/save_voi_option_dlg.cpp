/*
 * Builds the dialog's widgets, fills them from the model that the constructor opens, and sends
 * each control's signal to a model method, followed by a refresh of the controls. Finishing an
 * edit only marks the model and enables Apply. Apply, an edge check and OK first read those edits
 * in through ReadEditsIfChanged. Each change of the VOI then runs the same order: the model
 * applies it, the `applyToView` hook draws it, and UpdateVoiInfo writes the model's values back
 * and disables Apply. OK copies the retain and current-bin checks into the model only after
 * ConfirmOk has passed over the host.
 */
#include "voi_export/save_voi_option_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using voi::EdgeRow;
using voi::EdgeSide;
using voi::VoiPreset;

namespace {

// Controls are found by their template ids (tests and the screenshot script use them).
template <class W>
W* Named(W* w, int id) {
  // The object name is "id" followed by the number, so id 1054 gives "id1054".
  w->setObjectName(QString("id%1").arg(id));
  return w;
}

// The layout is [row][axis][side], with row 0 for "Extend (=)" and row 1 for "Extend (+)". For
// example, kEdgeIds[1][2][0] is 1220, the Z- box of "Extend (+)".
constexpr int kEdgeIds[2][3][2] = {{{1208, 1211}, {1212, 1213}, {1214, 1215}},
                                   {{1216, 1217}, {1218, 1219}, {1220, 1221}}};
constexpr const char* kEdgeCaptions[3][2] = {{"X-", "X+"}, {"Y-", "Y+"}, {"Z-", "Z+"}};

}  // namespace

CSaveVOIOptionDlg::CSaveVOIOptionDlg(voi::SaveVoiOptions& model, voi::SaveVoiOkHost& host, Hooks hooks,
                                     QWidget* parent)
    : QDialog(parent), model_(model), host_(host), hooks_(std::move(hooks)) {
  setWindowTitle(kCaption);
  BuildControls();

  // Opening: the model reads the sub-folder choice, builds the output name and brings the VOI into
  // range; the controls then show it.
  model_.Open();
  {
    // The blockers keep currentIndexChanged from firing while the combo boxes are filled and set.
    // Without them, the handlers connected in BuildControls would reach the model's change methods
    // during setup.
    const QSignalBlocker b1(resize_), b2(orientation_), b3(subFolder_);
    for (const std::string& item : model_.ResizeItems()) resize_->addItem(QString::fromStdString(item));
    resize_->setCurrentIndex(model_.ResizeSelection());
    resize_->setEnabled(model_.ResizeEnabled());
    orientation_->setCurrentIndex(model_.orientation);
    subFolder_->setChecked(model_.saveInSubFolder);
  }
  // The current-bin box is shown only for gated data, and accept reads it back only in that case.
  currentBin_->setVisible(model_.gated);
  currentBin_->setChecked(model_.currentBinOnly);
  // The chooser is disabled while saving into a sub-folder, as the sub-folder click handler also
  // does.
  choose_->setEnabled(!model_.saveInSubFolder);
  retain_->setEnabled(model_.RetainEnabled());
  retain_->setChecked(model_.retainOriginalIntensity);
  ShowOutput();
  // This comes after Open so that the VOI the model brought into range is the one drawn on the
  // view. It also fills the edits and the information list.
  ApplyVoiToView();
}

void CSaveVOIOptionDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);

  auto* viewRow = new QHBoxLayout;
  viewRow->addWidget(new QLabel("View to save"));
  orientation_ = Named(new QComboBox, 1054);
  orientation_->addItems({"Transaxial(X-Y)", "Coronal(X-Z)", "Sagittal(Z-Y)"});
  viewRow->addWidget(orientation_);
  viewRow->addWidget(new QLabel("Resize X/Y:"));
  resize_ = Named(new QComboBox, 1080);
  viewRow->addWidget(resize_);
  viewRow->addStretch();
  top->addLayout(viewRow);

  auto* outputRow = new QHBoxLayout;
  output_ = Named(new QLineEdit, 1082);
  output_->setReadOnly(true);
  output_->setMinimumWidth(420);
  choose_ = Named(new QPushButton("..."), 1083);
  outputRow->addWidget(output_, 1);
  outputRow->addWidget(choose_);
  top->addLayout(outputRow);

  auto* saving = new QGroupBox("Saving options ");
  auto* savingLayout = new QVBoxLayout(saving);
  retain_ = Named(new QCheckBox(" Retain original intensity"), 1065);
  currentBin_ = Named(new QCheckBox(" Apply to current image bin only"), 1064);
  subFolder_ = Named(new QCheckBox(" Save VOI in sub-folder"), 1067);
  savingLayout->addWidget(retain_);
  savingLayout->addWidget(currentBin_);
  savingLayout->addWidget(subFolder_);
  top->addWidget(saving);

  auto* numeric = new QGroupBox("Numerical VOI ^ ");
  auto* grid = new QGridLayout(numeric);
  const char* axes[3] = {"X", "Y", "Z"};
  constexpr int kSizeIds[3] = {1206, 1207, 1061}, kOffsetIds[3] = {1209, 1210, 1062};
  grid->addWidget(new QLabel("Dimension*"), 1, 0);
  grid->addWidget(new QLabel("Offset*"), 2, 0);
  grid->addWidget(new QLabel("Extend (=)"), 3, 0);
  grid->addWidget(new QLabel("Extend (+)"), 4, 0);
  for (int a = 0; a < 3; ++a) {
    grid->addWidget(new QLabel(axes[a]), 0, 1 + a);
    sizes_[size_t(a)] = Named(new QLineEdit, kSizeIds[a]);
    offsets_[size_t(a)] = Named(new QLineEdit, kOffsetIds[a]);
    grid->addWidget(sizes_[size_t(a)], 1, 1 + a);
    grid->addWidget(offsets_[size_t(a)], 2, 1 + a);
    for (QLineEdit* edit : {sizes_[size_t(a)], offsets_[size_t(a)]})
      connect(edit, &QLineEdit::editingFinished, this, [this] {
        model_.EditsChanged();
        apply_->setEnabled(true);
      });
    for (int row = 0; row < 2; ++row) {
      auto* pair = new QHBoxLayout;
      for (int side = 0; side < 2; ++side) {
        // For example, row 0, axis 1 and side 1 give the "Y+" box with id 1213.
        QCheckBox* check = Named(new QCheckBox(kEdgeCaptions[a][side]), kEdgeIds[row][a][side]);
        edges_[size_t(row)][size_t(a)][size_t(side)] = check;
        pair->addWidget(check);
        // The loop indices are captured by value and mapped to the model's enums: row 0 is kEqual
        // and side 0 is kMinus.
        connect(check, &QCheckBox::clicked, this, [this, row, a, side](bool checked) {
          OnEdge(row == 0 ? EdgeRow::kEqual : EdgeRow::kExtend, side == 0 ? EdgeSide::kMinus : EdgeSide::kPlus, a,
                 checked);
        });
      }
      grid->addLayout(pair, 3 + row, 1 + a);
    }
  }
  apply_ = Named(new QPushButton("Apply"), 1201);
  grid->addWidget(apply_, 1, 4, 2, 1);
  auto* presets = new QHBoxLayout;
  const std::pair<const char*, VoiPreset> presetButtons[] = {{"Reset to 50%", VoiPreset::k50},
                                                             {"Reset to 80%", VoiPreset::k80},
                                                             {"Reset to 100%", VoiPreset::k100},
                                                             {"Extend all", VoiPreset::kExtendAll}};
  // The four preset buttons take ids 1202 to 1205 in order.
  int id = 1202;
  for (const auto& [caption, preset] : presetButtons) {
    QPushButton* button = Named(new QPushButton(caption), id++);
    presets->addWidget(button);
    // Unlike Apply and the edge boxes, a preset does not read pending edits first. UpdateVoiInfo
    // then overwrites the edits with the preset's VOI and clears applyEnabled.
    connect(button, &QPushButton::clicked, this, [this, preset] {
      model_.ApplyPreset(preset);
      ApplyVoiToView();
    });
  }
  grid->addLayout(presets, 5, 0, 1, 5);
  top->addWidget(numeric);
  top->addWidget(new QLabel("* In pixels, with current resizing factor for viewing. "));
  top->addWidget(new QLabel("^ To access interactive VOI definition: close this window first. "));

  info_ = Named(new QListWidget, 1066);
  info_->setMinimumHeight(190);
  top->addWidget(info_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSaveVOIOptionDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSaveVOIOptionDlg::reject);

  connect(apply_, &QPushButton::clicked, this, [this] {
    ReadEditsIfChanged();
    ApplyVoiToView();
  });
  // A resize change refreshes the edits and the information list from the model, without calling
  // ApplyVoi or the view hook.
  connect(resize_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    model_.OnResizeChanged(index);
    UpdateVoiInfo();
  });
  connect(orientation_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    model_.OnViewToSaveChanged(index);
    ShowOutput();
    ShowInfoLines();  // the widening of TRA and COR changes the size written
  });
  connect(subFolder_, &QCheckBox::clicked, this, [this](bool checked) {
    model_.SetSubFolder(checked);
    choose_->setEnabled(!checked);
    ShowOutput();
  });
  connect(choose_, &QPushButton::clicked, this, [this] {
    std::string path = model_.outputName;
    // Without a chooseOutput hook the button does nothing. The chooser starts from the model's
    // current outputName.
    if (!hooks_.chooseOutput || !hooks_.chooseOutput(path)) return;
    model_.ChooseOutput(path);
    ShowOutput();
  });
}

// The field shows the model's outputPattern, not its outputName.
void CSaveVOIOptionDlg::ShowOutput() { output_->setText(QString::fromStdString(model_.outputPattern)); }

void CSaveVOIOptionDlg::UpdateVoiInfo() {
  for (size_t a = 0; a < 3; ++a) {
    sizes_[a]->setText(QString::number(model_.size[a]));
    offsets_[a]->setText(QString::number(model_.offset[a]));
  }
  const voi::EdgeCheckStates states = model_.EdgeStates();
  for (size_t a = 0; a < 3; ++a) {
    edges_[0][a][0]->setChecked(states.equalMinus[a]);
    edges_[0][a][1]->setChecked(states.equalPlus[a]);
    edges_[1][a][0]->setChecked(states.extendMinus[a]);
    edges_[1][a][1]->setChecked(states.extendPlus[a]);
    edges_[1][a][0]->setEnabled(states.extendEnabled[a]);
    edges_[1][a][1]->setEnabled(states.extendEnabled[a]);
  }
  ShowInfoLines();
  // With the flag cleared, ReadEditsIfChanged does nothing until another edit finishes, because
  // the edits now hold the model's own values.
  model_.applyEnabled = false;
  apply_->setEnabled(false);
}

void CSaveVOIOptionDlg::ShowInfoLines() {
  info_->clear();
  for (const std::string& line : model_.InfoLines()) info_->addItem(QString::fromStdString(line));
}

void CSaveVOIOptionDlg::ReadEditsIfChanged() {
  // Untouched edits are skipped, so the model's values are not replaced by the text that was
  // written from them.
  if (!model_.applyEnabled) return;
  std::array<std::string, 3> sizes, offsets;
  for (size_t a = 0; a < 3; ++a) {
    sizes[a] = sizes_[a]->text().toStdString();
    offsets[a] = offsets_[a]->text().toStdString();
  }
  model_.ReadEdits(sizes, offsets);
}

// The order matters: the model settles the VOI first, the view draws that settled VOI, and the
// controls then show it.
void CSaveVOIOptionDlg::ApplyVoiToView() {
  model_.ApplyVoi();
  if (hooks_.applyToView) hooks_.applyToView(model_);
  UpdateVoiInfo();
}

void CSaveVOIOptionDlg::OnEdge(EdgeRow row, EdgeSide side, int axis, bool checked) {
  // Pending typed values go into the model first, so the edge change acts on the VOI the user
  // typed.
  ReadEditsIfChanged();
  model_.OnEdge(row, side, axis, checked);
  ApplyVoiToView();
}

void CSaveVOIOptionDlg::accept() {
  ReadEditsIfChanged();
  model_.ApplyVoi();
  // currentIndex is -1 when nothing is selected. Clamping it to 0 keeps the cast from turning -1
  // into 255.
  model_.orientation = uint8_t(std::max(orientation_->currentIndex(), 0));
  // When ConfirmOk refuses, the dialog stays open. The VOI and orientation stored just above stay
  // in the model.
  if (!model_.ConfirmOk(host_)) return;
  // The retain box is taken only when the display window was modified; otherwise the model keeps
  // its own value.
  if (model_.displayWindowModified) model_.retainOriginalIntensity = retain_->isChecked();
  if (model_.gated) model_.currentBinOnly = currentBin_->isChecked();
  QDialog::accept();
}
