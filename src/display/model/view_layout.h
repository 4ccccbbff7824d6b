// Where the view's panes go: the sizes of the three orthogonal views (or the single image) for a zoom
// or for fitting the client, the arrangement of the three views, the layout size the view scrolls
// over, and the zoom steps. Plain arithmetic over the document's numbers; the view applies the result.
#pragma once

#include <cstdint>

#include "platform/rect_types.h"

enum class LayoutKind { kEmpty, kSingle, kThreeView };

struct ViewLayoutInput {
  LayoutKind kind = LayoutKind::kThreeView;
  // Which panes take part (three-view layout).
  bool tra = true, cor = false, sag = false, info = false;
  int32_t width = 0, height = 0, slices = 1;  // image size in pixels, slice count
  double pixelX = 1, pixelY = 1, pixelZ = 1;  // micrometres
  int32_t arrangement = 1;                    // 1 COR below TRA, 2 COR at the bottom, else COR above
  bool fit = false;
  int32_t zoomPercent = 100;
  ISize client;
  IPoint scroll;
};

struct ViewLayout {
  bool valid = false;  // false: nothing changes (empty image, no pixel size, no room to fit)
  int32_t zoomPercent = 100;
  bool fit = false;
  ISize size;       // the layout the view scrolls over
  // Client rectangles, right and bottom exclusive; only those of panes taking part are meaningful.
  IRect tra, cor, sag, info, single;
};

ViewLayout ComputeViewLayout(const ViewLayoutInput& in);

// The zoom commands with the zoom step `step` (the document's nZoomStep).
int32_t ZoomInPercent(int32_t zoom, int32_t step);
int32_t ZoomOutPercent(int32_t zoom, int32_t step);
