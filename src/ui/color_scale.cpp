/*
 * Implements the colour bar. The constructor fills an 8-bit bar with one grey level per column,
 * and SetColorMap and mouse drags re-colour it through the bar's colour map. paintEvent draws the
 * bar with the low and high markers, plus the gamma marker for gamma palettes. Mouse moves pick
 * the hot marker, a left press on it records the drag start, moves with the left button drag it
 * and double clicks reset it; changes post the update message and a plain right click posts the
 * change message.
 */
#include "ui/color_scale.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "platform/numbers.h"
#include "platform/qt/qt_conversions.h"
#include "ui/dib_draw.h"
#include "ui/point_font.h"
#include "ui/mem_dc.h"
#include "ui/notify_messages.h"

namespace {

constexpr platform::ColorRef kHotColour = 0x00FF00;
constexpr platform::ColorRef kLimitColour = 0x0000FF;
constexpr platform::ColorRef kGammaColour = 0x800000;

// The gamma of the display mapping that puts the gamma marker's input at half intensity.
double GammaLabel(int32_t gamma) {
  if (gamma <= 0 || gamma >= 100) return 1.0;
  // Example: gamma 25 gives -ln 0.25 / ln 2 = 2.0 and 50 gives 1.0; 0, 100 and values beyond them
  // fall back to 1.0.
  return -std::log(gamma / 100.0) / std::log(2.0);
}

}  // namespace

uint32_t CColorScale::MsgUpdateColorScale() {
  // Registered on the first call and cached in the static, so every colour bar uses the same
  // message number.
  static const uint32_t id = platform::RegisterWindowMessage("update_colorscale");
  return id;
}

uint32_t CColorScale::MsgChangeColorScale() {
  static const uint32_t id = platform::RegisterWindowMessage("change_colorscale");
  return id;
}

CColorScale::CColorScale(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  dibBar.Create(szBar, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  if (uint8_t* pixels = dibBar.Pixels()) {
    const uint32_t rowBytes = dibBar.GetRowBytes();
    for (int32_t row = 0; row < szBar.cy; ++row)
      for (int32_t v = 0; v < szBar.cx; ++v) pixels[row * rowBytes + v] = static_cast<uint8_t>(v);
  }
  dibBar.SetColorMapType(kColorMapSaved);
}

CColorScale::~CColorScale() = default;

int CColorScale::SetColorMap(ColorScaleType type, int32_t low, int32_t high, bool notify, int32_t gamma) {
  if (low > high) return 0;
  // Codes below -2 leave the type unchanged, and limits are taken only when strictly ordered
  // within 0..255, so low equal to high keeps the old limits yet still rebuilds.
  if (type >= -2) dibBar.SetColorMapType(type);
  if (low >= 0 && low < high && high <= 255) nLow = low, nHigh = high;
  if (type < 0 && !bKeepRange) nLow = 0, nHigh = 255;
  // Set before the rebuild and repaint, so painting and hit testing show or hide the gamma marker
  // for the new type.
  bGammaType = IsGammaColorType(CurrentType()) ? 1 : 0;
  dibBar.SetColorMap(nLow, nHigh, kKeepColorMapType, gamma, nullptr);
  update();
  if (notify) PostUpdate();
  return 1;
}

void CColorScale::PostUpdate() {
  const MessageWords words = EncodeColorScaleUpdate({CurrentType(), nLow, nHigh, nGamma});
  PostOrBroadcast(hNotifyWnd, MsgUpdateColorScale(), words.wParam, words.lParam);
}

ColorMarker CColorScale::HotMarker() const {
  if (bHighHot) return ColorMarker::kHigh;
  if (bLowHot) return ColorMarker::kLow;
  if (bGammaHot && bGammaType) return ColorMarker::kGamma;
  return ColorMarker::kNone;
}

void CColorScale::SetHot(ColorMarker marker) {
  bLowHot = marker == ColorMarker::kLow;
  bHighHot = marker == ColorMarker::kHigh;
  bGammaHot = marker == ColorMarker::kGamma;
}

void CColorScale::paintEvent(QPaintEvent*) {
  QPainter target(this);
  CMyMemDC dc(&target, this);
  QPainter* p = dc.Painter();
  if (!p) return;
  const ColorScaleGeometry g = Geometry();
  const int32_t barHeight = g.BarHeight();
  p->fillRect(rect(), palette().color(QPalette::Button));
  DrawDib(dibBar, *p, {nMargin, 0}, {width() - 2 * nMargin, barHeight}, {0, 0}, {0, 0});
  p->setFont(PointFont("Arial", 6));
  const auto marker = [&](double value, bool hot, platform::ColorRef colour, const std::string& label) {
    const int32_t x = g.ValueToX(value);
    p->setPen(QPen(platform::ToQColor(hot ? kHotColour : colour), 2, Qt::SolidLine, Qt::FlatCap));
    p->drawLine(QPointF(x, 0), QPointF(x, std::max(0, barHeight - 1)));
    p->setPen(platform::ToQColor(colour));
    p->drawText(QRect(x - nMargin, barHeight, 2 * nMargin, std::max(1, height() - barHeight)),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(label));
  };
  marker(nLow, bLowHot, kLimitColour, platform::FormatC("%d", nLow));
  marker(nHigh, bHighHot, kLimitColour, platform::FormatC("%d", nHigh));
  if (bGammaType)
    marker(nLow + (nHigh - nLow) * nGamma / 100.0, bGammaHot, kGammaColour,
           platform::FormatC("%.1f", GammaLabel(nGamma)));
}

void CColorScale::mouseMoveEvent(QMouseEvent* event) {
  // A negative palette code without bKeepRange locks the markers: nothing becomes hot and no drag
  // starts.
  if (MarkersLocked()) {
    SetHot(ColorMarker::kNone);
    return;
  }
  const QPoint point = event->position().toPoint();
  if (event->buttons() & Qt::LeftButton) {
    const auto v = Geometry().ValueAtX(point.x());
    // Only when DragColorMarker reports a change is the bar rebuilt and the update posted, with
    // gamma -1 for palettes without a gamma marker.
    if (v && DragColorMarker(HotMarker(), *v, nLow, nHigh, nGamma)) {
      dibBar.SetColorMap(nLow, nHigh, kKeepColorMapType, bGammaType ? nGamma : -1, nullptr);
      PostUpdate();
    }
  } else if (const auto v = Geometry().ValueAt(point.x(), point.y())) {
    SetHot(HotColorMarker(*v, nLow, nHigh, nGamma, bGammaType != 0));
  } else {
    SetHot(ColorMarker::kNone);
  }
  update();
}

void CColorScale::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Only a press on a hot marker starts a drag; nDragStart keeps that marker's value at the press.
  switch (HotMarker()) {
    case ColorMarker::kHigh: nDragStart = nHigh; break;
    case ColorMarker::kLow: nDragStart = nLow; break;
    case ColorMarker::kGamma: nDragStart = nGamma; break;
    case ColorMarker::kNone: return QWidget::mousePressEvent(event);
  }
  bDragging = 1;
}

void CColorScale::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    if (!bDragging) return;
    bDragging = 0;
    // A drag that ends off the bar clears the hot marker.
    if (!Geometry().ValueAt(point.x(), point.y())) {
      SetHot(ColorMarker::kNone);
      update();
    }
    return;
  }
  if (event->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(event);
  // The change message goes out only when no drag is active, the high marker is not hot, the left
  // button is up and neither Shift nor Ctrl is held.
  const bool plain = !(event->buttons() & Qt::LeftButton) &&
                     !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  if (!bDragging && !bHighHot && plain) PostToNotifyWindow(hNotifyWnd, MsgChangeColorScale(), 1, 0);
}

void CColorScale::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // Resets the hot marker to its default: low to 0, high to 255 or gamma to 50.
  if (bLowHot)
    nLow = 0;
  else if (bHighHot)
    nHigh = 255;
  else if (bGammaHot && bGammaType)
    nGamma = 50;
  else
    return QWidget::mouseDoubleClickEvent(event);
  update();
  PostUpdate();
}
