/*
 * A Qt dialog for saving images after registration, where every setting lives in a model (model_)
 * and the widgets only mirror it. The constructor builds the controls and gives each an id, by
 * which Control finds it as an object name. User changes go to the model; for combo boxes the
 * handler then calls Show, which rewrites every control from model_.controls(). filling_ is set
 * during Show so the signals its own setters fire change nothing. exec runs OnInitDialog first so
 * the controls match the model when shown. accept and reject hand the typed folder to the model
 * before Ok or Cancel.
 */
#include "registration/coreg_save_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prompts.h"
#include "registration/reg_buttons.h"

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

CSaveCoRegVolume::CSaveCoRegVolume(const reg3d::CoRegSaveFlags& flags, const reg3d::SaveCoRegOptions& options,
                                   const std::string& folder, QWidget* parent)
    : QDialog(parent), model_(flags, options, folder) {
  setWindowTitle("Save images after registration");
  auto* top = new QVBoxLayout(this);
  auto* what = new QGridLayout;
  target_ = Named(new QCheckBox("Target image", this), kIdSaveTarget);
  reference_ = Named(new QCheckBox("Reference image", this), kIdSaveReference);
  what->addWidget(target_, 0, 0);
  what->addWidget(reference_, 0, 1);
  what->addWidget(new QLabel("Save combined image", this), 1, 0);
  combination_ = Named(new QComboBox(this), kIdCombination);
  for (const char* item : reg3d::kCombinationItems) combination_->addItem(item);
  what->addWidget(combination_, 1, 1);
  basis_ = Named(new QComboBox(this), kIdCombinationBasis);
  what->addWidget(basis_, 2, 1);
  what->addWidget(new QLabel("Output folder ", this), 3, 0);
  auto* folderRow = new QHBoxLayout;
  folder_ = Named(new QLineEdit(this), kIdSaveFolder);
  folder_->setMinimumWidth(320);
  choose_ = Named(new QPushButton("...", this), kIdChooseFolder);
  choose_->setMaximumWidth(32);
  folderRow->addWidget(folder_);
  folderRow->addWidget(choose_);
  what->addLayout(folderRow, 3, 1);
  what->addWidget(new QLabel("Output file format", this), 4, 0);
  format_ = Named(new QComboBox(this), kIdSaveFormat);
  format_->addItems({"png", "bmp", "jpg"});
  what->addWidget(format_, 4, 1);
  note_ = Named(new QLabel("* Save ref/diff option:  disabled  because of different resolution\n"
                           "                                     and saving at original resolution is selected. ",
                           this),
                kIdResolutionNote);
  note_->hide();
  top->addLayout(what);
  top->addWidget(note_);

  auto* group = new QGroupBox("Options ", this);
  auto* g = new QGridLayout(group);
  g->addWidget(new QLabel("Save at resolution (1)", group), 0, 0);
  resolution_ = Named(new QComboBox(group), kIdSaveResolution);
  g->addWidget(resolution_, 0, 1);
  g->addWidget(new QLabel("Select region (2)", group), 1, 0);
  region_ = Named(new QComboBox(group), kIdSaveRegion);
  region_->addItems({"No VOI (full volume) ", "VOI"});
  g->addWidget(region_, 1, 1);
  g->addWidget(new QLabel("Data dynamic range", group), 2, 0);
  range_ = Named(new QComboBox(group), kIdSaveRange);
  range_->addItems({"As displayed", "Original"});
  g->addWidget(range_, 2, 1);
  g->addWidget(new QLabel("(1) Varying resolution: small discrepancy possible (loading/saving). \n"
                          "      Especially when ref/tar images have different dimensions. \n"
                          "(2) VOI:  touching/beyond boundary = extend  when saving.\n",
                          group),
               3, 0, 1, 2);
  top->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSaveCoRegVolume::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSaveCoRegVolume::reject);
  top->addWidget(buttons);

  // Wraps a combo handler: it is ignored while Show is filling, otherwise it runs and Show
  // follows, so dependent controls such as the reference box, the basis list and the note track
  // the model.
  auto changed = [this](auto handler) {
    return [this, handler](int index) {
      if (filling_) return;
      handler(index);
      Show();
    };
  };
  connect(resolution_, &QComboBox::activated, this, changed([this](int i) { model_.ResolutionChanged(i); }));
  // The range index is written into the model before RangeChanged is called.
  connect(range_, &QComboBox::activated, this, changed([this](int i) {
            model_.edit().rangeIndex = i;
            model_.RangeChanged(i);
          }));
  connect(combination_, &QComboBox::activated, this, changed([this](int i) { model_.CombinationChanged(i); }));
  connect(basis_, &QComboBox::activated, this, changed([this](int i) { model_.BasisChanged(i); }));
  connect(region_, &QComboBox::activated, this, changed([this](int i) { model_.edit().regionIndex = i; }));
  connect(format_, &QComboBox::activated, this, changed([this](int i) { model_.edit().formatIndex = i; }));
  // Check boxes update the model without Show, so nothing else is refreshed on a toggle.
  connect(target_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) model_.edit().targetChecked = on;
  });
  connect(reference_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) model_.edit().referenceChecked = on;
  });
  // textEdited fires only on user edits, not on setText in Show, so no filling_ check is needed.
  // The accepted or rejected text is copied again in accept and reject.
  connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.edit().folder = text.toStdString(); });
  connect(choose_, &QPushButton::clicked, this, [this] { OnChooseFolder(); });
}

// Looks a control up by an object name equal to its id in decimal.
QWidget* CSaveCoRegVolume::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

int CSaveCoRegVolume::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CSaveCoRegVolume::OnInitDialog() { Show(); }

void CSaveCoRegVolume::Show() {
  filling_ = true;
  const auto& c = model_.controls();
  target_->setChecked(c.targetChecked);
  reference_->setChecked(c.referenceChecked);
  reference_->setEnabled(c.referenceEnabled);
  combination_->setCurrentIndex(c.combinationIndex);
  combination_->setEnabled(c.combinationEnabled);
  // The basis and resolution lists are rebuilt on every Show, since their items depend on the
  // model. Handlers listen to `activated`, which these programmatic changes do not emit.
  basis_->clear();
  basis_->addItem("Based on gray values");
  // The AC basis appears only when the model reports more than one basis item.
  if (c.basisItems > 1) basis_->addItem("Based on AC");
  basis_->setCurrentIndex(c.basisIndex);
  basis_->setVisible(c.basisVisible);
  basis_->setEnabled(c.basisEnabled);
  resolution_->clear();
  for (const std::string& item : c.resolutionItems) resolution_->addItem(Q(item));
  resolution_->setCurrentIndex(c.resolutionIndex);
  region_->setCurrentIndex(c.regionIndex);
  range_->setCurrentIndex(c.rangeIndex);
  format_->setCurrentIndex(c.formatIndex);
  note_->setVisible(c.noteVisible);
  // The folder text is replaced only when it differs from the model's folder.
  if (folder_->text().toStdString() != c.folder) folder_->setText(Q(c.folder));
  filling_ = false;
}

void CSaveCoRegVolume::OnChooseFolder() {
  platform::FolderRequest request;
  request.title = "Select a directory";
  request.initialFolder = model_.controls().folder;
  // A cancelled chooser leaves the model and the controls unchanged.
  if (const auto chosen = platform::ChooseFolder(request, this)) {
    model_.FolderChosen(*chosen);
    Show();
  }
}

void CSaveCoRegVolume::accept() {
  model_.edit().folder = folder_->text().toStdString();
  // Show runs whether or not Ok succeeds, so the controls reflect whatever Ok left in the model;
  // the dialog closes only when Ok returns true.
  const bool ok = model_.Ok();
  Show();
  if (ok) QDialog::accept();
}

void CSaveCoRegVolume::reject() {
  model_.edit().folder = folder_->text().toStdString();
  // The model learns of the cancel before the dialog closes.
  model_.Cancel();
  QDialog::reject();
}
