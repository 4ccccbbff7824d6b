// The toolkit-free heart of an image pane: the display bitmap and the source pixels it was made from,
// the two layers of layer mode, the display window, gamma, shift and rotation, layer blending,
// smoothing, the ROI, the profile lines, overlay text, the pane/image mappings and the input state of
// the mouse handling. The pane widget wraps one model and paints what it produces.
//
// The bitmap's memory row r is image row r (bottom-up, as the bitmap is stored): every operation here
// works on the rows as they lie; only painting turns them over.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "display/model/image_layer.h"
#include "display/model/roi.h"
#include "display/model/roi_line.h"
#include "formats/display_bitmap.h"
#include "imaging/image.h"

class CCurve;
struct AnnotationBlock;

class ImagePaneModel {
 public:
  ImagePaneModel();
  ~ImagePaneModel();
  ImagePaneModel(const ImagePaneModel&) = delete;
  ImagePaneModel& operator=(const ImagePaneModel&) = delete;

  // Construction, clearing, sources (image_pane_model.cpp).
  void ClearImage(bool keepSettings, bool keepProfileLine);
  void ResetImage() { ClearImage(true, false); }
  // Kind 2: a 16-bit source of the bitmap's size; kind 1: an 8-bit (or RGB) source when
  // bKeep8BitSource is set. True when a 16-bit source is held afterwards.
  bool AllocSourceImage(int32_t kind);

  // Layers (pane_layers.cpp).
  bool LoadLayer(int32_t nChannels, int32_t width, int32_t height, int32_t type, const void* const* images,
                 const RgbQuad* const* palettes, bool toReference, bool clearFirst);
  bool SetChannelWeight(int32_t weight, int32_t channel, bool toReference);
  bool SetChannelPalette(int32_t colorMap, const RgbQuad* palette, int32_t channel, bool toReference);
  bool SetChannelRange(int32_t low, int32_t high, int32_t paletteLow, int32_t paletteHigh, int32_t channel,
                       int32_t gamma, bool toReference, const int32_t* tint);
  void SetLayerPixelSize(float sizeX, float sizeY, float extra1, float extra2, bool toReference);

  // Display conversion (display_conversion.cpp) and blending (layer_blend.cpp).
  bool SetImageData(const void* data, int32_t step, int32_t rows, int32_t count, int32_t bytesPerSample,
                    uint16_t low, uint16_t high, bool transpose, uint8_t gamma);
  bool ApplyContrast(uint16_t low, uint16_t high, uint8_t gamma, float angle, float shiftX, float shiftY);
  bool BlendLayers(int32_t layer, int32_t channel, float* scale, int32_t blendType, uint16_t low, uint16_t high,
                   int32_t gamma, const LayerTransform* xform, const int32_t* centre);
  bool ShowReferenceImage();
  bool ApplyImageFilter();

  // Overlay text and annotation (image_pane_model.cpp).
  bool InitOverlayText(int32_t nLines);
  bool SetOverlayText(int32_t line, int32_t color, const char* text);
  void ClearOverlayText();
  bool SetAnnotation(const AnnotationBlock* block) {
    pAnnotation = block;
    return true;
  }

  // Queries and small operations (pane_geometry.cpp).
  bool GetImageSize(int32_t* size) const;
  // The rectangle the bitmap is shown in: the client rectangle, or in fit mode FitImageRect.
  bool GetImageRect(IRect* out) const;
  IRect FitImageRect(ISize client) const;
  void SetClientSize(ISize size) { clientSize = size; }
  int32_t PaneToImage(IPoint* out, IPoint panePoint, float* outX, float* outY) const;
  int32_t ImageToPane(IPoint imagePoint, IPoint* out) const;
  void ClearProfileLine();
  void SetMarkerRect(bool on, int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t kind);
  // Disarms the drags, deletes the rubber band and sets the lock bits (1 wait, 2 left, 4 right release,
  // 8 other); the widget moves the cursor and releases the mouse.
  bool LockMouseInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockOther);

  // Read-outs and drag geometry of the mouse handling (pane_readout.cpp).
  // The status-bar text for a pane point and the image pixel under it; false (empty text) off the image.
  bool FormatCursorReadout(std::string& text, IPoint point, IPoint* pixel) const;
  // The cursor's angle in degrees (0 <= a < 360) about the image centre.
  float CursorAngle(IPoint point) const;
  // End minus start in image pixels; false when either point is off the image.
  bool DragDeltaInImage(IPoint start, IPoint end, float* dx, float* dy) const;
  // The edge offsets (left, top, right, bottom) an ROI drag with `hitCode` moves by, for anchor `anchor`.
  IRect RoiDragRect(IPoint anchor, int32_t hitCode) const;
  // Kind 0 none, 1 attenuation, 2 Hounsfield units; a mapping within 0.001 of identity counts as none.
  void SetValueMapping(int32_t kind, float slope, float offset);

  // The bitmap's rows as an 8-bit image of `bytesPerPixel` x width columns (no padding columns); empty
  // without pixels.
  CImg8 BitmapRows(int32_t bytesPerPixel);
  int32_t BitmapBytesPerPixel() const;

  // Profile curves (borrowed).
  CCurve* pProfileCurve = nullptr;
  CCurve* pCompareCurve = nullptr;
  std::array<CCurve*, kMaxLayerChannels> pChannelCurves{};
  int32_t bHighlighted = 0;
  float fRotThreshold = 0.001f;
  float fMaxRotStep = 1.0f;
  int32_t iProfileHalfWidth = 0;
  int32_t bBilinear = 1;
  int32_t iCrossHairKind = 1;
  int32_t bAlwaysFramed = 0;
  int32_t iViewLabelKind = 0;
  // Smoothing of the displayed image.
  SmoothingKernel iSmoothKernel = kSmoothBoxCar;
  int32_t nSmoothPasses = 1;
  float fSmoothThreshold = 0.02f;
  int32_t iSmoothSize = 1;
  uint8_t bSmoothOn = 0;
  // Overlay text: up to 15 lines, colours 0x00RRGGBB.
  uint8_t bOverlayOn = 0;
  uint8_t nOverlayLines = 0;
  std::unique_ptr<uint32_t[]> pOverlayColors;
  std::array<std::string, 16> sOverlayText;
  // Sources.
  std::unique_ptr<CImg16> pSource16;
  std::unique_ptr<CImg8> pSource8;
  std::unique_ptr<CImg8> pCompareImage;
  uint8_t bCompareShown = 0;
  CDib dib;
  int32_t bFitImage = 0;
  int32_t bKeep8BitSource = 0;
  int32_t bCompareMode = 0;
  int32_t bLiveProfile = 1;
  // Capture of the last rendered pane (made by the widget).
  uint8_t bCaptureRequested = 0;
  std::unique_ptr<uint8_t[]> pCapturePixels;
  BitmapInfoHeader captureHeader;
  float fPixelSizeX = 1.0f;
  float fPixelSizeY = 1.0f;
  float fPixelSizeZ = 1.0f;
  int32_t iSliceIndex = 0;
  int32_t iPaneType = kPaneXY;
  int32_t bAnnotationBar = 0;
  CRoi roi;
  // ROI drag.
  int32_t iRoiDragHit = 0;
  IPoint ptRoiAnchor;
  IPoint ptRoiLast;
  int32_t iHoverCursor = 0;
  const AnnotationBlock* pAnnotation = nullptr;
  // Layers.
  int32_t bLayerMode = 0;
  LayerSelection iLayerSelection = 0;
  ImageLayer target;
  ImageLayer reference;
  LayerTransform targetXform;
  LayerTransform savedXform;
  float fBlendScale = 0;
  int32_t iBlendType = 0;
  std::array<int32_t, 5> centreRecord{};  // the first two are floats: the rotation centre's offset
  // Input state.
  int32_t iHandMode = 0;
  int32_t iLockMask = 0;
  // Last display window.
  uint16_t wWindowLow = 0;
  uint16_t wWindowHigh = 0;
  uint8_t bGammaMid = 50;
  // Value mapping of read-outs and profiles.
  float fValueSlope = 1.0f;
  float fValueOffset = 0;
  int32_t bValueMapping = 0;
  IPoint ptCrossHair{-1, -1};
  // Profile drag.
  int32_t bProfileArmed = 0;
  IPoint ptProfileStart;
  IPoint ptProfileEnd;
  // Rotation and shift drags.
  int32_t iRotDrag = 0;
  float fRotStartAngle = -1;
  float fRotAngle = -1;
  int32_t bShiftDrag = 0;
  IPoint ptShiftStart;
  IPoint ptShiftEnd;
  std::unique_ptr<CROILine> pKeptLine;
  std::unique_ptr<CROILine> pRubberLine;
  int32_t bRgb = 0;
  // Read-out coordinate mapping.
  int32_t bReadoutOffsets = 0;
  int32_t iOffsetX = 0;
  int32_t iOffsetY = 0;
  int32_t iOffsetZ = 0;
  int32_t iFactorX = 1;
  int32_t iFactorY = 1;
  int32_t iFactorZ = 1;
  int32_t iZAdd = 0;
  int32_t iZMult = 1;
  // Marker (left, top, right, bottom in image pixels).
  std::unique_ptr<IRect> pMarkerRect;
  int32_t iMarkerKind = 1;
  // The client size of the widget (GetImageRect).
  ISize clientSize;

 private:
  ImageLayer& Layer(bool toReference) { return toReference ? reference : target; }
  void EndDrags();
  bool ConvertSource(uint16_t low, uint16_t high, uint8_t gamma);
  bool ShowSingleLayer(int32_t layer, int32_t channel, int32_t gamma);
  bool ComposeBlend(float* scale, int32_t blendType, int32_t gamma);
  bool BitmapMatches(const ImageLayer& layer, int32_t bitCount) const;
};
