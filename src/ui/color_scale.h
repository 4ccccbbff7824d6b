// The colour bar: the display palette as a ramp of the 256 grey levels with draggable low and high
// limit markers (and a gamma marker for the gamma palettes). Moving a marker re-colours the bar and
// posts "update_colorscale" (to hNotifyWnd, or to every top-level window without one); a right click
// posts "change_colorscale" to hNotifyWnd only. Owners write the public members, then call update().
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "formats/display_bitmap.h"
#include "platform/rect_types.h"
#include "ui/color_scale_rules.h"

class CColorScale : public QWidget {
  Q_OBJECT

 public:
  explicit CColorScale(QWidget* parent = nullptr);
  ~CColorScale() override;

  // Sets the palette code (type >= -2) and the limits (taken when 0 <= low < high <= 255; an
  // "Original" code without bKeepRange resets them to 0..255) and rebuilds the bar's colours with the
  // gamma argument (-1 keeps it). 0 when low > high (nothing changes), else 1.
  int SetColorMap(ColorScaleType type, int32_t low, int32_t high, bool notify, int32_t gamma);

  static int ColorTypeToIndex(ColorScaleType type) { return ::ColorTypeToIndex(type); }
  static ColorScaleType IndexToColorType(int index, bool inverse) { return ::IndexToColorType(index, inverse); }
  static bool IsInvertedColorType(ColorScaleType type) { return ::IsInvertedColorType(type); }

  static uint32_t MsgUpdateColorScale();
  static uint32_t MsgChangeColorScale();

  ColorScaleType CurrentType() const { return dibBar.ColorMapType(); }
  ColorScaleGeometry Geometry() const { return {width(), height(), nMargin}; }

  ISize szBar{256, 10};
  CDib dibBar;
  int32_t bKeepRange = 0;
  QPointer<QObject> hNotifyWnd;
  int32_t bLowHot = 0, bHighHot = 0, bGammaHot = 0;
  int32_t nLow = 0, nHigh = 255;
  int32_t nGamma = 50;
  int32_t bGammaType = 0;
  int32_t nMargin = 8;
  int32_t bDragging = 0;
  int32_t nDragStart = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  ColorMarker HotMarker() const;
  void SetHot(ColorMarker marker);
  void PostUpdate();
  bool MarkersLocked() const { return !bKeepRange && CurrentType() < 0; }
};
