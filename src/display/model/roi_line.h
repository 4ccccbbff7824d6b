// The profile line a pane keeps and draws, and the two mappings between pane points and image pixels
// that the pane uses for it and for its read-outs. Image rows count from the bottom of the displayed
// image (row 0 is the lowest), as in the pane's bitmap.
#pragma once

#include <cstdint>

#include "display/model/pane_canvas.h"
#include "platform/rect_types.h"

// The base of drawable ROI objects.
class CGeneralROI {
 public:
  virtual ~CGeneralROI() = default;
  virtual void Draw(PaneCanvas& dc, int32_t thickness) const = 0;
};

inline constexpr ColorRefValue kProfileLineColour = 0x0000FF;
inline constexpr ColorRefValue kProfileBandColour = 0x00FF00;

class CROILine : public CGeneralROI {
 public:
  CROILine(ISize imageSize, IPoint start, IPoint end, int32_t kind, float pixelSizeX, float pixelSizeY);

  // Draws the line in red on the canvas' client area (the image stretched over it) with the canvas'
  // mix; with thickness >= 1 two green lines mark the band of thickness image pixels on either side.
  // Nothing when an end lies outside the image.
  void Draw(PaneCanvas& dc, int32_t thickness) const override;

  ISize imageSize;
  float pixelSizeX = 1;
  float pixelSizeY = 1;
  IRect firstPoints;  // start and end as given at construction
  IPoint start;
  IPoint end;
  int32_t kind = 1;
};

// Pane point -> image pixel over imageRect (left, top, right, bottom taken as inclusive) showing an image
// of `size`. The pixel is always written (given out); outX and outY receive the unrounded position. 1
// when the pixel lies on the image; 0 also for a missing pointer, an empty size or a rectangle narrower
// or lower than one pixel.
int32_t PaneToImagePixel(IPoint* out, IPoint panePoint, const IRect* imageRect, const ISize* size, float* outX,
                         float* outY);
// Image pixel -> pane point; 1 and the point, or 0 without writing for a pixel outside the image.
int32_t ImageToPanePixel(IPoint imagePoint, IPoint* out, const IRect* imageRect, const ISize* size);
