/*
 * Adds a panel of open options under a non-native Qt file dialog and keeps it in step with an
 * OpenDialogLogic. The logic owns every value; WriteControls copies them into the widgets and is
 * called by the logic through onChanged, while each widget signal calls one logic handler. The
 * writing_ flag keeps the signals that WriteControls itself raises from reaching the logic.
 * File-dialog signals pass the current file, folder and filter changes and the final choice to the
 * logic, and ShowOpenDialog runs the dialog modally and returns the chosen paths.
 */
#include "app/open_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>

#include "display/dib_message_box.h"
#include "platform/qt/modal_dialog.h"
#include "ui/dib_draw.h"

namespace {

// The preview: the logic's bitmap drawn to fit, keeping its aspect.
class PreviewArea : public QWidget {
 public:
  // The preview refers to the logic's bitmap rather than a copy, so it paints whatever the logic
  // last loaded.
  PreviewArea(const CDib& dib, QWidget* parent) : QWidget(parent), dib_(dib) { setMinimumSize(160, 120); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const ISize size = dib_.GetDimensions();
    // A bitmap under 2 pixels in either direction leaves just the black fill.
    if (size.cx < 2 || size.cy < 2) return;
    // Scales to fit while keeping aspect, then centres: a 400x100 bitmap in a 200x100 area gets
    // scale 0.5, shows as 200x50 and is drawn at (0, 25).
    const double scale = std::min(double(width()) / size.cx, double(height()) / size.cy);
    const ISize shown{int32_t(size.cx * scale), int32_t(size.cy * scale)};
    const IPoint at{(width() - shown.cx) / 2, (height() - shown.cy) / 2};
    DrawDib(const_cast<CDib&>(dib_), painter, at, shown, {0, 0}, size);
  }

 private:
  const CDib& dib_;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

COpenDialog::COpenDialog(OpenDialogLogic& logic, const platform::FileDialogRequest& request, QWidget* parent)
    : QFileDialog(parent, Q(request.title), Q(request.initialFolder)), logic_(logic) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setSizeGripEnabled(true);
  // Extensions match without regard to case: a copy from Windows names its files SCAN0001.TIF.
  setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
  QStringList filters;
  for (const std::string& entry : platform::QtFileDialogFilters(request.filter)) filters << Q(entry);
  setNameFilters(filters);
  // The request's filter index is 1-based; 0 or a value past the list keeps Qt's default filter.
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) selectNameFilter(filters[request.filterIndex - 1]);
  if (!request.fileName.empty()) selectFile(Q(request.fileName));

  // Only when the dialog's layout is a grid is the panel built and added, spanning all columns in
  // a new bottom row; otherwise the control pointers stay null and WriteControls does nothing.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(BuildPanel(), grid->rowCount(), 0, 1, grid->columnCount());
  // The callback captures this, so ShowOpenDialog clears it once the dialog has run.
  logic_.onChanged = [this] { WriteControls(); };
  // What the preview's loader has to say (an f4f cut short, a depth it cannot show) comes over the dialog.
  logic_.preview.SetMessageSink(MessageBoxSink(this));
  WriteControls();

  connect(this, &QFileDialog::currentChanged, this,
          [this](const QString& path) { logic_.OnSelectionChanged(path.toStdString()); });
  // Entering a folder or changing the filter drops the logic's current selection.
  connect(this, &QFileDialog::directoryEntered, this, [this](const QString&) { logic_.ResetSelection(); });
  connect(this, &QFileDialog::filterSelected, this, [this](const QString&) { logic_.ResetSelection(); });
  connect(this, &QFileDialog::fileSelected, this, [this](const QString& path) { logic_.FileOk(path.toStdString()); });
  // A file proposed by the caller is selected before the signals are connected: examine it now, so that
  // its preview and choices show at once.
  const QStringList proposed = selectedFiles();
  if (proposed.size() == 1 && QFileInfo(proposed.front()).isFile()) logic_.OnSelectionChanged(proposed.front().toStdString());
}

COpenDialog::~COpenDialog() { logic_.preview.SetMessageSink({}); }

QWidget* COpenDialog::BuildPanel() {
  auto* panel = new QWidget(this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  previewBox = new QCheckBox(QStringLiteral("Preview"), panel);
  preview = new PreviewArea(logic_.preview, panel);
  imageSize = new QLabel(panel);
  newSize = new QLabel(panel);
  openAsLabel = new QLabel(QStringLiteral("Open as:"), panel);
  openAs = new QComboBox(panel);
  resizeBox = new QCheckBox(QStringLiteral("Resize"), panel);
  factor = new QSpinBox(panel);
  // Down-sampling factors run from 2 to 32.
  factor->setRange(2, 32);
  averaging = new QCheckBox(QStringLiteral("Averaging in 3D"), panel);
  rgbToGray = new QComboBox(panel);
  for (const char* item : kRgbToGrayChoices) rgbToGray->addItem(QString::fromLatin1(item));

  grid->addWidget(preview, 0, 0, 6, 1);
  grid->addWidget(previewBox, 6, 0);
  grid->addWidget(imageSize, 0, 1, 1, 3);
  grid->addWidget(openAsLabel, 1, 1);
  grid->addWidget(openAs, 1, 2, 1, 2);
  grid->addWidget(resizeBox, 2, 1);
  grid->addWidget(factor, 2, 2);
  grid->addWidget(averaging, 2, 3);
  grid->addWidget(newSize, 3, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("RGB->Gray:"), panel), 4, 1);
  grid->addWidget(rgbToGray, 4, 2, 1, 2);
  grid->setColumnStretch(3, 1);

  // Each handler checks writing_ so values set by WriteControls are not sent back to the logic as
  // user changes.
  connect(previewBox, &QCheckBox::toggled, this, [this](bool on) { if (!writing_) logic_.OnPreviewClicked(on); });
  connect(resizeBox, &QCheckBox::toggled, this, [this](bool on) { if (!writing_) logic_.OnResizeClicked(on); });
  connect(averaging, &QCheckBox::toggled, this, [this](bool on) { if (!writing_) logic_.OnAveragingClicked(on); });
  connect(factor, &QSpinBox::valueChanged, this, [this](int value) { if (!writing_) logic_.OnSpin(value); });
  connect(rgbToGray, &QComboBox::currentIndexChanged, this,
          [this](int index) { if (!writing_) logic_.OnRgbToGrayChanged(index); });
  connect(openAs, &QComboBox::currentIndexChanged, this,
          [this](int index) { if (!writing_) logic_.OnOpenAsChosen(index); });
  return panel;
}

void COpenDialog::WriteControls() {
  if (!previewBox) return;
  writing_ = true;
  previewBox->setChecked(logic_.bPreview != 0);
  imageSize->setText(Q(logic_.sImageSize));
  newSize->setText(Q(logic_.sNewSize));
  // The list is rebuilt on every write, so its items follow the logic's current openAsItems.
  openAs->clear();
  for (const std::string& item : logic_.openAsItems) openAs->addItem(Q(item));
  openAs->setCurrentIndex(logic_.openAsSelection);
  openAs->setEnabled(logic_.openAsEnabled);
  openAsLabel->setEnabled(logic_.openAsEnabled);
  resizeBox->setChecked(logic_.bResize != 0);
  resizeBox->setEnabled(logic_.resizeEnabled);
  factor->setValue(logic_.spinPosition);
  factor->setEnabled(logic_.resizeDetailsEnabled);
  averaging->setChecked(logic_.bAveraging3D != 0);
  averaging->setEnabled(logic_.resizeDetailsEnabled);
  rgbToGray->setCurrentIndex(logic_.rgbSelection);
  rgbToGray->setEnabled(logic_.rgbEnabled);
  preview->update();
  writing_ = false;
}

platform::FileDialogResult ShowOpenDialog(OpenDialogLogic& logic, const platform::FileDialogRequest& request,
                                          QWidget* parent) {
  COpenDialog dialog(logic, request, parent);
  platform::FileDialogResult result;
  const bool accepted = platform::ExecDialog(dialog) == QDialog::Accepted;
  // The dialog and the callback that captures it end with this function, so the callback is
  // removed from the logic first.
  logic.onChanged = nullptr;
  // A cancelled dialog returns the default result, with no answer set and no paths.
  if (!accepted) return result;
  result.answer = platform::kIdOk;
  for (const QString& path : dialog.selectedFiles()) result.paths.push_back(path.toStdString());
  return result;
}
