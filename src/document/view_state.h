// ViewState: what the user looks at in the open dataset: the point of interest and time bin, the
// orientation and slab, the display window and colour scale, the unit of read-outs, the zoom, the ROI
// and VOI, and the views that must be cut again. The document holds it; other layers read it through
// CPallaskopDoc::View() and change it through the document's operations, which keep the values in
// range and mark what must be redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dataset/annotation_block.h"
#include "document/document_host.h"
#include "voi_export/model/voi_list.h"
#include "imaging/orientation_frame.h"
#include "projection_tools/gating/gating_roi_list.h"

// Units of pixel read-outs.
enum ValueUnitCode : int32_t { kUnitNone = -1, kUnitGrey = 0, kUnitAttenuation = 1, kUnitHounsfield = 2 };

// The views of InvalidateViews' mask.
enum RefreshMask : int32_t { kRefreshTra = 1, kRefreshCor = 2, kRefreshSag = 4, kRefreshAll = 7 };
// The single 2D pane beside the RefreshMask bits, in a mask of image panes.
inline constexpr int32_t kPaneMask2D = 8;
inline constexpr int32_t PaneMaskOf(DocPane pane) { return pane == DocPane::k2D ? kPaneMask2D : 1 << int(pane); }

struct ViewState {
  // ---- point of interest and bin ----
  int32_t iPoiZ = 0, iPoiX = 0, iPoiY = 0;
  int32_t iCurFrame = 0;  // the time bin shown
  int32_t iCurSeq = 0;    // the image shown in 2D

  // ---- orientation and slab ----
  float fInPlaneAngle = 0;
  OrientationFrame orient;
  int32_t SlabThickness = 1;
  int32_t SlabMode = 0;  // 1 maximum, 2 minimum, else mean

  // ---- display window, colour scale, unit ----
  float fWindowLow = 0, fWindowHigh = 0;  // display window, 0..65535
  int32_t iGamma = 50;
  int32_t iColorType = 0;
  int32_t iColorLow = 0;
  int32_t iColorHigh = 255;
  int32_t ValueUnit = kUnitGrey;
  uint8_t bSmoothOn = 0;  // the panes' smoothing filter
  // What the panes' colour tables take on DisplayChanged(kDisplayPalette), with the limits iColorLow and
  // iColorHigh: the panes (RefreshMask bits, 8 the single 2D pane), the colour-scale type (-10: each
  // pane keeps its own) and the gamma (outside 1..99: each keeps its own).
  struct PaneColourScale {
    int32_t panes = 0;
    int32_t type = -10;
    int32_t gamma = -1;
  } paneColourScale;

  // ---- zoom ----
  int32_t iZoomPercent = 100;
  uint8_t nZoomStep = 10;
  float fScrollCentreX = 0.5f, fScrollCentreY = 0.5f;
  int32_t iWindowW = 0, iWindowH = 0;  // the view's window (pixels); at first the default main-window size

  // ---- ROI and VOI ----
  int32_t iRoiState = 0;
  // The ROI of each image pane (TRA, COR, SAG, 2D) as the document last set it (SetPaneRoi).
  std::array<PaneRoiSetting, 4> paneRois{};
  VoiList voiList;
  std::vector<DistancePoint> distancePoints;

  // ---- image-based sorting ----
  GatingRoiList gatingRois;   // the sorting ROI on its benchmark steps
  uint8_t bGatingActive = 0;  // the sorting runs: the pane and its ROI follow the image shown
  uint8_t bGatingEdit = 0;    // the ROI on the 2D pane may be moved (a benchmark step in the ROI stage)
  int32_t iGatingEditPosition = -1;  // the angular position whose ROI the pane was given to edit
  uint8_t bRoiShown = 0;      // the 2D pane draws the sorting's (or the multi-VOI pane's) ROI
  int32_t gatingCurveFlags[3] = {1, 1, 1};  // the sorting's intensity curves shown

  // The views to cut again at the next point of interest: RefreshMask bits.
  int32_t ViewsToRefresh = 0;
};
