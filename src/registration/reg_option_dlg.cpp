/*
 * Builds the "Registration options" and "Data information" dialogs, and runs the options dialog
 * against the document's preferences. CRegOptionDlg writes its options record into the edits and
 * lists when exec starts. On OK it collects the texts, passes them to reg3d::ValidateOptionEdits,
 * and closes only when no error text comes back. A user's choice in the keep/load or view-kind
 * list takes effect at once. CRegDataInfoDlg fills its table from the `source` callback. On Modify
 * it repeats a value prompt through reg3d::CheckPixelSizeChange until the sizes are accepted, then
 * stores the new pixel sizes. RunRegistrationOptions seeds the record from preferences, runs the
 * dialog and writes the chosen values back.
 */
#include "registration/reg_option_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

// Puts a label in column 0 and the edit in column 1 of `row`. With digitsOnly the pattern accepts
// only the characters 0-9 or nothing, so "12" can be typed but "-1" and "1.5" cannot.
QLineEdit* AddEdit(QGridLayout* grid, int row, const char* label, QWidget* parent, bool digitsOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setMaximumWidth(90);
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  grid->addWidget(new QLabel(label, parent), row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

// Uses the same two-column row layout as AddEdit, with a list instead of an edit.
QComboBox* AddList(QGridLayout* grid, int row, const char* label, const QStringList& items, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->addItems(items);
  grid->addWidget(new QLabel(label, parent), row, 0);
  grid->addWidget(list, row, 1);
  return list;
}

}  // namespace

CRegOptionDlg::CRegOptionDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Registration options");
  auto* top = new QVBoxLayout(this);
  auto* manual = new QGroupBox("Manual rotation/shift/scaling ", this);
  auto* m = new QGridLayout(manual);
  shiftStep = AddEdit(m, 0, "Shift step (pixel):", manual);
  rotationStep = AddEdit(m, 1, "Rotation step (degree):", manual);
  scalingStep = AddEdit(m, 2, "Scaling step (%)", manual);
  auto* specific = new QGroupBox("3D specific ", this);
  auto* s = new QGridLayout(specific);
  viewKind = AddList(s, 0, "3D view option", {"Normal 3D", "MIP view"}, specific);
  strategy = AddList(s, 1, "Registration strategy:", {"Pseudo-3D", "True 3D"}, specific);
  // Index 0 is the 360 range and index 1 is the 0 range; the spaces only pad the list's width.
  range3D = AddList(s, 2, "Rotation range in true 3D*:", {"    360    ", "     0     "}, specific);
  keepLoad = AddList(s, 3, "Keep/Load options:", {"Transform", "Trans.+VOI", "Flexible"}, specific);
  iterations = AddEdit(s, 4, "Max. # iteration (pseudo-3D):", specific, true);
  previewDimension = AddEdit(s, 5, "Max. loading dimension: \n(Becomes effective by next loading)", specific, true);
  auto* automatic = new QGroupBox("Automatic registration ", this);
  auto* a = new QGridLayout(automatic);
  shiftRange = AddEdit(a, 0, "Shift range (pixel)*:", automatic);
  rotationRange = AddEdit(a, 1, "Rotation range in deg (2D case)*:", automatic);
  scalingRange = AddEdit(a, 2, "Scaling range:", automatic);
  top->addWidget(manual);
  top->addWidget(specific);
  top->addWidget(automatic);
  top->addWidget(new QLabel("* Range:  to freeze the parameter, set range to 0.", this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CRegOptionDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRegOptionDlg::reject);
  top->addWidget(buttons);
  // activated fires on a user's choice, not on setCurrentIndex. The filling_ guard covers the rest
  // while OnInitDialog runs.
  connect(keepLoad, &QComboBox::activated, this, [this](int i) { OnKeepLoadChange(i); });
  connect(viewKind, &QComboBox::activated, this, [this](int i) { OnViewKindChange(i); });
}

// The controls are refreshed from `options` on every run, so a record set after construction is
// shown.
int CRegOptionDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CRegOptionDlg::OnInitDialog() {
  // While this flag is set, the list handlers ignore changes, so filling the lists cannot change
  // options or show a message.
  filling_ = true;
  // An out-of-range keep/load option is reset to 0 before display. For example, 5 becomes 0.
  if (options.keepLoadOption < 0 || options.keepLoadOption > 2) options.keepLoadOption = 0;
  const reg3d::RegOptionTexts t = reg3d::FillOptionEdits(options);
  const std::pair<QLineEdit*, const std::string*> edits[] = {
      {shiftStep, &t.shiftStep},   {rotationStep, &t.rotationStep},         {scalingStep, &t.scalingStep},
      {iterations, &t.iterations}, {previewDimension, &t.previewDimension}, {shiftRange, &t.shiftRange},
      {rotationRange, &t.rotationRange}, {scalingRange, &t.scalingRange}};
  for (const auto& [edit, text] : edits) edit->setText(Q(*text));
  // In 2D these controls still get their values but stay disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{viewKind, strategy, range3D, keepLoad, iterations, previewDimension})
    w->setEnabled(options.threeD != 0);
  // Only exactly 1 selects the second entry; any other value selects the first.
  strategy->setCurrentIndex(t.strategy == 1 ? 1 : 0);
  // These two indices are passed through unchecked.
  range3D->setCurrentIndex(t.range3D);
  viewKind->setCurrentIndex(t.viewKind == 1 ? 1 : 0);
  keepLoad->setCurrentIndex(t.keepLoad);
  filling_ = false;
}

void CRegOptionDlg::OnKeepLoadChange(int index) {
  if (filling_) return;
  // Indices 0 and 1 are kept, and anything else becomes 2. The explanation is shown for every
  // choice the user makes.
  options.keepLoadOption = index >= 0 && index <= 1 ? index : 2;
  platform::MessageBox(reg3d::KeepLoadExplanation(index), "Attention");
}

void CRegOptionDlg::OnViewKindChange(int index) {
  // The new view kind is written into options and applied at once, so it stays in effect even if
  // the dialog is then cancelled. Indices outside 0..3 are ignored.
  if (filling_ || index < 0 || index > 3) return;
  options.viewKind = index;
  if (applyViewKind) applyViewKind(index);
}

// The view kind and the keep/load option are not collected here because the list handlers already
// put them into options.
void CRegOptionDlg::accept() {
  reg3d::RegOptionTexts t;
  t.shiftStep = S(shiftStep);
  t.rotationStep = S(rotationStep);
  t.scalingStep = S(scalingStep);
  t.iterations = S(iterations);
  t.previewDimension = S(previewDimension);
  t.shiftRange = S(shiftRange);
  t.rotationRange = S(rotationRange);
  t.scalingRange = S(scalingRange);
  t.strategy = strategy->currentIndex();
  t.range3D = range3D->currentIndex();
  const std::string errors = reg3d::ValidateOptionEdits(t, options);
  // On errors the text is shown and the dialog stays open for correction.
  if (!errors.empty()) {
    platform::MessageBox(errors, "Attention!");
    return;
  }
  QDialog::accept();
}

// ---- data information ----

CRegDataInfoDlg::CRegDataInfoDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Data information");
  auto* top = new QVBoxLayout(this);
  // The table has four read-only columns: description, loaded, target and reference. The object
  // names below are template ids.
  list = new QTableWidget(0, 4, this);
  list->setObjectName("1165");
  list->setHorizontalHeaderLabels({"Description", "Loaded     ", "Target     ", "Reference  "});
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  const int widths[4] = {120, 140, 140, 140};
  for (int c = 0; c < 4; ++c) list->setColumnWidth(c, widths[c]);
  list->setMinimumSize(560, 170);
  note = new QLabel(this);
  note->setObjectName("1168");
  auto* buttons = new QHBoxLayout();
  auto* modify = new QPushButton("Modify...", this);
  modify->setObjectName("1083");
  auto* close = new QPushButton("Close", this);
  close->setObjectName("2");
  buttons->addWidget(modify);
  buttons->addStretch(1);
  buttons->addWidget(close);
  top->addWidget(list);
  top->addWidget(note);
  top->addLayout(buttons);
  connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
  // Close rejects the dialog, so exec reports acceptance only after a completed Modify.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

int CRegDataInfoDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CRegDataInfoDlg::OnInitDialog() {
  // Without a source the table keeps its previous contents.
  if (!source) return;
  const reg3d::DataInfoSource s = source();
  // The previous sizes are pixelX times 1000, or 0 for a side that is absent. For example, pixelX
  // 0.005 gives 5.
  previousReference = s.reference.present ? s.reference.pixelX * 1000 : 0;
  previousTarget = s.target.present ? s.target.pixelX * 1000 : 0;
  const std::vector<reg3d::DataInfoRow> rows = reg3d::DataInfoRows(s);
  // The row count follows the source, and every cell gets a new item.
  list->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const reg3d::DataInfoRow& row = rows[size_t(r)];
    const std::string* cells[4] = {&row.description, &row.loaded, &row.target, &row.reference};
    for (int c = 0; c < 4; ++c) list->setItem(r, c, new QTableWidgetItem(Q(*cells[c])));
  }
  note->setText(Q(reg3d::DataInfoNote(s)));
}

void CRegDataInfoDlg::OnModify() {
  if (!source) return;
  // The source is read again, so the check uses current state rather than what the table shows.
  const reg3d::DataInfoSource s = source();
  if (!s.reference.present && !s.target.present) {
    platform::MessageBox(s.threeD ? "No dataset is loaded. \nNothing to modify." : "No image is loaded. \nNothing to modify.",
                         "Info");
    return;
  }
  platform::ValuePromptRequest ask;
  ask.caption = "Assign correct pixel size (no modification in original datasets)";
  // In 2D the reload note is always shown. In 3D the caution appears only when a side is loaded,
  // and otherwise there is no message.
  if (!s.threeD) ask.message = "Images will be reloaded after pixel size modification.";
  else if (s.reference.loaded || s.target.loaded) ask.message = "Caution!!! Datasets have to be reloaded after modification!";
  // Both rows are shown even when one side is absent, each prefilled from its current size.
  ask.showValue[0] = ask.showValue[1] = true;
  ask.label[0] = "New pixel size in reference image (in micron)";
  ask.label[1] = "New pixel size in target image (in micron)";
  ask.value[0] = reg3d::PixelSizePromptText(s.reference);
  ask.value[1] = reg3d::PixelSizePromptText(s.target);
  reg3d::PixelSizeChange change;
  // The prompt comes back until it is cancelled or every present side has a usable size.
  for (;;) {
    // Cancelling the prompt leaves modifyFlag and the new sizes as they were, and the dialog stays
    // open.
    if (platform::AskValues(ask) != platform::kIdOk) return;
    change = reg3d::CheckPixelSizeChange(s, ask.value[0], ask.value[1]);
    if (change.accepted) break;
  }
  // The flag is set before the 3D confirmation; a Cancel there puts it back to 0.
  modifyFlag = change.modifyFlag ? 1 : 0;
  if (!s.threeD) {
    // In 2D only the sides that changed are overwritten; an unchanged side keeps its earlier
    // newReference or newTarget.
    if (change.referenceChanged) newReference = change.reference;
    if (change.targetChanged) newTarget = change.target;
    QDialog::accept();
    return;
  }
  // Cancelling the 3D question leaves the dialog open with nothing stored.
  if (platform::MessageBox(change.question, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk) {
    modifyFlag = 0;
    return;
  }
  // In 3D both sizes are stored whatever their changed flags. applySizes runs before the dialog
  // closes.
  newReference = change.reference;
  newTarget = change.target;
  if (applySizes) applySizes(change.reference, change.target);
  QDialog::accept();
}

bool RunRegistrationOptions(QWidget* owner, CPallaskopDoc* doc, reg3d::RegOptionSet& set,
                            std::function<void(int)> applyViewKind) {
  // threeD is captured before the dialog runs, so the write-back below follows the pane that
  // asked.
  const bool threeD = set.threeD != 0;
  // Without a document, the record is used exactly as the pane filled it.
  if (doc) {
    const Preferences& p = doc->Prefs();
    set.shiftStep = p.fRegShiftStep;
    set.rotationStep = p.fRegRotationStep;
    set.scalingStep = p.fRegScalingStep;
    set.strategy = p.iRegStrategy3D;
    set.previewDimension = p.iRegPreviewDim;
    if (threeD) {
      set.keepLoadOption = p.iRegKeepLoadOption;
      set.iterations = p.iRegPseudo3DIterations;
    }
  }
  CRegOptionDlg dialog(owner);
  dialog.options = set;
  dialog.applyViewKind = std::move(applyViewKind);
  // The dialog works on a copy, so after Cancel `set` is unchanged.
  if (platform::ExecDialog(dialog) != QDialog::Accepted) return false;
  set = dialog.options;
  if (doc)
    doc->EditPrefs([&set, threeD](Preferences& p) {
      p.fRegShiftStep = set.shiftStep;
      p.fRegRotationStep = set.rotationStep;
      if (!threeD) {
        p.fRegScalingStep = set.scalingStep;
        return;
      }
      p.iRegKeepLoadOption = set.keepLoadOption;
      p.iRegPreviewDim = set.previewDimension;
      p.iRegStrategy3D = set.strategy;
      p.iRegPseudo3DIterations = set.iterations;
    });
  return true;
}
