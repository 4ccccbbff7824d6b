/*
 * A file dialog for choosing a log, with a nine-row table showing the co-registration record read
 * from whichever file is current. The constructor configures the dialog from the request, puts the
 * table below the dialog's own grid and connects currentChanged to ShowFile. ShowFile resets the
 * table and the present/record members before reading, so a file without a valid record leaves
 * them cleared. Choose runs the dialog modally through the prompt service and returns the first
 * selected path.
 */
#include "registration/open_trans_param_dlg.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QTableWidget>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr const char* kRowLabels[9] = {"Shift in X (um)", "Shift in Y (um)", "Shift in Z (um)",
                                       "Alpha (degree)",  "Beta  (degree)",  "Gamma (degree)",
                                       "Target flipped in X", "Target flipped in Y", "Reference dataset"};

}  // namespace

COpenTransParamDlg::COpenTransParamDlg(const platform::FileDialogRequest& request, QWidget* parent)
    : QFileDialog(parent, Q(request.title), Q(request.initialFolder)) {
  // The table is added to the dialog's own layout, which exists only with Qt's non-native dialog.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.defaultExtension.empty()) setDefaultSuffix(Q(request.defaultExtension));
  QStringList filters;
  for (const std::string& entry : platform::QtFileDialogFilters(request.filter)) filters << Q(entry);
  setNameFilters(filters);
  if (!request.fileName.empty()) selectFile(Q(request.fileName));

  list = new QTableWidget(9, 2, this);
  list->setObjectName("1180");
  list->setHorizontalHeaderLabels({"Transformation", "Value"});
  list->setColumnWidth(0, 160);
  list->setColumnWidth(1, 200);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->setMinimumHeight(230);
  // The table takes a new row below the existing grid and spans all its columns. If the layout is
  // not a grid, the table is created but not placed.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(list, grid->rowCount(), 0, 1, grid->columnCount());
  FillTransformList();
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { ShowFile(path.toStdString()); });
  // A file proposed by the caller shows its record at once.
  const QStringList proposed = selectedFiles();
  if (proposed.size() == 1) ShowFile(proposed.front().toStdString());
  ready = true;
}

void COpenTransParamDlg::FillTransformList() {
  for (int r = 0; r < 9; ++r) {
    list->setItem(r, 0, new QTableWidgetItem(kRowLabels[r]));
    list->setItem(r, 1, new QTableWidgetItem("---"));
  }
}

void COpenTransParamDlg::ShowFile(const std::string& file) {
  FillTransformList();
  present = false;
  record = reg3d::RegistrationRecord{};
  // A file whose extension is not "log" in any case leaves every value as "---" and `present`
  // false.
  if (!platform::EqualsNoCase(GetFileExt(file), "log")) return;
  reg3d::RegistrationRecord r;
  if (!reg3d::ReadRegistrationRecord(r, file, nullptr, true, 4)) return;
  present = true;
  record = r;
  // The first six record values fill the shift and angle rows in order, with three decimals each.
  for (int k = 0; k < 6; ++k) list->item(k, 1)->setText(Q(platform::FormatC("%.3f", double(r.values[size_t(k)]))));
  list->item(6, 1)->setText(r.flipX > 0 ? "Yes" : "No");
  list->item(7, 1)->setText(r.flipY > 0 ? "Yes" : "No");
  list->item(8, 1)->setText(Q(r.reference.empty() ? "Unknown" : r.reference));
}

platform::FileDialogResult COpenTransParamDlg::Choose(const platform::FileDialogRequest& request, QWidget* parent) {
  return platform::ChooseFile(
      request,
      [&request, parent] {
        COpenTransParamDlg dialog(request, parent);
        platform::FileDialogResult result;
        // Cancel, or an accept with no selected file, returns the default result without kIdOk.
        if (platform::ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return result;
        result.answer = platform::kIdOk;
        result.paths.push_back(dialog.selectedFiles().front().toStdString());
        return result;
      },
      parent);
}
