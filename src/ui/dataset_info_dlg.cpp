/*
 * Builds a read-only tool dialog with three titled two-column lists, for the dataset, its
 * acquisition and its reconstruction, plus an optional hint line and a close button. The lists are
 * filled from a DatasetInfoContent that the dialog receives ready-made. The constructor first lays
 * out every widget and then fills the three lists through Fill, but only when a dataset is
 * present.
 */
#include "ui/dataset_info_dlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/dialog_units.h"

namespace {

// A flat list that selects whole rows and whose header cannot be clicked, so the rows keep the
// order in which Fill adds them.
QTreeWidget* MakeList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Value      ")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsClickable(false);
  list->setColumnWidth(0, 120);
  list->setColumnWidth(1, 300);
  list->setFrameShadow(QFrame::Sunken);
  return list;
}

}  // namespace

CDatasetInfoDlg::CDatasetInfoDlg(const DatasetInfoContent& content, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral(" About the dataset"));
  setWindowFlag(Qt::Tool);
  auto* layout = new QVBoxLayout(this);
  stDataset = new QLabel(QStringLiteral("Current dataset:"), this);
  lstDataset = MakeList(this);
  stAcquisition = new QLabel(QStringLiteral("Acquisition information:"), this);
  lstAcquisition = MakeList(this);
  stReconstruction = new QLabel(QStringLiteral("Reconstruction information:"), this);
  lstReconstruction = MakeList(this);
  for (QWidget* widget : std::initializer_list<QWidget*>{stDataset, lstDataset, stAcquisition, lstAcquisition,
                                                         stReconstruction, lstReconstruction})
    layout->addWidget(widget);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  auto* bottom = new QHBoxLayout;
  hint = new QLabel(QStringLiteral("* In case of doubt, check in this text file. "), this);
  // Stretch factor 1 gives the hint all spare width and keeps the close button at the right edge.
  bottom->addWidget(hint, 1);
  auto* close = new QPushButton(QStringLiteral("close"), this);
  // As the default button, it lets Enter close the dialog through accept.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  const DialogUnits units(font());
  // Sized in dialog units of the dialog's own font, so its proportions hold at any font size.
  resize(units.X(279), units.Y(391));

  // Without a dataset the labels keep their default titles and the lists stay empty.
  if (content.hasDataset) {
    Fill(stDataset, lstDataset, content.dataset);
    Fill(stAcquisition, lstAcquisition, content.acquisition);
    Fill(stReconstruction, lstReconstruction, content.reconstruction);
  }
  hint->setVisible(content.showHint);
}

void CDatasetInfoDlg::Fill(QLabel* title, QTreeWidget* list, const DatasetInfoList& content) {
  title->setText(QString::fromStdString(content.title));
  list->setEnabled(content.enabled);
  // Rows are appended in the given order, with the description in the first column and the value
  // in the second.
  for (const auto& [description, value] : content.rows)
    list->addTopLevelItem(
        new QTreeWidgetItem(QStringList{QString::fromStdString(description), QString::fromStdString(value)}));
}
