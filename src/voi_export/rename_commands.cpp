/*
 * Runs the two rename commands. Each first refuses while the document reads or its workers run,
 * then copies the loaded dataset into a RenameSource. The dialog command may show a projection
 * warning and then runs CRenameDatasetDlg. The dialog's widgets only mirror a RenameDialogModel:
 * user edits go to the model, and the model's answers (a reset digit count, a rewritten prefix, an
 * accepted folder) are written back to the widgets. The advanced command passes the same snapshot
 * to RenameDatasetAdvanced.
 */
#include "voi_export/rename_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"
#include "ui/template_layout.h"

namespace {

// Both counters are atomics read with load(); a nonzero value in either one shows the prompt and
// returns true, so the caller stops before touching any files.
bool RefusedWhileBusy(const CPallaskopDoc& doc, QWidget* owner) {
  if (doc.Busy().ReadingFlag.load() == 0 && doc.Jobs().WorkerBusy.load() == 0) return false;
  platform::MessageBox("It is already busy reading.", "Attention!", platform::MsgButtons::kOk,
                       platform::MsgIcon::kNone, 1, owner);
  return true;
}

// Returns the MessageBox answer, but every caller here ignores it.
int Attention(const std::string& text, QWidget* owner) {
  return platform::MessageBox(text, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, owner);
}

}  // namespace

// The sequence fields come from dsInfoOrig, the original dataset info, rather than any later view
// of the dataset.
RenameSource RenameSourceOf(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  RenameSource s;
  s.path = d.sFileName;
  s.digits = d.nSeqDigits;
  s.first = d.dsInfoOrig.iFirstSeq, s.step = d.dsInfoOrig.iSeqStep, s.count = d.dsInfoOrig.iTotalSeq;
  // max() turns a negative gate, such as -1, into bin 0.
  s.bins = d.nBinsTotal, s.currentBin = std::max(doc.GateShown(), 0);  // the gate the T control shows
  s.datasetType = d.dsInfoOrig.iDatasetType;
  return s;
}

CRenameDatasetDlg::CRenameDatasetDlg(const RenameSource& source, QWidget* parent)
    : QDialog(parent), model_(source) {
  setWindowTitle(QStringLiteral("Copy/rename a dataset, or shift the sequence numbers"));
  // The coordinates below are laid out in the units of this 276 by 196 template.
  const TemplateLayout t(this, 276, 196);
  list = new QListWidget(this);
  t.Place(list, 7, 7, 262, 64);
  t.Label("Shift start sequence to: ", 7, 80, 90, 10);
  shiftEdit = t.Edit(100, 78, 60, 12);
  // The validator only admits integer text, but toInt() still returns 0 for an empty or lone "-"
  // entry, and ShiftEdited then receives that 0.
  shiftEdit->setValidator(new QIntValidator(shiftEdit));
  t.Label("Sequence digits", 170, 80, 54, 10);
  digits = t.List(226, 78, 43, 12);
  // DigitsIndex and DigitsChosen use these indices, so index 0 must stay 4 digits and index 1 must
  // stay 8.
  digits->addItems({QStringLiteral("4"), QStringLiteral("8")});
  t.Label("Output folder", 7, 100, 90, 10);
  folderEdit = t.Edit(7, 112, 240, 12);
  // Read-only, so the folder changes only through OnChooseFolder and the model's FolderChosen
  // check.
  folderEdit->setReadOnly(true);
  chooseFolder = t.Button("...", 251, 111, 18, 14);
  t.Label("Output prefix", 7, 130, 90, 10);
  prefixEdit = t.Edit(7, 142, 160, 12);
  invertCheck = t.Check("Invert sequence index", 175, 143, 94, 10);
  start = t.Button("Start ", 158, 172, 50, 14);
  cancel = t.Button("Cancel", 219, 172, 50, 14);
  start->setDefault(true);

  for (const std::string& line : model_.ListLines()) list->addItem(QString::fromStdString(line));
  // Fields are filled before the signals are connected, so this first fill does not feed back into
  // the model.
  ShowFields();
  // textEdited fires only on user edits, not on setText, so ShowFields does not re-run
  // ShiftEdited.
  connect(shiftEdit, &QLineEdit::textEdited, this, [this] { OnShiftEdited(); });
  // activated fires only on a user choice, so the setCurrentIndex in OnShiftEdited does not call
  // DigitsChosen back.
  connect(digits, &QComboBox::activated, this, [this] { OnDigitsChosen(); });
  connect(prefixEdit, &QLineEdit::editingFinished, this, [this] { OnPrefixEdited(); });
  connect(invertCheck, &QCheckBox::toggled, this, [this](bool on) { model_.invert = on; });
  connect(chooseFolder, &QPushButton::clicked, this, [this] { OnChooseFolder(); });
  connect(start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CRenameDatasetDlg::ShowFields() {
  shiftEdit->setText(QString::fromStdString(model_.ShiftText()));
  digits->setCurrentIndex(model_.DigitsIndex());
  folderEdit->setText(QString::fromStdString(model_.outputFolder));
  prefixEdit->setText(QString::fromStdString(model_.outputPrefix));
  invertCheck->setChecked(model_.invert);
}

void CRenameDatasetDlg::OnShiftEdited() {
  // A message from ShiftEdited is shown, and the combo is then reset from the model's digit index.
  if (const auto message = model_.ShiftEdited(shiftEdit->text().toInt())) {
    Attention(*message, this);
    digits->setCurrentIndex(model_.DigitsIndex());
  }
}

void CRenameDatasetDlg::OnDigitsChosen() { model_.DigitsChosen(digits->currentIndex()); }

void CRenameDatasetDlg::OnPrefixEdited() {
  // Rewrites the field only when the model kept a different prefix, so a prefix the model accepts
  // leaves the cursor in place.
  const QString shown = QString::fromStdString(model_.PrefixEdited(prefixEdit->text().toStdString()));
  if (prefixEdit->text() != shown) prefixEdit->setText(shown);
}

void CRenameDatasetDlg::OnChooseFolder() {
  platform::FileDialogRequest request;
  request.title = "Select a directory for output";
  request.filter = "All Files (*.*)|*.*||";
  if (platform::IsFolder(model_.outputFolder)) request.initialFolder = model_.outputFolder;
  // The dialog asks for a file, so a placeholder name inside the folder is given, and mustExist is
  // false.
  request.fileName = platform::JoinPath(model_.outputFolder, "AnyFile");
  request.mustExist = false;  // only the folder of the name counts
  // Reopens the dialog until the model accepts a folder. A cancel or an empty selection returns
  // without changing folderEdit.
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
    if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
    if (model_.FolderChosen(chosen.paths.front())) break;
  }
  folderEdit->setText(QString::fromStdString(model_.outputFolder));
}

void CRenameDatasetDlg::OnStart() {
  // Applies a prefix that is still being edited before Start. The dialog closes only when Start
  // succeeds; otherwise it stays open.
  OnPrefixEdited();
  if (model_.Start(this)) accept();
}

void OnRenameDataset(CPallaskopDoc* doc, QWidget* owner) {
  if (!doc || RefusedWhileBusy(*doc, owner)) return;
  const RenameSource source = RenameSourceOf(*doc);
  // The warning is only informational; the dialog still opens after it.
  if (RenameDialogModel::IsProjection(source.datasetType)) Attention(RenameDialogModel::ProjectionWarning(), owner);
  CRenameDatasetDlg dialog(source, nullptr);
  platform::ExecDialog(dialog);
}

void OnRenameDatasetAdvanced(CPallaskopDoc* doc, QWidget* owner) {
  if (!doc || RefusedWhileBusy(*doc, owner)) return;
  RenameDatasetAdvanced(RenameSourceOf(*doc), owner);
}
