// Construction, clearing, sources, overlay text, marker and input locks of the pane model.
#include "display/model/image_pane_model.h"

#include <new>

// Full clear, so every field starts from the same values ClearImage gives it.
ImagePaneModel::ImagePaneModel() { ClearImage(false, false); }

ImagePaneModel::~ImagePaneModel() = default;

void ImagePaneModel::EndDrags() {
  bProfileArmed = 0;
  ptProfileStart = ptProfileEnd = IPoint{};
  iRotDrag = 0;
  // An angle of -1 means no rotation angle has been recorded.
  fRotStartAngle = fRotAngle = -1;
  bShiftDrag = 0;
  ptShiftStart = ptShiftEnd = IPoint{};
}

// Image data, sources, layers and drags always go. keepSettings keeps the ROI, pane type,
// smoothing, marker, overlay text and annotation. keepProfileLine keeps only the kept line; the
// rubber band is always deleted.
void ImagePaneModel::ClearImage(bool keepSettings, bool keepProfileLine) {
  bHighlighted = 0;
  bCaptureRequested = 0;
  pCapturePixels.reset();
  captureHeader = BitmapInfoHeader{};
  iHoverCursor = 0;
  dib.Free();
  pSource16.reset();
  pSource8.reset();
  pCompareImage.reset();
  bCompareMode = 0;
  fPixelSizeX = fPixelSizeY = fPixelSizeZ = 1.0f;
  fValueSlope = 1.0f;
  fValueOffset = 0;
  bValueMapping = 0;
  // (-1, -1) means no cross hair is set.
  ptCrossHair = IPoint{-1, -1};
  EndDrags();
  pRubberLine.reset();
  if (!keepProfileLine) pKeptLine.reset();
  bReadoutOffsets = 0;
  iOffsetX = iOffsetY = iOffsetZ = 0;
  iFactorX = iFactorY = iFactorZ = 1;
  iZAdd = 0;
  iZMult = 1;
  bRgb = 0;
  bLayerMode = 0;
  iLayerSelection = 0;
  targetXform = LayerTransform{};
  target.EmptyLayer(false);
  reference.EmptyLayer(false);
  if (keepSettings) return;
  bCompareShown = 0;
  roi.SetState(0, 0, nullptr, nullptr);
  iPaneType = kPaneXY;
  bAnnotationBar = 0;
  bSmoothOn = 0;
  iSmoothKernel = kSmoothBoxCar;
  fSmoothThreshold = 0.02f;
  iSmoothSize = 0;
  pMarkerRect.reset();
  ClearOverlayText();
  pAnnotation = nullptr;
}

bool ImagePaneModel::AllocSourceImage(int32_t kind) {
  const ISize size = dib.GetDimensions();
  // Without bitmap pixels this returns before the sources are touched, so any existing ones stay.
  if (dib.Pixels() == nullptr || size.cx <= 0 || size.cy <= 0) return false;
  // Both sources are dropped first, so a kind other than 1 or 2 leaves none.
  pSource16.reset();
  pSource8.reset();
  try {
    if (kind == 2) {
      auto source = std::make_unique<CImg16>(size.cx, size.cy, 4);
      if (!source->IsEmpty()) pSource16 = std::move(source);
    } else if (kind == 1 && bKeep8BitSource) {
      // An RGB source row holds 3 bytes per pixel.
      auto source = std::make_unique<CImg8>(bRgb ? 3 * size.cx : size.cx, size.cy, 4);
      if (!source->IsEmpty()) pSource8 = std::move(source);
    }
  } catch (const std::bad_alloc&) {
  }
  // An allocation failure leaves the source null. Only a 16-bit source gives true, so a successful
  // kind 1 still returns false.
  return pSource16 != nullptr;
}

void ImagePaneModel::ClearOverlayText() {
  pOverlayColors.reset();
  for (std::string& line : sOverlayText) line.clear();
  bOverlayOn = 0;
  nOverlayLines = 0;
}

bool ImagePaneModel::InitOverlayText(int32_t nLines) {
  ClearOverlayText();
  // A line count outside 1..15 clears the text and succeeds with the overlay off.
  if (nLines < 1 || nLines > 15) return true;
  // The colours are zero-initialised, one per line.
  pOverlayColors.reset(new (std::nothrow) uint32_t[size_t(nLines)]());
  if (!pOverlayColors) return false;
  nOverlayLines = static_cast<uint8_t>(nLines);
  bOverlayOn = 1;
  return true;
}

bool ImagePaneModel::SetOverlayText(int32_t line, int32_t color, const char* text) {
  // The line is checked against nOverlayLines, not the array size, so only lines set up by
  // InitOverlayText can be written.
  if (line < 0 || line >= nOverlayLines || !pOverlayColors) return false;
  pOverlayColors[size_t(line)] = static_cast<uint32_t>(color);
  sOverlayText[size_t(line)] = text ? text : "";
  return true;
}

void ImagePaneModel::ClearProfileLine() {
  pRubberLine.reset();
  pKeptLine.reset();
  EndDrags();
}

void ImagePaneModel::SetMarkerRect(bool on, int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t kind) {
  pMarkerRect.reset();
  iMarkerKind = kind;
  // IRect takes left, top, right, bottom, unlike the parameter order. If the allocation fails, the
  // marker simply stays off.
  if (on) pMarkerRect.reset(new (std::nothrow) IRect{left, top, right, bottom});
}

bool ImagePaneModel::LockMouseInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockOther) {
  pRubberLine.reset();
  bProfileArmed = 0;
  // The mask is cleared first, so each call replaces the earlier locks; an unlock returns with
  // none set.
  iLockMask = 0;
  if (unlock) return true;
  if (wait) iLockMask |= 1;
  if (lockLeft) iLockMask |= 2;
  if (lockRightUp) iLockMask |= 4;
  if (lockOther) iLockMask |= 8;
  return true;
}
