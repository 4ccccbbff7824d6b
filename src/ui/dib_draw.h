// Painting a display bitmap (formats/display_bitmap.h) with QPainter, stretched as the panes need it:
// an axis that shrinks averages the source pixels each destination pixel covers (in colour, after the
// colour table), an axis that grows repeats source pixels (no smoothing when zooming in).
//
// Only the part of the destination that the painter can show is converted, so drawing a small region
// of a large bitmap, or a large zoom of which the window shows a corner, costs what is shown.
#pragma once

#include "formats/display_bitmap.h"
#include "platform/rect_types.h"

class QPainter;

// Draws the source area of `dib` over the destination area (logical coordinates of the painter). The
// source origin counts from the bitmap's lower-left corner, as for any bottom-up bitmap; a source width
// or height of 0 means the bitmap's. Source pixels outside the bitmap are not drawn: the destination
// shrinks to what they cover. A 24-bit bitmap with a shadow is windowed first (CDib::WindowShadow).
// 0 without header or pixels, else 1.
int DrawDib(CDib& dib, QPainter& painter, IPoint destination, ISize destinationSize, IPoint source, ISize sourceSize);
