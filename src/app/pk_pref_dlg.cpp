/*
 * Holds a copy of the preferences, shows it in the controls, and returns it through Values() after
 * OK. WriteControls puts the folders, the resize settings and the opening options into the
 * widgets. ReadControls copies the check boxes back and takes the threshold only when it is a
 * whole number in range. ShowAfterSaving sets the after-saving boxes and the program list from
 * iAfterSaveAction. Keep-in-memory and the colour option are set once in the constructor and read
 * back only in accept. RunLoadSavePreferencesDialog builds the dialog from the document and
 * applies the values only when the dialog ends Accepted.
 */
#include "app/pk_pref_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/numbers.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "ui/template_layout.h"

namespace {

constexpr const char* kRangePrompt = "Please enter an integer between 1 and 50000.";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CPKPrefDlg::CPKPrefDlg(const Preferences& values, QWidget* parent) : QDialog(parent), values_(values) {
  setWindowTitle(QStringLiteral(" Preferences at loading/saving ..."));
  const TemplateLayout t(this, 300, 248);
  t.Label("Folders for temporary/system files :", 10, 8, 200, 8);
  edtTempFolder = t.Edit(10, 20, 220, 12);
  edtSystemFolder = t.Edit(10, 36, 220, 12);
  edtTempFolder->setReadOnly(true);
  edtSystemFolder->setReadOnly(true);
  connect(t.Button("Tmp folder...", 236, 19, 56, 14), &QPushButton::clicked, this, &CPKPrefDlg::OnTempFolder);
  connect(t.Button("Sys folder...", 236, 35, 56, 14), &QPushButton::clicked, this, &CPKPrefDlg::OnSystemFolder);

  t.Label("When load a 3D dataset", 10, 56, 150, 8);
  chkResize = t.Check("Resize if dataset bigger than", 18, 68, 118, 10);
  edtThreshold = t.Edit(140, 67, 40, 12);
  // The pattern allows an empty text, so an empty threshold can reach ReadControls, which rejects
  // it because nothing is consumed.
  edtThreshold->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  t.Label("Mln.voxels", 184, 69, 50, 8);
  chkAveraging = t.Check("Resize by averaging in 3D*", 18, 82, 170, 10);
  chkKeepInMemory = t.Check("Keep 3D data in memory when possible*", 18, 95, 170, 10);
  chkConsistency = t.Check("Always check consistency before loading", 18, 108, 170, 10);

  t.Label("When open a dataset", 10, 124, 150, 8);
  chkAutoLoad3D = t.Check("Start loading automatically for 3D viewing* ", 18, 136, 180, 10);
  chkAnimation = t.Check("Start animation when opened in 2D mode", 18, 149, 180, 10);
  t.Label("      Color image (RGB) option ", 10, 165, 110, 8);
  cmbColour = t.List(124, 163, 90, 12);

  t.Label("After saving a 3D dataset", 10, 182, 150, 8);
  chkReload = t.Check("Reload (in this session)", 18, 194, 100, 10);
  chkOpenWith = t.Check("Open with ...", 124, 194, 60, 10);
  cmbProgram = t.List(186, 193, 60, 12);
  btnBrowse = t.Button("...", 250, 192, 20, 14);
  t.Label("* Suggestion: leave the options unchecked for a smooth operation.", 10, 212, 240, 8);
  QPushButton* ok = t.Button("OK", 186, 228, 50, 14);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CPKPrefDlg::accept);
  connect(t.Button("Cancel", 242, 228, 50, 14), &QPushButton::clicked, this, &QDialog::reject);

  // Both lists get their items before their selections are set below; setting an index on an empty
  // combo box would find nothing to select.
  for (const char* entry : {"Original", "Red channel", "Green channel", "Blue channel", "Luminance", "Luma"})
    cmbColour->addItem(QString::fromUtf8(entry));
  for (const char* entry : {"Pallaskop", "Anavo", "Rendara"}) cmbProgram->addItem(QString::fromUtf8(entry));
  WriteControls();
  chkKeepInMemory->setChecked(values_.bKeepInMemory != 0);
  // An out-of-range stored value leaves the list with no selection (-1); accept then stores 0
  // through std::max.
  cmbColour->setCurrentIndex(values_.iRgbToGrayPref >= 0 && values_.iRgbToGrayPref <= 5 ? values_.iRgbToGrayPref : -1);
  // Besides setting the boxes, this writes back the mode that AfterSavingControlsFor returns, so
  // values_ holds that mode from the start, and it selects the program entry.
  ShowAfterSaving(true);

  connect(chkResize, &QCheckBox::clicked, this, &CPKPrefDlg::OnResizeClicked);
  connect(chkReload, &QCheckBox::clicked, this, &CPKPrefDlg::OnReloadClicked);
  connect(chkOpenWith, &QCheckBox::clicked, this, &CPKPrefDlg::OnOpenWithClicked);
  connect(cmbProgram, &QComboBox::activated, this, &CPKPrefDlg::OnProgramChanged);
  connect(btnBrowse, &QPushButton::clicked, this, &CPKPrefDlg::OnBrowseProgram);
}

void CPKPrefDlg::WriteControls() {
  edtTempFolder->setText(Q(values_.sTempDir));
  edtSystemFolder->setText(Q(values_.sSystemFolder));
  chkResize->setChecked(values_.bAlwaysDownsample != 0);
  edtThreshold->setText(Q(platform::FormatC("%d", values_.iDownsampleLimitZ)));
  chkAveraging->setChecked(values_.iDownsampleMethodPref != 0);
  chkAnimation->setChecked(values_.bAutoAnimation != 0);
  chkAutoLoad3D->setChecked(values_.bAutoLoad3D != 0);
  chkConsistency->setChecked(values_.bCheckIntegrity != 0);
  // The threshold edit and the averaging box are usable only while resizing is on.
  edtThreshold->setEnabled(values_.bAlwaysDownsample != 0);
  chkAveraging->setEnabled(values_.bAlwaysDownsample != 0);
}

// The check boxes are always copied. The threshold is kept unchanged and false is returned when
// ParseInteger consumes none of the text or not all of it, or the number lies outside
// kThresholdMin..kThresholdMax. For example, "12a" consumes 2 of 3 characters and is rejected.
bool CPKPrefDlg::ReadControls() {
  values_.bAlwaysDownsample = chkResize->isChecked() ? 1 : 0;
  values_.iDownsampleMethodPref = chkAveraging->isChecked() ? 1 : 0;
  values_.bAutoAnimation = chkAnimation->isChecked() ? 1 : 0;
  values_.bAutoLoad3D = chkAutoLoad3D->isChecked() ? 1 : 0;
  values_.bCheckIntegrity = chkConsistency->isChecked() ? 1 : 0;
  size_t consumed = 0;
  const std::string text = edtThreshold->text().toStdString();
  const int64_t threshold = platform::ParseInteger(text, &consumed);
  if (consumed == 0 || consumed != text.size() || threshold < kThresholdMin || threshold > kThresholdMax) return false;
  values_.iDownsampleLimitZ = int32_t(threshold);
  return true;
}

// setSelection is false when the change came from the program list itself, so the user's pick
// there is not overwritten.
void CPKPrefDlg::ShowAfterSaving(bool setSelection) {
  const AfterSavingControls c = AfterSavingControlsFor(values_.iAfterSaveAction);
  values_.iAfterSaveAction = c.mode;
  chkReload->setChecked(c.reload);
  chkOpenWith->setChecked(c.openWith);
  btnBrowse->setVisible(c.browseShown);
  cmbProgram->setVisible(c.listShown);
  if (setSelection && c.listSelection >= 0) cmbProgram->setCurrentIndex(c.listSelection);
}

void CPKPrefDlg::OnResizeClicked() {
  // The return value is ignored, so an invalid threshold does not stop resizing from being
  // toggled. Only the check boxes reach values_ in that case.
  ReadControls();
  edtThreshold->setEnabled(chkResize->isChecked());
  chkAveraging->setEnabled(chkResize->isChecked());
}

void CPKPrefDlg::OnTempFolder() {
  // The controls are rewritten from values_ only when BrowseForPath returns false. WriteControls
  // also resets every box and the threshold edit it covers to what values_ holds.
  if (!BrowseForPath(values_.sTempDir, nullptr, "Select a folder for temporary files", this)) WriteControls();
}

void CPKPrefDlg::OnSystemFolder() {
  if (!BrowseForPath(values_.sSystemFolder, nullptr, "Select a folder for system files", this)) WriteControls();
}

void CPKPrefDlg::OnReloadClicked() {
  ReadControls();
  // Reload gives mode 1 and unticking gives 0. The program list's selection is left as it is.
  values_.iAfterSaveAction = chkReload->isChecked() ? 1 : 0;
  ShowAfterSaving(false);
}

void CPKPrefDlg::OnOpenWithClicked() {
  ReadControls();
  // Ticking takes the mode from the program currently chosen in the list, and unticking gives 0.
  values_.iAfterSaveAction = chkOpenWith->isChecked() ? ModeForProgram(cmbProgram->currentIndex()) : 0;
  ShowAfterSaving(true);
}

void CPKPrefDlg::OnProgramChanged() {
  ReadControls();
  values_.iAfterSaveAction = ModeForProgram(cmbProgram->currentIndex());
  ShowAfterSaving(false);
}

void CPKPrefDlg::OnBrowseProgram() {
  ReadControls();
  // Only modes 3 and 4 have a path to browse for; any other mode makes the button do nothing.
  if (values_.iAfterSaveAction == 3)
    BrowseForPath(values_.sAnavoPath, "Anavo", "Select folder where Anavo.exe is located.", this);
  else if (values_.iAfterSaveAction == 4)
    BrowseForPath(values_.sRendaraPath, "Rendara", "Select folder where Rendara.exe is located.", this);
}

void CPKPrefDlg::accept() {
  // On a bad threshold the dialog stays open with the warning shown and the focus on the edit, and
  // nothing else is read back.
  if (!ReadControls()) {
    platform::MessageBox(kRangePrompt, "Pallaskop", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, this);
    edtThreshold->setFocus();
    return;
  }
  values_.bKeepInMemory = chkKeepInMemory->isChecked() ? 1 : 0;
  // No selection (-1) is stored as 0.
  values_.iRgbToGrayPref = std::max(cmbColour->currentIndex(), 0);
  QDialog::accept();
}

bool RunLoadSavePreferencesDialog(CPallaskopDoc& doc, QWidget* parent, const std::function<int(CPKPrefDlg&)>& exec) {
  CPKPrefDlg dialog(ReadLoadSaveValues(doc), parent);
  // An injected exec (as tests use) replaces the platform's modal run. Any result other than
  // Accepted leaves the document untouched.
  if ((exec ? exec(dialog) : platform::ExecDialog(dialog)) != QDialog::Accepted) return false;
  ApplyLoadSaveValues(dialog.Values(), doc);
  return true;
}
