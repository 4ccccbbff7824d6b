// Docking bars with a strip along one side that carries a close box: CSizingControlBarG (a gripper
// strip) and, in sizing_control_bar_cf.h, CSizingControlBarCF (a caption strip). The strip is the
// dock widget's title-bar widget, nGripperSize pixels thick: across the top of a bar docked left or
// right, down the left side (vertical title bar) of a bar docked at the top or bottom. A floating bar has
// no strip: the window manager's frame shows its caption.
#pragma once

#include <QWidget>
#include <cstdint>

#include "platform/rect_types.h"
#include "ui/sizing_control_bar.h"

class CSizingControlBarG;

struct CloseBox {
  int32_t bPushed = 0;  // the left button went down over the box and is still down
  int32_t bHover = 0;   // the mouse is over the box with the button up
  IPoint ptOrigin;      // top-left corner of the box in the strip
  static constexpr int32_t kSize = 11;
};

// The strip widget: paints through its bar's PaintGripper and drives the close box with its own mouse
// events.
class CSCBCaption : public QWidget {
  Q_OBJECT

 public:
  explicit CSCBCaption(CSizingControlBarG* bar);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool InCloseBox(const QPoint& point) const;
  CSizingControlBarG* bar_;
};

class CSizingControlBarG : public CSizingControlBar {
  Q_OBJECT

 public:
  explicit CSizingControlBarG(QWidget* parent = nullptr);
  ~CSizingControlBarG() override;

  // The strip is shown while the bar is docked.
  virtual bool HasCaptionBar() const { return !IsBarFloating(); }
  // Called when the close box hides the docked bar, and when a floating bar is hidden by the program
  // or by its window's close button (not when the frame is minimised). Nothing here.
  virtual void OnHideBar(bool floating) { (void)floating; }
  // Draws the strip into `strip` (the title-bar widget's rectangle): two grooves and the close box.
  virtual void PaintGripper(QPainter& painter, const QRect& strip);

  // The close box rectangle in the strip.
  QRect CloseBoxRect() const;
  CSCBCaption* Caption() const { return caption_; }

  int32_t nGripperSize = 12;
  CloseBox closeBox;

 protected:
  void OnDockStateChanged() override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  void PaintCloseBox(QPainter& painter);

 private:
  friend class CSCBCaption;
  void CloseBoxReleased(bool inside);
  void PlaceCloseBox();

  CSCBCaption* caption_;
};
