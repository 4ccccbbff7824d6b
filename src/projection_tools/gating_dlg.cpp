// The sorting pane's controls, their enabling and the ROI stage: the sorting's start, the benchmark
// steps, the ROI on the 2D pane and the ROI description files.
#include "projection_tools/gating_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "document/document_services.h"
#include "document/pallaskop_doc.h"
#include "document/preferences_store.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/window_messages.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/gating_roi_file.h"
#include "projection_tools/gating/gating_search.h"
#include "ui/pane_table.h"
#include "ui/precise_slider.h"
#include "ui/sim_prog_dlg.h"

namespace {

// Shown in the step hint when the current position is a benchmark step, that is, when
// BenchmarkIndex finds it; kInterpolatedText is shown otherwise.
constexpr const char* kEditableText = "* ROI can now be modified. Attention: size/shape changes apply to all steps!";
constexpr const char* kInterpolatedText = "^ Interpolated ROI. Move with arrow keys to an editable step.";

// The document's projection services answered by the pane.
class PaneProjectionServices : public IProjectionServices {
 public:
  // Holds a reference, not a copy, so the pane must outlive its installation; AttachDocument
  // installs one of these and replaces it with a plain IProjectionServices on detach, which keeps
  // the document from calling into a destroyed pane.
  explicit PaneProjectionServices(CGatingDlg& pane) : pane_(pane) {}
  void ResetGatingCurves(CPallaskopDoc&) override { pane_.ResetGatingCurves(); }
  void UpdateGatingControls(CPallaskopDoc&) override { pane_.UpdateGatingControls(); }
  // A nonzero redraw also repaints the view through ShowGatingRoi; the answer is 1 in every case.
  uint8_t UpdateGatingDisplay(CPallaskopDoc&, int32_t redraw) override {
    pane_.ShowGatingRoi(redraw != 0);
    return 1;
  }
  void ImageShown(CPallaskopDoc&) override { pane_.ImageShown(); }

 private:
  CGatingDlg& pane_;
};

}  // namespace

// pGateDivision must hold NrGate equal divisions before anything else runs, because BuildControls
// selects the gate combo entry from NrGate and the level loop below reads one division per gate.
CGatingDlg::CGatingDlg(QWidget* parent) : QWidget(parent) {
  pGateDivision = EqualGateDivisions(NrGate);
  BuildControls();
  Connect();
  wndCurve.sMessage =
      "Intensity curve is not available. \nPlace the ROI's on the moving area and then get curve.\n";
  for (int i = 0; i < 9; ++i) wndCurve.set.aCurves.emplace_back();
  wndCurve.nMarginLeft = 60;
  wndCurve.nMarginRight = 6;
  wndCurve.nMarginTop = 6;
  wndCurve.nMarginBottom = 16;
  // SetGateLevels here takes NrGate levels, and the loop then gives each level its division with
  // no label.
  wndCurve.bExactX = 1;  // the x axis spans the curve window shown, not rounded back towards 0
  wndCurve.hNotifyWnd = this;
  wndCurve.bShowEvents = bShowRotationSteps;
  wndCurve.EnableTrackTooltip();
  wndCurve.SetGateLevels(true, NrGate, true, true, false);
  for (int32_t i = 0; i < NrGate; ++i) wndCurve.SetGateLevel(pGateDivision[static_cast<size_t>(i)], false, i, nullptr);
  wndCurve.SetGateLevelDisplay(false, true, false, false);  // shown with the normalised curve
  // With no document attached, List() is null, so every control gets the state GatingControlStates
  // gives for a list that is not ready.
  UpdateGatingControls();
}

// Detaching puts a plain services object back into the document, so the document keeps no adapter
// that points at this pane.
CGatingDlg::~CGatingDlg() { AttachDocument(nullptr); }

// The old document gets its plain services back before the new one gets an adapter. Attaching the
// same document again replaces its adapter with a fresh one, and nullptr only detaches.
void CGatingDlg::AttachDocument(CPallaskopDoc* doc) {
  if (doc_) doc_->Services().projection = std::make_unique<IProjectionServices>();
  doc_ = doc;
  if (doc_) doc_->Services().projection = std::make_unique<PaneProjectionServices>(*this);
  UpdateGatingControls();
}

// Unknown ids give nullptr. UpdateGatingControls skips them, but the static_casts in Connect and
// StartSorting dereference the result directly.
QWidget* CGatingDlg::Control(int32_t id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Each helper registers its widget in controls_ under its id. Control() and the enabling table
// find widgets only by that id, so a control built without a helper must be added to controls_ by
// hand, as the labels and the plot are.
void CGatingDlg::BuildControls() {
  auto button = [this](int32_t id, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    controls_[id] = b;
    return b;
  };
  auto check = [this](int32_t id, const char* text) {
    auto* c = new QCheckBox(QString::fromLatin1(text), this);
    controls_[id] = c;
    return c;
  };
  auto combo = [this](int32_t id) {
    auto* c = new QComboBox(this);
    controls_[id] = c;
    return c;
  };
  // The edits only display values, such as the step and the slider positions; the user cannot type
  // into them.
  auto edit = [this](int32_t id) {
    auto* e = new QLineEdit(this);
    e->setReadOnly(true);
    controls_[id] = e;
    return e;
  };
  // The curve window's sliders move one projection per wheel notch.
  auto slider = [this](int32_t id) {
    // The 0..100 range lasts only until SetSliders gives both sliders 0..positions-1.
    auto* s = new CPreciseSlider(Qt::Horizontal, this);
    s->setRange(0, 100);
    controls_[id] = s;
    return s;
  };

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->setSpacing(3);
  roiType_ = combo(kGcRoiTypeCombo);
  for (const char* t : {"Lung", "Heart", "Other"}) roiType_->addItem(QString::fromLatin1(t));
  grid->addWidget(roiType_, 0, 0);
  grid->addWidget(button(kGcHelp, "?"), 0, 1);
  interval_ = combo(kGcIntervalCombo);
  // The loop below runs over kGatingIntervals, so this array needs at least as many formats as
  // kGatingIntervals has entries, and each format takes that entry's degrees.
  const char* levels[] = {"Very dense(per %ddeg)", "Dense(per%ddeg)", "Normal(per%ddeg)", "Sparse(per%ddeg)",
                          "Very sparse(per%ddeg)"};
  for (size_t i = 0; i < kGatingIntervals.size(); ++i)
    interval_->addItem(QString::fromStdString(platform::FormatC(levels[i], kGatingIntervals[i])));
  // Index 2 is the "Normal" density. In advanced mode UpdateGatingControls replaces it with the
  // list's own level.
  interval_->setCurrentIndex(2);
  auto* intervalLabel = new QLabel(QStringLiteral("Benchmark ROI's"), this);
  controls_[kGcIntervalLabel] = intervalLabel;
  grid->addWidget(intervalLabel, 0, 2);
  grid->addWidget(interval_, 0, 3, 1, 2);

  auto* place = new QGroupBox(QStringLiteral("Placing ROI's "), this);
  auto* placeGrid = new QGridLayout(place);
  placeGrid->setSpacing(3);
  placeGrid->addWidget(new QLabel(QStringLiteral("Current step"), place), 0, 0);
  stepEdit_ = edit(kGcStepEdit);
  placeGrid->addWidget(stepEdit_, 0, 1);
  placeGrid->addWidget(button(kGcPreviousStep, "<"), 0, 2);
  placeGrid->addWidget(button(kGcNextStep, ">"), 0, 3);
  elliptical_ = check(kGcElliptical, "Elliptical ");
  placeGrid->addWidget(elliptical_, 0, 4);
  stepHint_ = new QLabel(place);
  stepHint_->setWordWrap(true);
  controls_[kGcStepHint] = stepHint_;
  placeGrid->addWidget(stepHint_, 1, 0, 1, 5);
  placeGrid->addWidget(button(kGcSaveRoi, "Save ROI ..."), 2, 0);
  placeGrid->addWidget(button(kGcLoadRoi, "Load ROI ..."), 2, 1);
  placeGrid->addWidget(button(kGcGetCurve, "Get Curve"), 2, 3, 1, 2);
  grid->addWidget(place, 1, 0, 1, 5);

  auto* curve = new QGroupBox(QStringLiteral("Curve analysis"), this);
  auto* curveGrid = new QGridLayout(curve);
  curveGrid->setSpacing(3);
  curveType_ = combo(kGcCurveCombo);
  for (const char* t : {"Raw curve", "Raw+baseline curves", "flattened curve", "Raw+Flattened curves",
                        "Normalized curve"})
    curveType_->addItem(QString::fromLatin1(t));
  curveGrid->addWidget(curveType_, 0, 0, 1, 2);
  curveGrid->addWidget(button(kGcSaveCurve, "Save as ..."), 0, 2);
  curveGrid->addWidget(button(kGcRedrawRoi, "Redraw ROI"), 0, 3);
  curveGrid->addWidget(button(kGcCycleImages, "+"), 0, 4);
  curveGrid->addWidget(new QLabel(QStringLiteral("Gates"), curve), 1, 0);
  gates_ = combo(kGcGatesCombo);
  // Entry i holds the count i + 1, so a gate count and its combo index always differ by one, here,
  // in SetGateDivisions and in OnGateCountChange.
  for (int i = 1; i <= kMaxGateCount; ++i) gates_->addItem(QString::fromStdString(platform::FormatC("    %d    ", i)));
  gates_->setCurrentIndex(NrGate - 1);
  curveGrid->addWidget(gates_, 1, 1);
  curveGrid->addWidget(button(kGcEditGates, "Edit Gates..."), 1, 2);
  curveGrid->addWidget(check(kGcConstrain, "Constrain"), 1, 3);
  curveGrid->addWidget(button(kGcModifyConstraint, "Modify..."), 1, 4);
  wndCurve.setParent(curve);
  wndCurve.setMinimumSize(200, 80);
  // The plot is registered like the other controls, so the enabling table can enable or hide it by
  // kGcPlot.
  controls_[kGcPlot] = &wndCurve;
  curveGrid->addWidget(&wndCurve, 2, 0, 1, 5);
  curveGrid->setRowStretch(2, 1);  // the plot takes the height the pane has to spare
  curveGrid->addWidget(button(kGcPageLeft, "<"), 3, 0);
  curveGrid->addWidget(button(kGcZoomOut, "-"), 3, 1);
  curveGrid->addWidget(button(kGcZoomIn, "+"), 3, 2);
  curveGrid->addWidget(button(kGcPageRight, ">"), 3, 3);
  firstSlider_ = slider(kGcFirstSlider);
  lastSlider_ = slider(kGcLastSlider);
  firstEdit_ = edit(kGcFirstEdit);
  lastEdit_ = edit(kGcLastEdit);
  frameEdit_ = edit(kGcFrameEdit);
  curveGrid->addWidget(firstSlider_, 4, 0, 1, 4);
  curveGrid->addWidget(firstEdit_, 4, 4);
  curveGrid->addWidget(lastSlider_, 5, 0, 1, 4);
  curveGrid->addWidget(lastEdit_, 5, 4);
  curveGrid->addWidget(frameEdit_, 6, 0, 1, 5);
  auto* showSteps = check(kGcShowRotationSteps, "Show Rotation Steps");
  showSteps->setChecked(true);
  curveGrid->addWidget(showSteps, 7, 0, 1, 2);
  auto* showStatistics = check(kGcShowGateStatistics, "Show Gate Statistics");
  showStatistics->setChecked(true);
  curveGrid->addWidget(showStatistics, 7, 2, 1, 3);
  grid->addWidget(curve, 2, 0, 1, 5);

  grid->addWidget(button(kGcKeepSettings, "Keep Settings"), 3, 0);
  grid->addWidget(button(kGcSaveSettings, "Save as ..."), 3, 1);
  grid->addWidget(button(kGcLoadSettings, "Load from ..."), 3, 2);
  auto* constraintLabel = new QLabel(QStringLiteral("Skip gate ? as in ..."), this);
  // The excluded bins can make a long line: it wraps in the width the pane has instead of widening the
  // pane, which would push "Sort " and "Get Curve" past the screen's edge.
  constraintLabel->setWordWrap(true);
  constraintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  controls_[kGcConstraintLabel] = constraintLabel;
  grid->addWidget(constraintLabel, 3, 3, 1, 2);
  lockRange_ = check(kGcLockRange, "Lock curve display range");
  lockRange_->setChecked(true);
  grid->addWidget(lockRange_, 4, 0, 1, 2);
  grid->addWidget(button(kGcOutputDir, "Output dir..."), 4, 3);
  grid->addWidget(button(kGcSort, "Sort "), 4, 4);
  // Row 2 holds the curve group, so the group, and the plot inside it, take the height the pane
  // has to spare.
  grid->setRowStretch(2, 1);
}

void CGatingDlg::Connect() {
  // Each id given here must name a QPushButton or QCheckBox from BuildControls: the cast is
  // unchecked, and an unknown id would pass nullptr to connect.
  auto onClick = [this](int32_t id, void (CGatingDlg::*handler)()) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, [this, handler] {
      (this->*handler)();
    });
  };
  onClick(kGcHelp, &CGatingDlg::OnGatingHelp);
  onClick(kGcPreviousStep, &CGatingDlg::OnPreviousBenchmark);
  onClick(kGcNextStep, &CGatingDlg::OnNextBenchmark);
  onClick(kGcGetCurve, &CGatingDlg::OnGetCurve);
  onClick(kGcPageRight, &CGatingDlg::OnCurvePageRight);
  onClick(kGcPageLeft, &CGatingDlg::OnCurvePageLeft);
  onClick(kGcZoomIn, &CGatingDlg::OnCurveZoomIn);
  onClick(kGcZoomOut, &CGatingDlg::OnCurveZoomOut);
  onClick(kGcRedrawRoi, &CGatingDlg::OnRedrawRoi);
  onClick(kGcSaveCurve, &CGatingDlg::OnSaveCurve);
  onClick(kGcSaveRoi, &CGatingDlg::OnSaveRoi);
  onClick(kGcLoadRoi, &CGatingDlg::OnLoadRoi);
  onClick(kGcElliptical, &CGatingDlg::OnEllipticalRoi);
  onClick(kGcCycleImages, &CGatingDlg::OnCycleImages);
  onClick(kGcSort, &CGatingDlg::SortListmodeByCurve);
  onClick(kGcOutputDir, &CGatingDlg::OnSortOutputFolder);
  onClick(kGcModifyConstraint, &CGatingDlg::OnModifyConstraint);
  onClick(kGcKeepSettings, &CGatingDlg::OnKeepSettings);
  onClick(kGcSaveSettings, &CGatingDlg::OnSaveSettingsAs);
  onClick(kGcLoadSettings, &CGatingDlg::OnLoadSettings);
  // Editing from the button passes -1, while the plot's request below passes the index of the line
  // that was asked for.
  connect(static_cast<QAbstractButton*>(Control(kGcEditGates)), &QAbstractButton::clicked, this, [this] {
    if (!IsBusy()) EditGateDivisions(-1);
  });
  // The clicked signal brings the box's new checked state, so each handler gets the state the user
  // chose.
  connect(static_cast<QAbstractButton*>(Control(kGcConstrain)), &QAbstractButton::clicked, this,
          [this](bool on) { OnConstrain(on); });
  connect(static_cast<QAbstractButton*>(Control(kGcLockRange)), &QAbstractButton::clicked, this,
          [this](bool on) { OnLockCurveRange(on); });
  connect(static_cast<QAbstractButton*>(Control(kGcShowRotationSteps)), &QAbstractButton::clicked, this,
          [this](bool on) { OnShowRotationSteps(on); });
  connect(static_cast<QAbstractButton*>(Control(kGcShowGateStatistics)), &QAbstractButton::clicked, this,
          [this](bool on) { OnShowGateStatistics(on); });
  // activated fires only on a choice by the user. The pane's own setCurrentIndex calls, as in
  // UpdateGatingControls and SetGateDivisions, do not re-enter these handlers.
  connect(interval_, &QComboBox::activated, this, [this] { OnIntervalLevelChange(); });
  connect(gates_, &QComboBox::activated, this, [this] { OnGateCountChange(); });
  connect(curveType_, &QComboBox::activated, this, [this] { OnCurveSelect(); });
  connect(roiType_, &QComboBox::activated, this, [this] { OnRoiTypeChange(); });
  // Every move of a slider by the user (drag, keys, wheel, a click on the track) moves the curve window;
  // the pane sets their values with signals blocked.
  connect(firstSlider_, &QSlider::valueChanged, this, [this] { OnCurveSlider(true); });
  connect(lastSlider_, &QSlider::valueChanged, this, [this] { OnCurveSlider(false); });
  // The plot sends the index of a dragged gate line in wParam; OnUpdateHorzRule either takes the
  // line's new level or puts the line back.
  platform::ConnectWindowMessage(this, CCurveWin::MsgUpdateHorzRule(), [this](platform::WParam w, platform::LParam) {
    OnUpdateHorzRule(static_cast<int32_t>(w));
    return platform::LResult{0};
  });
  platform::ConnectWindowMessage(this, CCurveWin::MsgAskHorzRule(), [this](platform::WParam w, platform::LParam) {
    const auto index = static_cast<int32_t>(w);
    if (!IsBusy() && index > 0 && index < NrGate) EditGateDivisions(index);
    return platform::LResult{0};
  });
}

// ---- state and enabling ---------------------------------------------------------------------------

const GatingRoiList* CGatingDlg::List() const { return doc_ ? &doc_->View().gatingRois : nullptr; }

// A list counts as ready only with steps and a known image width; most handlers return early
// without it.
bool CGatingDlg::ListReady() const {
  const GatingRoiList* list = List();
  return list && list->HasSteps() && list->iImageWidth > 0;
}

int32_t CGatingDlg::Positions() const { return List() ? List()->NrPosition : 0; }
// A dataset that records 0 frames reads as 1 frame, so frame arithmetic such as the slider text p
// * frames always has a factor of at least 1.
int32_t CGatingDlg::Frames() const { return List() ? std::max(List()->NrFrame, 1) : 1; }

// Without a document the prefix is empty, so ROI file paths built from it become bare file names.
std::string CGatingDlg::Prefix() const { return doc_ ? doc_->GatingPrefix(bListMode != 0) : std::string(); }

// All enabling goes through one table: the inputs are gathered, and GatingControlStates gives each
// control id its enabled and shown state. Call this after any change to the stage, the busy state,
// the list or the constraint.
void CGatingDlg::UpdateGatingControls() {
  GatingStageInputs in;
  in.roiListReady = ListReady();
  in.curveStage = bCurveStage != 0;
  in.busy = IsBusy();
  in.advanced = doc_ && doc_->EngineeringMode();
  in.listMode = bListMode != 0;
  in.roiType = iRoiType;
  in.curveStageLevel = iCurveStage;
  in.constraintLoaded = !pExcluded.empty();
  for (const GatingControlState& s : GatingControlStates(in)) {
    if (QWidget* w = Control(s.id)) {
      w->setEnabled(s.enabled);
      w->setVisible(s.shown);
    }
  }
  // The Constrain box mirrors whether excluded bins are loaded. The blocker keeps the check change
  // from reaching OnConstrain.
  if (auto* box = static_cast<QAbstractButton*>(Control(kGcConstrain))) {
    const QSignalBlocker quiet(box);
    box->setChecked(in.constraintLoaded);
  }
  const GatingRoiList* list = List();
  // The list is not null here because roiListReady was true; the combo shows the level the list
  // was laid out with.
  if (in.advanced && in.roiListReady && !in.curveStage) interval_->setCurrentIndex(list->iIntervalLevel);
  elliptical_->setChecked(list && list->iShape == 1);
  // Without a list, the step text is made from an empty default list.
  stepEdit_->setText(QString::fromStdString(GatingStepText(list ? *list : GatingRoiList{}, iCurrentPosition)));
  stepHint_->setVisible(in.roiListReady);
  if (in.roiListReady)
    stepHint_->setText(QString::fromLatin1(BenchmarkIndex(*list, iCurrentPosition) >= 0 ? kEditableText
                                                                                         : kInterpolatedText));
}

void CGatingDlg::ImageShown() {
  // Acts only while gating is active and the document's position differs from the pane's, so
  // repeated notices for the same image do no work.
  if (!doc_ || !doc_->View().bGatingActive || doc_->GatingPosition() == iCurrentPosition) return;
  TakePositionFromDocument();
  UpdateGatingControls();
  ShowGatingRoi(true);
}

void CGatingDlg::OnLockCurveRange(bool on) {
  // While busy the click is undone: the box goes back to the stored value, with signals blocked so
  // this handler is not entered again.
  if (IsBusy()) {
    const QSignalBlocker quiet(lockRange_);
    lockRange_->setChecked(bLockCurveRange != 0);
    return;
  }
  bLockCurveRange = on ? 1 : 0;
}

// Hiding the pane turns off the ROI and its editing in the document before the view applies its
// settings again.
void CGatingDlg::OnPaneHidden() {
  if (!doc_) return;
  doc_->SetRoiShown(false);
  doc_->SetGatingEdit(false);
  doc_->ShowDisplayChange(kDisplayRoiState);  // the view applies its display settings again
  ShowGatingRoi(true);
}

// The bar makes the pane as its own child and shows it as its widget; hiding the bar reaches the
// pane through OnHideBar.
CGatingBar::CGatingBar(QWidget* parent) : CSizingControlBarCF(parent), dialog_(new CGatingDlg(this)) {
  setWidget(dialog_);
}

void CGatingBar::OnHideBar(bool) { dialog_->OnPaneHidden(); }

// direction is passed on to UpdateTitle: the benchmark buttons pass 1 and -1, while jumps to
// position 0 pass 0.
void CGatingDlg::ShowPosition(int32_t position, int32_t direction) {
  if (!doc_) return;
  doc_->UpdateTitle(1, doc_->GatingSequence(position), direction, 0, -1, 1);
}

void CGatingDlg::TakePositionFromDocument() { iCurrentPosition = doc_ ? doc_->GatingPosition() : -1; }

// Draws the interpolated ROI of the document's current position on the 2D pane. Nothing happens
// outside the 2D view, on a dataset without bins, while gating is inactive, or with fewer than two
// steps.
void CGatingDlg::ShowGatingRoi(bool redraw) {
  if (!doc_ || !doc_->Host()) return;
  const ViewState& v = doc_->View();
  const GatingRoiList& list = v.gatingRois;
  if (doc_->Dataset().ViewingMode != kView2D || doc_->Dataset().nBins == 0 || !v.bGatingActive || list.NrStep < 2 ||
      !list.HasSteps())
    return;
  const int32_t position = doc_->GatingPosition();
  int32_t x = 0, y = 0;
  // A position the list cannot interpolate leaves the pane's ROI as it was.
  if (!InterpolateGatingRoi(list, position, &x, &y)) return;
  // The ROI can be edited only while it is shown, on a benchmark step, and outside the curve
  // stage. Interpolated steps and the curve stage always get a fixed ROI.
  const bool edit = v.bRoiShown && BenchmarkIndex(list, position) >= 0 && !bCurveStage;
  doc_->SetGatingEdit(edit);
  PaneRoiSetting setting;
  // The pane's state is 1 while the ROI is shown and -1 otherwise. The list's shape 1, elliptical,
  // maps to pane shape 2, and any other shape maps to 1.
  setting.state = v.bRoiShown ? 1 : -1;
  setting.editable = edit;
  setting.shape = list.iShape == 1 ? 2 : 1;
  setting.box = PaneRectOfCorner(list, x, y);
  doc_->SetPaneRoi(DocPane::k2D, setting);
  if (redraw) doc_->ShowDisplayChange(kDisplayViewRepaint);
}

// A stage of -1 enters the curve stage, and any other stage leaves it. The sliders are set before
// UpdateGatingControls so the controls show the clamped window. With refreshView, stage -1 redraws
// the selected curve, and stage 1 goes back to position 0.
void CGatingDlg::SwitchGatingStage(int32_t stage, bool setSliders, bool refreshView) {
  if (setSliders && ListReady()) SetSliders();
  bCurveStage = stage == -1 ? 1 : 0;
  UpdateGatingControls();
  if (!refreshView) return;
  if (stage == -1) OnCurveSelect();
  if (stage == 1) {
    ShowPosition(0, 0);
    TakePositionFromDocument();
    UpdateGatingControls();
  }
  ShowGatingRoi(true);
}

void CGatingDlg::SetSliders() {
  const int32_t positions = Positions(), frames = Frames();
  // The curve window is clamped to the positions first, so the slider values below lie inside the
  // new range.
  view = ClampCurveWindow(view, positions);
  // Signals are blocked so that setting the values does not reach OnCurveSlider and move the
  // window again.
  const QSignalBlocker blockFirst(firstSlider_), blockLast(lastSlider_);
  // An empty list gives the range 0..0 rather than a negative maximum.
  for (QSlider* s : {firstSlider_, lastSlider_}) s->setRange(0, std::max(positions - 1, 0));
  firstSlider_->setValue(view.start);
  lastSlider_->setValue(view.start + view.width - 1);
  // With several frames per step, the frame index follows the step. For example, step 10 with 4
  // frames reads "10 (40)"; with 1 frame it reads just "10".
  auto text = [frames](int32_t p) {
    return QString::fromStdString(frames > 1 ? platform::FormatC("%d (%d)", p, p * frames) : platform::FormatC("%d", p));
  };
  firstEdit_->setText(text(view.start));
  lastEdit_->setText(text(view.start + view.width - 1));
  frameEdit_->setText(QString::fromStdString(platform::FormatC("Image frame index (%d frames/step)", frames)));
}

// keepConstraint false also drops the sort constraint, the output folder and both cycle image
// counts. freeCurves clears the curve data, resets the curve window and sets the stage to 1 only
// when the list is ready. Every call clears the plotted points and the gate statistics.
void CGatingDlg::ResetCurves(bool freeCurves, bool keepConstraint, bool refresh) {
  if (!keepConstraint) {
    DropSortConstraint();
    sOutputDir.clear();
    iBreathCycleImages = iHeartCycleImages = 0;
  }
  if (freeCurves) {
    for (auto* curve : {&pRawCurve, &pCurveA, &pCurveB, &pNormalizedCurve, &pFlattenedCurve}) curve->clear();
    view = {0, 8};
    iCurveStage = ListReady() ? 1 : 0;
    if (refresh) UpdateGatingControls();
  }
  for (CCurve& c : wndCurve.set.aCurves) c.FreePoints();
  std::fill(pGateMissing.begin(), pGateMissing.end(), 0);
  std::fill(pGateMeanFrames.begin(), pGateMeanFrames.end(), 0.0f);
  wndCurve.set.bChanged = 1;
  wndCurve.update();
}

bool CGatingDlg::SetGateDivisions(int32_t count, const std::vector<float>* values) {
  // Counts outside 1..kMaxGateCount are refused before any state changes.
  if (count < 1 || count > kMaxGateCount) return false;
  std::vector<float> divisions = values ? *values : EqualGateDivisions(count);
  // Given values are cut or padded with 0 to count entries. For example, five preferred values
  // with count 3 keep the first three.
  divisions.resize(static_cast<size_t>(count));
  // Invalid divisions leave the gates, the plot and the combo as they were, and the call returns
  // false so callers can fall back to equal divisions.
  if (!GateDivisionsValid(divisions)) return false;
  pGateDivision = divisions;
  NrGate = count;
  SetPlotGateLevels(nullptr);
  gates_->setCurrentIndex(count - 1);
  // This updates the statistics only at curve stage 3 with a normalized curve; otherwise the
  // levels are just redrawn.
  ComputeGateStatistics(true);
  wndCurve.update();
  return true;
}

void CGatingDlg::SetPlotGateLevels(const std::vector<std::string>* labels) {
  // The plot takes levels only while its lines are on; whether they show stays as it was.
  const bool shown = wndCurve.bLevelLines != 0;
  wndCurve.SetGateLevels(true, NrGate, true, true, true);
  for (int32_t i = 0; i < NrGate; ++i) {
    const auto k = static_cast<size_t>(i);
    // A gate without a label, or any gate when no labels are given, gets a null label.
    wndCurve.SetGateLevel(pGateDivision[k], false, i, labels && k < labels->size() ? (*labels)[k].c_str() : nullptr);
  }
  wndCurve.bLevelLines = shown ? 1 : 0;
}

bool CGatingDlg::ComputeGateStatistics(bool show) {
  // Statistics need a ready list, stage 3, a normalized curve and at least one gate; otherwise the
  // stored statistics stay as they were and the call returns false.
  if (!ListReady() || iCurveStage != 3 || pNormalizedCurve.empty() || NrGate < 1) return false;
  const GateStatistics statistics =
      ::ComputeGateStatistics(pNormalizedCurve, Positions(), Frames(), pGateDivision, bListMode != 0);
  pGateMissing = statistics.missing;
  pGateMeanFrames = statistics.meanFrames;
  if (show) {
    const std::vector<std::string> labels =
        GateLabels(statistics, pGateDivision, bShowGateStatistics != 0, bListMode != 0, Positions());
    SetPlotGateLevels(&labels);
    wndCurve.update();
  }
  return true;
}

void CGatingDlg::OnShowGateStatistics(bool on) {
  bShowGateStatistics = on ? 1 : 0;
  ComputeGateStatistics(true);
}

void CGatingDlg::SetGatingRoiType(int32_t type, bool confirm, bool setCombo) {
  // Types outside 0..2 are ignored. Confirmation is asked only when confirm is set and the type
  // really changes.
  if (type < 0 || type > 2) return;
  if (confirm && type != iRoiType) {
    const auto answer = platform::MessageBox(
        "Type of ROI will be modified.  \nThe output folder will be reset to default. \nAll curves, if available, "
        "will be cleared. \n\nAfter modification: \nPlease load or draw ROI's accordingly.  \nYou may also need "
        "to change gating definition. \n\nContinue?",
        "Attention!", platform::MsgButtons::kOkCancel);
    // On cancel the combo goes back to the current type and nothing else changes.
    if (answer != platform::kIdOk) {
      roiType_->setCurrentIndex(iRoiType);
      return;
    }
    sOutputDir.clear();
  }
  iRoiType = type;
  if (setCombo) roiType_->setCurrentIndex(type);
  // The curves are freed but the constraint is kept, and the controls are refreshed once below
  // rather than inside ResetCurves.
  ResetCurves(true, true, false);
  bCurveStage = 0;
  UpdateGatingControls();
}

// ---- the sorting's start ----------------------------------------------------------------------------

int32_t CGatingDlg::AutoConfigure(float degrees, float widthMm, float heightMm, bool search, bool* interrupted) {
  // The list is laid out and stored first. The search runs only in list mode with a known list and
  // a width above 1 mm; with width 0, as from StartSorting's first call, the function returns
  // after the layout.
  if (interrupted) *interrupted = false;
  if (!doc_) return 0;
  SwitchGatingStage(0, false, false);
  GatingRoiList list;
  const int32_t steps = ConfigureGatingRoiList(list, doc_->GatingScanOf(bListMode != 0), degrees, widthMm, heightMm,
                                               doc_->Prefs().gating.roiWidthMm);
  doc_->SetGatingRois(list);
  // The negated test also returns early for a width that is not a number.
  if (steps < 1 || !bListMode || !(widthMm > 1.0f)) return steps;

  // The search works on its own copy, handed to the document after every step.
  const BusyScope busy(*this);
  CSimProgDlg progress;
  progress.Create(CSimProgDlg::kTemplateId, doc_->Host() ? doc_->Host()->MainWindow() : nullptr);
  if (search) {
    progress.StartProgress(platform::MainTaskbarOwner(), true);
    progress.PlaceProgressDialog(0);
    progress.SetText("Configure ROI automatically. Wait, or interrupt for manual adjustment ...");
    progress.ShowWindow();
  }
  GatingSearchHooks hooks;
  // Without a visible search the hook always returns true. Otherwise it shows the progress and
  // returns false once PumpMessages reports nonzero.
  hooks.progress = [&](int32_t percent, const std::string& text) {
    if (!search) return true;
    progress.SetProgressPercent(percent);
    progress.SetText(text);
    return progress.PumpMessages() == 0;
  };
  // After each placed step the document gets the search's current list, and the view moves to that
  // step's position so the user watches the search.
  hooks.placed = [&](int32_t s) {
    doc_->SetGatingRois(list);
    ShowPosition(list.pStepPosition[static_cast<size_t>(s)], 0);
    TakePositionFromDocument();
    UpdateGatingControls();
    ShowGatingRoi(true);
  };
  const ProjectionReader read = [this](int32_t p, int32_t k, uint16_t* pixels) {
    std::string ignored;
    return doc_->ReadGatingProjection(p, k, true, nullptr, nullptr, pixels, ignored);
  };
  // stopped is the search's own result; it is passed on as interrupted, and the step count is
  // returned either way.
  const bool stopped = SearchGatingRois(list, read, hooks);
  doc_->SetGatingRois(list);
  if (interrupted) *interrupted = stopped;
  SwitchGatingStage(1, false, false);
  return list.NrStep;
}

void CGatingDlg::StartSorting(bool listMode) {
  if (!doc_ || IsBusy()) return;
  bListMode = listMode ? 1 : 0;
  // The default output folder "sorted" beside the dataset (an existing one of other case counts).
  const std::string sorted = platform::JoinPath(platform::FolderOf(doc_->Dataset().sFileName), "sorted");
  // The folder is created only when neither the exact path nor a name differing in case exists.
  if (!platform::IsFolder(sorted) && !platform::FindExistingNoCase(sorted)) platform::MakeFolder(sorted, 0777);
  // A second start with curves and steps keeps everything and only turns the gating display back
  // on at position 0.
  if (iCurveStage >= 1 && doc_->View().gatingRois.NrStep >= 1) {
    // Resume: the list and curves stay; the pane follows the image again.
    doc_->SetGatingActive(true);
    if (doc_->GatingPosition() != 0) ShowPosition(0, 0);
    TakePositionFromDocument();
    UpdateGatingControls();
    ShowGatingRoi(true);
    return;
  }
  doc_->EditPrefs([](Preferences& p) { ReadGatingPreferences(p.gating); });
  const GatingPreferences g = doc_->Prefs().gating;
  // Interval levels outside 0..4 are clamped before the degrees are looked up.
  const float degrees = static_cast<float>(kGatingIntervals[static_cast<size_t>(std::clamp(g.intervalLevel, 0, 4))]);
  doc_->SetGatingActive(true);
  AutoConfigure(degrees, 0, 0, false, nullptr);
  // A fresh start drops the previous constraint, output folder and cycle counts, because
  // keepConstraint is false.
  ResetCurves(true, false, false);
  iCurveStage = ListReady() ? 1 : 0;
  // The preferred values are cut to the stored count, clamped to 1..kMaxGates. If the count or
  // values are refused, 4 equal gates are used.
  const std::vector<float> preferred(g.gateDivision, g.gateDivision + std::clamp(g.gateCount, 1, kMaxGates));
  if (!SetGateDivisions(g.gateCount, &preferred)) SetGateDivisions(4, nullptr);
  GatingRoiList list = doc_->View().gatingRois;
  list.iShape = g.roiShape;
  doc_->SetGatingRois(list);
  SetGatingRoiType(kRoiLung, false, true);
  bShowRotationSteps = listMode ? g.curveShowRotationStep : 0;
  bLockCurveRange = g.curveLockRange;
  bShowGateStatistics = g.curveShowGateStatistics;
  lockRange_->setChecked(bLockCurveRange != 0);
  // The boxes show what the pane does.
  static_cast<QAbstractButton*>(Control(kGcShowRotationSteps))->setChecked(bShowRotationSteps != 0);
  static_cast<QAbstractButton*>(Control(kGcShowGateStatistics))->setChecked(bShowGateStatistics != 0);
  // For step-and-shoot data the cycle sizes come from the expected images per cycle, clamped to
  // 1..16. The heart cycle is a quarter of that, clamped to 1..6: for example, 10 images give a
  // heart count of 2, and 3 images give 0, which becomes 1.
  if (!listMode) {
    expectedPerCycle = ImagesPerCycle(doc_->Dataset().dsInfoOrig.iTotalSeq, doc_->Dataset().acqRecord.rotationRange);
    const int32_t e = platform::FloatToInt<int32_t>(std::clamp(expectedPerCycle, 1.0, 16.0));
    iBreathCycleImages = e;
    iHeartCycleImages = std::clamp(e / 4, 1, 6);
  }
  TakePositionFromDocument();
  ShowGatingRoi(true);

  // A ROI description file of the dataset restores the last placing: heart first, then lung, then other.
  bool restored = false;
  const GatingScan scan = doc_->GatingScanOf(listMode);
  // Only the first type whose file exists is used; the loop breaks after it even when restoring
  // fails, and a failed restore falls through to the automatic search below.
  for (const int32_t type : {kRoiHeart, kRoiLung, kRoiOther}) {
    const std::string path = Prefix() + kRoiDescriptionNames[type];
    if (!ListReady() || !platform::IsFile(path)) continue;
    if (type == kRoiHeart) SetGatingRoiType(kRoiHeart, false, true);
    list = doc_->View().gatingRois;
    RoiFileHeader header;
    // A file laid out with other degrees is placed again at its own degrees before its steps are
    // read.
    auto relayout = [&](float fileDegrees) {
      return ConfigureGatingRoiList(list, scan, fileDegrees, 0, 0, g.roiWidthMm);
    };
    restored = RestoreGatingRoiFile(path, list, g.roiShape, relayout, header);
    if (list.HasSteps()) doc_->SetGatingRois(list);
    // A header with 2..kMaxGateCount gates sets the gates. Its divisions are used when their count
    // matches and they are valid; otherwise equal divisions are used.
    if (header.gateCount >= 2 && header.gateCount <= kMaxGateCount &&
        !(header.divisions.size() == static_cast<size_t>(header.gateCount) &&
          SetGateDivisions(header.gateCount, &header.divisions)))
      SetGateDivisions(header.gateCount, nullptr);
    break;
  }
  if (!restored) {
    // Widths of 1 mm or less fall back to the default width, and the height falls back to the
    // width.
    const float w = g.roiWidthMm > 1.0f ? g.roiWidthMm : kDefaultGatingRoiWidthMm;
    const float h = g.roiHeightMm > 1.0f ? g.roiHeightMm : w;
    bool interrupted = false;
    AutoConfigure(degrees, w, h, true, &interrupted);
    // The gates are set again after the search from the preferences, with 4 equal gates as the
    // fallback.
    if (!SetGateDivisions(g.gateCount, &preferred)) SetGateDivisions(4, nullptr);
    list = doc_->View().gatingRois;
    list.iShape = g.roiShape;
    doc_->SetGatingRois(list);
  }
  // A ready list keeps any later stage reached, with a minimum of 1; a list that is not ready goes
  // back to stage 0.
  iCurveStage = ListReady() ? std::max(iCurveStage, 1) : 0;
  SwitchGatingStage(1, true, true);
}

// ---- the ROI stage's handlers -----------------------------------------------------------------------

void CGatingDlg::OnGatingHelp() {
  platform::MessageBox(
      "Image-based sorting identifies breath phase according to image intensity in a region-of-interest (ROI) "
      "placed in the lung area. \n\n"
      "The shape and size of ROI on the image at each rotation step remains the same for all steps. However, its "
      "position changes across the rotation steps.\n\n "
      "To place the ROI's correctly, user can interactively place the ROI on a set of evenly-distributed "
      "benchmark steps. ROI's on other steps are interpolated; thus, not editable.\n\n "
      "By default, the benchmark steps are seperated by 45 degrees, so that 5~6 ROI's need to be placed for a "
      "180-deg scan, or 8 ROI's for a 360-deg scan.\n\n "
      "Suggested workflow:----------------------------------------------------\n"
      " --- First decide over which region it is: lung, heart, or other     \n"
      " --- For dual-gating, both lung- and heart-based sorting are needed  \n"
      "           (It is recommended to do lung-sorting first)         \n\n"
      "Step 1: define ROI's in order to get an intensity curve. \n"
      "    The ROI should be placed around the lung area.  \n"
      "    Use the <--> key to move among the benchmark steps.  \n"
      "\nStep 2: get the intensity curve and show statistics. \n"
      "    One can change the gate number and adjust gate division (mouse-drag or numerical editing).\n"
      "    Use the slides under the curve to view curve details.  \n"
      "    It is possible to return to step 1: click button Redraw ROI.   \n"
      "\nStep 3: sort \n"
      "    Sort accordingly, the results are saved in subfolder /sorted/image-based. \n"
      "    For dual-sorting:  repeat from step 1 for heart region, click button constraint to use the "
      "lung-sorting result.\n"
      "--------------------------------------------------------------\n"
      "\nFor users who want extra flexibilities:\n"
      "     Striking key combination <CTRL 9> or <CTRL SHIFT ALT E> enables advanced mode. In this mode, one can "
      "adjust the benchmark ROI frequency. It gives options to keep/load previously used settings or ROI "
      "definition. \n",
      "Attention", platform::MsgButtons::kOk);
}

void CGatingDlg::OnNextBenchmark() {
  if (IsBusy() || !ListReady()) return;
  // The position is read back from the document rather than assumed, so the hint and the step text
  // follow what is really shown.
  ShowPosition(NextBenchmarkPosition(*List(), iCurrentPosition), 1);
  TakePositionFromDocument();
  UpdateGatingControls();
  ShowGatingRoi(true);
}

void CGatingDlg::OnPreviousBenchmark() {
  if (IsBusy() || !ListReady()) return;
  ShowPosition(PreviousBenchmarkPosition(*List(), iCurrentPosition), -1);
  TakePositionFromDocument();
  UpdateGatingControls();
  ShowGatingRoi(true);
}

// Only the stage and position change; the curves stay, so going to the curve stage again does not
// need new curves.
void CGatingDlg::OnRedrawRoi() {
  if (IsBusy()) return;
  bCurveStage = 0;
  ShowPosition(0, 0);
  TakePositionFromDocument();
  UpdateGatingControls();
  ShowGatingRoi(true);
}

void CGatingDlg::OnEllipticalRoi() {
  if (IsBusy() || !doc_) return;
  GatingRoiList list = doc_->View().gatingRois;
  const int32_t shape = elliptical_->isChecked() ? 1 : 0;
  // Nothing is stored when the box already matches the list's shape.
  if (shape == list.iShape) return;
  list.iShape = shape;
  doc_->SetGatingRois(list);
  ShowGatingRoi(true);
}

void CGatingDlg::OnIntervalLevelChange() {
  if (IsBusy() || !doc_) return;
  GatingRoiList list = doc_->View().gatingRois;
  // The list is resampled only when the chosen level differs from the list's own level.
  if (interval_->currentIndex() != list.iIntervalLevel) {
    ResampleGatingRoiList(list, interval_->currentIndex());
    doc_->SetGatingRois(list);
  }
  UpdateGatingControls();
  ShowGatingRoi(true);
}

void CGatingDlg::OnRoiTypeChange() {
  // The load dialog is offered after the type handling; SaveLoadRoiList returns early without a
  // ready list or while busy.
  SetGatingRoiType(roiType_->currentIndex(), true, false);
  SaveLoadRoiList(true);
}

void CGatingDlg::SaveLoadRoiList(bool load) {
  if (!doc_ || !ListReady() || IsBusy()) return;
  platform::FileDialogRequest request;
  request.save = !load;
  request.title = load ? "Load ROI's from a ROI description file (csv)" : "Save ROI list in a ROI description file (csv)";
  // The suggested name joins the dataset prefix with the description name of the current type,
  // clamped to 0..2.
  request.fileName = Prefix() + kRoiDescriptionNames[std::clamp(iRoiType, 0, 2)];
  request.filter = "csv file (*.csv)|*.csv||";
  request.defaultExtension = "csv";
  const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty() || chosen.paths.front().empty()) return;
  const std::string& path = chosen.paths.front();
  std::string reason;
  if (load) {
    // The file is read into a copy, so a failed read leaves the document's list as it was.
    GatingRoiList list = doc_->View().gatingRois;
    if (!ReadGatingRoiFile(path, list, reason)) {
      platform::MessageBox(
          platform::FormatC("Failed to load ROI's from  ROI file:\n   %s. \nPossible reason: \n", path.c_str()) + reason,
          "Attention!", platform::MsgButtons::kOk);
      return;
    }
    doc_->SetGatingRois(list);
    UpdateGatingControls();
    ShowGatingRoi(true);
  } else if (!WriteGatingRoiFile(path, *List(), true, pGateDivision, reason)) {  // the gates, for any scan
    platform::MessageBox("Failed to save ROI file. Possible reason: \n" + reason, "Attention!",
                         platform::MsgButtons::kOk);
  }
}

void CGatingDlg::OnUpdateHorzRule(int32_t index) {
  // An index must name both a plot level and a gate; anything else is ignored.
  if (index < 0 || index >= wndCurve.nLevels || index >= NrGate) return;
  // A line that would leave its place between its neighbours goes back.
  if (!MoveGateDivision(pGateDivision, index, wndCurve.fLevels[static_cast<size_t>(index)]))
    wndCurve.SetGateLevel(pGateDivision[static_cast<size_t>(index)], true, index, nullptr);
  else
    ComputeGateStatistics(true);
}

void CGatingDlg::OnGateCountChange() {
  if (IsBusy()) return;
  // The combo index is the count minus one; SetGateDivisions with no values gives equal divisions.
  SetGateDivisions(gates_->currentIndex() + 1, nullptr);
}

void RegisterProjectionPanes(PaneTable& table) {
  // The factory creates the CGatingBar with the main frame as its parent; the pane itself is
  // created inside the bar.
  table.Add({BarId(FramePane::kGatingSort), kPaneGatingSort, {484, 524}, PaneDock::kFloating,
             [](QMainWindow& frame) -> CSizingControlBarCF* { return new CGatingBar(&frame); }});
}
