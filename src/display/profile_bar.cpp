/*
 * The profile pane's dialog and the dock bar that holds it. CProfileDlg places an information
 * label, the curve plot, the "Global scale" switch and "Save" in dialog units, and
 * LayoutProfileControls moves them again on every resize. The slots switch the plot between a
 * fixed and an automatic range, toggle the statistics legend and store that choice in the
 * document's preferences, and write the curves as CSV or the plot as a bitmap. CProfileBar wraps
 * the dialog in a sizing bar that resizes its child, and RegisterProfilePane adds a floating entry
 * whose factory builds that bar.
 */
#include "display/profile_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"
#include "ui/save_path_prompt.h"
#include "ui/data_range_logic.h"
#include "ui/dialog_units.h"
#include "ui/profile_layout.h"
#include "ui/pane_table.h"

namespace {

// IRect keeps right and bottom as exclusive ends, so a Qt rectangle at 4,3 sized 10 by 5 becomes
// 4,3 to 14,8, and ToQRect turns it back.
IRect ToIRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect ToQRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

CProfileDlg::CProfileDlg(std::function<CPallaskopDoc*()> document, QWidget* parent)
    : QWidget(parent),
      cwProfile(this),
      info(new QLabel(QStringLiteral("Profile information"), this)),
      globalScale(new QCheckBox(QStringLiteral("Global scale"), this)),
      save(new QPushButton(QStringLiteral("Save"), this)),
      document_(std::move(document)) {
  // The template's places, in dialog units; LayoutControls moves them with the pane's size.
  const DialogUnits units(font());
  info->setGeometry(units.Rect(4, 3, 230, 9));
  cwProfile.setGeometry(units.Rect(4, 16, 230, 96));
  globalScale->setGeometry(units.Rect(4, 116, 60, 10));
  save->setGeometry(units.Rect(190, 114, 44, 14));
  resize(units.X(238), units.Y(132));

  // The switch only shows bGlobalScale's starting value; the plot's range flags are touched only
  // when OnGlobalScale runs.
  globalScale->setChecked(bGlobalScale != 0);
  cwProfile.sMessage = "Profile/line not available\nDraw with right mouse button\n";
  // Each of the kProfileCurves (9) slots gets an empty curve here, so every slot exists before
  // anything fills it.
  for (int i = 0; i < kProfileCurves; ++i) cwProfile.set.aCurves.emplace_back();
  cwProfile.set.bChanged = 1;
  cwProfile.bXTicks = cwProfile.bYTicks = 1;
  cwProfile.nMarginLeft = 60, cwProfile.nMarginRight = 6, cwProfile.nMarginTop = 6, cwProfile.nMarginBottom = 16;

  connect(globalScale, &QCheckBox::clicked, this, [this] { OnGlobalScale(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(&cwProfile, &CCurveWin::PlotDoubleClicked, this, [this] { OnPlotDoubleClick(); });
}

void CProfileDlg::OnGlobalScale() {
  bGlobalScale = globalScale->isChecked() ? 1 : 0;
  CurveSet& set = cwProfile.set;
  if (bGlobalScale) {
    set.bFixedRange = 1;
    const auto& f = set.fFixedRange;
    // A stored fixed range whose width or height is at most 0.00001 is useless, so the curves'
    // present range is read with bFixedRange cleared and handed to SetCurveRange instead.
    if (f[1] - f[0] <= 0.00001f || f[3] - f[2] <= 0.00001f) {
      float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      set.bFixedRange = 0;
      set.GetCurveRange(&x0, &x1, &y0, &y1);
      set.SetCurveRange(false, &x0, &x1, &y0, &y1);
    }
  } else {
    // Clearing the fixed range and flagging the set as changed gives the range back to the curves
    // themselves.
    set.bFixedRange = 0;
    set.bChanged = 1;
  }
  update();
  // repaint draws at once instead of queueing a paint like update.
  cwProfile.repaint();
}

void CProfileDlg::OnPlotDoubleClick() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  // Without a document nothing toggles, so the legend and the stored preference stay in step.
  if (!doc) return;
  bShowStatistics = bShowStatistics ? 0 : 1;
  doc->EditPrefs([&](Preferences& p) { p.bProfileStats = bShowStatistics; });
  cwProfile.ShowCurveStatistics(bShowStatistics != 0, true);
  update();
}

void CProfileDlg::OnSave() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  platform::FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "csv";
  // The suggested name comes from the dataset's file name and its sequence digits; without a
  // document it gets an empty name and 0.
  request.fileName =
      ProfileSaveName(doc ? doc->Dataset().sFileName : std::string(), doc ? doc->Dataset().nSeqDigits : 0);
  request.title = "Save the curve in text format (*.csv) or BMP format (*.bmp)";
  request.filter = "Save curve in text(*.csv)|*.csv|Save curve in BMP(*.bmp)|*.bmp||";
  request.confirmOverwrite = true;
  const std::optional<std::string> chosen = AskSavePath(request, this);
  if (!chosen) return;
  const std::string& path = *chosen;
  // The extension of the chosen path picks the format, and SaveCurvesCsv reports success by
  // returning 0.
  const bool saved = PathAsksForBitmap(path)
                         ? cwProfile.SaveAsBitmap(path)
                         : cwProfile.set.SaveCurvesCsv(path.c_str(), -1, true, bShowStatistics != 0) == 0;
  if (!saved) platform::MessageBox("Failed to save the profile.", "Attention", platform::MsgButtons::kOk,
                                   platform::MsgIcon::kNone, 1, this);
}

void CProfileDlg::LayoutControls(int32_t cx, int32_t cy) {
  const ProfileControls now{ToIRect(globalScale->geometry()), ToIRect(save->geometry()), ToIRect(info->geometry()),
                            ToIRect(cwProfile.geometry())};
  // No result from LayoutProfileControls means nothing has to move, and the current geometry is
  // kept.
  const auto moved = LayoutProfileControls(cx, cy, ToIRect(rect()), now);
  if (!moved) return;
  globalScale->setGeometry(ToQRect(moved->check));
  save->setGeometry(ToQRect(moved->save));
  info->setGeometry(ToQRect(moved->info));
  cwProfile.setGeometry(ToQRect(moved->plot));
}

void CProfileDlg::SetInfoText(const std::string& text) { info->setText(QString::fromStdString(text)); }
std::string CProfileDlg::InfoText() const { return info->text().toStdString(); }

void CProfileDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout works from the new client size that the event carries, not from the old geometry.
  LayoutControls(event->size().width(), event->size().height());
}

CProfileBar::CProfileBar(std::function<CPallaskopDoc*()> document, QWidget* parent)
    : CSizingControlBarCF(parent), dialog_(new CProfileDlg(std::move(document))) {
  // The bar resizes its child along with itself, and all four edge-sizing flags are cleared.
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}

CProfileBar::~CProfileBar() = default;

void CProfileBar::OnHideBar(bool floating) {
  // The hook removes the panes' profile lines before the bar's own hiding; an unset hook is
  // skipped.
  if (clearProfileLines) clearProfileLines();
  CSizingControlBarCF::OnHideBar(floating);
}

void RegisterProfilePane(PaneTable& table, std::function<CPallaskopDoc*()> document) {
  // The entry floats at 356 by 206, and its factory keeps a copy of the document getter for each
  // bar it builds.
  table.Add({BarId(FramePane::kProfile), kPaneProfile, {356, 206}, PaneDock::kFloating,
             [document](QMainWindow& frame) -> CSizingControlBarCF* { return new CProfileBar(document, &frame); }});
}
