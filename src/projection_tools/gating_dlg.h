// CGatingDlg: the "Image-based sorting" pane. Stage one places the ROI on the benchmark steps of the
// projection series while the view shows the projections; stage two retrieves and processes the
// intensity curve and shows it with its gate lines. The decisions are the toolkit-free core's
// (projection_tools/gating); the dialog keeps the pane's state, runs the work behind the progress dialog
// and shows the results.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "projection_tools/gating/gating_pane_model.h"
#include "projection_tools/gating/gating_settings.h"
#include "projection_tools/gating/intensity_curve.h"
#include "projection_tools/gating_pane.h"
#include "ui/curve_win.h"
#include "ui/sizing_control_bar_cf.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class CPreciseSlider;

class CGatingDlg : public QWidget, public IGatingPane {
  Q_OBJECT

 public:
  explicit CGatingDlg(QWidget* parent = nullptr);
  ~CGatingDlg() override;

  // ---- IGatingPane ----
  void AttachDocument(CPallaskopDoc* doc) override;
  bool IsBusy() const override { return iBusy.load() != 0; }
  void StartSorting(bool listMode) override;
  void ResetGatingCurves() override { ResetCurves(true, false, false); }
  void UpdateGatingControls() override;
  void UpdateGatingDisplay() override { ShowGatingRoi(true); }
  void ImageShown() override;
  // The bar was hidden (its close box): the ROI is no longer shown nor editable.
  void OnPaneHidden();

  // ---- operations ----
  void ResetCurves(bool freeCurves, bool keepConstraint, bool refresh);
  // -1 curve stage, 1 ROI stage, 0 neither; see the handlers.
  void SwitchGatingStage(int32_t stage, bool setSliders, bool refreshView);
  bool SetGateDivisions(int32_t count, const std::vector<float>* values);
  // The gates' statistics on the normalised curve; with `show` the gate lines get their labels. False
  // without a processed curve.
  bool ComputeGateStatistics(bool show);
  void SetGatingRoiType(int32_t type, bool confirm, bool setCombo);
  // Rebuilds the document's list for the interval; with sizes and `search` places the ROI automatically.
  int32_t AutoConfigure(float degrees, float widthMm, float heightMm, bool search, bool* interrupted);
  // Retrieves (when asked, or when there is no raw curve) and processes the curve; 0, failures, or
  // kCurveCancelled + failures.
  int32_t RetrieveIntensityCurve(std::string& reason, bool retrieve, bool process, bool progress,
                                 int32_t imagesPerCycle);
  // Shows the shown position's ROI on the 2D pane (with `redraw` at once).
  void ShowGatingRoi(bool redraw);

  // ---- handlers ----
  void OnGatingHelp();
  void OnPreviousBenchmark();
  void OnNextBenchmark();
  void OnGetCurve();
  void OnCurvePageRight();
  void OnCurvePageLeft();
  void OnCurveZoomIn();
  void OnCurveZoomOut();
  void OnCurveSlider(bool first);
  void OnRedrawRoi();
  void OnSaveCurve();
  void OnSaveRoi() { SaveLoadRoiList(false); }
  void OnLoadRoi() { SaveLoadRoiList(true); }
  void OnEllipticalRoi();
  void OnIntervalLevelChange();
  void OnGateCountChange();
  void OnCurveSelect();
  void OnRoiTypeChange();
  void OnUpdateHorzRule(int32_t index);
  void OnCycleImages();
  void OnShowRotationSteps(bool on);
  void OnShowGateStatistics(bool on);
  void OnLockCurveRange(bool on);

  // ---- gates and sorting (gating_dlg_sort.cpp) ----
  // Edits division `index` (1..n-1), or all of them (-1), until the user cancels or the entry is valid.
  bool EditGateDivisions(int32_t index);
  // The output folder of sorting (made when asked); false only when a folder cannot be made.
  bool GetSortOutputFolder(std::string& folder, std::string& reason, bool createSorted, bool createSub,
                           uint8_t* isDefault);
  void OnSortOutputFolder();
  void SortListmodeByCurve();
  // ---- sort constraint ----
  // 0 loaded, 1 refused or cancelled, 2 given up after an invalid file, 3 no file chosen, 10 an exception
  // on the way ("\nUnknown exception caught. "). Every result but 0 leaves no constraint loaded.
  int32_t LoadSortConstraint(std::string& reason);
  void DropSortConstraint();
  // The "Constrain" box is shown and checked; the constraint is used only then, and only when loaded.
  bool ConstrainChecked() const;
  bool ConstraintInUse() const { return ConstrainChecked() && !pExcluded.empty(); }
  // Before a curve job with progress: a checked box without a constraint asks for one; false when the
  // user cancelled (the reason says so).
  bool DefineRequiredConstraint(std::string& reason, bool progress);
  void OnConstrain(bool checked);
  void OnModifyConstraint();
  // ---- settings ----
  bool FormatGatingSettings(std::string& text) const;
  bool StoreGatingSettings();
  bool LoadGatingSettings(const std::string& path, std::string& reason);
  void OnKeepSettings();
  void OnSaveSettingsAs();
  void OnLoadSettings();
  // Processes the curve again (retrieving it first below the curve stage 2); false with the reason.
  bool ReprocessIntensityCurve(std::string& reason);
  void SaveLoadRoiList(bool load);

  // The control of an id, for the frame's tests and the enabling.
  QWidget* Control(int32_t id) const;

  // ---- state ----
  std::atomic<int32_t> iBusy{0};
  uint8_t bListMode = 1;
  int32_t iHeartCycleImages = 0;
  int32_t iBreathCycleImages = 0;
  int32_t iCurrentPosition = -1;
  int32_t NrGate = 4;
  int32_t iRoiType = kRoiLung;
  std::string sOutputDir;
  std::vector<float> pGateDivision;
  std::vector<int32_t> pGateMissing;
  std::vector<float> pGateMeanFrames;
  int32_t bShowRotationSteps = 1, bLockCurveRange = 1, bShowGateStatistics = 1;
  int32_t iStepLineMode = 1;  // how the plot marks the rotation steps (1..4), 0 not at all
  int32_t iCurveStage = 0;
  std::vector<float> pRawCurve, pCurveA, pCurveB, pNormalizedCurve, pFlattenedCurve;
  float fRawRangeMin = 0, fRawRangeMax = 0, fFlatRangeMin = 0, fFlatRangeMax = 0;
  CurveWindow view{0, 8};
  uint8_t bCurveStage = 0;
  int32_t iZoomStep = 1;
  std::vector<uint8_t> pExcluded;  // the sort constraint; empty: none
  std::string sConstraintFile, sExcludedText;
  std::vector<int32_t> aExcludedBins;  // numbered from 1, at most 8
  double expectedPerCycle = 0;     // E of the scan

  CCurveWin wndCurve;

 private:
  // The busy cell, set on entry and cleared on every way out, with the controls refreshed both times.
  class BusyScope {
   public:
    explicit BusyScope(CGatingDlg& pane) : pane_(pane) {
      pane_.iBusy.exchange(1);
      pane_.UpdateGatingControls();
    }
    ~BusyScope() {
      pane_.iBusy.exchange(0);
      pane_.UpdateGatingControls();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    CGatingDlg& pane_;
  };
  void BuildControls();
  void Connect();
  // The steps of LoadSortConstraint, which catches what they throw.
  int32_t ReadSortConstraint(std::string& reason);
  const GatingRoiList* List() const;
  bool ListReady() const;
  void ShowPosition(int32_t position, int32_t direction);
  void TakePositionFromDocument();
  void ShowCurveWindow(bool slot0, bool slot1);
  void ShowCurve(int32_t slot, const std::vector<float>& values);
  void ShowRotationStepMarkers();
  // Sets the plot's gate lines (values and labels), whether they show staying as it was.
  void SetPlotGateLevels(const std::vector<std::string>* labels);
  void SetCurveRangeForSelection();
  std::string Prefix() const;
  std::string SystemFolder() const;
  GatingSettings CurrentSettings() const;
  int32_t FrameDigits() const;
  void SetSliders();
  int32_t Positions() const;
  int32_t Frames() const;

  CPallaskopDoc* doc_ = nullptr;
  std::map<int32_t, QWidget*> controls_;
  QComboBox* roiType_ = nullptr;
  QComboBox* interval_ = nullptr;
  QComboBox* gates_ = nullptr;
  QComboBox* curveType_ = nullptr;
  QLineEdit* stepEdit_ = nullptr;
  QLabel* stepHint_ = nullptr;
  QCheckBox* elliptical_ = nullptr;
  QCheckBox* lockRange_ = nullptr;
  CPreciseSlider* firstSlider_ = nullptr;
  CPreciseSlider* lastSlider_ = nullptr;
  QLineEdit* firstEdit_ = nullptr;
  QLineEdit* lastEdit_ = nullptr;
  QLineEdit* frameEdit_ = nullptr;
};

// The pane's bar: it holds the dialog, and its hiding ends the ROI display.
class CGatingBar : public CSizingControlBarCF {
 public:
  explicit CGatingBar(QWidget* parent = nullptr);
  CGatingDlg& Dialog() { return *dialog_; }

 protected:
  void OnHideBar(bool floating) override;

 private:
  CGatingDlg* dialog_;
};
