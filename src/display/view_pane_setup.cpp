// What the view copies into its panes: the bitmaps and types after a dataset was loaded, the
// display options, the value mapping of read-outs, the input locks and the profile curves.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/pallaskop_view.h"
#include "display/value_unit_mapping.h"
#include "document/pallaskop_doc.h"
#include "ui/curve_set.h"

namespace {

void CreateBitmap(CImageWinEx& pane, int32_t width, int32_t height, bool rgb, bool sixteen) {
  pane.Model().dib.Create(ISize{width, height}, rgb ? 24 : 8, kColorMapGrey, 0, 255, -1, -1, 50, sixteen ? 1 : 0,
                          nullptr);
}

void SetPixelSizes(CImageWinEx& pane, float x, float y, float z) {
  ImagePaneModel& m = pane.Model();
  m.fPixelSizeX = x;
  m.fPixelSizeY = y;
  m.fPixelSizeZ = z;
  m.dib.SetPixelSize(x > 0 ? x : 0, y > 0 ? y : 0);
}

// The read-out names the dataset's voxel and the file number of its slice, as the image-control pane
// does: a VOI adds its origin to the pixel, a down-sampled volume multiplies it by its factors. A
// dataset without a sequence step (one file of several images) keeps the slice index.
void SetReadoutMapping(ImagePaneModel& m, const DatasetState& ds, bool voi) {
  m.bReadoutOffsets = voi ? 1 : 0;
  m.iOffsetX = voi ? ds.iVoiOriginX : 0;
  m.iOffsetY = voi ? ds.iVoiOriginY : 0;
  m.iOffsetZ = voi ? ds.iVoiOriginZ : 0;
  m.iFactorX = voi ? 1 : ds.iResizeX;
  m.iFactorY = voi ? 1 : ds.iResizeY;
  m.iFactorZ = voi ? 1 : ds.iResizeZ;
  if (ds.iSeqStep < 1) return;
  if (ds.iSeqFirst >= 0) m.iZAdd = ds.iSeqFirst;
  m.iZMult = ds.iSeqStep;
}

// A grey volume is shown with its own colour table where it has one ("Original" colour scale).
void SetDatasetPalette(CImageWinEx& pane, const DatasetState& ds) {
  if (!ds.bRgbVolume && ds.pPalette && ds.nPaletteEntries > 0)
    pane.Model().dib.SetPalette(ds.nPaletteEntries, ds.pPalette.get());
}

// The transaxial pane's legend: one line per layer of an overlay, else the name of the bin shown when
// the dataset names its bins (the bin change keeps that line up to date). `binLabel` is the label of the
// held bin's gate.
void SetTraLegend(ImagePaneModel& m, const DatasetState& ds, const std::string& binLabel) {
  constexpr uint32_t kBinLabelColour = 0xB4B4B4B4u;
  m.ClearOverlayText();
  if (ds.bOverlay) {
    if (!ds.bRgbVolume || !ds.pOverlaySetup || !ds.pLayerColors) return;
    const int32_t layers = std::min({int32_t(ds.pOverlaySetup->NrSecondary), ds.nLayerColors, kMaxOverlayLayers});
    if (layers < 1 || !m.InitOverlayText(layers)) return;
    for (int32_t i = 0; i < layers; ++i)
      m.SetOverlayText(i, ds.pLayerColors[size_t(i)], ds.sChannelLabels[size_t(i)].c_str());
  } else if (ds.sChannelLabels[0].size() > 1 && m.InitOverlayText(1)) {
    m.SetOverlayText(0, int32_t(kBinLabelColour), binLabel.c_str());
  }
}

}  // namespace

void CPallaskopView::ResetPanes() {
  if (!doc_) return;
  try {
    CPallaskopDoc& d = *doc_;
    // A volume held in memory holds bytes whatever the files held: its panes keep 8-bit sources, so that
    // the read-out gives the sample the pane shows.
    const bool volumeInRam = ViewsHoldMemoryVolume(d);
    // Pages hold what the load stored: 16-bit files, and float and 32-bit raw data mapped through the data
    // range into 16 bits, which 8-bit panes would take as bytes.
    const MemManager& pages = d.Dataset().memMain;
    const bool sixteen =
        !volumeInRam && (d.Dataset().imgInfo.biBitCount == 16 || (pages.IsOpen() && pages.BytesPerPixel() == 2));
    d.FreeSliceBuffers(1, 1, 1);
    for (CImageWinEx* pane : {&paneTra, &paneCor, &paneSag}) pane->Model().ResetImage();
    if (d.Dataset().ViewingMode != 1) pane2D.Model().ResetImage();
    for (CImageWinEx* pane : ImagePanes()) pane->Model().bKeep8BitSource = 1;
    if (d.Dataset().ViewingMode != 3) ApplyDisplaySettings();
    if (d.Dataset().ViewingMode == 1) {
      pane2D.Model().SetAnnotation(&d.Dataset().annotation);
    } else if (d.Dataset().b3DLoaded || d.Busy().ReadingFlag.load()) {
      const bool rgb = d.Dataset().bRgbVolume != 0;
      const bool voi = d.Dataset().ViewingMode == 3;
      const float px = voi ? d.Dataset().fPixelSizeX : d.Dataset().iResizeX * d.Dataset().fPixelSizeX;
      const float py = voi ? d.Dataset().fPixelSizeY : d.Dataset().iResizeY * d.Dataset().fPixelSizeY;
      const float pz = voi ? d.Dataset().fPixelSizeZ : d.Dataset().iResizeZ * d.Dataset().fPixelSizeZ;
      paneTra.Model().bRgb = rgb;
      CreateBitmap(paneTra, d.Dataset().iVolWidth, d.Dataset().iVolHeight, rgb, sixteen);
      SetDatasetPalette(paneTra, d.Dataset());
      SetTraLegend(paneTra.Model(), d.Dataset(), d.ChannelLabelOfHeldBin(d.View().iCurFrame));
      paneTra.Model().AllocSourceImage(sixteen ? 2 : 1);
      SetReadoutMapping(paneTra.Model(), d.Dataset(), voi);
      SetPixelSizes(paneTra, px, py, pz);
      if (d.Dataset().bMultiSlice) {
        paneCor.Model().bRgb = paneSag.Model().bRgb = rgb;
        CreateBitmap(paneCor, d.Dataset().iVolWidth, d.Dataset().iNrSlice, rgb, sixteen);
        CreateBitmap(paneSag, d.Dataset().iNrSlice, d.Dataset().iVolHeight, rgb, sixteen);
        for (CImageWinEx* pane : {&paneCor, &paneSag}) {
          SetDatasetPalette(*pane, d.Dataset());
          SetReadoutMapping(pane->Model(), d.Dataset(), voi);
        }
        SetOrthogonalPaneTypes();
        for (CImageWinEx* pane : {&paneTra, &paneCor, &paneSag}) pane->Model().bAnnotationBar = 1;
        AttachAnnotationToThreeViews();
        for (CImageWinEx* pane : {&paneCor, &paneSag}) pane->Model().AllocSourceImage(sixteen ? 2 : 1);
        SetPixelSizes(paneCor, px, pz, py);
        if (voi && d.Prefs().bAlternativeLayout != 0)
          SetPixelSizes(paneSag, py, pz, px);
        else
          SetPixelSizes(paneSag, pz, py, px);
      }
    }
    d.SetColorScale(d.View().iColorType, d.View().iColorLow, d.View().iColorHigh, d.View().iGamma);
    ApplyValueMapping(false);
    LayoutPanes();
    UpdateSelectionStatus(-1);
  } catch (...) {
  }
}

void CPallaskopView::SetOrthogonalPaneTypes() {
  paneTra.Model().iPaneType = kPaneXY;
  paneCor.Model().iPaneType = kPaneXZ;
  paneSag.Model().iPaneType = kPaneZY;
  paneInfo.Model().iPaneType = kPaneInfo;
}

void CPallaskopView::AttachAnnotationToThreeViews() {
  if (!doc_) return;
  for (CImageWinEx* pane : {&paneInfo, &paneTra, &paneCor, &paneSag})
    pane->Model().SetAnnotation(&doc_->Dataset().annotation);
}

void CPallaskopView::ApplyDisplaySettings() {
  if (!doc_) return;
  const CPallaskopDoc& d = *doc_;
  for (CImageWinEx* pane : ImagePanes()) {
    ImagePaneModel& m = pane->Model();
    m.iProfileHalfWidth = d.Prefs().iProfileHalfWidth;
    m.bBilinear = d.Prefs().bProfileBilinear;
    m.iSmoothKernel = static_cast<SmoothingKernel>(d.Prefs().iSmoothKernel);
    m.nSmoothPasses = d.Prefs().iSmoothPasses;
    m.fSmoothThreshold = d.Prefs().fSmoothThreshold;
    m.iSmoothSize = d.Prefs().iSmoothSize;
    m.bSmoothOn = d.View().bSmoothOn ? 1 : 0;
    const bool orthogonal = pane != &pane2D;
    if (orthogonal) m.iCrossHairKind = d.Prefs().iCrossHairType;
    m.bAlwaysFramed = orthogonal ? d.Prefs().bShowImageFrame : 0;
    m.iViewLabelKind = orthogonal ? d.Prefs().iViewLabels : 0;
    if (d.Dataset().b3DLoaded || d.Dataset().ViewingMode == 1) {
      m.roi.SetState(d.View().iRoiState, d.View().iRoiState > 0 ? 1 : 0, nullptr, nullptr);
      m.fMaxRotStep = d.Prefs().fViewRotationStep;
    }
  }
  for (CImageWinEx* pane : ImagePanes())
    if (pane->isVisible()) pane->repaint();
}

// The panes hold stored samples (2D images, volumes on pages, 8-bit data in memory), which convert by
// the calibration itself, or the window's bytes of wider data in memory, which convert through the window.
std::vector<CImageWinEx*> CPallaskopView::MapPaneValues() {
  const CPallaskopDoc& d = *doc_;
  const bool single = d.Dataset().ViewingMode == 1;
  int32_t kind = 0;
  float slope = 1, offset = 0;
  if (d.GetSampleMapping(!single && ViewsHoldMemoryVolume(d), &slope, &offset)) kind = d.View().ValueUnit;
  std::vector<CImageWinEx*> panes;
  if (single)
    panes = {&pane2D};
  else panes = {&paneTra, &paneCor, &paneSag};
  for (CImageWinEx* pane : panes) pane->Model().SetValueMapping(kind, slope, offset);
  return panes;
}

void CPallaskopView::ApplyValueMapping(bool repaint) {
  if (!doc_) return;
  CPallaskopDoc& d = *doc_;
  if (d.Dataset().ViewingMode != 1 && !d.Dataset().b3DLoaded) return;
  if (d.Dataset().annotation.paneOn == 1 || d.Dataset().annotation.on2D || d.Dataset().annotation.onViews)
    d.RefreshRangeTexts();
  std::vector<CImageWinEx*> panes = MapPaneValues();
  if (repaint) {
    if (d.Dataset().ViewingMode != 1) panes.push_back(&paneInfo);
    for (CImageWinEx* pane : panes)
      if (pane->isVisible()) pane->repaint();
  }
  if (frame_) frame_->SetStatusText(3, "");
}

void CPallaskopView::LockPaneInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockBit8) {
  if (unlock) {
    bInputLocked = 0;
    *paneClassCursor_ = QCursor(Qt::ArrowCursor);
  } else {
    bInputLocked = (wait || lockRightUp || lockLeft || lockBit8) ? 1 : 0;
    paneClassCursor_->reset();
  }
  viewport()->setCursor(bInputLocked ? QCursor(Qt::WaitCursor) : QCursor(Qt::ArrowCursor));
  for (CImageWinEx* pane : {&paneCor, &paneTra, &paneSag}) pane->LockMouseInput(unlock, wait, lockRightUp, lockLeft, lockBit8);
  if (unlock && interactionMode != 0) SetInteractionMode(interactionMode);
}

void CPallaskopView::BindProfileCurves(bool reset) {
  CurveSet* set = frame_ ? frame_->ProfileCurves() : nullptr;
  if (!set || set->aCurves.empty()) return;
  CCurve* profile = &set->aCurves[0];
  for (CImageWinEx* pane : ImagePanes()) pane->Model().pProfileCurve = profile;
  const size_t n = set->aCurves.size();
  if (n > 1) {
    pane2D.Model().pCompareCurve = &set->aCurves[1];
    for (CImageWinEx* pane : ImagePanes())
      for (size_t i = 1; i < n && i - 1 < pane->Model().pChannelCurves.size(); ++i)
        pane->Model().pChannelCurves[i - 1] = &set->aCurves[i];
  }
  if (reset) ClearProfile(true);
}

void CPallaskopView::ClearProfile(bool hideProfilePane) {
  CurveSet* set = frame_ ? frame_->ProfileCurves() : nullptr;
  if (!set || set->aCurves.empty()) return;
  set->aCurves[0].FreePoints();
  if (hideProfilePane && frame_->IsPaneVisible(FramePane::kProfile)) frame_->ShowPane(FramePane::kProfile, false);
  ClearProfileLines();
}

void CPallaskopView::ClearProfileLines() {
  for (CImageWinEx* pane : ImagePanes()) ClearLine(*pane);
}

void CPallaskopView::ClearLine(CImageWinEx& pane) {
  pane.Model().ClearProfileLine();
  pane.update();
}
