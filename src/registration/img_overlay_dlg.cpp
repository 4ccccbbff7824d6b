// The image overlay dialog (see img_overlay_dlg.h). The logic is OverlayDialogModel's; this file places
// the controls, forwards their input and shows what the model says.
#include "registration/img_overlay_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "dataset/file_names.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/window_messages.h"
#include "registration/overlay_document.h"
#include "ui/beep.h"
#include "ui/curve_win.h"
#include "ui/template_layout.h"

namespace {

constexpr const char* kAttention = "Attention!";

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CImgOverlayDlg::CImgOverlayDlg(OverlayDialogModel& model, CPallaskopDoc* doc, QWidget* parent)
    : QDialog(parent), model_(model), doc_(doc) {
  setWindowTitle(kCaption);
  // Every later Place, Label, Edit, Check, Button and Number call on t positions its control in
  // the coordinates of this 340 by 296 layout.
  TemplateLayout t(this, 340, 296);
  list_ = new QTreeWidget(this);
  t.Place(list_, 7, 7, 326, 96);
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels({"Image ", "Color ", "[Min...Max]", "Weight", "Dataset"});
  // One width per header label above; the loop resizes exactly these five sections.
  const int widths[5] = {80, 100, 100, 80, 300};
  for (int c = 0; c < 5; ++c) list_->header()->resizeSection(c, widths[c]);

  t.Label("Combine with:", 7, 110, 50, 8);
  combine_ = t.List(60, 108, 60, 12);
  combine_->addItems({"Overlay", "Regulate"});
  load3D_ = t.Check("Load in 3D", 130, 109, 60, 10);
  unify_ = t.Check("Unify secondary images", 200, 109, 100, 10);
  QPushButton* plus = t.Button("Weight +", 7, 126, 50, 14);
  QPushButton* minus = t.Button("Weight -", 62, 126, 50, 14);
  t.Label("Current slice: ", 130, 129, 50, 8);
  sliceEdit_ = t.Edit(182, 126, 40, 13);
  // The 0 to 1000 range only holds until the opening code below sets the series' own range.
  sliceUpDown_ = t.Number(0, 1000, 224, 126, 14, 13);

  sliceEdit_->setObjectName("Current slice");
  sliceUpDown_->setObjectName("currentSlice");
  const char* names[4] = {"X shift", "Y shift", "Z shift", "Rotation"};
  for (int k = 0; k < 4; ++k) {
    // Each of the four transform columns is 82 units to the right of the last: x is 7, 89, 171 and
    // 253.
    const int x = 7 + k * 82;
    t.Label(names[k], x, 150, 40, 8);
    edits_[k] = t.Edit(x, 160, 50, 13);
    auto* upDown = new OverlayUpDown(this);
    // Named for the scripts that drive the dialog: the label's text, and " up-down" for its up-down.
    edits_[k]->setObjectName(names[k]);
    upDown->setObjectName(QString(names[k]) + " up-down");
    t.Place(upDown, x + 52, 160, 14, 13);
    const auto field = OverlayTransformField(k);
    // OverlayUpDown calls onStep before QSpinBox changes its value, so the model steps by the
    // click's delta and not by the spin box's value.
    upDown->onStep = [this, field](int steps) { StepTransform(field, steps); };
    connect(edits_[k], &QLineEdit::editingFinished, this, [this, field] { LeaveTransformEdit(field); });
    // Only the rotation edit previews while typing: each keystroke goes to the model, and the list
    // is refreshed with a preview only when the model accepts the text.
    if (field == OverlayTransformField::kRotation)
      connect(edits_[k], &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_.EditTransform(OverlayTransformField::kRotation, text.toStdString(), true))
          RefreshOverlayList(SelectedRow(), false);
      });
    // Both start disabled; EnableTransformControls enables them when the model has a primary.
    edits_[k]->setEnabled(false);
    upDown->setEnabled(false);
    // The up-down is kept as a property of its edit so that EnableTransformControls can reach it
    // from edits_ alone.
    edits_[k]->setProperty("upDown", QVariant::fromValue<QObject*>(upDown));
  }
  histogram_ = new CCurveWin(this);
  t.Place(histogram_, 7, 180, 326, 92);
  // Setting hNotifyWnd to this dialog lets the curve window report marker moves through the
  // MsgUpdateMinMax message connected below, which passes its two parameters to OnHistogramRange.
  histogram_->hNotifyWnd = this;
  histogram_->sMessage = "Histogram not available";
  histogram_->nMarginLeft = histogram_->nMarginRight = histogram_->nMarginTop = histogram_->nMarginBottom = 6;
  histogram_->bXTicks = histogram_->bYTicks = 0;
  platform::ConnectWindowMessage(this, CCurveWin::MsgUpdateMinMax(), [this](platform::WParam w, platform::LParam l) {
    OnHistogramRange(int64_t(w), int64_t(l));
    return platform::LResult(0);
  });
  QPushButton* save = t.Button("Save...", 7, 278, 50, 14);
  QPushButton* ok = t.Button("OK", 230, 278, 50, 14);
  QPushButton* cancel = t.Button("Cancel", 284, 278, 50, 14);
  ok->setDefault(true);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, [this] { SaveTransformedPrimary(); });
  connect(plus, &QPushButton::clicked, this, [this] {
    // The set-up is rebuilt only when the model changed a weight, but the list is refreshed either
    // way, with noPreview true so that no preview is drawn.
    if (model_.StepWeight(SelectedRow(), +1)) model_.BuildOverlaySetup(false, files_);
    RefreshOverlayList(SelectedRow(), true);
  });
  connect(minus, &QPushButton::clicked, this, [this] {
    if (model_.StepWeight(SelectedRow(), -1)) model_.BuildOverlaySetup(false, files_);
    RefreshOverlayList(SelectedRow(), true);
  });
  connect(unify_, &QCheckBox::toggled, this, [this](bool on) {
    model_.unify = on;
    // The model's unify flag is set before UnifyFrom runs. After a change the list selects at
    // least row 1, so a selection of -1 or 0 becomes the first secondary.
    if (model_.UnifyFrom(SelectedRow())) RefreshOverlayList(std::max(SelectedRow(), 1), true);
  });
  connect(combine_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index 1 is "Regulate", as in the order given to addItems. The set-up's mode is kept in step,
    // and only the combined row needs a new preview.
    model_.combineMode = index == 1 ? kCombineRegulate : kCombineOverlay;
    model_.Setup.CombineMode = model_.combineMode;
    if (SelectedRow() == model_.CombinedRow()) RefreshOverlayList(SelectedRow(), false);
  });
  connect(list_, &QTreeWidget::itemClicked, this, [this] {
    std::string reason;
    // Rows above 9 get no preview; the reason text is discarded here.
    if (SelectedRow() <= 9) ShowOverlayEntry(SelectedRow(), reason);
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditSecondary(SelectedRow()); });
  connect(sliceUpDown_, &QSpinBox::valueChanged, this, [this](int value) {
    // The edit shows the new value only when the model accepts the slice.
    if (model_.AcceptSlice(value)) {
      sliceEdit_->setText(QString::number(value));
      RefreshOverlayList(SelectedRow(), false);
    }
  });
  connect(sliceEdit_, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const qlonglong value = sliceEdit_->text().toLongLong(&ok);
    if (ok && model_.AcceptSlice(value)) RefreshOverlayList(SelectedRow(), false);
    // The edit is always rewritten with the model's slice, so unparsable or refused text reverts.
    sliceEdit_->setText(QString::number(model_.currentSlice));
  });

  // Opening: the current slice from the first secondary's number, the set-up, the list. Setting the
  // controls is no user's choice: checking "Unify" here must not give the first secondary's weight and
  // window to the others.
  {
    // The blockers end with this scope, so the toggled and index handlers above do not run for
    // these two settings.
    const QSignalBlocker blockCombine(combine_), blockUnify(unify_);
    combine_->setCurrentIndex(model_.combineMode == kCombineRegulate ? 1 : 0);
    unify_->setChecked(true);
  }
  // Set directly because the blocked signal did not reach the unify handler.
  model_.unify = true;
  // Only when the opener gave no slice: a first secondary name of at least 9 characters gives its
  // sequence number, with a negative number clamped to 0; a shorter name gives 0.
  if (model_.currentSlice < 0)
    model_.currentSlice = model_.secondaryFiles[0].size() >= 9
                              ? std::max(GetSequenceNumber(model_.secondaryFiles[0], model_.secondaryDigits), 0)
                              : 0;
  model_.BuildOverlaySetup(false, files_);
  {
    // A new range clamps the up-down's value and reports that as a change: the slice the opener
    // handed over must not become the series' first number that way.
    const QSignalBlocker blockSlice(sliceUpDown_);
    // The series' range is set only when it has slices; the max keeps the upper bound from falling
    // below iMinSeq.
    if (model_.secondaryRecord.iTotalSeq > 0)
      sliceUpDown_->setRange(model_.secondaryRecord.iMinSeq,
                             std::max(model_.secondaryRecord.iMaxSeq, model_.secondaryRecord.iMinSeq));
    sliceUpDown_->setValue(std::max(model_.currentSlice, 0));
  }
  sliceEdit_->setText(QString::number(model_.currentSlice));
  weightButtons_[0] = plus;
  weightButtons_[1] = minus;
  EnableTransformControls();
  load3D_->setChecked(model_.loadIn3D);
  // 255 keeps the current selection. At opening nothing is selected, so RefreshOverlayList falls
  // back to the first row that has a file.
  RefreshOverlayList(255, false);
}

int CImgOverlayDlg::SelectedRow() const {
  const QTreeWidgetItem* item = list_->currentItem();
  // -1 when the list has no current item.
  return item ? list_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void CImgOverlayDlg::EnableTransformControls() {
  const bool primary = model_.HasPrimary();
  for (int k = 0; k < 4; ++k) {
    auto* upDown = qobject_cast<QSpinBox*>(edits_[k]->property("upDown").value<QObject*>());
    const auto [low, high] = model_.UpDownRange(OverlayTransformField(k));
    upDown->setRange(low, high);
    // The rotation up-down always starts at 0, while each shift up-down starts at its edit's value
    // converted to an integer.
    upDown->setValue(k == 3 ? 0 : platform::FloatToInt<int32_t>(model_.transformEdits[size_t(k)]));
    edits_[k]->setEnabled(primary);
    upDown->setEnabled(primary);
    edits_[k]->setText(Text(OverlayDialogModel::FormatTransform(model_.transformEdits[size_t(k)])));
  }
  // The weight buttons follow the same rule as the transform controls: enabled only with a
  // primary.
  for (QPushButton* button : weightButtons_) button->setEnabled(primary);
}

void CImgOverlayDlg::ReadControls() {
  model_.loadIn3D = load3D_->isChecked();
  model_.unify = unify_->isChecked();
  model_.combineMode = combine_->currentIndex() == 1 ? kCombineRegulate : kCombineOverlay;
}

void CImgOverlayDlg::RefreshOverlayList(int row, bool noPreview) {
  // 255 means "keep the selection". It is read before clear(), because clear() drops the current
  // item.
  const int kept = row == 255 ? SelectedRow() : row;
  list_->clear();
  for (const OverlayListRow& r : model_.ListRows())
    list_->addTopLevelItem(new QTreeWidgetItem({Text(r.image), Text(r.colour), Text(r.range), Text(r.weight),
                                                Text(r.dataset)}));
  int select = kept;
  if (select < 0) {
    // The first row that has a file.
    select = !model_.primaryFile.empty() ? 0 : model_.SecondaryCount() > 0 ? 1 : -1;
    if (select < 0) return;
  }
  // A kept row past the rebuilt list's end leaves nothing selected.
  if (select >= list_->topLevelItemCount()) return;
  list_->setCurrentItem(list_->topLevelItem(select));
  std::string reason;
  // Only rows 0 to 8 are previewed, and only when noPreview is false; a failed preview beeps.
  if (select <= 8 && !noPreview && !ShowOverlayEntry(select, reason)) ProgramBeep(4000, 20);
}

bool CImgOverlayDlg::ShowOverlayEntry(int row, std::string& reason) {
  // Rows above 9 are refused before the histogram is cleared.
  if (row > 9) return false;
  // Cleared first so that no stale histogram stays after a row without one.
  ShowHistogram(OverlayLayerHistogram{});
  // Without a document there is no pane to preview in, which counts as success.
  if (!doc_) return true;
  // Rows before CombinedRow are single layers; the combined row is handled after this.
  if (row >= 0 && row < model_.CombinedRow()) {
    DocumentLayerPane pane(*doc_);
    OverlayLayerHistogram shown;
    const bool ok = ShowOverlayLayer(model_, row, pane, shown, reason);
    ShowHistogram(shown);
    return ok;
  }
  // A row past the combined row, or the combined row without secondaries, succeeds without showing
  // anything.
  if (row != model_.CombinedRow() || model_.SecondaryCount() < 1) return true;
  if (model_.secondaryRecord.iTotalSeq < 1) {
    reason += "\nNo valid dataset information found for the secondary image(s)!";
    return false;
  }
  std::vector<std::string> files, legends;
  std::vector<uint32_t> colours;
  for (int i = 0; i < model_.SecondaryCount(); ++i) {
    files.push_back(model_.secondaryFiles[size_t(i)]);
    legends.push_back(model_.legendTexts[size_t(i)]);
    // colours is offset by one against secondaryFiles: secondary i takes colours[i + 1], as
    // OverlayAnswerOf also reads it.
    colours.push_back(model_.colours[i + 1]);
  }
  if (!doc_->EnterOverlay(model_.Setup, files, legends, colours, model_.DocumentFile(), model_.primaryRecord,
                          model_.secondaryRecord))
    return false;
  // The current slice is numbered in the secondary series; PrimarySliceFor maps it to the primary
  // slice that is shown with it.
  const int32_t slice = model_.PrimarySliceFor(model_.currentSlice);
  return doc_->Services().overlay->ShowOverlaySlice(*doc_, slice, reason);
}

void CImgOverlayDlg::ShowHistogram(const OverlayLayerHistogram& shown) {
  histogram_->set.RemoveAllCurves();
  histogram_->bRangeMarkers = 0;
  if (shown.shown) {
    // Points are written only when the curve has them, so a curve without points leaves the
    // histogram empty.
    CCurve curve(kOverlayHistogramBins, "", "");
    if (curve.HasPoints()) {
      // top starts at 1 so the y range keeps a nonzero height even when every count is 0.
      float top = 1.0f;
      for (int i = 0; i < kOverlayHistogramBins; ++i) {
        // Bin i sits at x = i * 256 (bin 3 at 768) on the fixed 0 to 65535 axis set below.
        curve.pX[i] = float(i * 256);
        curve.pY[i] = float(shown.counts[size_t(i)]);
        top = std::max(top, curve.pY[i]);
      }
      curve.bXGiven = 1;
      histogram_->set.aCurves.push_back(std::move(curve));
      const float x0 = 0.0f, x1 = 65535.0f, y0 = 0.0f;
      histogram_->set.SetCurveRange(false, &x0, &x1, &y0, &top);
      histogram_->SetRangeMarkers(true, float(shown.low), float(shown.high), false, false);
    }
  }
  // bChanged is set on every path, so an emptied histogram is redrawn too.
  histogram_->set.bChanged = 1;
  histogram_->update();
}

void CImgOverlayDlg::OnEditSecondary(int row) {
  // Row 0 is the primary. A cancelled edit changes nothing; the primary's window is taken only
  // after a real change.
  if (row == 0) {
    const OverlayDialogModel::PrimaryEdit edit = model_.EditPrimary(this);
    if (edit == OverlayDialogModel::PrimaryEdit::kCancelled) return;
    const bool changed = edit == OverlayDialogModel::PrimaryEdit::kChanged;
    model_.BuildOverlaySetup(changed, files_);
    if (changed) model_.TakePrimaryWindow();
    EnableTransformControls();
  } else {
    // The set-up takes the row's new weight and window as it is rebuilt.
    model_.EditLayer(row, this);
    model_.BuildOverlaySetup(false, files_);
  }
  RefreshOverlayList(row, false);
}

void CImgOverlayDlg::OnHistogramRange(int64_t wParam, int64_t lParam) {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  histogram_->set.GetCurveRange(&x0, &x1, &y0, &y1);
  // The markers' positions are mapped onto the curve's current x range; when no window results,
  // the list is refreshed with its selection kept.
  const auto window = OverlayDialogModel::MarkerWindow(wParam, lParam, x0, x1);
  if (!window) {
    RefreshOverlayList(255, false);
    return;
  }
  const int row = SelectedRow();
  // Only layer rows 0 to 8 take a window.
  if (row < 0 || row > 8) return;
  if (doc_ && doc_->Host()) {
    // The window is applied to the main 2D pane at once, then the pane is redrawn.
    doc_->Host()->ApplyContrast(DocPane::k2D, window->first, window->second, 50);
    doc_->Host()->RedrawPane(DocPane::k2D, false);
  }
  model_.ApplyMarkerWindow(row, window->first, window->second);
  // The new ranges are copied into the set-up so that the combined preview and the dialog's result
  // use them.
  std::copy(std::begin(model_.RangeLow), std::end(model_.RangeLow), model_.Setup.RangeLow);
  std::copy(std::begin(model_.RangeHigh), std::end(model_.RangeHigh), model_.Setup.RangeHigh);
  RefreshOverlayList(row, false);
}

void CImgOverlayDlg::StepTransform(OverlayTransformField field, int delta) {
  model_.StepTransform(field, delta);
  // The edit shows the model's formatted value rather than the raw step.
  edits_[int(field)]->setText(Text(OverlayDialogModel::FormatTransform(model_.transformEdits[size_t(field)])));
  RefreshOverlayList(SelectedRow(), false);
}

void CImgOverlayDlg::LeaveTransformEdit(OverlayTransformField field) {
  // The list is refreshed only when the model accepts the text; the edit is rewritten anyway, so
  // refused input reverts.
  if (model_.EditTransform(field, edits_[int(field)]->text().toStdString())) RefreshOverlayList(SelectedRow(), false);
  edits_[int(field)]->setText(Text(OverlayDialogModel::FormatTransform(model_.transformEdits[size_t(field)])));
}

void CImgOverlayDlg::SaveTransformedPrimary() {
  // The controls are read first so that the model matches what is on screen.
  ReadControls();
  if (!doc_) return;
  if (!model_.HasPrimary()) {
    platform::MessageBox("\nNo primary image available! ", kAttention, platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, this);
    return;
  }
  if (!model_.TransformsPrimary()) {
    platform::MessageBox("\nNo effective transformamtion parameter! ", kAttention, platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, this);
    return;
  }
  if (platform::MessageBox(model_.SavePrompt(), kAttention, platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone,
                           1, this) != platform::kIdOk)
    return;
  // Bytes per pixel come from the primary's bit count: 8 bits give 1, 16 give 2, and 24 give 3,
  // which is refused.
  const int bytes = model_.primaryHeader.biBitCount / 8;
  if (bytes != 1 && bytes != 2) {
    platform::MessageBox(platform::FormatC("\nThe primary image has %d bits per pixel: only 8- and 16-bit primaries "
                                           "can be transformed. ",
                                           model_.primaryHeader.biBitCount),
                         kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
    return;
  }
  const std::string output = model_.TransformedFileName();
  const std::string ext = GetFileExt(model_.primaryFile);
  const OverlaySetup& o = model_.Setup;
  // One buffer of width by height by bytes is reused for every slice.
  std::vector<uint8_t> pixels(size_t(o.PrimaryWidth) * o.PrimaryHeight * size_t(bytes));
  std::string failed;
  int failures = 0;
  const int32_t first = model_.secondaryRecord.iFirstSeq;
  // The loop walks the secondary series' numbers. For example, iFirstSeq 5 with 3 slices gives 5,
  // 6 and 7. Each output takes the secondary number, and each input the matching primary number.
  for (int32_t i = first; i < first + model_.secondaryRecord.iTotalSeq; ++i) {
    const std::string in = RenumberFileName(model_.primaryFile, model_.PrimarySliceFor(i), model_.primaryDigits);
    const std::string out = RenumberFileName(output, i, model_.primaryDigits);
    int32_t err = 0;
    bool ok = doc_->ReadImageData(in.c_str(), bytes, pixels.data(), o.PrimaryWidth, o.PrimaryHeight, nullptr, nullptr,
                                  nullptr, &err, 0, i, &o, 0, 0, 100) != 0;
    // Writer choice: 16-bit data always goes to TIFF. 8-bit data goes to BMP when the primary's
    // extension is bmp, to TIFF when the output name is a TIFF type, and otherwise to the GDI+
    // writer.
    if (ok && bytes == 2)
      ok = WriteTiff(out.c_str(), pixels.data(), 2, o.PrimaryWidth, o.PrimaryHeight, o.PixelSizeX, o.PixelSizeY, 0,
                     nullptr, nullptr, nullptr, &err) != 0;
    else if (ok && (ext == "bmp" || ext == "BMP"))
      ok = WriteBmp(out.c_str(), pixels.data(), o.PrimaryWidth, o.PrimaryHeight, o.PixelSizeX, o.PixelSizeY, 256,
                    nullptr, nullptr, &err, 1) != 0;
    else if (ok && GetFileTypeIndex(out) == kFileTif)
      ok = WriteTiff(out.c_str(), pixels.data(), 1, o.PrimaryWidth, o.PrimaryHeight, o.PixelSizeX, o.PixelSizeY, 0,
                     nullptr, nullptr, nullptr, &err) != 0;
    else if (ok)
      ok = WriteGdiplusImage(out.c_str(), 100, true, pixels.data(), o.PrimaryWidth, o.PrimaryHeight, o.PixelSizeX,
                             o.PixelSizeY, nullptr, false, &err) != 0;
    // A failed slice is counted and named with its error text, and the loop goes on with the next
    // slice.
    if (!ok) {
      ++failures;
      failed += "\n  " + in + ": " + IoErrorText(err);
    }
  }
  // All failures are reported in one box after the loop; a fully successful save shows nothing.
  if (failures > 0)
    platform::MessageBox(platform::FormatC("\n%d of %d slices were not transformed:", failures,
                                           model_.secondaryRecord.iTotalSeq) +
                             failed,
                         kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
}

void CImgOverlayDlg::accept() {
  ReadControls();
  // The same primary file name is written once for each log that the model returns.
  for (const std::string& log : model_.LastUsedPrimaryLogs())
    platform::WriteProfileString("Viewing options", "Last-used primary image", model_.primaryFile.c_str(), log);
  QDialog::accept();
}

OverlayDialogAnswer OverlayAnswerOf(const OverlayDialogModel& model) {
  OverlayDialogAnswer answer;
  answer.loadIn3D = model.loadIn3D;
  answer.currentSlice = model.currentSlice;
  // Index 0 of the model's colours is skipped, so the answer's colours[i] belongs to secondary i.
  for (int i = 0; i < kMaxOverlaySecondaries; ++i) answer.colours[i] = model.colours[i + 1];
  if (model.HasPrimary()) answer.primary = model.primaryFile;
  return answer;
}

bool RunChannelOverlayDialog(CPallaskopDoc& doc, const OverlayProposal& proposal, OverlaySetup& setup,
                             OverlayDialogAnswer& answer) {
  OverlayDialogModel model;
  model.primaryFile = proposal.primary;
  model.primaryDigits = model.secondaryDigits = int8_t(proposal.digits);
  // Clamped into the 16-bit range: -5 becomes 0 and 70000 becomes 65535.
  model.RangeLow[0] = uint16_t(std::clamp(proposal.primaryLow, 0, 65535));
  model.RangeHigh[0] = uint16_t(std::clamp(proposal.primaryHigh, 0, 65535));
  model.rgbToGray = doc.Dataset().iRgbToGray;
  // At most kMaxOverlaySecondaries layers are taken; further proposal layers are ignored.
  for (size_t i = 0; i < proposal.layers.size() && i < size_t(kMaxOverlaySecondaries); ++i) {
    const OverlayLayerProposal& layer = proposal.layers[i];
    model.secondaryFiles[i] = layer.file;
    model.legendTexts[i] = layer.label;
    model.RangeLow[i + 1] = uint16_t(std::clamp(layer.low, 0, 65535));
    model.RangeHigh[i + 1] = uint16_t(std::clamp(layer.high, 0, 65535));
    // The three mark bytes are packed with byte 0 lowest: {10, 20, 30} gives 10 + 20*256 +
    // 30*65536 = 1971210.
    const uint32_t mark = uint32_t(layer.colourMark[0]) | uint32_t(layer.colourMark[1]) << 8 |
                          uint32_t(layer.colourMark[2]) << 16;
    // A zero mark keeps the colour the model already holds for that layer.
    if (mark != 0) model.colours[i + 1] = mark;
  }
  // The dialog's parent is the host's main window when there is a host, otherwise none.
  CImgOverlayDlg dialog(model, &doc, doc.Host() ? doc.Host()->MainWindow() : nullptr);
  if (platform::ExecDialog(dialog) != QDialog::Accepted) return false;
  // The set-up and the answer are written only after OK; after Cancel the caller's objects are
  // unchanged.
  setup = model.Setup;
  answer = OverlayAnswerOf(model);
  return true;
}
