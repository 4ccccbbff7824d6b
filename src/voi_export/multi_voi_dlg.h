// The "Multiple Volumes Of Interest " docking pane: C3DROIBar hosts C3DROIDlg, the list of the document's
// VOIs with its buttons. What the pane decides is MultiVoiModel (voi_export/model/multi_voi_model.h); the
// window keeps the document's list and the views in step with it.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/sizing_control_bar_cf.h"
#include "voi_export/model/multi_voi_model.h"

class CPallaskopDoc;
class CPallaskopView;
class OrientationFrame;
class QCheckBox;
class QPushButton;
class QTreeWidget;

// The loaded dataset's geometry as a list made for it records.
VoiListGeometry VoiGeometryOf(const CPallaskopDoc& doc);

class C3DROIDlg : public QWidget {
  Q_OBJECT

 public:
  C3DROIDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
            QWidget* parent = nullptr);

  MultiVoiModel& Model() { return model_; }
  // Whether the pane is shown (UpdateVoiFromSelection works only then); the bar tells it.
  std::function<bool()> paneVisible;

  void FillVoiList();
  int32_t SelectVoi(int32_t row);
  int32_t GetCurrentVoi() const { return model_.current; }
  bool ActivateVoi(int32_t index, bool centre);
  void AddVoi();
  bool UpdateVoiFromSelection(int32_t index, bool selectAfter);
  void ResetMultiVoi();
  void OnRemove();
  void OnRemoveAll();
  void OnLoad();
  // The frame a VOI list was kept with becomes the document's (an unrotated list resets a rotated
  // document) through the view's rotation, as a rotation typed by the user: the 3D-distance points and
  // the cross-hair point are carried and the panes cut in the new frame. The note to tell, or empty when
  // the frame stays.
  std::string ApplyListFrame(const OrientationFrame& listFrame);
  void OnKeep();
  void OnSaveVoi();
  // Saves every VOI as a dataset (SaveAllVOIs, `notices` as it gives them); "pk_clear_windows" goes to the
  // main window after the source was removed.
  bool SaveAll(std::string& messages, int32_t& cancelled, bool showMessages, std::string* notices = nullptr);
  void OnOptions();
  void OnShiftAll();
  void OnSameVoi();
  void EditLabel(int32_t row);
  // Shows one VOI in the three views (scaled by f / the document's down-sampling); false when not shown.
  bool ShowVoiInViews(const VoiRecord& voi, const int32_t f[3], bool centre);

  QTreeWidget* list;
  QPushButton* add;
  QPushButton* remove;
  QPushButton* removeAll;
  QPushButton* load;
  QPushButton* keep;
  QPushButton* saveVoi;
  QPushButton* options;
  QCheckBox* shiftAll;
  QCheckBox* sameVoi;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int32_t SelectedRow() const;
  // The options are read when the pane is made, before the frame may have a document: the default list
  // lies in the document's System folder, so they are read again once that folder is known or changed.
  void ReadOptionsForDocument();
  void OnRowPressed();
  void StoreList(VoiList list);

  std::function<CPallaskopDoc*()> document_;
  std::function<CPallaskopView*()> view_;
  MultiVoiModel model_;
};

class C3DROIBar : public CSizingControlBarCF {
  Q_OBJECT

 public:
  C3DROIBar(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
            QWidget* parent = nullptr);
  C3DROIDlg& Dialog() { return *dialog_; }

 protected:
  // Hidden VOIs are no longer drawn.
  void OnHideBar(bool floating) override;

 private:
  std::function<CPallaskopDoc*()> document_;
  C3DROIDlg* dialog_;
};
