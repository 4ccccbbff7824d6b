// The "2D registration" pane: C2DRegBar hosts C2DRegDlg, a thin window over the toolkit-free
// Reg2DSession. The dialog shows the session's control state, forwards the controls' notifications,
// hands both images to the main view's single pane as its two layers, runs the search and saves.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "dataset/annotation_block.h"
#include "display/registration_seam.h"
#include "registration/model/reg2d_session.h"
#include "registration/registration_pane.h"
#include "ui/sizing_control_bar_cf.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QTreeWidget;
class CPallaskopDoc;
class CPallaskopView;
class CImageWinEx;
class RegistrationColourControls;
class PaneTable;

// The control ids of the pane's template.
enum Reg2DControl : int {
  kId2DDatasetList = 1096,
  kId2DLoad = 1094,
  kId2DDataInfo = 1095,
  kId2DUseTargetResolution = 1064,
  kId2DFlipX = 1156,
  kId2DFlipY = 1157,
  kId2DVoiDisplay = 1054,
  kId2DColourBar = 1090,
  kId2DPalette = 1003,
  kId2DInverse = 1002,
  kId2DHistogram = 1091,
  kId2DBlending = 1097,
  kId2DBlendingLabel = 1098,
  kId2DTargetPercent = 1099,
  kId2DReferencePercent = 1104,
  kId2DRegister = 1083,
  kId2DShiftX = 1105,
  kId2DShiftY = 1106,
  kId2DRotation = 1107,
  kId2DZoom = 1185,
  kId2DEnableX = 1188,
  kId2DEnableY = 1189,
  kId2DEnableRotation = 1190,
  kId2DEnableZoom = 1191,
  kId2DRight = 1171,
  kId2DLeft = 1172,
  kId2DUp = 1173,
  kId2DDown = 1174,
  kId2DRotateRight = 1169,
  kId2DRotateLeft = 1170,
  kId2DZoomIn = 1186,
  kId2DZoomOut = 1187,
  kId2DReset = 1085,
  kId2DOptions = 1159,
  kId2DSave = 1158,
  kId2DCost = 1210,
  kId2DColourScale2D = 1152,
};

class C2DRegDlg : public QWidget, public IRegistrationPane, public IRegistrationSeam {
 public:
  C2DRegDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
            QWidget* parent = nullptr);
  ~C2DRegDlg() override;

  reg2d::Reg2DSession& Session() { return session_; }
  QWidget* Control(int id) const;

  // IRegistrationPane
  bool ImagesLoaded() const override { return session_.ready; }
  int BusyCount() const override { return session_.busy.load(); }
  void ResetSession() override;
  void SetCancelFlag(int flag) override { session_.SetCancelFlag(flag); }
  void ShowInMainView() override { ShowInMainView(reg2d::kKeepMode, false, true); }
  void LoadOptionsFromDoc() override;
  void FillDatasetList() override { FillDatasetList(reg2d::kKeepMode); }
  bool GetCaptionText(std::string& text, bool fullForm) override { return session_.GetCaptionText(text, fullForm); }
  std::string ProposedDatasetPath() const override { return proposedPath_; }
  void SetProposedDatasetPath(const std::string& path) override { proposedPath_ = path; }
  bool ContrastTexts(std::string texts[4]) override;
  void FillAnnotation(AnnotationBlock& block) override;
  void NudgeInPane(int paneType, float dx, float dy) override;
  void ShiftStep(int axis, int sign) override;

  // IRegistrationSeam: the 2D side.
  RegistrationPaneState State(int dimension) const override;
  void Nudge(int dimension, int view, float degrees) override;
  void Reset(int dimension) override;
  void UpdateViewRoi(bool redraw) override;

  // The pane's operations.
  bool ShowInMainView(int mode, bool keepHistogram, bool redrawAll);
  void FillDatasetList(int mode);
  void UpdateDisplayControls(int mode);
  void OnListDoubleClick(int row);
  void OnListItemChanged(int row);
  void OnLoad();
  void OnReset();
  void OnRegister();
  void OnSave();
  void OnOptions();
  void OnDataInfo();
  void OnEnableCheck(int box);
  void OnTypedValue(int which, const QString& text);
  void OnPaletteChange();
  void OnVoiDisplayChange(int index);
  void OnBlending(int position);
  void OnUpdateColourScale(int32_t w, int32_t l);
  void OnChangeColourScale(int32_t w);
  void OnUpdateMinMax(int32_t w, int32_t l);
  void OnHistogramClick();
  // After a change of the transform: redraw and show the values.
  void TransformChanged(bool keepHistogram);

 private:
  void BuildControls();
  void SetBusy(int32_t state);
  bool LoadToMainDisplay(std::string& messages);
  // The main pane's display bitmap as one byte per pixel, rows in storage order; false for other depths.
  bool CaptureDisplay(std::vector<uint8_t>& out, std::string& messages);
  bool WriteSaved(const std::string& path, const std::string& format, const std::vector<uint8_t>& pixels,
                  int32_t channels, std::string& failures);
  CImageWinEx* MainPane() const;
  CPallaskopDoc* Document() const { return document_ ? document_() : nullptr; }
  CPallaskopView* View() const { return view_ ? view_() : nullptr; }
  void SetTitle();

  class DocumentAdapter;
  std::function<CPallaskopDoc*()> document_;
  std::function<CPallaskopView*()> view_;
  std::unique_ptr<DocumentAdapter> adapter_;
  reg2d::Reg2DSession session_;
  RegistrationDisplayRecord displayRecord_;
  std::string proposedPath_;

  QTreeWidget* list_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* dataInfo_ = nullptr;
  QCheckBox* useTarget_ = nullptr;
  QCheckBox* flipX_ = nullptr;
  QCheckBox* flipY_ = nullptr;
  QComboBox* voi_ = nullptr;
  QComboBox* palette_ = nullptr;
  QCheckBox* inverse_ = nullptr;
  RegistrationColourControls* colour_ = nullptr;
  QSlider* blend_ = nullptr;
  QLabel* blendLabel_ = nullptr;
  QLabel* targetPercent_ = nullptr;
  QLabel* referencePercent_ = nullptr;
  QPushButton* register_ = nullptr;
  std::array<QLineEdit*, 4> edits_{};        // shift x, shift y, rotation, zoom
  std::array<QCheckBox*, 4> enableBoxes_{};  // +-X, +-Y, Rotation, Zoom
  std::array<QToolButton*, 8> arrows_{};     // >, <, ^, V, R2R, R2L, +, -
  QPushButton* reset_ = nullptr;
  QPushButton* options_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cost_ = nullptr;
};

// The docking bar of the pane.
class C2DRegBar : public CSizingControlBarCF {
 public:
  explicit C2DRegBar(QWidget* parent = nullptr) : CSizingControlBarCF(parent) {}
};

// Adds the 2D registration pane to the frame's pane table.
void Register2DRegistrationPane(PaneTable& table, std::function<CPallaskopDoc*()> document,
                                std::function<CPallaskopView*()> view);
