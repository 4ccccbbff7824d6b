// What the mouse handling reads off the pane: the status-bar text under the cursor, the cursor angle
// of rotation drags, drag distances in image pixels, the edges an ROI drag moves and the value mapping.
#include <cmath>
#include <cstdio>

#include "display/model/image_pane_model.h"
#include "platform/numbers.h"

namespace {

struct ReadoutPoint {
  int32_t x, y, z;
};

ReadoutPoint ReadoutCoordinates(const ImagePaneModel& m, int32_t px, int32_t py) {
  const int32_t s = m.iSliceIndex;
  // In-plane coordinates (a, b) and the one along the slice axis (c), per pane type.
  int32_t a = px, b = py, c = s;
  if (m.iPaneType == kPaneXZ) {
    b = s;
    c = py;
  } else if (m.iPaneType == kPaneZY) {
    a = s;
    c = px;
  }
  if (m.bReadoutOffsets)
    return ReadoutPoint{a + m.iOffsetX, b + m.iOffsetY, (c + m.iOffsetZ) * m.iZMult + m.iZAdd};
  return ReadoutPoint{a * m.iFactorX, b * m.iFactorY, m.iZMult * m.iFactorZ * c + m.iZAdd};
}

}  // namespace

bool ImagePaneModel::FormatCursorReadout(std::string& text, IPoint point, IPoint* pixel) const {
  text.clear();
  IPoint p;
  if (PaneToImage(&p, point, nullptr, nullptr) != 1) return false;
  if (pixel) *pixel = p;
  const uint8_t* row = dib.Pixels() + size_t(p.y) * dib.GetRowBytes();
  const bool rgb = BitmapBytesPerPixel() == 3;
  const uint8_t display = rgb ? 0 : row[p.x];
  std::string value;
  // A source image counts only where it holds the pixel: one asked for but not (yet) filled is empty,
  // and the display byte is what the pane then shows.
  const auto covers = [&p](const auto& source) {
    return source && !source->IsEmpty() && p.x < source->m_width && p.y < source->m_height;
  };
  const bool with16 = covers(pSource16), with8 = !with16 && covers(pSource8);
  const bool held = !bCompareMode && !rgb && (with16 || with8);
  if (rgb) {
    const uint8_t* q = row + size_t(p.x) * 3;
    value = platform::FormatC("%d %d %d", q[0], q[1], q[2]);
  } else {
    double v = display;
    if (held && with16) v = pSource16->Row(p.y)[p.x];
    else if (held && with8) v = pSource8->Row(p.y)[p.x];
    if (!bValueMapping || bCompareMode || !held)
      value = platform::FormatC("%d", int32_t(v));
    else
      value = platform::FormatDecimals(v * fValueSlope + fValueOffset, fValueSlope < 0.1f ? 6 : 1);
  }
  const ReadoutPoint r = ReadoutCoordinates(*this, p.x, p.y);
  char line[160];
  platform::FormatCInto(line, sizeof line, "(%d, %d, %d)=%s ", r.x, r.y, r.z, value.c_str());
  text = line;
  if (!rgb) {
    platform::FormatCInto(line, sizeof line, "(%d%%)", display * 100 / 255);
    text += line;
  }
  return true;
}

float ImagePaneModel::CursorAngle(IPoint point) const {
  IPoint p;
  float x = 0, y = 0;
  PaneToImage(&p, point, &x, &y);
  const ISize size = dib.GetDimensions();
  float angle = std::atan2(y - float(size.cy - 1) / 2.0f, x - float(size.cx - 1) / 2.0f) * 57.29578049f;
  if (angle < 0) angle += 360.0f;
  return angle;
}

bool ImagePaneModel::DragDeltaInImage(IPoint start, IPoint end, float* dx, float* dy) const {
  IPoint p;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (PaneToImage(&p, start, &x0, &y0) != 1 || PaneToImage(&p, end, &x1, &y1) != 1) return false;
  *dx = x1 - x0;
  *dy = y1 - y0;
  return true;
}

IRect ImagePaneModel::RoiDragRect(IPoint anchor, int32_t hitCode) const {
  IRect r{};
  GetImageRect(&r);
  const int32_t ax = anchor.x, ay = anchor.y, ox = r.left, oy = r.top;
  switch (hitCode) {
    case 1: return IRect{ax, ay, ax, ay};
    case 2: return IRect{ax, ay, ox, oy};
    case 3: return IRect{ox, ay, ax, oy};
    case 4: return IRect{ax, oy, ox, ay};
    case 5: return IRect{ox, oy, ax, ay};
    case 6: return IRect{ax, oy, ox, oy};
    case 7: return IRect{ox, oy, ax, oy};
    case 8: return IRect{ox, ay, ox, oy};
    case 9: return IRect{ox, oy, ox, ay};
    default: return IRect{ox, oy, ox, oy};
  }
}

void ImagePaneModel::SetValueMapping(int32_t kind, float slope, float offset) {
  bValueMapping = kind;
  if (kind == 0) return;
  fValueSlope = slope;
  fValueOffset = offset;
  if (std::fabs(slope - 1.0f) < 0.001f && std::fabs(offset) < 0.001f) bValueMapping = 0;
}
