// The navigator's input: picking and dragging a plane with the left button, the trackball with the
// right button and the keys, the camera with the wheel.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "display/navigator/img_gl_win.h"
#include "platform/qt/window_messages.h"

namespace {

const uint32_t kMsgUpdatePKImageView = platform::RegisterWindowMessage("Update_PKImage_View");

// The trackball's key code of a key; 0 for keys that only count as a key press.
uint32_t VirtualKeyOf(const QKeyEvent& event) {
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Space: return kKeySpace;
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_9: return keypad ? uint32_t{kKeyNumpad9} : 0;
    case Qt::Key_7: return keypad ? uint32_t{kKeyNumpad7} : 0;
    case Qt::Key_4: return keypad ? uint32_t{kKeyNumpad4} : 0;
    case Qt::Key_6: return keypad ? uint32_t{kKeyNumpad6} : 0;
    case Qt::Key_8: return keypad ? uint32_t{kKeyNumpad8} : 0;
    case Qt::Key_2: return keypad ? uint32_t{kKeyNumpad2} : 0;
    default: return 0;
  }
}

}  // namespace

WindowPoint CImgGLwin::DevicePoint(const QPointF& point) const {
  const qreal ratio = devicePixelRatioF();
  return {float(point.x() * ratio), float(point.y() * ratio)};
}

// The nearest plane under the point, by the depth its projection gives there.
void CImgGLwin::PickPlane(const WindowPoint& point) {
  ClearDrag();
  float best = SlicePlane::kNoDepth;
  for (int type = 0; type < 3; ++type) {
    const SlicePlane& plane = planes_[size_t(type)];
    if (point.x < plane.MinX() || point.x > plane.MaxX() || point.y < plane.MinY() || point.y > plane.MaxY()) continue;
    float depth = SlicePlane::kNoDepth;
    if (plane.HitTest(point.x, point.y, &depth) && depth < 1.01f && depth < best) {
      pick_ = type + 1;
      best = depth;
    }
  }
  if (best < 0.0f || best > 1.0f) pick_ = 0;
  if (pick_ == 0) return;
  bDragActive_ = true;
  dragStart_ = dragCurrent_ = point;
}

void CImgGLwin::mousePressEvent(QMouseEvent* event) {
  if (bBusy_) return;
  const WindowPoint point = DevicePoint(event->position());
  if (event->button() == Qt::LeftButton) {
    if (event->buttons() & Qt::RightButton) return;
    PickPlane(point);
  } else if (event->button() == Qt::RightButton) {
    ClearDrag();
    ball_.BeginDrag(point.x, point.y);
    rightCapture_ = true;
  }
  UpdateScene();
}

void CImgGLwin::mouseMoveEvent(QMouseEvent* event) {
  if (bBusy_) return;
  const WindowPoint point = DevicePoint(event->position());
  const Qt::MouseButtons buttons = event->buttons();
  if ((buttons & Qt::LeftButton) && (buttons & Qt::RightButton)) ClearDrag();
  if ((buttons & Qt::RightButton) && rightCapture_) {
    ball_.DragTo(point.x, point.y);
  } else if ((buttons & Qt::LeftButton) && bDragActive_ && pick_ != 0) {
    dragCurrent_ = point;
    dragDisplacement_ = DragToSlice(pick_ - 1, dragStart_, dragCurrent_, nullptr);
  }
  UpdateScene();
}

void CImgGLwin::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    ball_.EndDrag();
    rightCapture_ = false;
    UpdateScene();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  if (bBusy_) return;
  if (bDragActive_ && pick_ != 0) FinishPlaneDrag();
  ClearDrag();
  bSuppressDrawing_ = false;
  Redraw();
}

// Sends the point with the dragged plane's new slice to the view, which moves every pane there (and
// feeds this navigator new positions and textures while drawing is suppressed).
void CImgGLwin::FinishPlaneDrag() {
  const int plane = pick_ - 1;
  uint32_t index = 0;
  dragDisplacement_ = DragToSlice(plane, dragStart_, dragCurrent_, &index);
  if (target_.isNull() || !(std::fabs(dragDisplacement_) > 1e-6f)) return;
  std::array<uint32_t, 3> point = geometry_.sliceIndex;
  point[size_t(MovedAxis(uint8_t(plane)))] = index;
  int32_t xy[2] = {int32_t(point[0]), int32_t(point[1])};
  bSuppressDrawing_ = true;
  try {
    platform::SendWindowMessage(target_.data(), kMsgUpdatePKImageView, platform::WParam(point[2]),
                                reinterpret_cast<platform::LParam>(xy));
  } catch (...) {
    // The view's failure ends the drag as if nothing had been sent.
  }
}

void CImgGLwin::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int delta = event->angleDelta().y();
  if (bBusy_ || delta == 0) return;
  cameraDistance_ = CameraAfterWheel(cameraDistance_, delta);
  UpdateScene();
}

void CImgGLwin::keyPressEvent(QKeyEvent* event) {
  const uint32_t key = VirtualKeyOf(*event);
  if (key == kKeySpace) ball_.bDrawBallArea = !ball_.bDrawBallArea;
  ball_.OnKey(key);
  UpdateScene();
}
