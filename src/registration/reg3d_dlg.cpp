// The 3D registration pane's window: its controls, the dataset list, Load and the manual adjustment.
#include "registration/reg3d_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/reg2d_dlg.h"
#include "registration/reg_buttons.h"
#include "registration/reg_colour_controls.h"
#include "registration/reg_pane_controls.h"
#include "registration/registration_pane.h"
#include "ui/color_scale.h"
#include "ui/curve_win.h"
#include "ui/pane_table.h"

namespace {


// The 18 view buttons: id, glyph, and what they do (a shift along `axis`, or a turn about own axis
// `axis`), by view group X-Z, X-Y, Z-Y.
struct ViewButton {
  // The id is both the widget's name and the key OnViewButton searches for. turn picks RotateStep
  // over ShiftStep, and axis and sign are passed to that step unchanged.
  int id;
  const char* glyph;  // "^", "V", ">", "<", "R2L", "R2R"
  bool turn;
  int axis;
  int sign;
};
// The table holds six entries per group, with the groups in kViewGroups order. Within a group,
// entry b is placed at kPlace[b] in BuildControls: up, down, right, left, then the two turns.
constexpr ViewButton kViewButtons[18] = {
    {1129, "^", false, 2, 1},   {1132, "V", false, 2, -1}, {1133, ">", false, 0, 1},
    {1134, "<", false, 0, -1},  {1131, "R2L", true, 1, 1}, {1130, "R2R", true, 1, -1},
    {1135, "^", false, 1, 1},   {1138, "V", false, 1, -1}, {1139, ">", false, 0, 1},
    {1140, "<", false, 0, -1},  {1137, "R2L", true, 2, -1}, {1136, "R2R", true, 2, 1},
    {1141, "^", false, 1, 1},   {1144, "V", false, 1, -1}, {1145, ">", false, 2, 1},
    {1146, "<", false, 2, -1},  {1143, "R2L", true, 0, 1}, {1142, "R2R", true, 0, -1},
};
constexpr const char* kViewGroups[3] = {"X-Z (COR)", "X-Y (TRA)", "Z-Y (SAG)"};
// The first three edits hold shifts and the last three hold angles. OnEditChanged depends on this
// order when it splits at index 3.
constexpr int kEditIds[6] = {kIdShiftX, kIdShiftY, kIdShiftZ, kIdAlpha, kIdBeta, kIdGamma};
constexpr const char* kEditLabels[6] = {"+-X", "+-Y", "+-Z", "Alpha", "Beta", "Gamma"};
constexpr int kEditLabelIds[6] = {1109, 1110, 1117, 1120, 1122, 1125};

}  // namespace

// The order of steps matters here. The views callback is set before anything can fire it.
// BuildColourControls needs palette_, which BuildControls creates. The list is filled last, with
// refresh, so UpdateControls finds every widget in place.
C3DRegDlg::C3DRegDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
                     QWidget* parent)
    : QWidget(parent), documentAdapter_(std::move(document)), view_(std::move(view)), session_(&documentAdapter_) {
  session_.viewsChanged = [this] { UpdateViews(nullptr); };
  BuildControls();
  BuildColourControls();
  InstallRecordServices();
  FillDatasetList(reg3d::kKeepMode, -1, true, nullptr, false, false);
}

// The session callback is cleared so that nothing reaches UpdateViews once the dialog's own
// destruction has begun.
C3DRegDlg::~C3DRegDlg() { session_.viewsChanged = nullptr; }

// Looks up a child whose object name is the id written in decimal; the result is null when there
// is none.
QWidget* C3DRegDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void C3DRegDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(6, 6, 6, 6);
  top->setSpacing(4);

  auto* input = new QGroupBox("Input: image volumes for registration", this);
  auto* inputLayout = new QGridLayout(input);
  // The rows come from FillDatasetList. A double-click goes to OnListDblClk (browse or fusion
  // variant), and a change of the current row goes to OnListItemChanged.
  list_ = Named(new QTableWidget(0, 4, input), kIdDatasetList);
  list_->setHorizontalHeaderLabels({"Image ", "[Min...Max]", "[Weight]", "File"});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->setColumnWidth(0, 80);
  list_->setColumnWidth(1, 100);
  list_->setColumnWidth(2, 60);
  list_->setColumnWidth(3, 300);
  list_->setMinimumHeight(110);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnListDblClk(row); });
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { OnListItemChanged(row); });
  inputLayout->addWidget(list_, 0, 0, 1, 4);
  auto* display = new QGroupBox("Display paramters", this);
  // The shared Load, flip, VOI, palette and blending controls are created with the input box and
  // display box as parents. This dialog then places them and connects them.
  const RegPaneControls shared =
      BuildRegPaneControls(input, display,
                           {kIdLoad, kIdUseTargetResolution, kIdFlipX, kIdFlipY, kIdVoiDisplay, kIdPalette, kIdInverse,
                            kIdBlendingLabel, kIdBlending, kIdTargetPercent, kIdReferencePercent});
  load_ = shared.load;
  useTarget_ = shared.useTarget;
  flipX_ = shared.flipX;
  flipY_ = shared.flipY;
  voi_ = shared.voi;
  palette_ = shared.palette;
  inverse_ = shared.inverse;
  blendLabel_ = shared.blendLabel;
  blend_ = shared.blend;
  targetPercent_ = shared.targetPercent;
  referencePercent_ = shared.referencePercent;
  connect(load_, &QPushButton::clicked, this, [this] { OnLoad(); });
  connect(useTarget_, &QCheckBox::clicked, this, [this](bool on) { OnUseTargetResolution(on); });
  inputLayout->addWidget(load_, 1, 0);
  inputLayout->addWidget(useTarget_, 1, 1);
  inputLayout->addWidget(flipX_, 2, 0);
  inputLayout->addWidget(flipY_, 2, 1);
  top->addWidget(input);

  auto* displayLayout = new QGridLayout(display);
  connect(voi_, &QComboBox::activated, this, [this](int index) { OnVoiDisplayChange(index); });
  autoRange_ = Named(new QPushButton("Auto range", display), kIdAutoRange);
  resetRange_ = Named(new QPushButton("Reset range", display), kIdResetRange);
  connect(autoRange_, &QPushButton::clicked, this, [this] { OnRange(true); });
  connect(resetRange_, &QPushButton::clicked, this, [this] { OnRange(false); });
  connect(blend_, &QSlider::valueChanged, this, [this](int v) { OnBlending(v); });
  displayLayout->addWidget(voi_, 0, 0);
  displayLayout->addWidget(inverse_, 0, 1);
  displayLayout->addWidget(palette_, 0, 2);
  displayLayout->addWidget(autoRange_, 1, 0);
  displayLayout->addWidget(resetRange_, 1, 1);
  displayLayout->addWidget(blendLabel_, 2, 0);
  displayLayout->addWidget(targetPercent_, 2, 1);
  displayLayout->addWidget(blend_, 2, 2);
  displayLayout->addWidget(referencePercent_, 2, 3);
  top->addWidget(display);

  auto* adjust = new QGroupBox("Registration parameters (Target -> Reference)", this);
  auto* adjustLayout = new QGridLayout(adjust);
  // The six fields form two rows of three label/edit pairs; for example, i = 4 (Beta) lands on row
  // 1 in columns 2 and 3.
  for (int i = 0; i < 6; ++i) {
    editLabels_[i] = Named(new QLabel(kEditLabels[i], adjust), kEditLabelIds[i]);
    edits_[i] = Named(new QLineEdit(adjust), kEditIds[i]);
    edits_[i]->setMaximumWidth(72);
    // Every change of the text applies the value typed so far.
    connect(edits_[i], &QLineEdit::textChanged, this, [this, i](const QString& text) { OnEditChanged(i, text); });
    // Typing is left alone; once it ends (Enter, or the focus goes) the edit shows what the transform
    // holds: a typed value refused or brought into range leaves nothing behind that was not taken.
    connect(edits_[i], &QLineEdit::editingFinished, this, [this] {
      if (session_.commonMatrix) ShowEdits();
    });
    adjustLayout->addWidget(editLabels_[i], i / 3, (i % 3) * 2);
    adjustLayout->addWidget(edits_[i], i / 3, (i % 3) * 2 + 1);
  }
  auto* groups = new QHBoxLayout();
  for (int g = 0; g < 3; ++g) {
    auto* box = new QGroupBox(kViewGroups[g], adjust);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(1);
    // These are positions in a 3×3 grid: up at the top centre, down at the bottom centre, right
    // and left at the middle edges, and the turns in the top corners. The centre cell is left free
    // for the group's "R" button.
    static const int kPlace[6][2] = {{0, 1}, {2, 1}, {1, 2}, {1, 0}, {0, 0}, {0, 2}};
    for (int b = 0; b < 6; ++b) {
      const ViewButton& vb = kViewButtons[g * 6 + b];
      auto* button = Named(new QToolButton(box), vb.id);
      button->setIcon(RegistrationButtonIcon(vb.glyph));
      button->setToolTip(vb.glyph);
      button->setAutoRaise(true);
      connect(button, &QToolButton::clicked, this, [this, id = vb.id] { OnViewButton(id); });
      viewButtons_[size_t(g * 6 + b)] = button;
      grid->addWidget(button, kPlace[b][0], kPlace[b][1]);
    }
    // The "R" buttons get ids 1147, 1148 and 1149, one per group. Each one registers in the view
    // its group stands for.
    viewRegister_[size_t(g)] = Named(new QPushButton("R", box), 1147 + g);
    viewRegister_[size_t(g)]->setMaximumWidth(24);
    static const int kGroupView[3] = {reg3d::kViewXZ, reg3d::kViewXY, reg3d::kViewZY};
    connect(viewRegister_[size_t(g)], &QPushButton::clicked, this, [this, g] { OnRegisterView(kGroupView[g]); });
    grid->addWidget(viewRegister_[size_t(g)], 1, 1);
    groups->addWidget(box);
  }
  adjustLayout->addLayout(groups, 2, 0, 1, 6);
  registerAll_ = Named(new QPushButton("Register all", adjust), kIdRegisterAll);
  reset_ = Named(new QPushButton("Reset", adjust), kIdReset);
  keep_ = Named(new QPushButton("Keep", adjust), kIdKeep);
  reload_ = Named(new QPushButton(" Load ...", adjust), kIdReload);
  options_ = Named(new QPushButton("Options ...", adjust), kIdOptions);
  dataInfo_ = Named(new QPushButton("Data info ...", adjust), kIdDataInfo);
  save_ = Named(new QPushButton("Save ...", adjust), kIdSave);
  connect(reset_, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(registerAll_, &QPushButton::clicked, this, [this] { OnRegisterAll(); });
  connect(keep_, &QPushButton::clicked, this, [this] { OnKeep(); });
  connect(reload_, &QPushButton::clicked, this, [this] { OnLoadRecord(); });
  connect(options_, &QPushButton::clicked, this, [this] { OnOptions(); });
  connect(dataInfo_, &QPushButton::clicked, this, [this] { OnDataInfo(); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveCoRegisteredVolumes(); });
  // Created and connected, but hidden.
  reloadRecord_ = Named(new QPushButton("Reload", adjust), kIdReloadRecord);
  reloadRecord_->hide();
  connect(reloadRecord_, &QPushButton::clicked, this, [this] { OnReload(); });
  auto* buttons = new QGridLayout();
  buttons->addWidget(registerAll_, 0, 0);
  buttons->addWidget(reset_, 0, 1);
  buttons->addWidget(keep_, 0, 2);
  buttons->addWidget(reload_, 0, 3);
  buttons->addWidget(options_, 1, 0);
  buttons->addWidget(dataInfo_, 1, 1);
  buttons->addWidget(save_, 1, 2);
  adjustLayout->addLayout(buttons, 3, 0, 1, 6);
  top->addWidget(adjust);

  state_ = Named(new QLabel(this), kIdStateText);
  state_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  state_->setWordWrap(true);
  state_->setMinimumHeight(36);
  top->addWidget(state_);
  top->addStretch(1);
}


// The text is kept in the session so later refreshes of the controls can show it again.
void C3DRegDlg::ShowStateText(const std::string& text) {
  session_.stateText = text;
  state_->setText(QString::fromStdString(text));
}

// setText emits textChanged, which would send the shown text back through OnEditChanged as if it
// had been typed. The flag makes OnEditChanged ignore these writes.
void C3DRegDlg::ShowEdits() {
  const auto texts = session_.TransformTexts();
  writingEdits_ = true;
  for (size_t i = 0; i < 6; ++i) edits_[i]->setText(QString::fromStdString(texts[i]));
  writingEdits_ = false;
}

// Whether the views were showing is read before the reset. If the session refuses to reset,
// nothing in the pane changes.
void C3DRegDlg::ResetSession() {
  // A running Load or search keeps its volumes; the frame asks it to stop and clears later.
  const bool shown = session_.commonMatrix;
  if (!session_.ResetSession()) return;
  FillDatasetList(reg3d::kKeepMode, -1, true, nullptr, false, false);
  // The views, their VOI boxes and what the status bar says of them go with the session.
  if (shown) ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
}

// One enabled flag from the session covers the listed buttons, the colour bar, histogram, view
// buttons and edits. Load and the flip boxes are left untouched, and "use target resolution"
// follows its own flag.
void C3DRegDlg::SetBusyState(int32_t busy) {
  const reg3d::BusyControls c = session_.SetBusyState(busy);
  for (QWidget* w : std::initializer_list<QWidget*>{reset_, reload_, keep_, dataInfo_, save_, registerAll_, options_,
                                                    voi_, palette_, inverse_, list_, blend_})
    w->setEnabled(c.enabled);
  for (QWidget* w : std::initializer_list<QWidget*>{colour_->bar, colour_->histogram}) w->setEnabled(c.enabled);
  for (QWidget* w : viewButtons_) w->setEnabled(c.enabled);
  for (QWidget* w : viewRegister_) w->setEnabled(c.enabled);
  for (QWidget* w : edits_) w->setEnabled(c.enabled);
  useTarget_->setEnabled(c.useTargetResolution);
}

// The session works out the whole control state and this method only applies it. The slider value
// is written with its signals blocked, so OnBlending does not take it as a user change. The colour
// controls come last because they read the same state.
void C3DRegDlg::UpdateControls(int mode, int channel, const std::string* text) {
  const reg3d::ControlState c = session_.UpdateControls(mode, channel, text);
  for (QWidget* w : std::initializer_list<QWidget*>{inverse_, palette_}) {
    w->setVisible(c.paletteControls);
    w->setEnabled(c.paletteControls);
  }
  autoRange_->setEnabled(c.autoRangeEnabled);
  resetRange_->setEnabled(c.resetRangeEnabled);
  for (QWidget* w : std::initializer_list<QWidget*>{blend_, blendLabel_, targetPercent_, referencePercent_})
    w->setVisible(c.fusionControls);
  dataInfo_->setVisible(c.dataInfoShown);
  for (QWidget* w : std::initializer_list<QWidget*>{reset_, reload_, keep_, save_, voi_})
    w->setVisible(c.sessionButtonsShown);
  keep_->setText(QString::fromStdString(c.keepCaption));
  reload_->setText(QString::fromStdString(c.loadCaption));
  load_->setEnabled(c.loadEnabled);
  for (QWidget* w : viewButtons_) w->setVisible(c.adjustmentShown);
  for (QWidget* w : viewRegister_) {
    w->setVisible(c.adjustmentShown);
    w->parentWidget()->setVisible(c.adjustmentShown);  // the view's group box
  }
  for (size_t i = 0; i < 6; ++i) {
    edits_[i]->setVisible(c.adjustmentShown);
    editLabels_[i]->setVisible(c.adjustmentShown);
  }
  registerAll_->setVisible(c.adjustmentShown);
  if (session_.commonMatrix) ShowEdits();
  state_->setText(QString::fromStdString(c.stateText));
  if (c.fusionControls) {
    const QSignalBlocker quiet(blend_);
    blend_->setValue(c.blendPercent);
    targetPercent_->setText(QString::fromStdString(c.targetPercent));
    referencePercent_->setText(QString::fromStdString(c.referencePercent));
  }
  ShowColourControls(c);
  update();
}

// Signals of the list are blocked while rows are rebuilt and selected, so OnListItemChanged does
// not fire for these programmatic changes. The cursor, extraction and display steps run only when
// both sides' state is above 100. Extraction takes precedence over a plain redraw.
void C3DRegDlg::FillDatasetList(int mode, int channel, bool refresh, const std::array<int32_t, 3>* point,
                                bool extract, bool show) {
  const std::vector<reg3d::ListRow> rows = session_.ListRows();
  const QSignalBlocker quiet(list_);
  list_->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const reg3d::ListRow& row = rows[size_t(r)];
    const std::string cells[4] = {row.image, row.range, row.weight, row.file};
    for (int c = 0; c < 4; ++c) list_->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
  const int selected = session_.SelectModeChannel(mode, channel);
  if (selected >= 0) list_->selectRow(selected);
  if (refresh) UpdateControls(session_.displayMode, session_.displayChannel, nullptr);
  if (session_.side[reg3d::kTarget].state > 100 && session_.side[reg3d::kReference].state > 100) {
    if (point) session_.cursor = *point;
    if (extract) UpdateViews(nullptr);
    else if (show) ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
  }
}

// Selecting the row already shown does nothing, which avoids a redundant redraw.
void C3DRegDlg::OnListItemChanged(int row) {
  if (row < 0) return;
  const auto [mode, channel] = session_.ListRowToModeChannel(row);
  if (mode == session_.displayMode && channel == session_.displayChannel) return;
  UpdateControls(mode, channel, nullptr);
  ShowInMainView(mode, channel, false, false, true);
}

// A fusion row cycles the fusion variant. For a side with several channels, Cancel shows the
// clicked channel, No removes it and shows channel 0, and Yes falls through to loading a new
// dataset for that side.
void C3DRegDlg::OnListDblClk(int row) {
  if (row < 0) return;
  const auto [mode, channel] = session_.ListRowToModeChannel(row);
  if (mode == 2) {
    session_.CycleFusionVariant();
    if (session_.commonMatrix) ShowInMainView(2, 0, false, false, true);
    FillDatasetList(session_.displayMode, session_.displayChannel, false, nullptr, false, true);
    return;
  }
  if (mode != 0 && mode != 1) return;
  const int side = mode == 0 ? reg3d::kTarget : reg3d::kReference;
  reg3d::RegSideData& d = session_.side[size_t(side)];
  const char* sideName = side == reg3d::kTarget ? "target" : "reference";
  if (d.Count() > 1) {
    const std::string text = platform::FormatC("%s dataset is loaded with %d channels.",
                                               side == reg3d::kTarget ? "Target" : "Reference", d.Count()) +
                             "\nYou can either exclude this channel or load a new dataset. \nLoad a new " + sideName +
                             " dataset? ";
    const int answer = platform::MessageBox(text, "Attention", platform::MsgButtons::kYesNoCancel);
    if (answer == platform::kIdCancel) {
      if (side == reg3d::kTarget) {
        // On the target side the controls follow only when the channel changes and the view
        // accepts it.
        if (channel != session_.displayChannel && ShowInMainView(0, channel, false, false, true))
          UpdateControls(0, channel, nullptr);
        return;
      }
      FillDatasetList(1, channel, true, nullptr, true, true);
      return;
    }
    if (answer == platform::kIdNo) {
      session_.RemoveChannel(side, channel);
      FillDatasetList(mode, 0, true, nullptr, true, true);
      return;
    }
  }
  // Browse for the side's dataset, starting from its own file, the other side's, or the last folder.
  const reg3d::RegSideData& other = session_.side[size_t(1 - side)];
  std::string start;
  // Only a saved folder longer than four characters is tried as the starting point.
  if (d.state >= 1 && platform::PathExists(d.files[0])) start = d.files[0];
  else if (other.state >= 1 && platform::PathExists(other.files[0])) start = other.files[0];
  else if (session_.lastFolder.size() > 4 && platform::PathExists(session_.lastFolder)) start = session_.lastFolder;
  platform::FileDialogRequest request;
  request.title = side == reg3d::kTarget ? "Load a dataset as target image" : "Load a dataset as reference image";
  request.filter =
      "TIF format (*.tif)|*.tif|BMP format (*.bmp)|*.bmp|JPG format (*.jpg)|*.jpg|PNG format (*.png)|*.png|All Files "
      "(*.*)|*.*||";
  request.filterIndex = 5;
  request.fileName = start;
  session_.displayMode = mode;
  std::string chosen;
  // Cancel or an empty choice ends the loop with nothing chosen. A path of three characters or
  // fewer, such as "C:\", opens the dialog again.
  for (;;) {
    const platform::FileDialogResult result = platform::ChooseFile(request, this);
    if (result.answer != platform::kIdOk || result.paths.empty()) break;
    if (result.paths[0].size() > 3) {
      chosen = result.paths[0];
      break;
    }
  }
  // Picking the file the side already holds, compared as canonical paths, only refreshes the list.
  if (chosen.empty() || (!d.files[0].empty() && platform::CanonicalPath(chosen) == platform::CanonicalPath(d.files[0]))) {
    FillDatasetList(mode, session_.displayChannel, true, nullptr, false, true);
    return;
  }
  CPallaskopDoc* doc = documentAdapter_.Document();
  // When the document's RGB-to-grey setting differs from the session's, the user is told to reload
  // the other side if it has a file, and the session then adopts the new setting.
  if (doc && doc->Dataset().iRgbToGray != 0 && doc->Dataset().iRgbToGray != session_.rgbToGrey) {
    if (other.state >= 1 && platform::PathExists(other.files[0]))
      platform::MessageBox(std::string("Option to convert color (RGB) images to gray-value images has been modified in "
                                       "the preferences. ") +
                               (side == reg3d::kReference ? "\nPlease reload the target dataset as well if relevant."
                                                          : "\nPlease reload the reference dataset as well."),
                           "Warning!");
    session_.rgbToGrey = doc->Dataset().iRgbToGray;
  }
  std::string messages;
  const bool preloaded = session_.PreloadRegDataset(messages, chosen, side) != 0;
  // The refusal text is taken now because the refresh at the end replaces the label with the
  // session's state text; it is shown again afterwards.
  const std::string refusal = preloaded ? std::string() : session_.stateText;
  if (preloaded) {
    session_.lastFolder = chosen;
  } else {
    platform::MessageBox(messages +
                             (side == reg3d::kReference ? "\nFailed to pre-load the given reference dataset"
                                                        : "\nFailed to pre-load the given target dataset.") +
                             "\nPlease load again. ",
                         "Warning!");
  }
  // After any pre-load, whether it succeeded or not, the common view, the frame and the transform
  // are reset. The save options are taken from the six preference entries, or set to defaults when
  // there is no document.
  session_.displayChannel = 0;
  session_.commonMatrix = false;
  ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
  // Load and the flips are enabled only when both sides have a nonzero state.
  const bool both = session_.side[0].state != 0 && session_.side[1].state != 0;
  load_->setEnabled(both);
  flipX_->setEnabled(both);
  flipY_->setEnabled(both);
  session_.regFrame.ResetFrame();
  session_.regTransform = RegTransform{};
  if (doc) std::copy(doc->Prefs().iRegSaveOptions, doc->Prefs().iRegSaveOptions + 6, session_.saveCoRegOptions.begin());
  else session_.saveCoRegOptions = {0, 0, 0, 0, 1, 0};
  session_.lastSaveFolder.clear();
  if (doc && doc->Host()) doc->Host()->SetFrameTitle("Pallaskop - 3D registration");
  // The refreshed controls give the session's state text ("Pre-loaded. ..." with both sides ready); a
  // refused pre-load keeps its own ("! Failed to pre-load ...").
  FillDatasetList(session_.displayMode, session_.displayChannel, true, nullptr, true, true);
  if (!preloaded) ShowStateText(refusal);
}

// digits is handed over by reference, and whatever the session leaves in it is not used.
bool C3DRegDlg::GetCaptionText(std::string& text, bool fullForm) {
  int digits = 4;
  return session_.GetCaptionText(text, digits, fullForm);
}

// All four texts are filled even when there is no common matrix; the return value tells the caller
// whether they apply.
bool C3DRegDlg::ContrastTexts(std::string texts[4]) {
  std::array<std::string, 4> t;
  session_.GetContrastText(t, true);
  for (int i = 0; i < 4; ++i) texts[i] = t[size_t(i)];
  return session_.commonMatrix;
}

// displayRecord_ is a member, so the pointer stored in the block stays valid after this returns.
// kind is 1 for the reference, 2 for any fusion mode and 0 otherwise.
void C3DRegDlg::FillAnnotation(AnnotationBlock& block) {
  reg3d::RegAnnotation& a = session_.annotation;
  // The fusion shown in colour has the two-dimensional legend in place of the colour bar.
  a.fusionShown = session_.displayMode >= 2 && session_.fusionHsv ? 1 : 0;
  displayRecord_.kind = uint8_t(session_.displayMode == 1 ? 1 : session_.displayMode >= 2 ? 2 : 0);
  displayRecord_.flag = a.fusionShown;
  displayRecord_.name = a.referenceName;
  block.registrationDisplay = &displayRecord_;
  block.colourBar = a.fusionShown ? static_cast<const void*>(colour_->scale2D) : colour_->bar;
  reg3d::RegSideData& reference = session_.side[reg3d::kReference];
  const AnnotatedRecords records = RecordsToAnnotate(reference.acq, reference.rec, reference.bmih.biXPelsPerMeter);
  block.referenceAcquisition = records.acquisition;
  block.referenceReconstruction = records.reconstruction;
}

// The point is clamped to the reference channel 0's volume; for example, x = -3 becomes 0 and z =
// NrSlice + 5 becomes NrSlice - 1.
void C3DRegDlg::MoveCursor(int x, int y, int z) {
  if (!session_.BothLoaded()) return;
  // A point off the volume is clamped onto it.
  const reg3d::RegChannel* ch = session_.side[reg3d::kReference].Channel(0);
  const ImgDscp& v = ch->image.dscp;
  const std::array<int32_t, 3> point{std::clamp(x, 0, v.width - 1), std::clamp(y, 0, v.height - 1),
                                     std::clamp(z, 0, v.NrSlice - 1)};
  UpdateViews(&point);
}

void C3DRegDlg::NudgeInPane(int paneType, float dx, float dy) {
  // Only the last decimal digit of the pane type names the view; for example, 23 gives view 3.
  const int view = paneType % 10;
  if (session_.NudgeTransformInView(view, std::nullopt, dx, dy)) {
    ShowEdits();
    state_->setText(QString::fromStdString(session_.stateText));
  }
}

void C3DRegDlg::ShiftStep(int axis, int sign) {
  if (session_.ShiftStep(axis, sign)) {
    ShowEdits();
    state_->setText(QString::fromStdString(session_.stateText));
  }
}

void C3DRegDlg::ViewShown(bool shown) {
  if (shown) UpdateViews(nullptr);
  else ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
}

// Any dimension other than 3 gets a default-constructed state.
RegistrationPaneState C3DRegDlg::State(int dimension) const {
  RegistrationPaneState s;
  if (dimension != 3) return s;
  s.visible = isVisible();
  s.active = session_.commonMatrix;
  s.running = session_.Busy();
  s.voiOff = session_.voiDisplay == 1;
  s.identity = session_.IsIdentity();
  s.cursor = session_.cursor;
  return s;
}

void C3DRegDlg::Nudge(int dimension, int view, float degrees) {
  if (dimension != 3) return;
  if (session_.NudgeTransformInView(view, degrees, std::nullopt, std::nullopt)) {
    ShowEdits();
    state_->setText(QString::fromStdString(session_.stateText));
  }
}

void C3DRegDlg::Reset(int dimension) {
  if (dimension == 3) OnReset();
}

// If either side lacks a loaded volume or descriptor, the choice is only stored and the common
// view is dropped; Load and the flips are re-enabled so the choice is applied at the next Load.
void C3DRegDlg::OnUseTargetResolution(bool on) {
  const bool before = session_.useTargetResolution;
  session_.useTargetResolution = on;
  const reg3d::RegSideData& t = session_.side[reg3d::kTarget];
  const reg3d::RegSideData& r = session_.side[reg3d::kReference];
  if (!t.Loaded() || !r.Loaded() || !t.dscp || !r.dscp) {
    // Taken at the next Load.
    session_.commonMatrix = false;
    for (QWidget* w : std::initializer_list<QWidget*>{load_, flipX_, flipY_}) w->setEnabled(true);
    return;
  }
  // The pixel sizes are scaled by 1000 for the µm figures in the texts.
  const double target = double(t.dscp->pixelSizeX) * 1000, reference = double(r.dscp->pixelSizeX) * 1000;
  if (session_.AlmostSamePixelSize()) {
    ShowStateText(platform::FormatC("\nIgnored. Pixel sizes are almost identical: tar.: %.3fum, ref.: %.3fum. ",
                                    target, reference));
    return;
  }
  const std::string question =
      (on ? platform::FormatC("Use target resolution as the common pixel size (%.3fum) instead of %.3fum in reference "
                              "image. ",
                              target, reference)
          : platform::FormatC("Use reference resolution as the common pixel size (%.3fum) instead of %.3fum in target "
                              "image. ",
                              reference, target)) +
      "\nThis requires re-loading of both datasets. Continue? ";
  // On Cancel, both the flag and the check box are put back, the box with its signals blocked so
  // the handler does not run again.
  if (platform::MessageBox(question, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk) {
    session_.useTargetResolution = before;
    const QSignalBlocker quiet(useTarget_);
    useTarget_->setChecked(before);
    return;
  }
  // While busy nothing is reloaded. Otherwise the transform is carried over first, then the load
  // is undone, and then both volumes are loaded again at the new common pixel size.
  if (session_.Busy()) return;
  session_.CarryTransformAcrossLoad();
  session_.UndoLoad();
  OnLoad();
}

void C3DRegDlg::OnReset() {
  if (session_.Reset()) UpdateControls(reg3d::kKeepMode, -1, &session_.stateText);
  else ShowStateText("");
}

// The table is searched linearly by id, and an id that is not in it is ignored.
void C3DRegDlg::OnViewButton(int id) {
  for (const ViewButton& b : kViewButtons) {
    if (b.id != id) continue;
    const bool done = b.turn ? session_.RotateStep(b.axis, b.sign) : session_.ShiftStep(b.axis, b.sign);
    if (done) {
      ShowEdits();
      state_->setText(QString::fromStdString(session_.stateText));
    }
    return;
  }
}

void C3DRegDlg::OnEditChanged(int index, const QString& text) {
  // Text written by ShowEdits and typing before both sides are loaded are both ignored.
  if (writingEdits_ || !session_.BothLoaded()) return;
  const std::string typed = text.toStdString();
  if (index < 3) session_.TypedShift(index, typed);
  else session_.TypedAngle(index - 3, typed);
}

void C3DRegDlg::OnVoiDisplayChange(int index) {
  // Indices 0 and 1 are kept and anything above 1 maps to 0; for example, 2 gives 0.
  session_.voiDisplay = index > 1 ? 0 : index;
  UpdateViewVois(true);
  if (CPallaskopView* view = view_ ? view_() : nullptr) view->UpdateSelectionStatus(-1);
}

// In fusion mode the OK answer applies to all channels. Otherwise Yes applies to all and No to the
// current channel only.
void C3DRegDlg::OnRange(bool autoRange) {
  if (!session_.commonMatrix) return;
  const bool fusion = session_.displayMode == 2;
  std::string text = autoRange ? "Adjust data dynamic range automatically." : "This function resets data dynamic range.";
  text += fusion ? "\nIt will be applied to all channels. Continue?"
                 : "\nDo you want to apply to all channels (otherwise current only)?";
  const int answer = platform::MessageBox(text, "Pallaskop",
                                          fusion ? platform::MsgButtons::kOkCancel : platform::MsgButtons::kYesNoCancel);
  if (answer == platform::kIdCancel) return;
  const bool all = answer != platform::kIdNo;
  session_.ApplyRange(all, autoRange);
  const std::string done = autoRange ? (all ? "Data ranges of all images are automatically adjusted."
                                            : "Data range of current image is automatically adjusted.")
                                     : (all ? "Data ranges of all images are reset." : "Data range of current image is reset.");
  FillDatasetList(reg3d::kKeepMode, -1, true, nullptr, false, true);
  ShowInMainView(reg3d::kKeepMode, -1, true, true, true);
  ShowStateText(done);
}

void C3DRegDlg::OnBlending(int percent) {
  // Values above 100, or equal to the current blend, are ignored. The percentage labels change
  // only in fusion mode; for example, 30 shows T 30% and R 70%.
  if (!session_.BothLoaded() || percent > 100 || percent == session_.blendPercent) return;
  session_.blendPercent = percent;
  if (session_.displayMode == 2) {
    ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
    targetPercent_->setText(QString::fromStdString(platform::FormatC("  T \n%d%%", percent)));
    referencePercent_->setText(QString::fromStdString(platform::FormatC("  R \n%d%%", 100 - percent)));
  }
}

// The 2D pane is registered first. The 3D pane's factory builds a new floating bar with a fresh
// dialog as its widget each time it is called.
void RegisterRegistrationPanes(PaneTable& table, std::function<CPallaskopDoc*()> document,
                               std::function<CPallaskopView*()> view) {
  Register2DRegistrationPane(table, document, view);
  table.Add({BarId(FramePane::kRegistration3D), kPaneRegistration3D, {474, 776}, PaneDock::kFloating,
             [document, view](QMainWindow& frame) -> CSizingControlBarCF* {
               auto* bar = new CSizingControlBarCF(&frame);
               bar->setWidget(new C3DRegDlg(document, view, bar));
               return bar;
             }});
}
