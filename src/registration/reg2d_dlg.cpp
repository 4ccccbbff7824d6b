// The 2D registration pane's window: its controls, the dataset list, the display controls and the
// manual adjustment of the transform.
#include "registration/reg2d_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "document/image_reading.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/reg3d_document.h"
#include "registration/reg_colour_controls.h"
#include "registration/reg_buttons.h"
#include "registration/reg_pane_controls.h"
#include "registration/registration_pane.h"
#include "ui/color_scale.h"
#include "ui/curve_win.h"
#include "ui/pane_table.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

// The eight bitmap buttons: id, glyph, and the images they stand for (normal, pressed, disabled).
struct ArrowButton {
  // The control id the button is created under, which Control() can later find it by.
  int id;
  // Text drawn by RegistrationButtonIcon and reused as the tooltip.
  const char* glyph;
};
// The array index is the arrows_ index: 0 right, 1 left, 2 up, 3 down, 4 R2R, 5 R2L, 6 zoom in, 7
// zoom out. BuildControls, UpdateDisplayControls, SetBusy and OnEnableCheck all address buttons by
// these positions, so reordering the entries rewires every handler.
constexpr ArrowButton kArrows[8] = {{kId2DRight, ">"},       {kId2DLeft, "<"},       {kId2DUp, "^"},
                                    {kId2DDown, "V"},        {kId2DRotateRight, "R2R"}, {kId2DRotateLeft, "R2L"},
                                    {kId2DZoomIn, "+"},      {kId2DZoomOut, "-"}};
// Index i of these three tables pairs edits_[i] with enableBoxes_[i]: 0 shift x, 1 shift y, 2
// rotation, 3 zoom. The same i is what OnTypedValue and OnEnableCheck receive.
constexpr int kEditIds[4] = {kId2DShiftX, kId2DShiftY, kId2DRotation, kId2DZoom};
constexpr const char* kEnableTexts[4] = {"+-X", "+-Y", "Rotation", "Zoom"};
constexpr int kEnableIds[4] = {kId2DEnableX, kId2DEnableY, kId2DEnableRotation, kId2DEnableZoom};

}  // namespace

// The session's view of the document: its options and the image readers.
class C2DRegDlg::DocumentAdapter : public reg2d::Reg2DDocument {
 public:
  // The adapter gets its own copy of the document getter and forwards options and file-info reads
  // to a Reg3DDocumentAdapter built from it.
  explicit DocumentAdapter(std::function<CPallaskopDoc*()> document) : options_(std::move(document)) {}

  reg3d::RegOptions Options() override { return options_.Options(); }
  int32_t RgbToGrey() override { return options_.RgbToGrey(); }
  void SetPreferredBlendMode(int32_t variant) override { options_.SetPreferredBlendMode(variant); }
  int32_t ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                            int32_t rgbMode) override {
    return options_.ReadImageFileInfo(file, messages, header, 4, rgbMode);
  }
  int32_t ReadImageFile(const std::string& file, std::string& messages, int32_t bytesPerPixel, uint8_t* out,
                        const BitmapInfoHeader& header, ColourTable* palette, int32_t rowBytes, int32_t flip,
                        int32_t rgbMode) override {
    // The grey conversion for this read comes from ResolveGreyMode, which combines the caller's
    // rgbMode with the document's setting.
    ImageReadContext context;
    context.rgbToGray = ResolveGreyMode(rgbMode, RgbToGrey());
    // The leading :: reaches the free ReadImageFile; without it the name would resolve to this
    // member function of the same name.
    return ::ReadImageFile(context, file.c_str(), messages, bytesPerPixel, out, header, palette, nullptr, nullptr,
                           rowBytes, flip, rgbMode, 0);
  }

 private:
  Reg3DDocumentAdapter options_;
};

// adapter_ must be constructed before session_, which receives adapter_.get(); the header declares
// them in that order, and swapping the declarations would give the session a pointer to a
// not-yet-built adapter. document is copied here rather than moved because the adapter also takes
// it.
C2DRegDlg::C2DRegDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
                     QWidget* parent)
    : QWidget(parent),
      document_(document),
      view_(std::move(view)),
      adapter_(std::make_unique<DocumentAdapter>(document)),
      session_(adapter_.get()) {
  // The controls must exist first: FillDatasetList fills list_ and, through ShowInMainView,
  // touches the buttons and colour controls.
  BuildControls();
  FillDatasetList(session_.displayMode);
}

C2DRegDlg::~C2DRegDlg() = default;

// Looks up the child whose object name is the decimal id; returns nullptr when no such child
// exists.
QWidget* C2DRegDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void C2DRegDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(6, 6, 6, 6);
  top->setSpacing(4);

  auto* input = new QGroupBox("Input: images for registration", this);
  auto* inputLayout = new QGridLayout(input);
  // The rows follow the order of session_.ListRows(); handlers receive the row index, and -1 when
  // there is no current item.
  list_ = Named(new QTreeWidget(input), kId2DDatasetList);
  list_->setColumnCount(3);
  list_->setHeaderLabels({"Image ", "[Min...Max]", "File"});
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setColumnWidth(0, 80);
  list_->setColumnWidth(1, 100);
  list_->setColumnWidth(2, 300);
  list_->setMinimumHeight(66);
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OnListDoubleClick(list_->indexOfTopLevelItem(item)); });
  // The current-item signal is silenced by QSignalBlocker wherever the pane itself fills or
  // selects rows, so only the user's selection reaches OnListItemChanged.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    OnListItemChanged(item ? list_->indexOfTopLevelItem(item) : -1);
  });
  inputLayout->addWidget(list_, 0, 0, 1, 3);
  auto* display = new QGroupBox("Display parameters", this);
  // The shared helper builds the controls common to the registration panes inside the two group
  // boxes under the listed ids; the returned pointers are copied into members so the rest of the
  // pane can use them.
  const RegPaneControls shared = BuildRegPaneControls(
      input, display,
      {kId2DLoad, kId2DUseTargetResolution, kId2DFlipX, kId2DFlipY, kId2DVoiDisplay, kId2DPalette, kId2DInverse,
       kId2DBlendingLabel, kId2DBlending, kId2DTargetPercent, kId2DReferencePercent});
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
  dataInfo_ = Named(new QPushButton("Data info", input), kId2DDataInfo);
  connect(dataInfo_, &QPushButton::clicked, this, [this] { OnDataInfo(); });
  // With both images already loaded the change reloads them onto a new grid at once; otherwise the
  // session drops its ready state and Load and the flips are re-enabled so the next Load uses the
  // new setting.
  connect(useTarget_, &QCheckBox::clicked, this, [this](bool on) {
    session_.useTargetResolution = on;
    if (session_.BothLoaded()) {
      OnLoad();
    } else {
      session_.ready = false;
      for (QWidget* w : std::initializer_list<QWidget*>{load_, flipX_, flipY_}) w->setEnabled(true);
    }
  });
  inputLayout->addWidget(load_, 1, 0);
  inputLayout->addWidget(dataInfo_, 1, 1);
  inputLayout->addWidget(useTarget_, 1, 2);
  inputLayout->addWidget(flipX_, 2, 0);
  inputLayout->addWidget(flipY_, 2, 1);
  top->addWidget(input);

  auto* displayLayout = new QGridLayout(display);
  // activated fires only on the user's choice, not on the setCurrentIndex calls in
  // UpdateDisplayControls, so refreshing the combos does not loop back here.
  connect(voi_, &QComboBox::activated, this, [this](int index) { OnVoiDisplayChange(index); });
  connect(palette_, &QComboBox::activated, this, [this](int) { OnPaletteChange(); });
  connect(inverse_, &QCheckBox::clicked, this, [this] { OnPaletteChange(); });
  // The colour controls report through callbacks: a window/level drag, a request for manual
  // contrast, moved histogram markers and a histogram click.
  colour_ = new RegistrationColourControls(this, display, kId2DColourBar, kId2DHistogram, kId2DColourScale2D);
  colour_->colourScaleChanged = [this](int32_t w, int32_t l) { OnUpdateColourScale(w, l); };
  colour_->manualContrastAsked = [this](int32_t w) { OnChangeColourScale(w); };
  colour_->markersMoved = [this](int32_t w, int32_t l) { OnUpdateMinMax(w, l); };
  colour_->histogramClicked = [this] { OnHistogramClick(); };
  // valueChanged also fires on setValue, which is why UpdateDisplayControls blocks the slider's
  // signals when it sets the position.
  connect(blend_, &QSlider::valueChanged, this, [this](int v) { OnBlending(v); });
  displayLayout->addWidget(voi_, 0, 0);
  displayLayout->addWidget(palette_, 0, 1);
  displayLayout->addWidget(inverse_, 0, 2);
  displayLayout->addWidget(colour_->bar, 1, 0, 1, 4);
  displayLayout->addWidget(colour_->histogram, 2, 0, 1, 4);
  displayLayout->addWidget(blendLabel_, 3, 0);
  displayLayout->addWidget(targetPercent_, 3, 1);
  displayLayout->addWidget(blend_, 3, 2);
  displayLayout->addWidget(referencePercent_, 3, 3);
  top->addWidget(display);

  auto* adjust = new QGroupBox("Registration parameters (Target -> Reference)", this);
  auto* adjustLayout = new QGridLayout(adjust);
  // Each row i of the grid holds the enable box and the edit for one parameter; the lambdas
  // capture i by value so each keeps its own index.
  for (int i = 0; i < 4; ++i) {
    enableBoxes_[size_t(i)] = Named(new QCheckBox(kEnableTexts[i], adjust), kEnableIds[i]);
    connect(enableBoxes_[size_t(i)], &QCheckBox::clicked, this, [this, i] { OnEnableCheck(i); });
    edits_[size_t(i)] = Named(new QLineEdit(adjust), kEditIds[i]);
    edits_[size_t(i)]->setMaximumWidth(80);
    // Only the user's own edits are taken: the texts the pane writes are rounded.
    connect(edits_[size_t(i)], &QLineEdit::textEdited, this, [this, i](const QString& t) { OnTypedValue(i, t); });
    adjustLayout->addWidget(enableBoxes_[size_t(i)], i, 0);
    adjustLayout->addWidget(edits_[size_t(i)], i, 1);
  }
  auto* arrows = new QGridLayout();
  arrows->setSpacing(1);
  // Grid cells (row, column) per arrow index: right (1,2), left (1,0), up (0,1), down (2,1), R2R
  // (0,2), R2L (0,0), zoom in (2,2), zoom out (2,0); the centre cell (1,1) stays empty.
  static const int kPlace[8][2] = {{1, 2}, {1, 0}, {0, 1}, {2, 1}, {0, 2}, {0, 0}, {2, 2}, {2, 0}};
  for (int b = 0; b < 8; ++b) {
    auto* button = Named(new QToolButton(adjust), kArrows[b].id);
    button->setIcon(RegistrationButtonIcon(kArrows[b].glyph));
    button->setToolTip(kArrows[b].glyph);
    button->setAutoRaise(true);
    arrows_[size_t(b)] = button;
    arrows->addWidget(button, kPlace[b][0], kPlace[b][1]);
  }
  // Right and left step axis 0 by +1 and -1; up and down step axis 1 by +1 and -1.
  connect(arrows_[0], &QToolButton::clicked, this, [this] { ShiftStep(0, 1); });
  connect(arrows_[1], &QToolButton::clicked, this, [this] { ShiftStep(0, -1); });
  connect(arrows_[2], &QToolButton::clicked, this, [this] { ShiftStep(1, 1); });
  connect(arrows_[3], &QToolButton::clicked, this, [this] { ShiftStep(1, -1); });
  // R2R steps the rotation by -1 and R2L by +1; each step redraws and rebuilds the controls so the
  // edits show the new angle.
  connect(arrows_[4], &QToolButton::clicked, this, [this] {
    session_.RotateStep(-1);
    TransformChanged(false);
  });
  connect(arrows_[5], &QToolButton::clicked, this, [this] {
    session_.RotateStep(1);
    TransformChanged(false);
  });
  // The zoom buttons redraw only when the session reports that the zoom actually changed.
  connect(arrows_[6], &QToolButton::clicked, this, [this] {
    if (session_.ZoomIn()) TransformChanged(false);
  });
  connect(arrows_[7], &QToolButton::clicked, this, [this] {
    if (session_.ZoomOut()) TransformChanged(false);
  });
  // Both zoom buttons start hidden; UpdateDisplayControls and OnEnableCheck show them when zoom is
  // enabled.
  arrows_[6]->hide();
  arrows_[7]->hide();
  adjustLayout->addLayout(arrows, 0, 2, 4, 1);
  register_ = Named(new QPushButton("Register", adjust), kId2DRegister);
  reset_ = Named(new QPushButton("Reset", adjust), kId2DReset);
  options_ = Named(new QPushButton("Options ...", adjust), kId2DOptions);
  save_ = Named(new QPushButton("Save ...", adjust), kId2DSave);
  cost_ = Named(new QPushButton("Cost?", adjust), kId2DCost);
  // Cost starts hidden, and UpdateDisplayControls and SetBusy hide it again each time they run.
  cost_->hide();
  connect(register_, &QPushButton::clicked, this, [this] { OnRegister(); });
  connect(reset_, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(options_, &QPushButton::clicked, this, [this] { OnOptions(); });
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
  auto* buttons = new QHBoxLayout();
  for (QPushButton* b : {register_, reset_, options_, save_, cost_}) buttons->addWidget(b);
  adjustLayout->addLayout(buttons, 4, 0, 1, 3);
  top->addWidget(adjust);
  top->addStretch(1);
}

// After the session is cleared the list is refilled, which also redraws the main view in the
// session's display mode.
void C2DRegDlg::ResetSession() {
  session_.ResetSession();
  FillDatasetList(session_.displayMode);
}

// The session reads the options from the document through the adapter it was given.
void C2DRegDlg::LoadOptionsFromDoc() { session_.LoadOptionsFromDoc(); }

void C2DRegDlg::FillDatasetList(int mode) {
  const std::vector<reg2d::ListRow> rows = session_.ListRows();
  {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const reg2d::ListRow& row : rows)
      list_->addTopLevelItem(new QTreeWidgetItem(
          {QString::fromStdString(row.image), QString::fromStdString(row.range), QString::fromStdString(row.file)}));
  }
  // Only modes 0 to 2 are taken; any other value, such as kKeepMode, leaves the current mode.
  if (mode >= 0 && mode <= 2) session_.displayMode = mode;
  // keepHistogram is true here, so once loaded the display controls are not rebuilt by this
  // redraw.
  ShowInMainView(reg2d::kKeepMode, true, true);
}

void C2DRegDlg::UpdateDisplayControls(int mode) {
  // The session works out the whole control state for the mode; this method only copies it onto
  // the widgets.
  const reg2d::DisplayControls c = session_.UpdateDisplayControls(mode);
  for (QWidget* w : std::initializer_list<QWidget*>{inverse_, palette_}) {
    w->setVisible(c.palette);
    w->setEnabled(c.palette);
  }
  colour_->SetPaletteShown(c.palette);
  colour_->ClearHistogram();
  dataInfo_->setEnabled(c.dataInfoEnabled);
  for (QWidget* w : std::initializer_list<QWidget*>{blend_, blendLabel_, targetPercent_, referencePercent_})
    w->setVisible(c.blend);
  for (QWidget* w : edits_) w->setVisible(c.registrationShown);
  for (QWidget* w : enableBoxes_) w->setVisible(c.registrationShown);
  // The first six arrows (shift and rotation) follow registrationShown; the zoom pair has its own
  // flag.
  for (int b = 0; b < 6; ++b) arrows_[size_t(b)]->setVisible(c.registrationShown);
  arrows_[6]->setVisible(c.zoomButtonsShown);
  arrows_[7]->setVisible(c.zoomButtonsShown);
  save_->setVisible(c.registrationShown);
  register_->setVisible(c.registrationShown);
  cost_->hide();
  // The zoom text is written whether or not images are loaded; the other three edits only once the
  // session is ready.
  edits_[3]->setText(QString::fromStdString(c.zoomText));
  if (session_.ready) {
    for (int i = 0; i < 4; ++i) enableBoxes_[size_t(i)]->setChecked(c.enables[size_t(i)]);
    const bool idle = !session_.Busy();
    // Per enable box: its edit index and the two arrows it governs, e.g. box 1 (+-Y) governs edit
    // 1 and arrows 2 and 3 (up, down).
    const std::array<std::array<int, 3>, 4> governed{{{0, 0, 1}, {1, 2, 3}, {2, 4, 5}, {3, 6, 7}}};
    for (int box = 0; box < 4; ++box) {
      // While a search is running only the zoom box's controls may stay enabled: box 0 checked but
      // busy gives off, box 3 checked but busy gives on.
      const bool on = c.enables[size_t(box)] && (idle || box == 3);
      edits_[size_t(governed[size_t(box)][0])]->setEnabled(on);
      arrows_[size_t(governed[size_t(box)][1])]->setEnabled(on);
      arrows_[size_t(governed[size_t(box)][2])]->setEnabled(on);
    }
    for (int i = 0; i < 3; ++i) edits_[size_t(i)]->setText(QString::fromStdString(c.edits[size_t(i)]));
  }
  if (c.blend) {
    // Without the blocker setValue would call OnBlending and redraw the main view in the middle of
    // this refresh.
    const QSignalBlocker quiet(blend_);
    blend_->setValue(c.blendPosition);
    targetPercent_->setText(QString::fromStdString(c.targetPercent));
    referencePercent_->setText(QString::fromStdString(c.referencePercent));
  }
  if (c.palette) {
    colour_->ShowBar(c.paletteType, c.barLow, c.barHigh, c.gamma);
    // The type is read back from the bar after ShowBar rather than taken from c.paletteType; the
    // inverse box and the combo follow the bar, and a negative index leaves the combo as it was.
    const ColorScaleType type = colour_->bar->CurrentType();
    inverse_->setChecked(CColorScale::IsInvertedColorType(type));
    if (const int index = CColorScale::ColorTypeToIndex(type); index >= 0) palette_->setCurrentIndex(index);
    if (c.histogram) colour_->ShowHistogram(c.histogramX, c.histogramY, c.plotMaxX, c.markerLow, c.markerHigh);
    else colour_->histogram->setEnabled(false);
  }
  colour_->histogram->update();
}

void C2DRegDlg::SetBusy(int32_t state) {
  // The session derives the enable state for each control from the busy state; this copies it out,
  // using the same edit and arrow grouping as UpdateDisplayControls.
  const reg2d::BusyControls c = session_.SetBusy(state);
  register_->setEnabled(c.idle);
  cost_->hide();
  edits_[1]->setEnabled(c.shiftY);
  arrows_[2]->setEnabled(c.shiftY);
  arrows_[3]->setEnabled(c.shiftY);
  edits_[0]->setEnabled(c.shiftX);
  arrows_[0]->setEnabled(c.shiftX);
  arrows_[1]->setEnabled(c.shiftX);
  edits_[2]->setEnabled(c.rotation);
  arrows_[4]->setEnabled(c.rotation);
  arrows_[5]->setEnabled(c.rotation);
  for (QWidget* w : std::initializer_list<QWidget*>{voi_, colour_->bar, dataInfo_, colour_->histogram, inverse_,
                                                    list_, palette_, blend_, options_, save_})
    w->setEnabled(c.idle);
  useTarget_->setEnabled(c.useTargetResolution);
}

void C2DRegDlg::OnListItemChanged(int row) {
  // RowMode yields no mode for rows without one, such as -1; selecting the row already shown does
  // not redraw.
  const std::optional<int> mode = reg2d::Reg2DSession::RowMode(row);
  if (!mode || *mode == session_.displayMode) return;
  ShowInMainView(*mode, false, true);
}

void C2DRegDlg::OnListDoubleClick(int row) {
  // Double-clicking row 2 switches the fusion variant and redraws; rows 0 and 1 choose the
  // reference and target files respectively.
  if (row == 2) {
    session_.ToggleFusionVariant();
    FillDatasetList(reg2d::kKeepMode);
    return;
  }
  if (row != 0 && row != 1) return;
  const int side = row == 0 ? reg2d::kReference : reg2d::kTarget;
  const std::string& own = side == reg2d::kTarget ? session_.tarFile : session_.refFile;
  const std::string& other = side == reg2d::kTarget ? session_.refFile : session_.tarFile;
  std::string start;
  // The dialog starts at the side's own file, else the other side's file, else the last folder,
  // each only if it exists; strings of four characters or fewer are passed over, and with none
  // left the start is empty.
  if (own.size() > 4 && platform::PathExists(own)) start = own;
  else if (other.size() > 4 && platform::PathExists(other)) start = other;
  else if (session_.lastFolder.size() > 4 && platform::PathExists(session_.lastFolder)) start = session_.lastFolder;
  platform::FileDialogRequest request;
  request.title = row == 0 ? "Load a single image file as reference image" : "Load a single image file as target image";
  request.filter =
      "TIF format (*.tif)|*.tif|BMP format (*.bmp)|*.bmp|JPG format (*.jpg)|*.jpg|PNG format (*.png)|*.png|IIF "
      "format (*.iif)|*.iif|All Files (*.*)|*.*||";
  request.filterIndex = 6;
  request.fileName = start;
  if (platform::PathExists(start)) request.initialFolder = GetFileFolder(start, 0);
  std::string chosen;
  // The dialog is shown again while it returns a path of three characters or fewer; Cancel or an
  // empty result leaves chosen empty.
  for (;;) {
    const platform::FileDialogResult result = platform::ChooseFile(request, this);
    if (result.answer != platform::kIdOk || result.paths.empty()) break;
    if (result.paths[0].size() > 3) {
      chosen = result.paths[0];
      break;
    }
  }
  // Both spellings of one file are one file.
  const bool changed = !chosen.empty() && (own.empty() || platform::CanonicalPath(chosen) != platform::CanonicalPath(own));
  if (changed) session_.ChooseFile(side, chosen);
  // The view switches to the side just picked even when nothing changed: reference row 0 shows
  // mode 1, target row 1 shows mode 0.
  session_.displayMode = row == 0 ? 1 : 0;
  if (!changed) {
    ShowInMainView(reg2d::kKeepMode, false, true);
    return;
  }
  // A successful Load disables the flips and Load, so a new file re-enables them; Load stays off
  // until the session reports both files chosen.
  flipX_->setEnabled(true);
  flipY_->setEnabled(true);
  load_->setEnabled(session_.FilesChosen());
  FillDatasetList(session_.displayMode);
  SetTitle();
}

void C2DRegDlg::OnPaletteChange() {
  // The palette code combines the combo position with the inverse box.
  const ColorScaleType code = CColorScale::IndexToColorType(palette_->currentIndex(), inverse_->isChecked());
  session_.ApplyPalette(code);
  ShowInMainView(reg2d::kKeepMode, false, true);
}

void C2DRegDlg::OnVoiDisplayChange(int index) {
  // Indices 0 and 1 are kept; any higher index is stored as 0.
  session_.voiDisplay = index > 1 ? 0 : index;
  UpdateViewRoi(true);
}

void C2DRegDlg::OnBlending(int position) {
  if (session_.ApplyBlending(position)) ShowInMainView(reg2d::kKeepMode, false, true);
  // position is the target's share: position 30 gives "T 30%" and "R 70%". The labels are
  // rewritten even when the session reports no change.
  targetPercent_->setText(QString::fromStdString(platform::FormatC("  T \n%d%%", position)));
  referencePercent_->setText(QString::fromStdString(platform::FormatC("  R \n%d%%", 100 - position)));
}

void C2DRegDlg::OnUpdateColourScale(int32_t w, int32_t l) {
  // The bar is redrawn from the values the session now holds for the shown image, and
  // keepHistogram is true so the histogram stays as it is.
  if (session_.ApplyColourScaleUpdate(w, l)) {
    const reg2d::Reg2DImage* shown = session_.ShownImage();
    colour_->ShowBar(shown->paletteType, shown->displayLow, shown->displayHigh, shown->gamma);
    ShowInMainView(reg2d::kKeepMode, true, true);
  }
}

void C2DRegDlg::OnChangeColourScale(int32_t w) {
  reg2d::Reg2DImage* shown = session_.ShownImage();
  // Only w == 1 opens the prompt, and only while an image is shown.
  if (w != 1 || !shown) return;
  platform::ValuePromptRequest request;
  request.caption = "Adjust manually the display contrast";
  request.message = "Contrast is defined by [low, high] (value: 0...255)";
  request.showValue = {true, true, false, false};
  request.label[0] = platform::FormatC("Low limit(%d)", shown->displayLow);
  request.label[1] = platform::FormatC("High limit(%d)", shown->displayHigh);
  request.value[0] = platform::FormatC("%d", shown->displayLow);
  request.value[1] = platform::FormatC("%d", shown->displayHigh);
  // The prompt is repeated until the session accepts the two values or the user cancels.
  while (platform::AskValues(request) == platform::kIdOk) {
    if (session_.ApplyManualContrast(request.value[0], request.value[1])) {
      ShowInMainView(reg2d::kKeepMode, false, true);
      return;
    }
  }
}

void C2DRegDlg::OnUpdateMinMax(int32_t w, int32_t l) {
  double lo = 0, hi = 0;
  // The marker values come from the histogram curve; without a range nothing changes.
  if (!colour_->CurveRange(lo, hi)) return;
  // The list is refilled because its range column shows the new minimum and maximum.
  if (session_.ApplyHistogramMarkers(lo, hi, w, l)) FillDatasetList(reg2d::kKeepMode);
}

void C2DRegDlg::OnHistogramClick() {
  const CPallaskopDoc* doc = Document();
  // Without a document nothing is toggled.
  if (!doc || (doc->Dataset().ViewingMode != 4 && doc->Dataset().ViewingMode != 6)) return;
  colour_->ToggleLogScale();
}

// With keepHistogram false the redraw rebuilds the display controls, which is how the edits come
// to show the new transform values.
void C2DRegDlg::TransformChanged(bool keepHistogram) {
  ShowInMainView(reg2d::kKeepMode, keepHistogram, true);
}

void C2DRegDlg::ShiftStep(int axis, int sign) {
  // Only axis 0 (x) and axis 1 (y) are accepted.
  if (axis < 0 || axis > 1) return;
  session_.ShiftStep(axis, sign);
  TransformChanged(false);
}

void C2DRegDlg::NudgeInPane(int, float dx, float dy) {
  // A drag in the pane shifts by dx and dy and leaves the rotation alone; the pane type is not
  // used.
  session_.Nudge(std::nullopt, dx, dy);
  TransformChanged(false);
}

void C2DRegDlg::OnReset() {
  // After a reset that changes something the fusion (mode 2) is shown.
  if (session_.Reset()) ShowInMainView(2, false, true);
}

void C2DRegDlg::OnTypedValue(int which, const QString& text) {
  // keepHistogram is true so the edit texts are not rewritten from the session while the user is
  // still typing.
  if (session_.TypedValue(which, text.toStdString())) TransformChanged(true);
}

void C2DRegDlg::OnEnableCheck(int box) {
  session_.enables[size_t(box)] = enableBoxes_[size_t(box)]->isChecked();
  // Unchecking a box may ask a question; on Yes the governed value is reset and its edit shows the
  // neutral value, 0.000 for shift and rotation, 100.0 for zoom. On No, or with no question, the
  // box stays unchecked and the value is kept.
  if (!session_.enables[size_t(box)]) {
    if (const std::optional<std::string> question = session_.UncheckQuestion(box);
        question && platform::MessageBox(*question, "Attention", platform::MsgButtons::kYesNo) == platform::kIdYes) {
      session_.ResetGoverned(box);
      if (box < 3) edits_[size_t(box)]->setText(QString::fromStdString(platform::FormatC("%.3f", 0.0)));
      else edits_[3]->setText("100.0");
    }
  }
  const bool on = session_.enables[size_t(box)];
  // Arrow pairs per box: X {0,1}, Y {3,2}, rotation {5,4}, zoom {6,7}.
  const std::array<std::array<int, 2>, 4> buttons{{{0, 1}, {3, 2}, {5, 4}, {6, 7}}};
  edits_[size_t(box)]->setEnabled(on);
  for (int b : buttons[size_t(box)]) arrows_[size_t(b)]->setEnabled(on);
  if (box == 3) {
    // The zoom buttons are shown only when zoom is enabled and images are loaded.
    arrows_[6]->setVisible(on && session_.ready);
    arrows_[7]->setVisible(on && session_.ready);
  }
}

// The caller's array must hold four strings; the return value tells whether they describe loaded
// images.
bool C2DRegDlg::ContrastTexts(std::string texts[4]) {
  std::array<std::string, 4> t;
  session_.GetContrastText(t, true);
  for (int i = 0; i < 4; ++i) texts[i] = t[size_t(i)];
  return session_.ready;
}

void C2DRegDlg::FillAnnotation(AnnotationBlock& block) {
  // Display mode 1 gives kind 1, mode 2 gives kind 2, any other mode gives 0.
  displayRecord_.kind = uint8_t(session_.displayMode == 1 ? 1 : session_.displayMode == 2 ? 2 : 0);
  displayRecord_.flag = 0;
  displayRecord_.name = GetFileNamePart(session_.refFile);
  // The block points at the member record, so it stays valid while the dialog lives and each call
  // overwrites it.
  block.registrationDisplay = &displayRecord_;
  block.datasetText = GetFileNamePart(session_.tarFile);
}

RegistrationPaneState C2DRegDlg::State(int dimension) const {
  RegistrationPaneState s;
  // Any dimension other than 2 gets a default-constructed state.
  if (dimension != 2) return s;
  s.visible = isVisible();
  s.active = session_.ready;
  s.running = session_.Busy();
  s.voiOff = session_.voiDisplay == 1;
  // identity is true when the transform equals a default-constructed Reg2DTransform.
  s.identity = session_.regTransform == reg2d::Reg2DTransform{};
  return s;
}

void C2DRegDlg::Nudge(int dimension, int, float degrees) {
  if (dimension != 2) return;
  // A rotation nudge from outside the pane; the view argument is not used.
  session_.Nudge(degrees, std::nullopt, std::nullopt);
  TransformChanged(false);
}

void C2DRegDlg::Reset(int dimension) {
  if (dimension == 2) OnReset();
}

void C2DRegDlg::SetTitle() {
  CPallaskopDoc* doc = Document();
  // Without a document or its host there is no frame title to set.
  if (!doc || !doc->Host()) return;
  doc->Host()->SetFrameTitle(session_.TitleText());
}

void Register2DRegistrationPane(PaneTable& table, std::function<CPallaskopDoc*()> document,
                                std::function<CPallaskopView*()> view) {
  // The pane is created on demand by the factory, which builds the bar and puts a new dialog in
  // it, both using the copied document and view getters.
  table.Add({BarId(FramePane::kRegistration2D), kPaneRegistration2D, {474, 604}, PaneDock::kFloating,
             [document, view](QMainWindow& frame) -> CSizingControlBarCF* {
               auto* bar = new C2DRegBar(&frame);
               bar->setWidget(new C2DRegDlg(document, view, bar));
               return bar;
             }});
}
