// The document's pane calls on the view's panes: slices handed over for display conversion, windows,
// colour tables, cross-hairs, overlay texts and the ROIs the document sets after an opening.
#include <cmath>

#include "display/pallaskop_view.h"
#include "display/view_messages.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/window_messages.h"

// Forwards to the const overload so the mapping from pane to widget exists only once.
CImageWinEx* CPallaskopView::Pane(DocPane pane) {
  return const_cast<CImageWinEx*>(static_cast<const CPallaskopView*>(this)->Pane(pane));
}

// Only the four image panes can be reached here. The info pane cannot, and any other value gives
// null, which every caller in this file checks.
const CImageWinEx* CPallaskopView::Pane(DocPane pane) const {
  switch (pane) {
    case DocPane::kTra: return &paneTra;
    case DocPane::kCor: return &paneCor;
    case DocPane::kSag: return &paneSag;
    case DocPane::k2D: return &pane2D;
    default: return nullptr;
  }
}

void CPallaskopView::ClearPaneImage(DocPane pane, bool keepSettings, bool keepProfileLine) {
  if (CImageWinEx* p = Pane(pane)) {
    p->Model().ClearImage(keepSettings, keepProfileLine);
    // The 2D loader clears the pane for every image it shows: the next image of the dataset converts
    // into the value unit as the last one did.
    if (pane == DocPane::k2D && keepSettings && doc_ && doc_->Dataset().ViewingMode == kView2D) MapPaneValues();
    p->update();
  }
}

// Clears every image pane without keeping a profile line. It then empties status panes 2 and 3
// and, with a zero zoom, hides the scale bar.
void CPallaskopView::EmptyPanes(bool keepSettings) {
  for (CImageWinEx* pane : ImagePanes()) {
    pane->Model().ClearImage(keepSettings, false);
    pane->update();
  }
  if (!frame_) return;
  frame_->SetStatusText(2, "");
  frame_->SetStatusText(3, "");
  ShowZoomRotationStatus("", "", true, 0, 0);
}

void CPallaskopView::RedrawInfoPane() { paneInfo.update(); }

void CPallaskopView::AllocPaneSource(DocPane pane, int bits) {
  // Kind 2 holds a 16-bit source; kind 1 an 8-bit one where the pane keeps it.
  if (CImageWinEx* p = Pane(pane)) p->Model().AllocSourceImage(bits > 8 ? 2 : 1);
}

void CPallaskopView::SetPaneColorMap(DocPane pane, int low, int high, int colorType, int gamma) {
  CImageWinEx* p = Pane(pane);
  // Does nothing until the bitmap has pixels, so a colour map is never set on an empty bitmap.
  if (!p || !p->Model().dib.Pixels()) return;
  p->Model().dib.SetColorMap(low, high, static_cast<ColorScaleType>(colorType), gamma, nullptr);
  p->update();
}

void CPallaskopView::SetPaneColorType(DocPane pane, int32_t colorType) {
  // Changes only the map type and asks for no repaint. That is left to the call that follows.
  if (CImageWinEx* p = Pane(pane)) p->Model().dib.SetColorMapType(static_cast<ColorScaleType>(colorType));
}

bool CPallaskopView::SetPaneImageData(DocPane pane, const uint8_t* data, int32_t width, int32_t height,
                                      int32_t screenRows, int32_t bytesPerSample, int32_t low, int32_t high,
                                      bool transposed, int32_t gamma) {
  CImageWinEx* p = Pane(pane);
  // The range checks come before the narrowing casts, so a bad value is rejected rather than
  // wrapped. For example, gamma 300 returns false instead of becoming 44 as a uint8_t.
  if (!p || !data || low < 0 || high > 65535 || gamma < 0 || gamma > 255) return false;
  if (!p->Model().SetImageData(data, width, height, screenRows, bytesPerSample, static_cast<uint16_t>(low),
                               static_cast<uint16_t>(high), transposed, static_cast<uint8_t>(gamma)))
    return false;
  p->update();
  return true;
}

bool CPallaskopView::ApplyPaneContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) {
  CImageWinEx* p = Pane(pane);
  if (!p || low < 0 || high > 65535 || gamma < 0 || gamma > 255) return false;
  if (!p->Model().ApplyContrast(static_cast<uint16_t>(low), static_cast<uint16_t>(high), static_cast<uint8_t>(gamma),
                                0, 0, 0))
    return false;
  p->update();
  return true;
}

bool CPallaskopView::PaneHasImage(DocPane pane) const {
  const CImageWinEx* p = Pane(pane);
  int32_t size[2] = {0, 0};
  // True only when the model reports a size and both of its dimensions are positive.
  return p && p->Model().GetImageSize(size) && size[0] > 0 && size[1] > 0;
}

bool CPallaskopView::PaneShowsColour(DocPane pane) const {
  const CImageWinEx* p = Pane(pane);
  return p && p->Model().bRgb != 0;
}

bool CPallaskopView::PaneHasSource16(DocPane pane) const {
  const CImageWinEx* p = Pane(pane);
  return p && p->Model().pSource16 && !p->Model().pSource16->IsEmpty();
}

void CPallaskopView::RedrawPane(DocPane pane, bool now) {
  CImageWinEx* p = Pane(pane);
  if (!p) return;
  // With now, the pane paints at once; otherwise the repaint is queued with the window's other
  // invalid regions.
  if (now)
    p->repaint();
  else
    p->update();
}

void CPallaskopView::SetPaneCrossHair(DocPane pane, int32_t x, int32_t y) {
  if (CImageWinEx* p = Pane(pane)) {
    // The point is stored in the pane's own image coordinates, and the pane is then marked for
    // repainting.
    p->Model().ptCrossHair = IPoint{x, y};
    p->update();
  }
}

void CPallaskopView::SetPaneSliceIndex(DocPane pane, int32_t index) {
  // Stores the index without asking for a repaint. In SlicesCut, the cross-hair calls just before
  // this have already marked the panes.
  if (CImageWinEx* p = Pane(pane)) p->Model().iSliceIndex = index;
}

void CPallaskopView::ApplyPaneFilter(DocPane pane) {
  if (CImageWinEx* p = Pane(pane)) {
    p->Model().ApplyImageFilter();
    p->update();
  }
}

bool CPallaskopView::SetPaneOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) {
  CImageWinEx* p = Pane(pane);
  // The line count is set up first. If that fails, no text is written and the call returns false.
  if (!p || !p->Model().InitOverlayText(int32_t(lines.size()))) return false;
  for (size_t i = 0; i < lines.size(); ++i)
    p->Model().SetOverlayText(int32_t(i), static_cast<int32_t>(lines[i].colour), lines[i].text.c_str());
  p->update();
  return true;
}

void CPallaskopView::SetPaneOverlayText(DocPane pane, int32_t line, const std::string& text, uint32_t colour) {
  CImageWinEx* p = Pane(pane);
  if (!p) return;
  // Writes one line without setting up the line count again.
  p->Model().SetOverlayText(line, static_cast<int32_t>(colour), text.c_str());
  p->update();
}

bool CPallaskopView::GetPaneRoiFrame(DocPane pane, IRect& frame, int32_t& imageHeight) const {
  const CImageWinEx* p = Pane(pane);
  // Returns false, leaving both outputs unchanged, when the pane is unknown or its ROI state is 0.
  // ShowVoiStates uses the returned image height to turn row numbers upside down.
  if (!p || p->Model().roi.state == 0) return false;
  frame = p->Model().roi.rect;
  imageHeight = p->Model().roi.imageHeight;
  return true;
}

void CPallaskopView::SetPaneRoiState(DocPane pane, int32_t state) {
  CImageWinEx* p = Pane(pane);
  if (!p) return;
  CRoi& roi = p->Model().roi;
  // Keeps the ROI's current editable flag, so only the state changes.
  roi.SetState(state, roi.editable, nullptr, nullptr);
  p->update();
}

void CPallaskopView::SetPaneRoi(DocPane pane, const PaneRoiSetting& setting) {
  CImageWinEx* p = Pane(pane);
  if (!p) return;
  CRoi& roi = p->Model().roi;
  roi.shape = static_cast<int16_t>(setting.shape);
  roi.hollow = setting.outlineOnly ? 1 : 0;
  int32_t size[2] = {0, 0};
  p->Model().GetImageSize(size);
  const ISize imageSize{size[0], size[1]};
  // The image size is passed only when the pane holds an image of positive width; otherwise the
  // ROI gets a null size.
  roi.SetState(setting.state, setting.editable ? 1 : 0, &setting.box, size[0] > 0 ? &imageSize : nullptr);
  p->update();
}

CDib* CPallaskopView::PaneBitmap(DocPane pane) {
  CImageWinEx* p = Pane(pane);
  // The pointers returned here point into the pane's model, so they are valid only as long as that
  // pane's data is.
  return p ? &p->Model().dib : nullptr;
}

CImg16* CPallaskopView::PaneSource16(DocPane pane) {
  CImageWinEx* p = Pane(pane);
  return p ? p->Model().pSource16.get() : nullptr;
}

CImg8* CPallaskopView::PaneSource8(DocPane pane) {
  CImageWinEx* p = Pane(pane);
  return p ? p->Model().pSource8.get() : nullptr;
}

// The profile and the read-out take a held 16-bit source before an 8-bit one: a pane that held both
// would show one and measure the other.
PaneImages CPallaskopView::NewPaneSource(DocPane pane, int32_t bits) {
  CImageWinEx* p = Pane(pane);
  if (!p) return {};
  ImagePaneModel& m = p->Model();
  // Both sources are released first, so afterwards the pane holds exactly one. For a request of 16
  // bits, the returned 8-bit pointer is null.
  m.pSource16.reset();
  m.pSource8.reset();
  if (bits > 8) m.pSource16 = std::make_unique<CImg16>();
  else m.pSource8 = std::make_unique<CImg8>();
  return {&m.dib, m.pSource16.get(), m.pSource8.get()};
}

bool CPallaskopView::PaneKeepsSource8(DocPane pane) const {
  const CImageWinEx* p = Pane(pane);
  return p && p->Model().bKeep8BitSource != 0;
}

void CPallaskopView::SetPanePixelSize(DocPane pane, float x, float y) {
  CImageWinEx* p = Pane(pane);
  if (!p) return;
  // Unknown sizes (zero, negative, not finite) count as one micrometre, as the read-outs expect.
  p->Model().fPixelSizeX = std::isfinite(x) && x > 0 ? x : 1.0f;
  p->Model().fPixelSizeY = std::isfinite(y) && y > 0 ? y : 1.0f;
}

void CPallaskopView::InvalidateAll() {
  canvas_->update();
  // Marks the canvas and only the visible panes, including the info pane.
  for (CImageWinEx* pane : {&paneTra, &paneCor, &paneSag, &pane2D, &paneInfo})
    if (pane->isVisible()) pane->update();
}
