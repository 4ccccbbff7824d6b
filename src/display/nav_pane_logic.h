// NavPaneLogic: everything the "Image control" pane decides, without a window. It reads the active
// document on every refresh, sets the dialog's controls through NavDialogControls and changes the
// document only through NavPaneServices. The dialog (CNavDlg) forwards its messages here.
//
// Sliders are inverted: a slider over 0..n-1 stands at position n - 1 - v for value v, so its top
// shows the highest value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/nav_controls.h"
#include "formats/colour_map.h"

class CPallaskopDoc;

// The range label of the document's display window in its value unit.
std::string FormatRangeLabel(const CPallaskopDoc& doc);

// The rows of the SPR image that the loaded series covers, for the SPR pane's slice distance
// `sprPixelSizeZ`: top is the first image's row, bottom the last image's. Nothing when a pixel size is
// not above 0.
struct SprBand {
  int32_t top = 0;
  int32_t bottom = 0;
};
std::optional<SprBand> SeriesSprBand(const CPallaskopDoc& doc, float sprPixelSizeZ);

// The gamma of an "update_colorscale" message's lParam: its high word when that is 1..99, else -1.
int32_t GammaOfColorScaleMessage(int32_t lParam);

// The width, height and depth the position controls range over: the VOI in viewing mode 3, else the
// volume.
struct NavVolumeSize {
  int32_t width = 0, height = 0, depth = 0;
};
NavVolumeSize PositionVolumeSize(const CPallaskopDoc& doc);

class NavPaneLogic {
 public:
  NavPaneLogic(NavDialogControls& controls, NavPaneServices& services);

  void SetDocument(CPallaskopDoc* doc) { doc_ = doc; }
  CPallaskopDoc* Document() const { return doc_; }
  bool Busy() const { return busy_ != 0; }
  // The last range label made by FormatRangeLabel (shown nowhere).
  const std::string& RangeLabel() const { return rangeLabel_; }

  // ---- the pane (nav_pane_refresh.cpp) ----
  void OnInitDialog();
  void RefreshFromDocument();
  void LockNavControls(bool busy);
  std::string FormatRangeLabel();
  void ApplyColorScale(ColorScaleType type, int32_t low, int32_t high, bool toDocument, bool toControls,
                       int32_t gamma);
  void OnColorMapChange(int32_t listIndex, bool inverse);
  void OnSmooth(bool checked);
  void OnRange();
  void OnCreateSprImage();
  void OnUpdateColorScale(int32_t wParam, int32_t lParam);
  void OnChangeColorScale(int32_t wParam);

  // ---- the position controls (nav_pane_position.cpp) ----
  void UpdatePositionControls(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin);
  void QuickNavigate(int32_t axis);
  // A slider's notification `code` at slider position `position`.
  void OnVScroll(int32_t sliderId, int32_t code, int32_t position);
  void OnSprImageClick(int32_t row);

 private:
  bool ColourFlag() const;
  bool HistogramShown() const;
  void CopyBarPalette(bool colour);
  void EnableColourControls(bool dataShown, bool colour);
  void SetPositionRanges();
  void MarkSeriesOnSpr();
  void ShowSprControls();
  void MarkSprPosition(double position);

  int32_t CurrentGate() const;
  void UpdatePositions2D(bool setSliders, double& sprPosition);
  void UpdatePositionsVolume(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin,
                             double& sprPosition);
  void ScrollVolumeAxis(int32_t sliderId, int32_t position);
  void ScrollGate(int32_t position);
  void MoveTo(int32_t x, int32_t y, int32_t z, int32_t bin);
  void QuickNavigate2D(int32_t axis);
  void QuickNavigateVolume(int32_t axis);

  NavDialogControls& controls_;
  NavPaneServices& services_;
  CPallaskopDoc* doc_ = nullptr;
  int32_t busy_ = 0;
  std::string rangeLabel_;
};
