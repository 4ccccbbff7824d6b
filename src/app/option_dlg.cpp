/*
 * Edits the image-view preferences in a dialog that works on a copy of them. Four controls
 * (cross-hair, frame, view labels, layout) take effect at once through ApplyImmediate while the
 * dialog is open; the others are read only in accept, which writes every control into values_.
 * RunViewingPreferencesDialog reads the viewing state, opens the dialog on start values, and on OK
 * plans the apply from the opened and resulting values, stores the plan's preferences in the
 * document and runs the plan on the target.
 */
#include "app/option_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"
#include "ui/template_layout.h"

namespace {

constexpr const char* kAttention = "Attention";

}  // namespace

// opened_ keeps the starting values for later comparison and fallback, values_ is the copy being
// edited, and initialThreshold_ is shown as the original in the threshold prompt.
COptionDlg::COptionDlg(const Preferences& start, const ViewingState& state, ViewingTarget& target, QWidget* parent)
    : QDialog(parent), opened_(start), values_(start), initialThreshold_(start.fSmoothThreshold), state_(state),
      target_(target) {
  setWindowTitle(QStringLiteral(" Image view preferences"));
  BuildControls();
  InitControls(state);
}

void COptionDlg::BuildControls() {
  // Positions and sizes are in the template's units, which t.Units() converts to pixels as for the
  // icon below.
  const TemplateLayout t(this, 275, 363);
  t.Group(" Marker/Frame/View labels/Layout ", 60, 10, 202, 56);
  auto* icon = t.Label("", 18, 17, 21, 20);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(t.Units().X(21), t.Units().Y(20)));
  t.Label("Cross-hair option", 68, 23, 62, 8);
  cmbCrossHair = t.List(134, 21, 120, 12);
  chkFrame = t.Check("Show frame", 68, 37, 62, 10);
  cmbViewLabels = t.List(134, 35, 120, 12);
  chkAltLayout = t.Check("Alternative layout (COR/X-Z view at bottom)", 68, 51, 186, 10);

  t.Group(" Profile ", 59, 72, 203, 35);
  spnAveraging = t.Number(0, 500, 68, 86, 40, 12);
  t.Label("averaging", 112, 88, 40, 8);
  chkLinear = t.Check("Linear interpolation", 160, 87, 95, 10);

  t.Group(" Smoothing  ", 59, 113, 203, 52);
  spnKernelSize = t.Number(1, 50, 68, 126, 40, 12);
  t.Label("pixel(s)", 112, 128, 40, 8);
  t.Label("Kernel:", 160, 128, 40, 8);
  spnPasses = t.Number(1, 50, 68, 144, 40, 12);
  t.Label("time(s) ", 112, 146, 40, 8);
  cmbKernel = t.List(160, 144, 94, 12);

  t.Group(" Animation  ", 59, 172, 203, 52);
  spnFps = t.Number(1, 30, 68, 185, 40, 12);
  t.Label("frames per second", 112, 187, 70, 8);
  chkBiDirectional = t.Check("Bi-directional", 190, 186, 65, 10);
  const char* axes[4] = {"TRA(X-Y)", "COR(X-Z)", "SAG(Z-Y)", "4-th axis"};
  // The four axis radios sit 48 units apart in one row, in the order of iAnimationAxis 0 to 3.
  for (size_t i = 0; i < 4; ++i) radAxis[i] = t.Radio(axes[i], 68 + int(i) * 48, 205, 46, 10);

  t.Group(" Misc ...  ", 59, 229, 203, 101);
  chkAvoidSluggish = t.Check("Avoid sluggish sliders in 3D view ", 68, 241, 186, 10);
  chkShadow3D = t.Check("Allow shadow images in 3D mode", 68, 255, 186, 10);
  chkAutoGL = t.Check("Show 3D navigation window automatically", 68, 269, 186, 10);
  chkRefShadow = t.Check("Show the reference shadow image if available", 68, 283, 186, 10);
  chkNoHandMode = t.Check("Disable automatic handmode ", 68, 297, 186, 10);
  t.Label("Rot. step in deg( CTRL/SHIFT + arrow key)", 68, 313, 140, 8);
  edtRotationStep = t.Edit(210, 311, 45, 12);

  t.Line(7, 336, 261);
  QPushButton* ok = t.Button("OK", 213, 343, 50, 14);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &COptionDlg::accept);

  // cmbKernel uses activated, which only a user's choice raises, so setting its index in
  // InitControls does not open the threshold prompt.
  connect(cmbCrossHair, &QComboBox::currentIndexChanged, this, [this] { OnCrossHairChanged(); });
  connect(chkFrame, &QCheckBox::clicked, this, [this] { OnShowFrameClicked(); });
  connect(cmbViewLabels, &QComboBox::currentIndexChanged, this, [this] { OnViewLabelsChanged(); });
  connect(chkAltLayout, &QCheckBox::clicked, this, [this] { OnAltLayoutClicked(); });
  connect(cmbKernel, &QComboBox::activated, this, [this] { OnKernelChanged(); });
}

void COptionDlg::InitControls(const ViewingState& state) {
  // Filling a combo box makes it emit currentIndexChanged; the blockers keep InitControls from
  // applying cross-hair or label changes at once.
  const QSignalBlocker blockCross(cmbCrossHair), blockLabels(cmbViewLabels);
  const std::array<bool, 4> enabled = AxisEnabled(state);
  for (size_t i = 0; i < 4; ++i) radAxis[i]->setEnabled(enabled[i]);
  // ShownAxis picks the radio to check from the stored axis and which axes are enabled.
  radAxis[size_t(ShownAxis(values_.iAnimationAxis, enabled))]->setChecked(true);

  spnFps->setValue(values_.nAnimationFps);
  spnPasses->setValue(values_.iSmoothPasses);
  spnKernelSize->setValue(values_.iSmoothSize);
  // The maximum is set before the value, so the stored half-width is not cut to the spinner's
  // previous maximum.
  spnAveraging->setMaximum(AveragingLimit(state));
  spnAveraging->setValue(values_.iProfileHalfWidth);

  for (const char* kernel : {"BoxCar", "Median", "Gaussian(3x3)", "Gaussian(5x5)", "Sel. Median"})
    cmbKernel->addItem(QString::fromUtf8(kernel));
  // A stored kernel outside 0..4 leaves no kernel selected.
  cmbKernel->setCurrentIndex(values_.iSmoothKernel >= 0 && values_.iSmoothKernel <= 4 ? values_.iSmoothKernel : -1);
  spnKernelSize->setEnabled(KernelTakesSize(values_.iSmoothKernel));

  for (const char* label : {"No view label", "View label: TRA/COR/SAG", "View label: X-Y/X-Z/Z-Y"})
    cmbViewLabels->addItem(QString::fromUtf8(label));
  cmbViewLabels->setCurrentIndex(std::clamp(values_.iViewLabels, 0, 2));
  for (const std::string& item : CrossHairItemTexts()) cmbCrossHair->addItem(QString::fromStdString(item));
  cmbCrossHair->setCurrentIndex(CrossHairItem(values_.iCrossHairType));

  chkFrame->setChecked(values_.bShowImageFrame != 0);
  chkAltLayout->setChecked(values_.bAlternativeLayout != 0);
  chkLinear->setChecked(values_.bProfileBilinear != 0);
  chkBiDirectional->setChecked(values_.bAnimationCyclic != 0);
  chkAvoidSluggish->setChecked(values_.bAvoidSluggishSliders != 0);
  chkShadow3D->setChecked(values_.bShadow3D != 0);
  chkAutoGL->setChecked(values_.bAutoGLWindow != 0);
  chkRefShadow->setChecked(values_.bShowRefShadow != 0);
  chkNoHandMode->setChecked(values_.bNoAutoHandMode != 0);
  edtRotationStep->setText(QString::fromStdString(platform::FormatC("%.6f", double(values_.fViewRotationStep))));
}

void COptionDlg::OnCrossHairChanged() {
  // Index -1 (an empty box) applies nothing.
  if (cmbCrossHair->currentIndex() < 0) return;
  ApplyImmediate(ViewingImmediate::kCrossHair, CrossHairKind(cmbCrossHair->currentIndex()), values_, state_, target_);
}

void COptionDlg::OnShowFrameClicked() {
  ApplyImmediate(ViewingImmediate::kShowFrame, chkFrame->isChecked() ? 1 : 0, values_, state_, target_);
}

void COptionDlg::OnViewLabelsChanged() {
  if (cmbViewLabels->currentIndex() < 0) return;
  ApplyImmediate(ViewingImmediate::kViewLabels, cmbViewLabels->currentIndex(), values_, state_, target_);
}

void COptionDlg::OnAltLayoutClicked() {
  ApplyImmediate(ViewingImmediate::kAltLayout, chkAltLayout->isChecked() ? 1 : 0, values_, state_, target_);
}

void COptionDlg::OnKernelChanged() {
  const int kernel = cmbKernel->currentIndex();
  spnKernelSize->setEnabled(KernelTakesSize(kernel));
  // Index 4 is the selective median in the list above, the only kernel that asks for a threshold.
  if (kernel == 4) AskThreshold();
}

void COptionDlg::AskThreshold() {
  const std::string question =
      platform::FormatC("Selective Median filtering with threshold %.6f ", double(values_.fSmoothThreshold)) +
      "\nDo you want to modify?";
  if (platform::MessageBox(question, kAttention, platform::MsgButtons::kYesNo, platform::MsgIcon::kNone, 1, this) !=
      platform::kIdYes)
    return;
  // Asked again until a new threshold is given; Cancel ends the prompt and keeps the current one.
  double value = 0;
  // A value counts only when above 1e-4, more than 1e-4 away from the current threshold and
  // representable as float; e.g. entering the current 0.020 again asks once more.
  for (;;) {
    CAskValueDlg ask(this);
    ask.sCaption = "Input a threshold in difference";
    ask.sMessage = "Note: diff = (value-mean)/mean, e.g., 0.02 means 2% ";
    ask.bShowValue[0] = 1;
    ask.sLabel[0] = platform::FormatC("Threshold (org: %.3f, cur: %.3f)", double(initialThreshold_),
                                      double(values_.fSmoothThreshold));
    ask.sValue[0] = platform::FormatC("%.3f", double(values_.fSmoothThreshold));
    if (ask.DoModal() != platform::kIdOk) return;
    value = platform::ParseDecimal(ask.sValue[0]);
    if (value > 1e-4 && std::fabs(value - double(values_.fSmoothThreshold)) > 1e-4 && platform::FitsFloat(value)) break;
  }
  // Stored only after a value passes, so Cancel in any round keeps the old threshold.
  values_.fSmoothThreshold = float(value);
  platform::MessageBox(platform::FormatC("The threshold of selective Median filter is set at %.1f%%", value * 100) +
                           "Any pixel with a difference relative to its neighbors above this threshold will be "
                           "replaced by its median value.",
                       kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
}

void COptionDlg::accept() {
  values_.iProfileHalfWidth = spnAveraging->value();
  values_.iSmoothPasses = spnPasses->value();
  const int kernel = cmbKernel->currentIndex();
  // With no kernel selected the stored kernel is kept.
  if (kernel >= 0) values_.iSmoothKernel = kernel;
  // The size spinner is read only for a kernel that takes a size; otherwise the size the dialog
  // opened with is kept.
  values_.iSmoothSize = KernelTakesSize(values_.iSmoothKernel) ? spnKernelSize->value() : opened_.iSmoothSize;
  // The radios are checked from axis 1 upward; none of those checked means axis 0.
  values_.iAnimationAxis = radAxis[1]->isChecked() ? 1 : radAxis[2]->isChecked() ? 2 : radAxis[3]->isChecked() ? 3 : 0;
  values_.bShowImageFrame = chkFrame->isChecked() ? 1 : 0;
  values_.bAlternativeLayout = chkAltLayout->isChecked() ? 1 : 0;
  values_.bProfileBilinear = chkLinear->isChecked() ? 1 : 0;
  values_.bAvoidSluggishSliders = chkAvoidSluggish->isChecked() ? 1 : 0;
  values_.bShadow3D = chkShadow3D->isChecked() ? 1 : 0;
  values_.bAutoGLWindow = chkAutoGL->isChecked() ? 1 : 0;
  values_.bShowRefShadow = chkRefShadow->isChecked() ? 1 : 0;
  values_.bNoAutoHandMode = chkNoHandMode->isChecked() ? 1 : 0;
  values_.iViewLabels = std::clamp(cmbViewLabels->currentIndex(), 0, 2);
  if (cmbCrossHair->currentIndex() >= 0) values_.iCrossHairType = CrossHairKind(cmbCrossHair->currentIndex());
  bool invalid = false;
  values_.fViewRotationStep = ReadRotationStep(edtRotationStep->text().toStdString(), invalid);
  // An invalid step is reported but does not stop the dialog from closing; the value
  // ReadRotationStep returned is kept.
  if (invalid)
    platform::MessageBox("Invalid value for rot. step in deg. Return to default value of 1 deg/step.", kAttention,
                         platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
  values_.nAnimationFps = spnFps->value();
  values_.bAnimationCyclic = chkBiDirectional->isChecked() ? 1 : 0;
  QDialog::accept();
}

bool RunViewingPreferencesDialog(CPallaskopDoc& doc, ViewingTarget& target, QWidget* parent,
                                 const std::function<int(COptionDlg&)>& exec) {
  const ViewingState state = ReadViewingState(doc);
  COptionDlg dialog(DialogStartValues(doc.Prefs(), state), state, target, parent);
  // A given exec callback replaces the modal run, so the dialog can be driven without being shown.
  const int answer = exec ? exec(dialog) : platform::ExecDialog(dialog);
  // On anything but OK the document's preferences are left as they were; changes already applied
  // while it was open are not undone here.
  if (answer != QDialog::Accepted) return false;
  // The plan weighs the values the dialog opened with against its result, the document's current
  // preferences and the viewing state read before it opened.
  const ViewingApplyPlan plan = PlanViewingApply(dialog.Opened(), dialog.Result(), doc.Prefs(), state);
  doc.SetPrefs(plan.stored);
  RunViewingApply(plan, target);
  return true;
}
