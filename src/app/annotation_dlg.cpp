/*
 * Runs the annotation settings dialog over the document's annotation block, keeping an
 * AnnotationControls model (c_) between the widgets and the block. The constructor fills c_ from
 * the block and shows it; user clicks update widgets and c_ and bump counter_, which enables
 * Apply. Apply, OK and a successful load write into the block only through
 * CPallaskopDoc::EditAnnotation, while block_ and settingsPath_ are read-only references that then
 * reflect the document. Apply also stores the settings file or the remark lines, and "Save as"
 * writes the block's current state to a chosen file and copies it to the system folder's default
 * file.
 */
#include "app/annotation_dlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dataset/file_names.h"
#include "document/annotation_settings.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "platform/shared_file.h"
#include "ui/color_static.h"
#include "ui/template_layout.h"

namespace {

constexpr const char* kAttentionBang = "Attention!";

QString Q(const std::string& text) { return QString::fromStdString(text); }

void Fill(QComboBox* list, std::initializer_list<const char*> entries) {
  for (const char* entry : entries) list->addItem(QString::fromUtf8(entry));
}

// Canonical forms are compared only when both paths yield one; otherwise the raw strings are
// compared as given.
bool SamePath(const std::string& a, const std::string& b) {
  const std::string ca = platform::CanonicalPath(a), cb = platform::CanonicalPath(b);
  return !ca.empty() && !cb.empty() ? ca == cb : a == b;
}

// The message of the save confirmation: whether the chosen file exists and whether it is the default.
std::string SaveConfirmation(bool exists, bool isDefault) {
  // Four messages, one for each pairing of "file exists" and "file is the default file".
  if (exists && !isDefault)
    return "The selected file will be overwritten and will be made as default.\n The settings will also be copied to "
           "the system folder.\n";
  if (exists) return "The selected file is the default file.\n It will be overwritten by current settings.\n";
  if (!isDefault)
    return "Current settings will be saved in the selected file.\n The settings will also be copied to the system "
           "folder.\n";
  return "The selected file is the default file.\n Current settings will be saved there.\n";
}

// Replaces `target` with a copy of `source` in one step, so the default file is never half written.
bool ReplaceWithCopy(const std::string& source, const std::string& target) {
  std::string contents;
  // A source that cannot be read leaves the target untouched and returns false.
  if (platform::ReadSharedFile(source, contents) != 0) return false;
  // The edit callback ignores the target's current contents and hands back the source's text to
  // replace them with; success is a zero result.
  return platform::EditSharedFile(target, [&](const std::string&, bool, std::string& replacement) {
           replacement = contents;
           return platform::SharedFileEdit::kReplace;
         }) == 0;
}

}  // namespace

// block_ and settingsPath_ bind to the document's own objects, so later edits through
// EditAnnotation and EditPrefs show through them; viewingMode_ is copied once, so DatasetShown
// keeps its answer for the dialog's whole life.
CAnnotationDlg::CAnnotationDlg(CPallaskopDoc& doc, AnnotationHost& host, QWidget* parent)
    : QDialog(parent),
      doc_(doc),
      host_(host),
      block_(doc.Dataset().annotation),
      settingsPath_(doc.Prefs().sAnnotationIni),
      viewingMode_(doc.Dataset().ViewingMode) {
  setWindowTitle(QString());
  // The widgets must exist before ShowControls writes into them and before ConnectCounting
  // connects them.
  BuildControls();
  // Attaching the block: the samples first, then every control.
  SetSamplesFromBlock(block_, c_);
  // Filling the controls goes through EditAnnotation because UpdateAnnotationControls may reset
  // the block's colour-bar option.
  doc_.EditAnnotation([&](AnnotationBlock& block) { UpdateAnnotationControls(block, c_); });
  ShowControls();
  ConnectCounting();
}

void CAnnotationDlg::BuildControls() {
  // Every position and size below is given in this layout's template coordinates, as x, y, width,
  // height.
  const TemplateLayout t(this, 345, 258);
  t.Group("  3D viewing ", 7, 5, 165, 88);
  chkPane = t.Check("Annotation pane", 14, 16, 130, 10);
  chkViews = t.Check("Annotation on views", 14, 29, 130, 10);
  cmbWhichView = t.List(14, 41, 96, 12);
  cmbViewsLevel = t.List(112, 41, 56, 12);
  chk2D = t.Check("Annotation on 2D viewing", 14, 58, 130, 10);
  cmb2DPosition = t.List(14, 71, 96, 12);
  cmb2DLevel = t.List(112, 71, 56, 12);
  // The entry order is the stored value: whichView 0..5, each level 0..2, the 2D position 0..1 and
  // the colour-bar option 0..3, matching the range checks in ShowControls.
  Fill(cmbWhichView, {"At bottom of TRA(X-Y)", "At bottom of COR(X-Z)", "At bottom of SAG(Z-Y)", "At top of TRA(X-Y)",
                      "At top of COR(X-Z)", "At top of SAG(Z-Y)"});
  Fill(cmbViewsLevel, {"Basic(1)", "Medium(1+2)", "Complete"});
  Fill(cmb2DLevel, {"Basic(1)", "Medium(1+2)", "Complete"});
  Fill(cmb2DPosition, {"Show at bottom", "Show at top"});

  t.Group("Options ", 7, 97, 165, 128);
  chkColorBar = t.Check("Color bar (1)", 14, 108, 62, 10);
  cmbColorBarOption = t.List(78, 107, 90, 12);
  Fill(cmbColorBarOption, {"Matched range", "Unmatched range", "Matched, no label", "Unmatched, no label"});
  chkScaleBar = t.Check("Scale bar (1)", 14, 122, 130, 10);
  chkObject = t.Check("File name + ID", 14, 135, 130, 10);
  chkAcquisition = t.Check("Acquisition condition", 14, 148, 130, 10);
  chkAcquisitionTime = t.Check("Acquisition duration", 14, 161, 130, 10);
  chkAcquisitionStart = t.Check("Acquisition time", 14, 174, 130, 10);
  chkScanner = t.Check("Scanner info", 14, 187, 130, 10);
  chkManufacturer = t.Check("Manufacturer info", 14, 200, 130, 10);

  t.Group("Color, font, size ", 177, 5, 160, 75);
  t.Label("Text color ", 185, 16, 60, 8);
  stcSample = new CColorStatic(this);
  t.Place(stcSample, 185, 26, 80, 22);
  t.Label("bkgrd color", 273, 16, 55, 8);
  stcSwatch = new CColorStatic(this);
  stcSwatch->bSwatch = 1;
  t.Place(stcSwatch, 273, 26, 55, 22);
  chkUserBackground = t.Check("User-defined text bkg", 185, 54, 145, 10);
  chkTransparent = t.Check("Transparent text background on image", 185, 66, 145, 10);

  chkInstitute = t.Check("Organisation (2)", 181, 86, 70, 10);
  edtInstitute = t.Edit(253, 85, 84, 12);
  chkOperator = t.Check("Operator (2)", 181, 101, 70, 10);
  edtOperator = t.Edit(253, 100, 84, 12);
  t.Label("Remarks*", 181, 118, 60, 8);
  t.Label("(<64-letters", 253, 118, 84, 8);
  // The three remark edits sit 14 units apart, at y = 129, 143 and 157.
  for (size_t i = 0; i < 3; ++i) edtRemarks[i] = t.Edit(181, 129 + int(i) * 14, 156, 12);
  t.Label("*When applying, these items will be kept for the dataset, instead of in the setting file.", 181, 172,
          156, 18)
      ->setWordWrap(true);
  t.Label("Annotation settings ", 181, 192, 80, 8);
  edtSettingsFile = t.Edit(181, 201, 110, 12);
  edtSettingsFile->setReadOnly(true);
  connect(t.Button("...", 295, 200, 18, 14), &QPushButton::clicked, this, &CAnnotationDlg::OnLoad);
  connect(t.Button("Save as ...", 181, 216, 60, 14), &QPushButton::clicked, this, &CAnnotationDlg::OnSaveAs);

  t.Line(7, 233, 330);
  btnApply = t.Button("Apply", 177, 238, 50, 14);
  QPushButton* ok = t.Button("OK", 232, 238, 50, 14);
  ok->setDefault(true);
  QPushButton* cancel = t.Button("Cancel", 287, 238, 50, 14);
  connect(btnApply, &QPushButton::clicked, this, &CAnnotationDlg::OnApply);
  connect(ok, &QPushButton::clicked, this, &CAnnotationDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CAnnotationDlg::reject);
  // Clicks on the two colour statics reach the dialog through eventFilter, since they are not
  // buttons with a clicked signal.
  stcSample->installEventFilter(this);
  stcSwatch->installEventFilter(this);
}

bool CAnnotationDlg::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed on to the base filter afterwards, so the statics keep their own
  // handling of the release.
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == stcSample) OnFont();
    else if (watched == stcSwatch) OnColor();
  }
  return QDialog::eventFilter(watched, event);
}

void CAnnotationDlg::ConnectCounting() {
  // These six boxes have handlers that also enable widgets or change c_; each handler calls Count
  // itself.
  connect(chkViews, &QCheckBox::clicked, this, &CAnnotationDlg::OnViewsClicked);
  connect(chk2D, &QCheckBox::clicked, this, &CAnnotationDlg::On2DClicked);
  connect(chkInstitute, &QCheckBox::clicked, this, &CAnnotationDlg::OnInstituteClicked);
  connect(chkOperator, &QCheckBox::clicked, this, &CAnnotationDlg::OnOperatorClicked);
  connect(chkUserBackground, &QCheckBox::clicked, this, &CAnnotationDlg::OnUserBackgroundClicked);
  connect(chkTransparent, &QCheckBox::clicked, this, &CAnnotationDlg::OnTransparentClicked);
  for (QCheckBox* box : {chkPane, chkScaleBar, chkObject, chkAcquisition, chkScanner, chkAcquisitionTime,
                         chkManufacturer, chkAcquisitionStart, chkColorBar})
    connect(box, &QCheckBox::clicked, this, &CAnnotationDlg::Count);
  // activated fires only on a user's choice, so setCurrentIndex in ShowControls and OnViewsClicked
  // does not count as a change.
  for (QComboBox* list : {cmbWhichView, cmbViewsLevel, cmb2DLevel, cmb2DPosition, cmbColorBarOption})
    connect(list, &QComboBox::activated, this, &CAnnotationDlg::Count);
  for (QLineEdit* edit : {edtInstitute, edtOperator, edtRemarks[0], edtRemarks[1], edtRemarks[2]})
    connect(edit, &QLineEdit::editingFinished, this, &CAnnotationDlg::Count);
}

bool CAnnotationDlg::DatasetShown() const { return viewingMode_ != 0; }

// counter_ keeps growing with every counted edit; Apply stays disabled without a shown dataset,
// although OK still applies.
void CAnnotationDlg::Count() {
  ++counter_;
  btnApply->setEnabled(counter_ > 0 && DatasetShown());
}

void CAnnotationDlg::ShowSamples() {
  // The sample shows the font converted through FontSpecOf, so sizes outside 8..20 points are
  // displayed clamped.
  stcSample->lfFont = FontSpecOf(c_.font);
  stcSample->crText = c_.textColor;
  stcSample->crBack = c_.sampleBack;
  stcSample->update();
  stcSwatch->crText = c_.swatch;
  stcSwatch->update();
  chkUserBackground->setChecked(c_.userBackground);
  chkTransparent->setChecked(c_.transparent);
  // The swatch is only visible and clickable while the user background is on, which is how OnColor
  // becomes reachable.
  stcSwatch->setVisible(c_.userBackground);
  stcSwatch->setEnabled(c_.userBackground);
}

void CAnnotationDlg::ShowControls() {
  ShowSamples();
  edtSettingsFile->setText(Q(GetFileNamePart(settingsPath_)));
  chkPane->setChecked(c_.pane);
  chkViews->setChecked(c_.views);
  // A stored index beyond the list's entries shows the list with no selection (-1); for example a
  // whichView of 7 shows an empty choice.
  cmbWhichView->setCurrentIndex(c_.whichView < 6 ? c_.whichView : -1);
  cmbViewsLevel->setCurrentIndex(c_.viewsLevel < 3 ? c_.viewsLevel : -1);
  cmbWhichView->setVisible(c_.views);
  cmbViewsLevel->setVisible(c_.views);
  chk2D->setChecked(c_.on2D);
  cmb2DLevel->setCurrentIndex(c_.level2D < 3 ? c_.level2D : -1);
  cmb2DPosition->setCurrentIndex(c_.position2D < 2 ? c_.position2D : -1);
  cmb2DLevel->setEnabled(c_.on2D);
  cmb2DPosition->setEnabled(c_.on2D);
  chkColorBar->setChecked(c_.colorBar);
  cmbColorBarOption->setCurrentIndex(c_.colorBarOption);
  chkScaleBar->setChecked(c_.scaleBar);
  chkObject->setChecked(c_.object);
  chkAcquisition->setChecked(c_.acquisition);
  chkAcquisitionTime->setChecked(c_.acquisitionTime);
  chkAcquisitionStart->setChecked(c_.acquisitionStart);
  chkScanner->setChecked(c_.scanner);
  chkManufacturer->setChecked(c_.manufacturer);
  chkInstitute->setChecked(c_.institute);
  edtInstitute->setText(Q(c_.instituteName));
  edtInstitute->setEnabled(c_.institute);
  chkOperator->setChecked(c_.operatorOn);
  edtOperator->setText(Q(c_.operatorName));
  edtOperator->setEnabled(c_.operatorOn);
  for (size_t i = 0; i < 3; ++i) {
    edtRemarks[i]->setText(Q(c_.remarks[i]));
    // Remarks belong to the dataset's log, so their edits are enabled only when a dataset is
    // shown.
    edtRemarks[i]->setEnabled(DatasetShown());
  }
  btnApply->setEnabled(counter_ > 0 && DatasetShown());
}

// Only the widget-backed fields are read; the font, text colour and background colours already
// live in c_, set by OnFont, OnColor and the background handlers.
void CAnnotationDlg::ReadControls() {
  c_.pane = chkPane->isChecked();
  c_.views = chkViews->isChecked();
  // An unselected list (-1) is read as 0, so an out-of-range stored value shown as no selection is
  // stored back as the first entry.
  c_.whichView = std::max(cmbWhichView->currentIndex(), 0);
  c_.viewsLevel = std::max(cmbViewsLevel->currentIndex(), 0);
  c_.on2D = chk2D->isChecked();
  c_.level2D = std::max(cmb2DLevel->currentIndex(), 0);
  c_.position2D = std::max(cmb2DPosition->currentIndex(), 0);
  c_.colorBar = chkColorBar->isChecked();
  c_.colorBarOption = std::max(cmbColorBarOption->currentIndex(), 0);
  c_.scaleBar = chkScaleBar->isChecked();
  c_.object = chkObject->isChecked();
  c_.acquisition = chkAcquisition->isChecked();
  c_.acquisitionTime = chkAcquisitionTime->isChecked();
  c_.acquisitionStart = chkAcquisitionStart->isChecked();
  c_.scanner = chkScanner->isChecked();
  c_.manufacturer = chkManufacturer->isChecked();
  c_.institute = chkInstitute->isChecked();
  c_.instituteName = edtInstitute->text().toStdString();
  c_.operatorOn = chkOperator->isChecked();
  c_.operatorName = edtOperator->text().toStdString();
  for (size_t i = 0; i < 3; ++i) c_.remarks[i] = edtRemarks[i]->text().toStdString();
  c_.userBackground = chkUserBackground->isChecked();
  c_.transparent = chkTransparent->isChecked();
}

void CAnnotationDlg::OnViewsClicked() {
  Count();
  const bool on = chkViews->isChecked();
  cmbWhichView->setVisible(on);
  cmbViewsLevel->setVisible(on);
  // Clearing the box only hides the lists; their values remain and are still read by ReadControls.
  if (!on) return;
  // Ticking again reselects the block's stored values, not c_, so unapplied choices in the hidden
  // lists are discarded.
  cmbWhichView->setCurrentIndex(block_.whichView < 6 ? block_.whichView : -1);
  cmbViewsLevel->setCurrentIndex(block_.viewsLevel < 3 ? block_.viewsLevel : -1);
}

void CAnnotationDlg::On2DClicked() {
  Count();
  cmb2DLevel->setEnabled(chk2D->isChecked());
  cmb2DPosition->setEnabled(chk2D->isChecked());
}

void CAnnotationDlg::OnInstituteClicked() {
  Count();
  edtInstitute->setEnabled(chkInstitute->isChecked());
}

void CAnnotationDlg::OnOperatorClicked() {
  Count();
  edtOperator->setEnabled(chkOperator->isChecked());
}

void CAnnotationDlg::OnUserBackgroundClicked() {
  Count();
  SetUserBackground(c_, chkUserBackground->isChecked());
  ShowSamples();
}

void CAnnotationDlg::OnTransparentClicked() {
  // SetTransparent may clear the user background in c_, and ShowSamples then unticks its box and
  // hides the swatch.
  SetTransparent(c_, chkTransparent->isChecked());
  ShowSamples();
  Count();
}

void CAnnotationDlg::OnFont() {
  // Brings c_ up to date with the widgets first, since ShowSamples below rewrites the background
  // boxes from c_.
  ReadControls();
  platform::FontRequest request;
  request.initial = FontSpecOf(c_.font);
  request.initial.color = c_.textColor;
  request.withEffects = true;
  const std::optional<platform::FontSpec> chosen = platform::ChooseFont(request, this);
  // A cancelled chooser changes nothing and is not counted.
  if (!chosen) return;
  // LogFontOf starts from a copy of the current record, so fields the chooser does not carry are
  // kept.
  c_.font = LogFontOf(*chosen, c_.font);
  c_.textColor = chosen->color;
  // With a user background the sample takes the swatch colour; otherwise the swatch follows the
  // sample's current background.
  if (c_.userBackground) c_.sampleBack = c_.swatch;
  else c_.swatch = c_.sampleBack;
  ShowSamples();
  Count();
}

void CAnnotationDlg::OnColor() {
  const std::optional<platform::ColorRef> chosen = platform::ChooseColor({c_.swatch, {}}, this);
  if (!chosen) return;
  c_.swatch = *chosen;
  // Both fields take the choice, so the sample at once shows the new background behind its text.
  c_.sampleBack = *chosen;
  ShowSamples();
  Count();
}

void CAnnotationDlg::OnLoad() {
  // Without a current settings path the chooser is not opened at all.
  if (settingsPath_.empty()) return;
  platform::FileDialogRequest request;
  request.title = "Load an existing setting file (*.ini) for annotation";
  request.fileName = settingsPath_;
  request.initialFolder = platform::FolderOf(settingsPath_);
  request.filter = "INI format (*.ini)|*.ini||";
  const platform::FileDialogResult result = platform::ChooseFile(request, this);
  if (result.answer != platform::kIdOk || result.paths.empty()) return;
  const std::string chosen = result.paths.front();
  // Choosing the file already in use loads nothing and leaves the controls as they are.
  if (SamePath(chosen, settingsPath_)) return;

  // The file is read into a copy whose font pointer aims at a local record, so a failed read
  // leaves the document's block and font untouched.
  AnnotationBlock copy = block_;
  LOGFONT font = block_.font ? *block_.font : LOGFONT{};
  copy.font = block_.font ? &font : nullptr;
  std::string error;
  if (!ReadAnnotationSettings(error, chosen, copy, false)) {
    platform::MessageBox(error + "\nFailed loading. Previous setting is not altered.", "Warning!",
                         platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, this);
    return;
  }
  // The loaded font is written into the document's own record, and the copy's pointer is set back
  // to it before the assignment, so the block never keeps a pointer to the local font, which dies
  // on return.
  doc_.EditAnnotation([&](AnnotationBlock& block) {
    if (block.font) *block.font = font;
    copy.font = block.font;
    block = copy;
  });
  // settingsPath_ refers to this preference string, so from here on it names the chosen file,
  // which ShowControls displays.
  doc_.EditPrefs([&](Preferences& p) { p.sAnnotationIni = chosen; });
  doc_.EditAnnotation([&](AnnotationBlock& block) {
    // The pane switch read from the file is adjusted to the viewing mode the dialog was opened
    // with.
    block.paneOn = InformationPaneSwitch(block.paneOn, viewingMode_);
  });
  // The sample shows the loaded font too, so that the next apply keeps it.
  SetSamplesFromBlock(block_, c_);
  doc_.EditAnnotation([&](AnnotationBlock& block) { UpdateAnnotationControls(block, c_); });
  // The block already holds the loaded settings, so nothing is pending and Apply is disabled
  // again.
  counter_ = 0;
  ShowControls();
  host_.RedrawView();
}

void CAnnotationDlg::OnSaveAs() {
  const std::string defaultFile = platform::JoinPath(doc_.Prefs().sSystemFolder, kAnnotationFileName);
  // Each pass asks for a file; a wrong extension with "Yes" or a cancelled confirmation leads back
  // to the chooser, while a cancelled chooser, a failed save or a success ends the loop.
  for (;;) {
    platform::FileDialogRequest request;
    request.save = true;
    request.title = "Select a file name (*.ini) to keep current settings of annotation";
    request.fileName = settingsPath_;
    request.initialFolder = platform::FolderOf(settingsPath_);
    request.filter = "INI file (*.ini)|*.ini||";
    request.confirmOverwrite = true;
    const platform::FileDialogResult result = platform::ChooseFile(request, this);
    if (result.answer != platform::kIdOk || result.paths.empty()) return;
    const std::string chosen = result.paths.front();
    // The extension is compared without case, so "Set.INI" is accepted.
    if (!platform::EqualsNoCase(platform::ExtensionOf(platform::NameOf(chosen)), "ini")) {
      if (platform::MessageBox("Please select a file name with ini as extension. Try again?", kAttentionBang,
                               platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 1, this) != platform::kIdYes)
        return;
      continue;
    }
    const bool isDefault = SamePath(chosen, defaultFile);
    if (platform::MessageBox(SaveConfirmation(platform::PathExists(chosen), isDefault) + "\nContinue?\n",
                             kAttentionBang, platform::MsgButtons::kOkCancel, platform::MsgIcon::kQuestion, 1,
                             this) != platform::kIdOk)
      continue;
    std::string error;
    bool saved = false;
    // The block is saved as the document holds it, without the controls' unapplied edits and with
    // no remark target, so no remark lines are written.
    doc_.EditAnnotation([&](AnnotationBlock& block) { saved = SaveAnnotationSettings(error, chosen, block, nullptr); });
    if (!saved) {
      platform::MessageBox(error + platform::FormatC("\nFailed to save settings in: \n %s", chosen.c_str()),
                           kAttentionBang, platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, this);
      return;
    }
    doc_.EditPrefs([&](Preferences& p) { p.sAnnotationIni = chosen; });
    edtSettingsFile->setText(Q(GetFileNamePart(chosen)));
    // A file other than the default is then also copied onto the default file, as the confirmation
    // text announced.
    if (!isDefault) ReplaceWithCopy(chosen, defaultFile);
    return;
  }
}

bool CAnnotationDlg::Apply() {
  ReadControls();
  std::string error;
  bool saved = true;
  // ApplyAnnotationControls stores the differences into the document's block, and the results
  // decide what else is written.
  doc_.EditAnnotation([&](AnnotationBlock& block) {
    const AnnotationApplied applied = ApplyAnnotationControls(c_, block, DatasetShown());
    if (applied.refreshLayout) host_.RefreshAnnotationLayout();
    // Remark lines count only with a shown dataset, even when the controls marked them.
    const bool remarks = applied.remarksMarked && DatasetShown();
    if (applied.settingsChanges > 0) {
      const RemarkTarget target = RemarkTargetOf(doc_);
      // A settings change writes the whole settings file at the current path, passing the remark
      // target only when remarks are to be written too.
      saved = SaveAnnotationSettings(error, settingsPath_, block, remarks ? &target : nullptr);
    } else if (remarks) {
      // Remark lines live only in the dataset's log: written even when no setting changed.
      saved = WriteRemarkLines(error, block, RemarkTargetOf(doc_));
    }
  });
  // saved starts as true, so applying with nothing to store shows no warning.
  if (!saved)
    platform::MessageBox(error + "\nChanges are not saved for later use.\n", "Warning", platform::MsgButtons::kOk,
                         platform::MsgIcon::kWarning, 1, this);
  return true;
}

void CAnnotationDlg::OnApply() {
  Apply();
  host_.RepaintViews();
  // The applied state becomes the new baseline, so a later Cancel does not ask about discarding.
  counter_ = 0;
  btnApply->setEnabled(false);
}

// OK applies as "Apply" does: the panes show the settings at once, not at their next change.
void CAnnotationDlg::accept() {
  // The result of Apply is not checked here; the dialog closes after every apply.
  Apply();
  host_.RepaintViews();
  QDialog::accept();
}

void CAnnotationDlg::reject() {
  // Only counted edits since the last apply or load trigger the question; "No" keeps the dialog
  // open. Since QDialog routes the Escape key through reject, it asks too.
  if (counter_ > 0 &&
      platform::MessageBox("There might be unsaved modifications. \nDiscard them and exit?", kAttentionBang,
                           platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 1, this) != platform::kIdYes)
    return;
  QDialog::reject();
}

int RunAnnotationSettingsDialog(CPallaskopDoc& doc, AnnotationHost& host, QWidget* parent,
                                const std::function<int(CAnnotationDlg&)>& exec) {
  CAnnotationDlg dialog(doc, host, parent);
  // A given exec drives the dialog, as tests do; otherwise it is run modally and its result
  // returned.
  return exec ? exec(dialog) : platform::ExecDialog(dialog);
}
