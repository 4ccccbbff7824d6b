/*
 * A Qt panel that lists the document's VOIs and edits them through model_. Each handler copies the
 * document's VoiList, lets model_ change the copy, hands it back with StoreList, rebuilds the rows
 * with FillVoiList and shows the current VOI in the 3D views through ActivateVoi. The buttons load
 * and keep .vlf list files, edit labels, switch shift-all and same-size, and run the save of all
 * VOIs. The document and view are fetched through callbacks on each use, so every handler checks
 * for null first. C3DROIBar hosts the panel in a sizing bar and hides the VOI overlay when the bar
 * hides.
 */
#include "voi_export/multi_voi_dlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <cmath>

#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"
#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/window_messages.h"
#include "ui/dialog_units.h"
#include "ui/template_layout.h"
#include "voi_export/model/voi_list_file.h"
#include "voi_export/save_all_vois.h"

namespace {

// The file dialog's filter string: description, pattern, and a double bar ending the list.
constexpr const char* kVlfFilter = "Text file (*.vlf)|*.vlf||";

// The current dataset's list: the image path less its digits and extension, plus "_VOIList.vlf".
std::string DatasetListName(const CPallaskopDoc& doc) {
  const std::string& file = doc.Dataset().sFileName;
  // Example: "scan0001.bmp" with 4 sequence digits gives "scan_VOIList.vlf"; a name no longer than
  // digits + 4 gives an empty path.
  const size_t cut = size_t(doc.Dataset().nSeqDigits) + 4;
  return file.size() > cut ? file.substr(0, file.size() - cut) + "_VOIList.vlf" : std::string();
}

// The same 1e-7 test on rotation.w that the run plan uses.
bool Rotated(const OrientationFrame& frame) { return std::fabs(frame.rotation.w - 1.0f) > 1e-7f; }

}  // namespace

VoiListGeometry VoiGeometryOf(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  VoiListGeometry g;
  // The current dimensions are the loaded volume, and the global ones the source image size and
  // total sequence count.
  const int32_t current[3] = {d.iVolWidth, d.iVolHeight, d.iSlicesLoaded};
  const int32_t global[3] = {d.iSrcWidth, d.iSrcHeight, d.dsInfoOrig.iTotalSeq};
  const int32_t down[3] = {d.iResizeX, d.iResizeY, d.iResizeZ};
  const float pixel[3] = {d.fPixelSizeX, d.fPixelSizeY, d.fPixelSizeZ};
  for (int axis = 0; axis < 3; ++axis) {
    g.currentDims[axis] = current[axis];
    g.globalDims[axis] = global[axis];
    g.downsampling[axis] = down[axis];
    g.pixelSize[axis] = pixel[axis];
  }
  g.firstSequence = d.dsInfoOrig.iFirstSeq;
  g.sequenceStep = d.dsInfoOrig.iSeqStep;
  return g;
}

C3DROIDlg::C3DROIDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
                     QWidget* parent)
    : QWidget(parent),
      list(new QTreeWidget(this)),
      add(new QPushButton(QStringLiteral("Add "), this)),
      remove(new QPushButton(QStringLiteral("Remove"), this)),
      removeAll(new QPushButton(QStringLiteral("Remove all"), this)),
      load(new QPushButton(QStringLiteral("Load"), this)),
      keep(new QPushButton(QStringLiteral("Keep"), this)),
      saveVoi(new QPushButton(QStringLiteral("Save VOI"), this)),
      options(new QPushButton(QStringLiteral("Options ..."), this)),
      shiftAll(new QCheckBox(QStringLiteral("Shift all"), this)),
      sameVoi(new QCheckBox(QStringLiteral("Same VOI"), this)),
      document_(std::move(document)),
      view_(std::move(view)) {
  // Geometry is laid out in dialog units of the template font, so the panel scales with it.
  setFont(TemplateFont());
  const DialogUnits units(font());
  list->setGeometry(units.Rect(7, 7, 250, 170));
  QWidget* column[] = {add, remove, removeAll, load, keep, options, shiftAll, sameVoi};
  // The eight controls stack in one column, 18 units apart from y 7; "Save VOI" sits apart at the
  // bottom.
  for (int i = 0; i < 8; ++i) column[i]->setGeometry(units.Rect(264, 7 + 18 * i, 50, 14));
  saveVoi->setGeometry(units.Rect(264, 163, 50, 14));
  resize(units.X(320), units.Y(184));

  list->setColumnCount(3);
  list->setHeaderLabels({QStringLiteral("Index"), QStringLiteral("Label"), QStringLiteral("Description")});
  list->setColumnWidth(0, 40);
  list->setColumnWidth(1, 100);
  list->setColumnWidth(2, 300);
  list->header()->setSectionsClickable(false);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSortingEnabled(false);

  // Activates only a row other than model_.current. SelectVoi blocks the list's signals, so its
  // own selection never comes back through here.
  connect(list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    model_.shiftAll = shiftAll->isChecked();
    const int32_t row = list->indexOfTopLevelItem(item);
    if (row != model_.current) ActivateVoi(row, true);
  });
  connect(list, &QTreeWidget::itemPressed, this, [this] { OnRowPressed(); });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    EditLabel(list->indexOfTopLevelItem(item));
  });
  connect(add, &QPushButton::clicked, this, [this] { AddVoi(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { OnRemoveAll(); });
  connect(load, &QPushButton::clicked, this, [this] { OnLoad(); });
  connect(keep, &QPushButton::clicked, this, [this] { OnKeep(); });
  connect(saveVoi, &QPushButton::clicked, this, [this] { OnSaveVoi(); });
  connect(options, &QPushButton::clicked, this, [this] { OnOptions(); });
  connect(shiftAll, &QCheckBox::clicked, this, [this] { OnShiftAll(); });
  connect(sameVoi, &QCheckBox::clicked, this, [this] { OnSameVoi(); });

  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  // Options come from the system folder, or from an empty folder when no document exists yet.
  ReadMultiVoiOptions(model_.options, doc ? doc->Prefs().sSystemFolder : std::string());
  model_.stem = model_.options.defaultLabel;
  FillVoiList();
  // Index -1 makes ActivateVoi fall back to the selected row or the first, without centring the
  // views.
  ActivateVoi(-1, false);
}

void C3DROIDlg::ReadOptionsForDocument() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  const std::string folder = doc ? doc->Prefs().sSystemFolder : std::string();
  // Re-reads only when this document's folder gives a different default list path, so unchanged
  // options are not read again.
  if (DefaultVoiListPath(folder) != model_.options.defaultListPath) ReadMultiVoiOptions(model_.options, folder);
}

int32_t C3DROIDlg::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void C3DROIDlg::StoreList(VoiList voiList) {
  if (CPallaskopDoc* doc = document_ ? document_() : nullptr) doc->SetVoiList(std::move(voiList));
}

void C3DROIDlg::FillVoiList() {
  // Signals are blocked so clearing and refilling the rows does not fire currentItemChanged.
  QSignalBlocker quiet(list);
  list->clear();
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return;
  VoiList voiList = doc->View().voiList;
  if (voiList.entries.empty()) {
    // An empty list is initialised from the document's geometry only when a 3D volume is loaded;
    // otherwise the panel stays empty.
    if (!doc->Dataset().b3DLoaded) return;
    const VoiListGeometry geometry = VoiGeometryOf(*doc);
    InitVoiList(voiList, 64, &geometry);
  }
  for (const MultiVoiRow& row : model_.Rows(voiList)) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdString(row.index));
    item->setText(1, QString::fromStdString(row.label));
    item->setText(2, QString::fromStdString(row.description));
  }
  // The list is stored back even when it was only read, so an initialised list reaches the
  // document.
  StoreList(std::move(voiList));
}

int32_t C3DROIDlg::SelectVoi(int32_t row) {
  QSignalBlocker quiet(list);
  model_.current = row;
  QTreeWidgetItem* item = list->topLevelItem(row);
  list->clearSelection();
  if (item) {
    item->setSelected(true);
    list->setCurrentItem(item);
  }
  // model_.current becomes whatever is actually selected, so a row out of range leaves -1.
  model_.current = SelectedRow();
  if (model_.current >= 0)
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      list->topLevelItem(i)->setText(0, QString::fromStdString(platform::FormatC(i == model_.current ? " %d* " : " %d ", i + 1)));
  return model_.current;
}

bool C3DROIDlg::ActivateVoi(int32_t index, bool centre) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return false;
  const int32_t count = doc->View().voiList.count;
  // The VOI overlay is shown exactly when the list has entries.
  doc->SetVoiShown(count > 0);
  if (count <= 0) return false;
  // An out-of-range index falls back to the selected row, else to row 0.
  if (index < 0 || index >= count) index = SelectedRow() >= 0 ? SelectedRow() : 0;
  if (index != model_.current) SelectVoi(index);
  if (model_.current < 0) return false;
  const VoiList& voiList = doc->View().voiList;
  return ShowVoiInViews(voiList.entries[size_t(model_.current)], voiList.downsampling, centre);
}

bool C3DROIDlg::ShowVoiInViews(const VoiRecord& voi, const int32_t f[3], bool centre) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  CPallaskopView* view = view_ ? view_() : nullptr;
  // Works only in 3D viewing mode with a volume loaded; the caller gets false otherwise.
  if (!doc || !view || !doc->Dataset().b3DLoaded || doc->Dataset().ViewingMode != kView3D) return false;
  const DatasetState& d = doc->Dataset();
  const int32_t down[3] = {d.iResizeX, d.iResizeY, d.iResizeZ};
  VoiViewRects r;
  if (!VoiRectsInViews(voi, f, down, d.iVolHeight, d.iSlicesLoaded, r)) return false;
  // The view keeps its three rectangles from one box: the transaxial one and the sagittal depth.
  view->SetVoiRects(r.tra[0], r.tra[2], d.iVolHeight - r.tra[3], d.iVolHeight - r.tra[1], r.sag[0], r.sag[2]);
  if (centre) {
    // Centring redraws every view and moves the image views to the VOI's centre slice and point;
    // otherwise only this view repaints.
    doc->InvalidateViews(kRefreshAll);
    view->OnUpdateImageView(static_cast<platform::WParam>(r.centreZ),
                            reinterpret_cast<platform::LParam>(r.centreXY));
  } else {
    view->update();
  }
  view->UpdateSelectionStatus(0);
  return true;
}

void C3DROIDlg::AddVoi() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc || !doc->Dataset().b3DLoaded) return;
  VoiList voiList = doc->View().voiList;
  // The new VOI is placed at the document's point of interest.
  const int32_t poi[3] = {doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ};
  const VoiListGeometry geometry = VoiGeometryOf(*doc);
  const bool first = voiList.count == 0;
  const int32_t index = model_.AddVoi(voiList, poi, &geometry);
  // A negative index means the model refused the new VOI, and nothing is stored.
  if (index < 0) return;
  StoreList(std::move(voiList));
  // The first VOI takes the box already drawn in the views, when there is one.
  if (first && UpdateVoiFromSelection(0, false)) return;
  FillVoiList();
  ActivateVoi(index, true);
  list->setFocus();
}

bool C3DROIDlg::UpdateVoiFromSelection(int32_t index, bool selectAfter) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  CPallaskopView* view = view_ ? view_() : nullptr;
  // Needs a 3D volume in 3D mode, a drawn selection (iRoiState above 0) and a visible pane; the
  // bar supplies paneVisible.
  if (!doc || !view || doc->Dataset().ViewingMode != kView3D || !doc->Dataset().b3DLoaded ||
      doc->View().iRoiState <= 0 || !(paneVisible && paneVisible()))
    return false;
  if (index < 0) {
    index = model_.current;
    // With no current VOI, the first one is updated and selected afterwards.
    if (index < 0) index = 0, selectAfter = true;
  }
  VoiList voiList = doc->View().voiList;
  // A list made for another loaded width or height is not updated from the views.
  if (index >= voiList.count || voiList.entries.empty() || voiList.currentDims[0] != doc->Dataset().iVolWidth ||
      voiList.currentDims[1] != doc->Dataset().iVolHeight)
    return false;
  const VoiRects rects = view->CurrentVoiRects();
  const int32_t tra[4] = {rects.tra.left, rects.tra.top, rects.tra.right, rects.tra.bottom};
  const int32_t cor[4] = {rects.cor.left, rects.cor.top, rects.cor.right, rects.cor.bottom};
  const VoiFrame frame = view->CurrentVoiFrame();
  model_.shiftAll = shiftAll->isChecked();
  // Shift-all is read before the update so the model can move the other VOIs along with this one.
  if (!model_.UpdateFromBox(voiList, index, BoxFromSelection(tra, frame.height, cor, frame.depth))) return false;
  StoreList(std::move(voiList));
  FillVoiList();
  ActivateVoi(index, true);
  if (selectAfter) SelectVoi(index);
  return true;
}

void C3DROIDlg::ResetMultiVoi() {
  // Clears both check boxes and their model flags, returns to automatic labels and re-reads the
  // options.
  shiftAll->setChecked(false);
  sameVoi->setChecked(false);
  model_.shiftAll = model_.sameVoi = false;
  model_.autoLabel = true;
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  ReadMultiVoiOptions(model_.options, doc ? doc->Prefs().sSystemFolder : std::string());
  model_.stem = model_.options.defaultLabel;
}

void C3DROIDlg::OnRowPressed() {
  model_.shiftAll = shiftAll->isChecked();
  const int32_t row = SelectedRow();
  // Pressing the current row again re-selects it, restoring its marker.
  if (row != model_.current) ActivateVoi(row, true);
  else if (model_.current >= 0) SelectVoi(model_.current);
  list->setFocus();
}

void C3DROIDlg::OnRemove() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return;
  model_.shiftAll = shiftAll->isChecked();
  VoiList voiList = doc->View().voiList;
  const int32_t next = model_.Remove(voiList, SelectedRow());
  // A result below -1 or no selected row leaves the document's list as it was.
  if (next < -1 || SelectedRow() < 0) return;
  StoreList(std::move(voiList));
  FillVoiList();
  ActivateVoi(next, true);
}

void C3DROIDlg::OnRemoveAll() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return;
  VoiList voiList = doc->View().voiList;
  model_.RemoveAll(voiList);
  StoreList(std::move(voiList));
  FillVoiList();
  // Activating row 0 of an emptied list hides the VOI overlay.
  ActivateVoi(0, false);
}

void C3DROIDlg::EditLabel(int32_t row) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc || row < 0 || row >= doc->View().voiList.count) return;
  platform::ValuePromptRequest request;
  request.caption = "Edit VOI: label only";
  request.message = "Note: VOI's can be edited by right-click on it";
  request.showValue[0] = true;
  request.label[0] = model_.autoLabel ? "VOI label (global)" : "VOI label (individual)";
  // In automatic mode the prompt shows the global stem; otherwise it shows this VOI's own label.
  const std::string shown = model_.autoLabel ? model_.stem : VoiLabel(doc->View().voiList.entries[size_t(row)]);
  request.value[0] = shown;
  request.showCheck[0] = true;
  request.checkText[0] = "Automatic VOI label";
  request.check[0] = model_.autoLabel ? 1 : 0;
  // The prompt repeats until a change is stored or the user leaves it. Unchanged and invalid
  // answers ask again, and an invalid one first explains why.
  while (platform::AskValues(request) == platform::kIdOk) {
    std::string value = request.value[0], message;
    const LabelEditStep step = CheckLabelEdit(value, request.check[0] != 0, shown, model_.autoLabel, message);
    if (step == LabelEditStep::kUnchanged) continue;
    if (step == LabelEditStep::kInvalid) {
      platform::MessageBox(message, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
      continue;
    }
    VoiList voiList = doc->View().voiList;
    if (step == LabelEditStep::kSetLabel) {
      SetVoiLabel(voiList.entries[size_t(row)], value);
    } else {
      const int answer = platform::MessageBox(
          platform::FormatC("VOI's will be labeled automatically such as %s%d, %s%d ... \nIndividually defined labels, "
                            "if any, will be lost. \nContinue?",
                            value.c_str(), 1, value.c_str(), 2),
          "Attention", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kNone, 1, this);
      // No asks for the label again; Cancel leaves without changes; Yes sets the new stem and
      // relabels every VOI.
      if (answer == platform::kIdNo) continue;
      if (answer != platform::kIdYes) break;
      model_.stem = value;
      model_.Relabel(voiList);
    }
    StoreList(std::move(voiList));
    FillVoiList();
    break;
  }
  list->setFocus();
}

void C3DROIDlg::OnShiftAll() { model_.shiftAll = shiftAll->isChecked(); }

void C3DROIDlg::OnSameVoi() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  // Unchecking, or checking with no document, just clears the flag and leaves the VOIs as they
  // are.
  if (!sameVoi->isChecked() || !doc) {
    model_.sameVoi = false;
    return;
  }
  const int answer = platform::MessageBox(
      "Check this option will force all VOI's to have the same dimension.\nBy default: all VOI's will be extended "
      "to the largest VOI. Continue? \n\nYes: adapt to the largest VOI. \nNo:  adapt to the current VOI.\nCancel: do "
      "nothing; no unified VOI.",
      "Attention!", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kNone, 1, this);
  // Only Yes (largest VOI) or No (current VOI) go on; any other answer unchecks the box.
  if (answer != platform::kIdYes && answer != platform::kIdNo) {
    sameVoi->setChecked(false);
    return;
  }
  VoiList voiList = doc->View().voiList;
  // The box is unchecked again when the model refuses the switch, and the list is then not stored.
  if (!model_.SwitchSameVoi(voiList, answer == platform::kIdYes)) {
    sameVoi->setChecked(false);
    return;
  }
  StoreList(std::move(voiList));
  FillVoiList();
  ActivateVoi(model_.current, true);
  list->setFocus();
}

void C3DROIDlg::OnLoad() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return;
  ReadOptionsForDocument();
  std::string initial = DatasetListName(*doc);
  // Offers this dataset's list file when it exists, else the default list when that exists.
  if (!platform::IsFile(initial) && platform::IsFile(model_.options.defaultListPath))
    initial = model_.options.defaultListPath;
  platform::FileDialogRequest request;
  request.title = "Read VOI definition from a text file (*.vlf)";
  request.filter = kVlfFilter;
  request.defaultExtension = "vlf";
  request.fileName = initial;
  const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
  const std::string& path = chosen.paths.front();
  VoiList read;
  std::string stem, messages;
  OrientationFrame frame;
  const int32_t count = ReadVoiListFile(messages, path, read, stem, &frame);
  // A malformed entry ends the list; its reason (the entry and its line) is told with what was read.
  if (count < 1) {
    platform::MessageBox(platform::FormatC("Failed to obtain VOI info from %s. ", path.c_str()) + messages, "Warning",
                         platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
    return;
  }
  if (!messages.empty())
    platform::MessageBox(messages.substr(messages.front() == '\n' ? 1 : 0), "Warning", platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, this);
  VoiList voiList = doc->View().voiList;
  // A list never sized for this dataset is first initialised from the document's geometry.
  if (voiList.currentDims[0] < 1) {
    const VoiListGeometry geometry = VoiGeometryOf(*doc);
    InitVoiList(voiList, 0, &geometry);
  }
  std::string why;
  // Every entry read must be copied; otherwise nothing is stored and the reason is shown.
  if (CopyVoiList(read, voiList, &why) < count) {
    platform::MessageBox("No VOI loaded. " + why, "Warning", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1,
                         this);
    return;
  }
  // A stem in the file turns automatic labels on and replaces the current stem; a missing stem
  // turns them off.
  model_.autoLabel = !stem.empty();
  if (!stem.empty()) model_.stem = stem;
  StoreList(std::move(voiList));
  const std::string note = ApplyListFrame(frame);
  if (!note.empty())
    platform::MessageBox(note, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
  // Clearing the current row makes ActivateVoi(0) reselect and mark row 0 even when it was current
  // before.
  model_.current = -1;
  FillVoiList();
  ActivateVoi(0, true);
}

std::string C3DROIDlg::ApplyListFrame(const OrientationFrame& listFrame) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return {};
  std::string note;
  OrientationFrame target;
  // A rotated list frame is applied; an unrotated list resets a rotated document to the default
  // frame; with neither rotated, nothing changes and no note is given.
  if (Rotated(listFrame)) {
    note = "The loaded VOI list contains global rotation: it is applied automatically. ";
    target = listFrame;
  } else if (Rotated(doc->View().orient)) {
    note = "The loaded VOI list contains no rotation. Reset current rotation. ";
  } else {
    return note;
  }
  const OrientationFrame replaced = doc->View().orient;
  doc->SetOrientation(target);
  // The old frame goes to the view so it can restore it. A tilted target passes 100 and any other
  // passes 0; without a view, every view is just redrawn.
  if (CPallaskopView* view = view_ ? view_() : nullptr)
    view->RotateImageView(0, IsFrameTilted(target) ? 100 : 0, &replaced);
  else
    doc->InvalidateViews(kRefreshAll);
  // The view puts the old frame back when a tilted one would have to be cut from a volume left on disk
  // (the user declined loading it into memory).
  if (IsFrameTilted(target) && !IsFrameTilted(doc->View().orient))
    note = "The loaded VOI list contains global rotation: it is not applied, the volume is not in memory. ";
  return note;
}

void C3DROIDlg::OnKeep() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) return;
  ReadOptionsForDocument();
  const VoiList& voiList = doc->View().voiList;
  if (voiList.count < 1) {
    platform::MessageBox("No VOI has been defined.", "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone,
                         1, this);
    return;
  }
  const OrientationFrame* frame = nullptr;
  // A rotated document saves its frame with the list after confirmation; an unrotated one saves
  // none.
  if (Rotated(doc->View().orient)) {
    if (platform::MessageBox("Current image is rotated. VOI's are defined on the stationary coordinate system. \n\n"
                             "The orientation will be saved as well. When loading VOI's back, the rotation will be "
                             "taken into account as well. \n\nContinue? ",
                             "Attention", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                             this) != platform::kIdOk)
      return;
    frame = &doc->View().orient;
  }
  bool updateDefault = false;
  const std::string& defaultList = model_.options.defaultListPath;
  // The offer to update the default list is made only when the option is on and the default path
  // is longer than 4 characters and names an existing file; Cancel there stops the save.
  if (model_.options.useDefaultList && defaultList.size() > 4 && platform::IsFile(defaultList)) {
    const int answer = platform::MessageBox(
        "Current VOI's will be saved in a given VLF file. \n\nDo you also want to update the default VLF file (in "
        "system folder, can be used for other datasets)?\n",
        "Attention", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kNone, 1, this);
    if (answer == platform::kIdCancel) return;
    updateDefault = answer == platform::kIdYes;
  }
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save VOI definition in a text file (*.vlf)";
  request.filter = kVlfFilter;
  request.defaultExtension = "vlf";
  request.fileName = DatasetListName(*doc);
  const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
  std::string report, messages;
  // Each write counts as successful only when it wrote every VOI of the list.
  if (updateDefault)
    report += WriteVoiListFile(messages, defaultList, voiList, frame) == voiList.count
                  ? platform::FormatC("Default VLF is updated: \n   %s", defaultList.c_str())
                  : platform::FormatC("Failed updating the default VLF file: \n   %s", defaultList.c_str());
  if (!report.empty()) report += "\n";
  const std::string& path = chosen.paths.front();
  report += WriteVoiListFile(messages, path, voiList, frame) == voiList.count
                ? platform::FormatC("VOI list is saved in: \n   %s", path.c_str())
                : platform::FormatC("Failed saving VOI's in VLF file: \n   %s", path.c_str());
  platform::MessageBox(report, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
}

bool C3DROIDlg::SaveAll(std::string& messages, int32_t& cancelled, bool showMessages, std::string* notices) {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  if (!doc) {
    messages = "NULL pMainFrm.";
    return false;
  }
  SaveAllVoisHooks hooks;
  hooks.clearWindows = [doc] {
    // The window message is registered once on first use and posted to the host's main window,
    // when there is a host.
    static const uint32_t kClearWindows = platform::RegisterWindowMessage("pk_clear_windows");
    if (doc->Host()) platform::PostWindowMessage(doc->Host()->MainWindow(), kClearWindows, 0, 0);
  };
  const bool ok = SaveAllVOIs(*doc, model_, messages, cancelled, showMessages, hooks, notices);
  // The saving may change the list, so the rows are rebuilt whether or not it succeeded.
  FillVoiList();
  return ok;
}

void C3DROIDlg::OnSaveVoi() {
  std::string messages;
  int32_t cancelled = 0;
  SaveAll(messages, cancelled, true);
}

void C3DROIDlg::OnOptions() {
  CPallaskopDoc* doc = document_ ? document_() : nullptr;
  ReadOptionsForDocument();
  MultiVoiOptions& o = model_.options;
  platform::ValuePromptRequest request;
  request.caption = "Options for multi-VOI function";
  request.showValue[0] = true;
  request.label[0] = platform::FormatC("Default VOI label (%s)", o.defaultLabel.c_str());
  if (model_.autoLabel && !model_.stem.empty()) request.label[0] += platform::FormatC(",current is %s", model_.stem.c_str());
  request.value[0] = o.defaultLabel;
  const char* boxes[4] = {"Use default VOI's at first loading", "Save VOI in sub-folder",
                          "Remove original images after saving VOI's", "Create SPR file for each saved VOI"};
  const bool states[4] = {o.useDefaultList, o.saveInSubFolder, o.removeOriginals, o.createNavigation};
  for (size_t i = 0; i < 4; ++i) {
    request.showCheck[i] = true;
    request.checkText[i] = boxes[i];
    request.check[i] = states[i] ? 1 : 0;
  }
  std::string label;
  for (;;) {
    // Asks until the default label passes CheckDefaultLabel; cancelling the prompt discards every
    // change.
    if (platform::AskValues(request) != platform::kIdOk) return;
    label = request.value[0];
    std::string message;
    if (CheckDefaultLabel(label, message)) break;
    platform::MessageBox(message, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
  }
  const std::string oldLabel = o.defaultLabel;
  o.defaultLabel = label;
  o.saveInSubFolder = request.check[1] != 0;
  o.removeOriginals = request.check[2] != 0;
  o.createNavigation = request.check[3] != 0;
  // The first check box goes through ConfigureDefaultVoiList with the current list (an empty one
  // without a document) rather than being stored directly.
  ConfigureDefaultVoiList(o, request.check[0] != 0, doc ? doc->View().voiList : VoiList{}, this);
  // Renaming is offered only for a label that differs, ignoring case, from both the old default
  // and the current stem.
  if (!platform::EqualsNoCase(label, oldLabel) && !platform::EqualsNoCase(label, model_.stem) && doc) {
    const std::string question =
        model_.autoLabel
            ? platform::FormatC("Default VOI name is now: %s. Replace the current name (%s)?", label.c_str(),
                                model_.stem.c_str())
            : platform::FormatC("Default VOI name is now: %s. For current VOI's, the automatic naming is turned off."
                                "\nUse default VOI name will turn on automatic naming, which also implies discarding "
                                "current names.\nDo you want to apply the default VOI name to current VOI list?",
                                label.c_str());
    if (platform::MessageBox(question, "Attention!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                             this) == platform::kIdOk) {
      model_.autoLabel = true;
      model_.stem = label;
      VoiList voiList = doc->View().voiList;
      model_.Relabel(voiList);
      StoreList(std::move(voiList));
      FillVoiList();
    }
  }
  // The current stem is recorded and written out with the options, whether or not the relabelling
  // was accepted.
  o.lastUsedLabel = model_.stem;
  WriteMultiVoiOptions(o, model_.stem);
}

void C3DROIDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = event->size().width(), h = event->size().height();
  // An empty size leaves the layout untouched.
  if (w <= 0 || h <= 0) return;
  // Buttons keep their size in a column 5 pixels from the right edge; "Save VOI" sits 5 pixels above the
  // bottom; the list fills the rest.
  const int right = w - 5;
  QWidget* column[] = {add, remove, removeAll, load, keep, options, shiftAll, sameVoi, saveVoi};
  int left = right;
  for (QWidget* c : column) {
    QRect g = c->geometry();
    // QRect's right edge is left + width - 1, hence the extra -1: with w = 400 the column's last
    // pixel is 394, leaving 395..399 free.
    g.moveRight(right - 1);
    if (c == saveVoi) g.moveBottom(h - 5 - 1);
    c->setGeometry(g);
    left = std::min(left, g.left());
  }
  QRect g = list->geometry();
  // The list ends 5 pixels left of the narrowest-placed control and 5 pixels above the bottom.
  g.setRight(left - 5 - 1);
  g.setBottom(h - 5 - 1);
  list->setGeometry(g);
}

C3DROIBar::C3DROIBar(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
                     QWidget* parent)
    : CSizingControlBarCF(parent), document_(document), dialog_(new C3DROIDlg(std::move(document), std::move(view))) {
  // The child is resized with the bar, and none of the four edges can be dragged.
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
  // UpdateVoiFromSelection consults this to act only while the bar is visible.
  dialog_->paneVisible = [this] { return isVisible(); };
}

void C3DROIBar::OnHideBar(bool) {
  // Hiding the bar hides the VOI overlay in the views, when a document exists.
  if (CPallaskopDoc* doc = document_ ? document_() : nullptr) doc->SetVoiShown(false);
}
