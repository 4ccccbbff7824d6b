// The main frame's commands that act on the view, a pane or a registration by viewing mode: rotating
// and shifting the highlighted view with the keys, showing the coronal and sagittal views, the 3D
// navigator and the profile, the single VOI and the overlay options. Where each command goes is a pure
// function of the mode and the highlight; the commands reach the view, the panes and the document's
// services through FrameViewSide, so that they run without windows.
#pragma once

#include <cstdint>
#include <string>

#include "document/document_host.h"
#include <vector>

#include "document/overlay_setup.h"

class CPallaskopDoc;
struct AcquisitionRecord;
struct DatasetInfo;
struct ReconstructionRecord;

// ---- routing ----

// The thousandths of a degree of one rotation step, rounded halves away from zero.
int32_t RotationAmount(float stepDegrees);

enum class RotateKind { kLeft, kRight, kLeft10, kRight10 };
// The signed angle a rotation command sends for the step's amount.
int32_t RotationAngle(RotateKind kind, int32_t amount);

// Where a rotation goes: nothing, or the pane code (0 transaxial, 100 coronal, 200 sagittal) with the
// pane whose rotation step counts (0 transaxial, 3 the single 2D pane).
struct RotationRoute {
  bool act = false;
  int32_t paneCode = 0;
  int32_t stepPane = 0;
};
RotationRoute RouteRotation(int32_t mode, bool tra, bool cor, bool sag);

enum class ShiftKey { kLeft, kRight, kUp, kDown };
enum class ShiftTarget {
  kNone,
  kComparison,
  kReg2DXNeg, kReg2DXPos, kReg2DYNeg, kReg2DYPos,
  kReg3DXNeg, kReg3DXPos, kReg3DYNeg, kReg3DYPos, kReg3DZNeg, kReg3DZPos,
};
struct ShiftRoute {
  ShiftTarget target = ShiftTarget::kNone;
  int32_t dx = 0;  // the comparison shift's increments
  int32_t dy = 0;
};
ShiftRoute RouteShift(int32_t mode, ShiftKey key, bool tra, bool cor, bool sag, bool registration2DVisible,
                      bool registration3DVisible);

// The overlay dialog's current slice for the document's slice: the secondary slice whose primary slice
// (PrimarySliceOf) is nearest to the sequence number, at least 0; -1 for a negative sequence number. A
// zoom that is not a positive finite number counts as 1, a shift that is not finite as 0.
int32_t OverlayDialogSlice(int32_t sequenceNumber, float zoomZ, float shiftZ);

// ---- the overlay dialog ----

struct OverlayOptionsRequest {
  OverlaySetup setup{};
  std::string primaryPath;  // empty without primary
  std::vector<std::string> layerNames;
  std::vector<std::string> layerLabels;
  std::vector<uint32_t> layerColours;  // blue, green, red, 0
  bool loaded3D = false;
  int32_t currentSlice = -1;
};
struct OverlayOptionsResult {
  OverlaySetup setup{};
  OverlayDialogAnswer answer;
};
class IOverlayOptionsDialog {
 public:
  virtual ~IOverlayOptionsDialog() = default;
  // Runs modally; true on OK with `result` filled.
  virtual bool Run(const OverlayOptionsRequest& request, OverlayOptionsResult& result) = 0;
};

// ---- what the commands reach ----

class FrameViewSide {
 public:
  virtual ~FrameViewSide() = default;
  // The view
  virtual bool HasView() const = 0;
  virtual bool Highlighted(int32_t pane) const = 0;  // 0 transaxial, 1 coronal, 2 sagittal
  virtual float RotationStep(int32_t pane) const = 0;  // 0 transaxial, 3 the single 2D pane
  virtual void RotateImageView(int32_t angle, int32_t paneCode) = 0;
  virtual void LayoutPanes() = 0;
  virtual void ApplyDisplaySettings() = 0;
  virtual void UpdateSelectionStatus(int32_t flag) = 0;
  virtual void ResetNavigator(bool full) = 0;
  // The frame
  virtual void StopAnimation(int32_t waitMs) = 0;
  // The settling stop: stop without a wait, then 1000 ms, only while the animation runs.
  virtual void SettleAnimation() = 0;
  virtual bool IsPaneVisible(FramePane pane) const = 0;
  virtual void ShowPane(FramePane pane, bool show) = 0;
  virtual void Invalidate() = 0;
  virtual void ShiftComparisonImage(int32_t dx, int32_t dy) = 0;
  virtual void ShiftRegistration(ShiftTarget target) = 0;
  // The 3D registration's display after a view was shown (true) or hidden.
  virtual void Registration3DViewChanged(bool shown) = 0;
  virtual void LoadFor3D() = 0;
  // The document's services
  virtual int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin,
                                     int32_t broadcast) = 0;
  virtual int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                              int32_t retitle) = 0;
  virtual bool IdentifyDataset(const std::string& path, int8_t digits, DatasetInfo& info,
                               AcquisitionRecord& acquisition, ReconstructionRecord& reconstruction) = 0;
  // Null while no overlay dialog exists.
  virtual IOverlayOptionsDialog* OverlayDialog() = 0;
  virtual void ShowNotAvailable() = 0;
};

class FrameViewCommands {
 public:
  FrameViewCommands(FrameViewSide& side, CPallaskopDoc*& doc) : side_(side), doc_(doc) {}

  void OnRotate(RotateKind kind);
  void OnShift(ShiftKey key);
  void OnToggleCoronalView() { ToggleView(true); }
  void OnToggleSagittalView() { ToggleView(false); }
  void OnToggleNavigator3D();
  void OnToggleProfileWindow();
  void OnToggleSingleVoi();
  void OnOverlayOptions();

 private:
  void ToggleView(bool coronal);
  void IdentifyPrimaryAgain(CPallaskopDoc& doc);

  FrameViewSide& side_;
  CPallaskopDoc*& doc_;
};
