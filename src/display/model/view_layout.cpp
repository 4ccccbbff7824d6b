/*
 * Turns the image size, voxel sizes, pane choice and zoom into pane rectangles and a scroll size.
 * ComputeViewLayout converts the image into display-pixel extents. SingleLayout or ThreeViewLayout
 * then picks the scale, and SizeAndPadding sets the layout size and the centring padding.
 * PlaceThreeViews stacks the panes upward from a bottom baseline, with gaps of 5 pixels.
 */
#include "display/model/view_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// Half-up rounding for the non-negative values used here; Trunc keeps zoomed sizes at or below the
// exact product.
int32_t Round(double v) { return static_cast<int32_t>(v + 0.5); }
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

// Client y grows downward, so the top is the bottom minus the height.
IRect FromBottom(int32_t left, int32_t right, int32_t bottom, int32_t height) {
  return IRect{left, bottom - height, right, bottom};
}

struct Extents {
  double w = 0, h = 0, d = 0;  // image width, height and depth in display pixels before zooming
};

// Rectangles of the three views once the zoomed sizes w, h, d and the padding are known.
void PlaceThreeViews(const ViewLayoutInput& in, int32_t w, int32_t h, int32_t d, bool tall, int32_t x0,
                     int32_t base, ViewLayout& out) {
  // Arrangement 2 puts COR on the bottom row and TRA above it. SAG sits beside COR with width h,
  // not d, and shares its column with the information pane.
  if (in.arrangement == 2) {
    out.cor = FromBottom(x0, x0 + w, base, d);
    out.tra = FromBottom(x0, x0 + w, out.cor.top - 5, h);
    out.sag = IRect{out.cor.right + 5, out.cor.top, out.cor.right + 5 + h, out.cor.bottom};
    if (!in.cor)
      out.info = out.cor;  // the tall layout reserves COR's rows: the information pane takes them
    else if (in.sag)
      out.info = IRect{out.sag.left, out.tra.top, out.sag.right, out.tra.bottom};
    else
      out.info = IRect{out.tra.right + 5, out.tra.top, out.tra.right + 5 + h, out.cor.bottom};
    return;
  }
  const bool corBelow = in.arrangement == 1;
  if (corBelow) {
    // On two rows TRA rises by d + 10, so that COR, 5 below it, ends 5 above the baseline; base
    // 500, h 200, d 100 give TRA rows 190..390 and COR 395..495.
    out.tra = FromBottom(x0, x0 + w, tall ? base - (d + 10) : base, h);
    out.cor = IRect{out.tra.left, out.tra.bottom + 5, out.tra.right, out.tra.bottom + 5 + d};
  } else {
    out.tra = FromBottom(x0, x0 + w, base, h);
    out.cor = FromBottom(out.tra.left, out.tra.right, out.tra.top - 5, d);
  }
  out.sag = IRect{out.tra.right + 5, out.tra.top, out.tra.right + 5 + d, out.tra.bottom};
  // The information pane takes the free cell: beside COR when SAG and COR both show, COR's place
  // widened under SAG when only SAG shows, and SAG's column over both rows when only COR shows.
  if (in.sag && in.cor) {
    out.info = IRect{out.sag.left, out.cor.top, out.sag.right, out.cor.bottom};
  } else if (in.sag) {
    out.info = corBelow ? IRect{out.tra.left, out.tra.bottom + 5, out.sag.right, out.tra.bottom + 5 + d}
                        : FromBottom(out.tra.left, out.sag.right, out.tra.top - 5, d);
  } else if (in.cor) {
    out.info = corBelow ? IRect{out.tra.right + 5, out.tra.top, out.tra.right + 5 + d, out.cor.bottom}
                        : IRect{out.tra.right + 5, out.cor.top, out.tra.right + 5 + d, out.tra.bottom};
  } else {
    out.info = corBelow ? IRect{out.tra.left, out.tra.bottom + 5, out.tra.right, out.tra.bottom + 5 + d}
                        : FromBottom(out.tra.left, out.tra.right, out.tra.top - 5, d);
  }
}

// Layout size and top padding from the needed size.
void SizeAndPadding(const ViewLayoutInput& in, int32_t neededW, int32_t neededH, ViewLayout& out, int32_t& top) {
  const int32_t cw = in.client.cx, ch = in.client.cy;
  // Centres content shorter than the client; without fit the layout is never smaller than the
  // client in either direction.
  top = neededH < ch ? (ch - neededH) / 2 : 0;
  if (in.fit) {
    out.size = ISize{cw, ch};
  } else {
    out.size = ISize{std::max(cw, neededW), neededH < ch ? ch : neededH};
  }
}

bool ThreeViewLayout(const ViewLayoutInput& in, const Extents& e, ViewLayout& out) {
  const bool wide = in.sag || (in.info && in.cor);
  const bool tall = in.cor || in.info;
  const bool second = in.arrangement == 2;
  const int32_t cw = in.client.cx, ch = in.client.cy;
  double s = in.zoomPercent / 100.0;
  if (in.fit) {
    // The 15 and 10 reserve three or two 5-pixel gaps. Client 800x600 with extents 256, 256, 100
    // in a wide, tall layout gives min(785/356, 585/356) = 1.643, so w = h = 420, d = 164 and zoom
    // 164.
    const double horizontal = wide ? (cw - 15) / (e.w + (second ? e.h : e.d)) : (cw - 10) / e.w;
    const double vertical = second ? (ch - 15) / (e.h + e.d) : tall ? (ch - 15) / (e.h + e.d) : (ch - 10) / e.h;
    s = std::min(horizontal, vertical);
    if (!(s > 0)) return false;  // no room: panes of no or negative size
  }
  const int32_t w = Trunc(e.w * s), h = Trunc(e.h * s), d = Trunc(e.d * s);
  if (in.fit) out.zoomPercent = Round(s * 100);
  const int32_t neededW = wide ? w + 15 + (second ? h : d) : w + 10;
  const int32_t neededH = second ? h + 15 + d : tall ? h + 15 + d : h + 10;
  int32_t top = 0;
  SizeAndPadding(in, neededW, neededH, out, top);
  PlaceThreeViews(in, w, h, d, tall, 5 - in.scroll.x, out.size.cy - in.scroll.y - top - 5, out);
  return true;
}

bool SingleLayout(const ViewLayoutInput& in, const Extents& e, ViewLayout& out) {
  const int32_t cw = in.client.cx, ch = in.client.cy;
  double s = in.zoomPercent / 100.0;
  if (in.fit) {
    s = std::min((cw - 10) / e.w, (ch - 10) / e.h);
    if (!(s > 0)) return false;
  }
  const int32_t w = Trunc(e.w * s), h = Trunc(e.h * s);
  int32_t top = 0;
  if (in.fit) {
    out.zoomPercent = Round(s * 100);
    out.size = ISize{cw, ch};
    top = h < ch ? (ch - h) / 2 : 0;
  } else {
    SizeAndPadding(in, w + 10, h + 10, out, top);
  }
  const int32_t left = 5 - in.scroll.x, bottom = out.size.cy - top - in.scroll.y - 5;
  out.single = IRect{left, bottom - h, left + w, bottom};
  return true;
}

}  // namespace

ViewLayout ComputeViewLayout(const ViewLayoutInput& in) {
  ViewLayout out;
  out.zoomPercent = in.zoomPercent;
  out.fit = in.fit;
  if (in.width < 1 || in.height < 1 || in.pixelX < 1e-6 || in.pixelY < 1e-6 || in.pixelZ < 1e-6) return out;
  if (in.kind == LayoutKind::kEmpty) {
    out.valid = true;
    out.fit = true;
    out.size = in.client;
    return out;
  }
  Extents e{double(in.width), double(in.height), 0};
  double reference = in.pixelY;
  // Unequal in-plane voxels stretch the axis with the larger voxel. For example, 512x256 pixels of
  // 0.5 x 1.0 give extents 512 x 512 with reference 0.5, and 40 slices of 2.0 then give depth 160.
  if (std::fabs(in.pixelX - in.pixelY) > 0.0001) {
    if (in.pixelY > in.pixelX) {
      e.h = Round(in.height * in.pixelY / in.pixelX);
      reference = in.pixelX;
    } else {
      e.w = Round(in.width * in.pixelX / in.pixelY);
    }
  }
  e.d = Round(in.slices * in.pixelZ / reference);
  out.valid = in.kind == LayoutKind::kSingle ? SingleLayout(in, e, out) : ThreeViewLayout(in, e, out);
  if (!out.valid) out.zoomPercent = in.zoomPercent;
  return out;
}

int32_t ZoomInPercent(int32_t zoom, int32_t step) {
  const int32_t b = std::max(1, step);
  // At or above the step, the zoom goes to the next multiple of the step above it (step 25: 110 to
  // 125). Below the step, it goes to the next multiple of a tenth of the step, capped at the step.
  if (zoom >= b) return (zoom + b) - ((zoom + b) % b);
  const int32_t s = std::max(1, b / 10);
  return std::clamp((zoom + s) - ((zoom + s) % s), 1, b);
}

int32_t ZoomOutPercent(int32_t zoom, int32_t step) {
  const int32_t b = std::max(1, step);
  // Goes to the multiple of the step strictly below the zoom (step 25: 110 to 100, 40 to 25). At
  // or below the step it moves down by tenths of it (25 to 24) and never goes under 1.
  if (zoom - b >= b) return static_cast<int32_t>(std::ceil(float(zoom - b) / float(b)) * float(b));
  if (zoom > b) return b;
  const int32_t s = std::max(1, b / 10);
  return std::clamp(static_cast<int32_t>(std::ceil(float(zoom - s) / float(s)) * float(s)), 1, b);
}
