/*
 * Connects the display-range dialog's widgets to DataRangeLogic. Initialise loads the document's
 * window and, when one exists, the histogram for the viewing mode. After that, every input (edits,
 * Reset, marker moves) goes to the logic. ApplyRange carries out what the logic returns: it writes
 * edits through WriteEdit, places the markers and updates the document.
 */
#include "display/data_range_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "ui/save_path_prompt.h"
#include "ui/beep.h"
#include "ui/notify_messages.h"

CDataRangeDlg::CDataRangeDlg(CPallaskopDoc& doc, QWidget* parent)
    : QDialog(parent),
      cwHistogram(this),
      leftEdit(new QLineEdit(this)),
      rightEdit(new QLineEdit(this)),
      resetButton(new QPushButton(QStringLiteral("Reset"), this)),
      saveButton(new QPushButton(QStringLiteral("Save"), this)),
      okButton(new QPushButton(QStringLiteral("OK"), this)),
      doc_(doc) {
  setWindowTitle(QStringLiteral("Adjust display range"));
  cwHistogram.setMinimumSize(360, 180);
  auto* fields = new QHBoxLayout;
  fields->addWidget(new QLabel(QStringLiteral("Left"), this));
  fields->addWidget(leftEdit);
  fields->addSpacing(12);
  fields->addWidget(new QLabel(QStringLiteral("Right"), this));
  fields->addWidget(rightEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(resetButton);
  buttons->addWidget(saveButton);
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(&cwHistogram, 1);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  okButton->setDefault(true);

  // Initialise runs only after every connection is made, so the texts it writes already reach
  // OnEditChange. WriteEdit raises the logic's skip flag before each of those writes.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(resetButton, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(leftEdit, &QLineEdit::textChanged, this, [this] { OnEditChange(); });
  connect(rightEdit, &QLineEdit::textChanged, this, [this] { OnEditChange(); });
  connect(&cwHistogram, &CCurveWin::PlotDoubleClicked, this, [this] { OnPlotDoubleClick(); });
  // Marker moves in the histogram arrive as a registered window message, not a Qt signal.
  platform::ConnectWindowMessage(this, CCurveWin::MsgUpdateMinMax(),
                                 [this](platform::WParam w, platform::LParam l) { return OnUpdateMinMax(w, l); });
  Initialise();
}

CDataRangeDlg::~CDataRangeDlg() = default;

void CDataRangeDlg::Initialise() {
  // The window ends are taken before the histogram check, so the logic holds them even when no
  // histogram exists.
  logic.fLow = doc_.View().fWindowLow;
  logic.fHigh = doc_.View().fWindowHigh;
  cwHistogram.hNotifyWnd = this;
  cwHistogram.sMessage = "Histogram not available";
  const uint32_t* counts =
      doc_.Dataset().ViewingMode == kView2D ? doc_.Dataset().pHistogram2D.get() : doc_.Dataset().pHistogram3D.get();
  // Without a histogram, the dialog returns before any data range, unit mapping or initial
  // ApplyRange is set up, so the edits stay empty.
  if (!counts) return;
  CCurve curve(kHistogramBins, "", "");
  if (!curve.HasPoints()) return;
  for (int i = 0; i < kHistogramBins; ++i) {
    // Bin i is plotted at x = i * 256. For example, bin 10 sits at 2560 on the 16-bit axis used by
    // the data range below.
    curve.pX[i] = float(i * 256);
    curve.pY[i] = float(counts[i]);
  }
  curve.bXGiven = 1;
  // This full 16-bit span is also what Reset goes back to.
  logic.SetDataRange(0, 65535);
  // The edits hold the window's ends, which are stored values: they convert by the calibration itself.
  float slope = 1, offset = 0;
  const bool mapped = doc_.GetSampleMapping(false, &slope, &offset);
  logic.SetUnitMapping(mapped, slope, offset);
  cwHistogram.set.aCurves.push_back(std::move(curve));
  cwHistogram.set.bChanged = 1;
  cwHistogram.bXTicks = cwHistogram.bYTicks = 0;
  cwHistogram.nMarginLeft = cwHistogram.nMarginRight = cwHistogram.nMarginTop = cwHistogram.nMarginBottom = 6;
  // This first apply fills the edits and markers but leaves the document alone, since the values
  // came from the document.
  ApplyRange(logic.fLow, logic.fHigh, true, true, false);
}

void CDataRangeDlg::WriteEdit(QLineEdit* edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (edit->text() == value) return;  // no change notification would clear the skip
  logic.bSkipEdit = 1;
  edit->setText(value);
}

void CDataRangeDlg::ApplyRange(float low, float high, bool edits, bool markers, bool document) {
  // The logic decides which parts change. Only the texts it returns are written to the edits.
  const DataRangeLogic::Apply a = logic.ApplyRange(low, high, edits, markers, document);
  if (a.leftText) WriteEdit(leftEdit, *a.leftText);
  if (a.rightText) WriteEdit(rightEdit, *a.rightText);
  if (a.markers) {
    // Markers cannot be placed on an empty plot: the window then stays where it is.
    const bool anyPoints = !cwHistogram.set.aCurves.empty() && cwHistogram.set.aCurves[0].HasPoints();
    // Returning here also skips the document update for this apply.
    if (!anyPoints) return;
    cwHistogram.SetRangeMarkers(true, a.low, a.high, false, true);
  }
  if (a.document) doc_.SetIntensityWindow(a.low, a.high, 1);
}

void CDataRangeDlg::OnEditChange() {
  bool beep = false;
  // beep is an output flag that the logic sets during the call.
  const auto apply = logic.OnEditChange(leftEdit->text().toStdString(), rightEdit->text().toStdString(), beep);
  if (beep) ProgramBeep(4000, 100);
  // The edits are not rewritten, so the text being typed stays untouched. The markers and the
  // document follow it.
  if (apply) ApplyRange(apply->low, apply->high, false, true, true);
}

// This restores the data range set in Initialise and updates the edits, markers and document.
void CDataRangeDlg::OnReset() { ApplyRange(float(logic.nDataMin), float(logic.nDataMax), true, true, true); }

void CDataRangeDlg::OnPlotDoubleClick() {
  // A double click toggles a logarithmic y axis. Both the plot and the dialog are repainted.
  cwHistogram.bLogY = cwHistogram.bLogY ? 0 : 1;
  cwHistogram.update();
  update();
}

platform::LResult CDataRangeDlg::OnUpdateMinMax(platform::WParam wParam, platform::LParam lParam) {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // The curve's x extent goes to the logic along with the marker message.
  cwHistogram.set.GetCurveRange(&x0, &x1, &y0, &y1);
  if (const auto apply = logic.OnMarkerMessage(Int32Of(wParam), Int32Of(lParam), x0, x1))
    ApplyRange(apply->low, apply->high, true, apply->markers, true);
  return 0;
}

void CDataRangeDlg::OnSave() {
  platform::FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "csv";
  request.fileName = HistogramSaveName(doc_.Dataset().sFileName, doc_.Dataset().nSeqDigits);
  request.title = "Save the curve in text format (*.csv)";
  request.filter = "Save curve in text(*.csv)|*.csv||";
  request.confirmOverwrite = true;
  const std::optional<std::string> chosen = AskSavePath(request, this);
  if (!chosen) return;
  const std::string& path = *chosen;
  const bool anyPoints = !cwHistogram.set.aCurves.empty() && cwHistogram.set.aCurves[0].HasPoints();
  // Saving is attempted only when the curve has points, and a result of 0 counts as success.
  // Either failure case gives the same message.
  const bool saved = anyPoints && cwHistogram.set.SaveCurvesCsv(path.c_str(), -1, true, false) == 0;
  platform::MessageBox(saved ? platform::FormatC("The histogram is saved in %s", path.c_str())
                             : std::string("Failed to save the histogram."),
                       "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
}

void RunDataRangeDialog(CPallaskopDoc& doc, QWidget* parent) {
  // Every change already reached the document while the dialog was open, so the dialog's result is
  // not checked.
  CDataRangeDlg dialog(doc, parent);
  platform::ExecDialog(dialog);
}
