/*
 * RecentFilesChoice holds raw entries whose last character is a digit-count suffix. Rows strips
 * that suffix, splits each path into a name and a location, and adds "Other ... " at the end. The
 * dialog shows those rows. Its accept, reached by OK or a double-click, passes the selected row
 * index to Choose, which fills selectedPath and digits for the caller.
 */
#include "app/recent_files_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr const char* kOther = "Other ... ";
constexpr const char* kNoLocation = "---";

// Name after the last separator (either kind), location before it.
RecentFileRow SplitEntry(const std::string& path) {
  // For example, "C:\data\scan.img" gives name "scan.img" and location "C:\data". A path without a
  // separator gets an empty location.
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {path, ""};
  return {path.substr(slash + 1), path.substr(0, slash)};
}

}  // namespace

std::vector<RecentFileRow> RecentFilesChoice::Rows() const {
  std::vector<RecentFileRow> rows;
  if (entries_.empty()) return rows;
  for (const std::string& entry : entries_) {
    // Entries under 5 characters show as "Invalid". Choose rejects the same entries (size 4 or
    // less), so such a row yields an empty path.
    if (entry.size() < 5)
      rows.push_back({"Invalid", kNoLocation});
    else
      rows.push_back(SplitEntry(entry.substr(0, entry.size() - 1)));
  }
  // This row's index equals entries_.size(), so Choose treats it like no selection and leaves the
  // path empty.
  rows.push_back({kOther, kNoLocation});
  return rows;
}

void RecentFilesChoice::Choose(int row) {
  selectedPath.clear();
  digits = 0;
  if (row < 0 || row >= static_cast<int>(entries_.size()) || entries_[row].size() <= 4) return;
  const std::string& entry = entries_[row];
  selectedPath = entry.substr(0, entry.size() - 1);
  const char last = entry.back();
  // For example, "C:\x.img7" gives the path "C:\x.img" and digits 7. A last character of "2" or
  // "x" gives digits 0.
  const int count = last >= '0' && last <= '9' ? last - '0' : 0;
  digits = static_cast<uint8_t>(count < 4 ? 0 : count);
}

CDlgRecentFile::CDlgRecentFile(RecentFilesChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice) {
  setWindowTitle(QStringLiteral("Recently viewed images"));
  list = new QTreeWidget(this);
  list->setObjectName(QStringLiteral("1209"));
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("File name "), QStringLiteral("Location")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setStretchLastSection(false);
  list->setColumnWidth(0, 300);
  list->setColumnWidth(1, 300);
  for (const RecentFileRow& row : choice.Rows())
    list->addTopLevelItem(
        new QTreeWidgetItem({QString::fromStdString(row.name), QString::fromStdString(row.location)}));
  // A double-click goes through accept, so Choose runs just as it does for OK.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgRecentFile::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDlgRecentFile::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(buttons);
  resize(640, 300);
}

void CDlgRecentFile::accept() {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  // With nothing selected, -1 goes to Choose, which clears the path and the digits.
  choice_.Choose(selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first()));
  QDialog::accept();
}
