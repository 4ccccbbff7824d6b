// The "3D registration" pane: C3DRegBar hosts C3DRegDlg, a thin window over the toolkit-free
// Reg3DSession. The dialog shows the session's control state, forwards the controls' notifications and
// hands the session's views to the main view's three panes.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "dataset/annotation_block.h"
#include "display/registration_seam.h"
#include "registration/model/coreg_save.h"
#include "registration/model/reg3d_runs.h"
#include "registration/model/reg3d_session.h"
#include "registration/reg3d_document.h"
#include "registration/registration_pane.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class CPallaskopDoc;
class CPallaskopView;
class CImageWinEx;
class RegistrationColourControls;
class CSimProgDlg;
struct VoiResliceJob;

// The control ids of the pane's template.
enum Reg3DControl : int {
  kIdDatasetList = 1113,
  kIdLoad = 1094,
  kIdUseTargetResolution = 1064,
  kIdFlipX = 1156,
  kIdFlipY = 1157,
  kIdVoiDisplay = 1054,
  kIdInverse = 1002,
  kIdPalette = 1003,
  kIdAutoRange = 1018,
  kIdResetRange = 1019,
  kIdBlending = 1097,
  kIdTargetPercent = 1098,
  kIdReferencePercent = 1099,
  kIdBlendingLabel = 1104,
  kIdShiftX = 1105,
  kIdShiftY = 1106,
  kIdShiftZ = 1116,
  kIdAlpha = 1119,
  kIdBeta = 1123,
  kIdGamma = 1126,
  kIdRegisterAll = 1083,
  kIdReset = 1017,
  kIdKeep = 1163,
  kIdReload = 1164,        // " Load ..."
  kIdReloadRecord = 1162,  // "Reload", hidden
  kIdOptions = 1159,
  kIdDataInfo = 1160,
  kIdSave = 1158,
  kIdStateText = 1154,
};

class C3DRegDlg : public QWidget, public IRegistrationPane, public IRegistrationSeam {
 public:
  C3DRegDlg(std::function<CPallaskopDoc*()> document, std::function<CPallaskopView*()> view,
            QWidget* parent = nullptr);
  ~C3DRegDlg() override;

  reg3d::Reg3DSession& Session() { return session_; }
  // The control of template id `id`, or null.
  QWidget* Control(int id) const;

  // IRegistrationPane
  bool ImagesLoaded() const override { return session_.commonMatrix; }
  int BusyCount() const override { return session_.busy.load(); }
  void ResetSession() override;
  void SetCancelFlag(int flag) override { session_.SetCancelFlag(flag); }
  void ShowInMainView() override { ShowInMainView(reg3d::kKeepMode, -1, false, false, true); }
  void LoadOptionsFromDoc() override { session_.LoadOptionsFromDoc(); }
  void FillDatasetList() override { FillDatasetList(reg3d::kKeepMode, -1, true, nullptr, false, true); }
  bool GetCaptionText(std::string& text, bool fullForm) override;
  bool DisplayedImage(std::string& path, int& digits) override { return session_.GetCaptionText(path, digits, false); }
  void DocumentAttached() override { InstallRecordServices(); }
  std::string ProposedDatasetPath() const override { return proposedPath_; }
  void SetProposedDatasetPath(const std::string& path) override { proposedPath_ = path; }
  bool ContrastTexts(std::string texts[4]) override;
  void FillAnnotation(AnnotationBlock& block) override;
  void MoveCursor(int x, int y, int z) override;
  void NudgeInPane(int paneType, float dx, float dy) override;
  void ShiftStep(int axis, int sign) override;
  void ViewShown(bool shown) override;

  // IRegistrationSeam: the 3D side (the 2D pane answers for itself once built).
  RegistrationPaneState State(int dimension) const override;
  void Nudge(int dimension, int view, float degrees) override;
  void Reset(int dimension) override;
  void UpdateViewVois(bool redraw) override;

  // The pane's operations.
  void FillDatasetList(int mode, int channel, bool refresh, const std::array<int32_t, 3>* point, bool extract,
                       bool show);
  void OnListDblClk(int row);
  void OnListItemChanged(int row);
  void OnLoad();
  // "Use target resolution" clicked: a loaded session asks and loads again onto the chosen grid.
  void OnUseTargetResolution(bool on);
  void OnReset();
  void OnVoiDisplayChange(int index);
  void OnBlending(int percent);
  // "Auto range" (true) or "Reset range" (false), asked for the shown channel or all of them.
  void OnRange(bool autoRange);
  void OnViewButton(int id);
  // Cuts the views (at `point`, or the cursor) and shows them; 1 when nothing failed.
  int32_t UpdateViews(const std::array<int32_t, 3>* point);
  bool ShowInMainView(int mode, int channel, bool allRanges, bool fusionScale, bool annotation);
  void UpdateControls(int mode, int channel, const std::string* text);
  // The colour controls of the shown channel (reg3d_colour.cpp): the palette list and "Inverse", the colour
  // bar's messages, the histogram's markers and double click, and the fusion's two-dimensional scale.
  void OnColorMapChange();
  void OnUpdateColorScale(int32_t w, int32_t l);
  void OnChangeColorScale(int32_t w);
  void OnCurveMinMax(int32_t w, int32_t l);
  void OnHistogramDblClk();
  RegistrationColourControls& ColourControls() { return *colour_; }

  // The automatic registrations (reg3d_register.cpp): "Register all", the "R" button of view 0 X-Y,
  // 1 X-Z or 2 Z-Y, and the runs they start: 0 done, 1 failed, 2 stopped before the search, 10 an
  // exception.
  void OnRegisterAll();
  void OnRegisterView(int view);
  int32_t RegisterTrue3D(CSimProgDlg* progress);
  int32_t RegisterPseudo3D();
  int32_t RegisterViewPseudo3D(int view, double* cost, CSimProgDlg* progress);
  // The VOI box of the main view's pane of view `view` as the runs read it.
  reg3d::PaneVoi PaneVoiOf(int view) const;

  // The co-registration record and the dialogs (reg3d_record_ops.cpp). `keep` and `voi` are the
  // record's modes (0 nothing, 1 the default logs, 2 also a file the user picks).
  bool KeepRegistrationRecord(std::string& messages, int keep, int voi, bool showBoxes);
  void LoadRegistrationRecord(std::string& messages, int keep, int voi, bool ask);
  bool WriteRegistrationVoi(std::string& messages, const std::string& file, bool showBoxes);
  bool ImportRegistrationVoi(std::string& messages, const std::string& file);
  void OnKeep();
  void OnReload();
  void OnLoadRecord();
  void OnOptions();
  void OnDataInfo();
  // The view kind (0 slices, 1 maximum-intensity projection), applied to the views at once.
  void SetViewKind(int kind);

  // "Save ..." (reg3d_save.cpp): the options dialog and the save of the co-registered volumes.
  void SaveCoRegisteredVolumes();
  // Run instead of the reslicing engine and of the session's moves to pages and back when set (tests).
  std::function<int32_t(CPallaskopDoc&, const VoiResliceJob&)> resliceRunner;
  std::function<int32_t(reg3d::RegChannel&, bool toMemory)> volumeMover;

 private:
  void BuildControls();
  void SetBusyState(int32_t busy);
  void ShowStateText(const std::string& text);
  void ShowEdits();
  void OnEditChanged(int index, const QString& text);
  bool LoadCommonMatrix(std::string& messages);
  void HandLayersToPanes(const std::array<bool, 2>& sides);
  std::array<CImageWinEx*, 3> Panes() const;
  std::array<bool, 3> PanesShown() const;
  // The centre record BlendLayers takes for view 0 X-Y, 1 X-Z or 2 Z-Y.
  std::array<int32_t, 5> TargetCentreOffset(int view) const;
  // The options dialog over the session's last choices; the session keeps what the dialog hands back
  // (also after Cancel). True after OK, `chosen` the dialog's state.
  bool SaveDialog(reg3d::CoRegSaveFlags flags, std::string folder, reg3d::CoRegSaveDialog& chosen);
  // The save at either resolution, busy and behind its progress windows.
  reg3d::CoRegSaveOutcome SaveAsLoaded(CPallaskopDoc& doc, const reg3d::CoRegSavePlan& plan);
  reg3d::CoRegSaveOutcome SaveFromDisk(CPallaskopDoc& doc, const reg3d::CoRegSavePlan& plan);
  // The controls of a session whose volumes were released (as after a failed Load).
  void ShowReleasedVolumes();
  void BuildColourControls();
  void ShowColourControls(const reg3d::ControlState& c);
  void ShowFusionScale();
  // The channel shown in modes 0 and 1; null otherwise.
  reg3d::RegChannel* ShownChannel();
  // Makes the pane the document's answer to the view's VOI keep and load in the registration modes.
  void InstallRecordServices();
  // The record's nine values taken as the transform, the views and controls refreshed.
  void TakeRecordIntoSession(const std::array<float, 9>& values);
  // "Keep" with a copy: the target log copied to a file the user picks; the note for the state text.
  std::string CopyTargetLog(std::string& messages, const std::string& targetLog);
  std::optional<reg3d::RecordModes> AskRecordModes(const char* question, const char* checkMessage, const char* first,
                                                   const char* second);
  // The last step of the common matrix: a record in the target log is taken as the start.
  void PickUpPreviousRecord();

  Reg3DDocumentAdapter documentAdapter_;
  std::function<CPallaskopView*()> view_;
  reg3d::Reg3DSession session_;
  RegistrationDisplayRecord displayRecord_;
  std::string proposedPath_;
  bool writingEdits_ = false;

  QTableWidget* list_ = nullptr;
  QPushButton* load_ = nullptr;
  QCheckBox* useTarget_ = nullptr;
  QCheckBox* flipX_ = nullptr;
  QCheckBox* flipY_ = nullptr;
  QComboBox* voi_ = nullptr;
  QCheckBox* inverse_ = nullptr;
  QComboBox* palette_ = nullptr;
  QPushButton* autoRange_ = nullptr;
  QPushButton* resetRange_ = nullptr;
  QSlider* blend_ = nullptr;
  QLabel* blendLabel_ = nullptr;
  QLabel* targetPercent_ = nullptr;
  QLabel* referencePercent_ = nullptr;
  std::array<QLineEdit*, 6> edits_{};
  std::array<QLabel*, 6> editLabels_{};
  std::array<QAbstractButton*, 18> viewButtons_{};
  std::array<QPushButton*, 3> viewRegister_{};
  QPushButton* registerAll_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* keep_ = nullptr;
  QPushButton* reload_ = nullptr;
  QPushButton* reloadRecord_ = nullptr;
  QPushButton* options_ = nullptr;
  QPushButton* dataInfo_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* state_ = nullptr;
  RegistrationColourControls* colour_ = nullptr;
};

// Adds the 2D and the 3D registration panes to the frame's pane table.
class PaneTable;
void RegisterRegistrationPanes(PaneTable& table, std::function<CPallaskopDoc*()> document,
                               std::function<CPallaskopView*()> view);
