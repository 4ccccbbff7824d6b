/*
 * Builds the Qt widgets of the distance pane and binds them to a DistancePointsPane. The
 * constructor places the controls at template positions, records those positions, and wires clicks
 * and buttons to the pane's handlers, passing the selected row. After the pane refills its rows it
 * calls rowsChanged, and ShowRows copies the rows into the tree and reselects the highlighted row.
 * Resizes go through LayoutControls, which moves the controls by the pane's layout rules.
 */
#include "voi_export/distance_dlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "platform/qt/qt_conversions.h"
#include "ui/dialog_units.h"
#include "ui/template_layout.h"

C3DDistDlg::C3DDistDlg(std::function<CPallaskopDoc*()> document, QWidget* parent)
    : QWidget(parent),
      list(new QTreeWidget(this)),
      text(new QLabel(QStringLiteral("* Indicates the highlighted reference point \n   Click to highlight a reference "
                                     "point and repoisiton at this point \n   Highlight then double-click in a row "
                                     "to delete one reference point "),
                      this)),
      remove(new QPushButton(QStringLiteral("Remove"), this)),
      removeAll(new QPushButton(QStringLiteral("Remove all"), this)),
      load(new QPushButton(QStringLiteral("Load ..."), this)),
      saveAs(new QPushButton(QStringLiteral("Save as ... "), this)),
      pane_(std::move(document)) {
  // The template's places, in dialog units of the templates' font (so that the four buttons fit the
  // pane's first width); LayoutControls moves them with the pane's size.
  setFont(TemplateFont());
  const DialogUnits units(font());
  list->setGeometry(units.Rect(7, 7, 240, 111));
  text->setGeometry(units.Rect(7, 124, 240, 30));
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  remove->setGeometry(units.Rect(13, 154, 50, 14));
  removeAll->setGeometry(units.Rect(72, 154, 50, 14));
  load->setGeometry(units.Rect(130, 154, 50, 14));
  saveAs->setGeometry(units.Rect(188, 154, 50, 14));
  resize(units.X(256), units.Y(176));
  // laidOut_ keeps these template places for FitDistancePaneWidth, so they must be taken before
  // any resize moves the controls.
  laidOut_ = Controls();

  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Reference point (x, y, z)"), QStringLiteral("Distance to highlighted point")});
  list->setColumnWidth(0, 160);
  list->setColumnWidth(1, 160);
  list->header()->setSectionsClickable(false);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSortingEnabled(false);

  pane_.owner = this;
  // Rows reach the tree only through this callback, so it must be set before the FillPointList
  // call at the end of the constructor.
  pane_.rowsChanged = [this] { ShowRows(); };
  connect(list, &QTreeWidget::itemClicked, this, [this] { pane_.OnPointClick(SelectedRow()); });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { pane_.OnRemovePoint(SelectedRow()); });
  connect(remove, &QPushButton::clicked, this, [this] { pane_.OnRemovePoint(SelectedRow()); });
  connect(removeAll, &QPushButton::clicked, this, [this] { pane_.OnRemoveAllPoints(); });
  connect(load, &QPushButton::clicked, this, [this] { pane_.OnLoadPoints(); });
  connect(saveAs, &QPushButton::clicked, this, [this] { pane_.OnSavePointsAs(); });
  // FillPointList(0) highlights the first point, if there is one, and fills the tree through
  // rowsChanged.
  pane_.FillPointList(0);
}

int32_t C3DDistDlg::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void C3DDistDlg::ShowRows() {
  const auto& rows = pane_.Rows();
  // Blocks the tree's signals while it is rebuilt and reselected, so the clearing and selecting
  // below reach no connected slot.
  QSignalBlocker quiet(list);
  // Items are recreated only when the row count changes; otherwise the existing items just get new
  // text.
  if (list->topLevelItemCount() != int(rows.size())) {
    list->clear();
    for (size_t i = 0; i < rows.size(); ++i) list->addTopLevelItem(new QTreeWidgetItem(list));
  }
  for (int i = 0; i < int(rows.size()); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    item->setText(0, QString::fromStdString(rows[size_t(i)].point));
    item->setText(1, QString::fromStdString(rows[size_t(i)].distance));
  }
  list->clearSelection();
  // topLevelItem gives null for an out-of-range index, so an empty list or an out-of-range
  // highlight leaves nothing selected.
  if (QTreeWidgetItem* highlighted = list->topLevelItem(pane_.Highlighted())) {
    highlighted->setSelected(true);
    list->setCurrentItem(highlighted);
    list->scrollToItem(highlighted);
  }
}

DistancePaneControls C3DDistDlg::Controls() const {
  return {platform::ToIRect(list->geometry()), platform::ToIRect(text->geometry()),
          {platform::ToIRect(remove->geometry()), platform::ToIRect(removeAll->geometry()),
           platform::ToIRect(load->geometry()), platform::ToIRect(saveAs->geometry())}};
}

void C3DDistDlg::LayoutControls(int32_t cx, int32_t cy) {
  DistancePaneControls placed = Controls();
  // LayoutDistancePane gives nothing for a negative size or for a height that would squeeze the
  // list, and then the current places stay.
  if (const auto moved = LayoutDistancePane(cx, cy, platform::ToIRect(rect()), placed)) placed = *moved;
  // The template is wider than the pane's first floating width: the row of buttons is fitted across.
  if (int16_t(cx) >= 0) placed = FitDistancePaneWidth(cx, placed, laidOut_);
  list->setGeometry(platform::ToQRect(placed.list));
  text->setGeometry(platform::ToQRect(placed.text));
  QPushButton* buttons[] = {remove, removeAll, load, saveAs};
  // The buttons are in the order Controls lists them: Remove, Remove all, Load, Save as.
  for (size_t i = 0; i < 4; ++i) buttons[i]->setGeometry(platform::ToQRect(placed.buttons[i]));
}

void C3DDistDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls(event->size().width(), event->size().height());
}

C3DDistBar::C3DDistBar(std::function<CPallaskopDoc*()> document, QWidget* parent)
    : CSizingControlBarCF(parent), dialog_(new C3DDistDlg(std::move(document))) {
  // The dialog always fills the bar.
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}
