// The annotation settings dialog: edits the document's annotation block (annotation_controls.h holds
// the logic), applies it to the panes, writes the settings file and the shown dataset's remark lines,
// loads another settings file and saves the settings under a new name.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "app/annotation_controls.h"

class CColorStatic;
class CPallaskopDoc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// What the dialog asks of the document's view and the frame.
class AnnotationHost {
 public:
  virtual ~AnnotationHost() = default;
  // The document refreshes its annotation data, the view lays its panes out again and recomputes the
  // profile curve.
  virtual void RefreshAnnotationLayout() = 0;
  // With an active view: the views re-rendered with the colour scale unchanged, the view redrawn at
  // once and the "3D navigation" pane invalidated.
  virtual void RepaintViews() = 0;
  virtual void RedrawView() = 0;
};

class CAnnotationDlg : public QDialog {
  Q_OBJECT

 public:
  CAnnotationDlg(CPallaskopDoc& doc, AnnotationHost& host, QWidget* parent = nullptr);

  int ChangeCounter() const { return counter_; }
  const AnnotationControls& Controls() const { return c_; }

  // Handlers, public for tests.
  void OnViewsClicked();
  void On2DClicked();
  void OnInstituteClicked();
  void OnOperatorClicked();
  void OnUserBackgroundClicked();
  void OnTransparentClicked();
  void OnFont();
  void OnColor();
  void OnLoad();
  void OnSaveAs();
  void OnApply();
  void accept() override;
  void reject() override;

 protected:
  // A click on the text sample opens the font chooser, one on the swatch the colour chooser.
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:

  QCheckBox* chkPane;            // 1064
  QCheckBox* chkViews;           // 1065
  QComboBox* cmbWhichView;       // 1054
  QComboBox* cmbViewsLevel;      // 1055
  QCheckBox* chk2D;              // 1066
  QComboBox* cmb2DLevel;         // 1056
  QComboBox* cmb2DPosition;      // 1057
  QCheckBox* chkColorBar;        // 1204
  QComboBox* cmbColorBarOption;  // 1058
  QCheckBox* chkScaleBar;        // 1195
  QCheckBox* chkObject;          // 1190
  QCheckBox* chkAcquisition;     // 1191
  QCheckBox* chkAcquisitionTime;   // 1201
  QCheckBox* chkAcquisitionStart;  // 1203
  QCheckBox* chkScanner;         // 1192
  QCheckBox* chkManufacturer;    // 1202
  QCheckBox* chkInstitute;       // 1193
  QLineEdit* edtInstitute;       // 1188
  QCheckBox* chkOperator;        // 1197
  QLineEdit* edtOperator;        // 1189
  std::array<QLineEdit*, 3> edtRemarks;  // 1185, 1186, 1187
  CColorStatic* stcSample;       // 1196
  CColorStatic* stcSwatch;       // 1198
  QCheckBox* chkUserBackground;  // 1068
  QCheckBox* chkTransparent;     // 1067
  QLineEdit* edtSettingsFile;    // 1194
  QPushButton* btnApply;         // 1083

 private:
  void BuildControls();
  void ConnectCounting();
  void Count();
  void ShowControls();   // the model into the widgets
  void ReadControls();   // the widgets into the model
  void ShowSamples();
  bool DatasetShown() const;
  bool Apply();  // false when the dialog is to stay open (never, so far)

  CPallaskopDoc& doc_;
  AnnotationHost& host_;
  const AnnotationBlock& block_;     // the document's, changed through EditAnnotation
  const std::string& settingsPath_;  // the preferences' annotation setting file
  int counter_ = 0;
  int32_t viewingMode_ = 0;
  AnnotationControls c_;
};

// The command's dialog over the document (`exec` runs it modally; tests drive it). The dialog's result.
int RunAnnotationSettingsDialog(CPallaskopDoc& doc, AnnotationHost& host, QWidget* parent,
                                const std::function<int(CAnnotationDlg&)>& exec = {});
