// The view's zoom and navigation commands, hand mode, and the mouse on the view's background.
#include <QCursor>
#include <QScrollBar>

#include "display/model/view_layout.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"

// Turns fit-to-screen off before the layout, because otherwise LayoutPanes would pick its own zoom
// and replace the requested percent.
void CPallaskopView::ZoomTo(int32_t percent) {
  doc_->SetZoomPercent(percent);
  doc_->SetFitToScreen(false);
  LayoutPanes();
}

// Allows one pixel of slack on each axis. With an 800-pixel-wide client, a layout 801 wide does
// not count as larger, but 802 does. The hand mode and dragging depend on this answer.
bool CPallaskopView::LayoutLargerThanClient() const {
  const QSize client = ClientSize();
  return doc_->View().iWindowW > client.width() + 1 || doc_->View().iWindowH > client.height() + 1;
}

// Returns false when there is no document or the id is not one of these commands, so the caller
// can pass the command on. The rotation ids are handed to OnRotationCommand unchanged.
bool CPallaskopView::OnCommand(int32_t id) {
  if (!doc_) return false;
  CPallaskopDoc& d = *doc_;
  switch (id) {
    case kCmdZoomIn: ZoomTo(ZoomInPercent(d.View().iZoomPercent, d.View().nZoomStep)); return true;
    case kCmdZoomOut: ZoomTo(ZoomOutPercent(d.View().iZoomPercent, d.View().nZoomStep)); return true;
    case kCmdFitOnScreen:
      d.SetFitToScreen(true);
      LayoutPanes();
      return true;
    case kCmdActualSize:
      // Only acts while a dataset is shown (viewing mode not 0), but still reports the command as
      // handled.
      if (d.Dataset().ViewingMode != 0) ZoomTo(100);
      return true;
    case kCmdHandMode:
      // Toggles between the arrow (0) and the hand (1). A mode left over from a drag, such as 2 or
      // 102, is not 0, so it switches to 0. Clearing bDragging stops OnMouseMove from scrolling
      // any further.
      SetInteractionMode(interactionMode == 0 ? 1 : 0);
      bDragging = 0;
      return true;
    case kCmdNavigate:
      // Waits up to 100 ms for the animation step to end before the navigation prompt opens with
      // no axis preselected.
      if (frame_) frame_->StopAnimation(100);
      if (frame_ && (d.Dataset().ViewingMode == 1 || d.Dataset().b3DLoaded)) frame_->QuickNavigate(-1);
      return true;
    case kCmdResetRotation:
    case kCmdRotateLeft90:
    case kCmdRotate180:
    case kCmdRotateRight90:
    case kCmdRotateAny: return OnRotationCommand(id);
    default: return false;
  }
}

// Only the cases that end in break set handled. The default, the rotation ids and an idle query
// for navigation all return the state unhandled.
ViewCommandState CPallaskopView::OnUpdateCommand(int32_t id, bool fromIdle) {
  ViewCommandState s;
  const bool doc = doc_ != nullptr;
  const int32_t mode = doc ? doc_->Dataset().ViewingMode : 0;
  switch (id) {
    case kCmdZoomIn: s.enabled = doc && mode != 0; break;
    // Zooming out is disabled at 1 percent, which is the smallest zoom this allows.
    case kCmdZoomOut: s.enabled = doc && mode != 0 && doc_->View().iZoomPercent > 1; break;
    case kCmdFitOnScreen:
      s.enabled = doc && mode != 0;
      s.checked = doc && doc_->Prefs().bFitToScreen;
      break;
    case kCmdActualSize: {
      const bool actual = doc && doc_->View().iZoomPercent == 100 && !doc_->Prefs().bFitToScreen;
      s.enabled = doc && mode != 0 && !actual;
      s.checked = actual;
      break;
    }
    case kCmdHandMode:
      s.enabled = doc && !doc_->Busy().ReadingFlag.load() && !doc_->Jobs().WorkerBusy.load() &&
                  !doc_->Prefs().bFitToScreen && (doc_->Dataset().b3DLoaded || mode == 1 || mode == 4 || mode == 5) &&
                  LayoutLargerThanClient();
      // The update pass also leaves hand mode when it becomes unavailable, for example when a fit
      // or a smaller zoom makes the layout fit the client.
      if (!s.enabled && interactionMode != 0) SetInteractionMode(0);
      s.checked = interactionMode != 0;
      break;
    case kCmdNavigate:
      // Asking stops the animation for 100 ms: only when the menu opens or the key is pressed.
      if (fromIdle) return s;
      if (frame_) frame_->StopAnimation(100);
      s.enabled = doc && (mode == 1 || doc_->Dataset().b3DLoaded);
      break;
    case kCmdResetRotation:
    case kCmdRotateLeft90:
    case kCmdRotate180:
    case kCmdRotateRight90:
    case kCmdRotateAny: return OnUpdateRotationCommand(id);
    default: return s;
  }
  s.handled = true;
  return s;
}

// The mode's last two digits pick the cursor: 1 is the hand and 2 the grab. The value 102 comes
// from the automatic grab in OnLeftDown and also shows the grab cursor. Only those two digits
// reach the panes.
void CPallaskopView::SetInteractionMode(int32_t mode) {
  interactionMode = mode;
  const int32_t m = mode % 100;
  if (m == 1 || m == 2) {
    paneClassCursor_->reset();
    const QCursor& c = m == 1 ? hHandCursor : hGrabCursor;
    viewport()->setCursor(c);
    for (CImageWinEx* pane : ImagePanes()) pane->setCursor(c);
  } else {
    *paneClassCursor_ = QCursor(Qt::ArrowCursor);
    viewport()->setCursor(Qt::ArrowCursor);
    for (CImageWinEx* pane : ImagePanes()) pane->setCursor(Qt::ArrowCursor);
  }
  // The info pane is not in this list, so it never receives the hand mode.
  for (CImageWinEx* pane : {&paneCor, &paneTra, &paneSag, &pane2D}) pane->Model().iHandMode = m;
  QCursor::setPos(QCursor::pos());  // the pointer "moves" so that the new cursor shows at once
}

// Dereferences doc_ without checking it, so callers must have a document. Viewing modes 1 to 7 are
// the only ones that allow a drag.
bool CPallaskopView::DragAllowed() const {
  const CPallaskopDoc& d = *doc_;
  return d.Dataset().ViewingMode >= 1 && d.Dataset().ViewingMode <= 7 && LayoutLargerThanClient() &&
         !d.Prefs().bFitToScreen && !d.Busy().ReadingFlag.load() && !d.Jobs().WorkerBusy.load();
}

// Explicit hand mode starts a grab (2). Otherwise an automatic grab (102) starts, unless the
// preferences turn it off. The start point and start scroll are recorded before the cursor
// changes.
void CPallaskopView::OnLeftDown(QPoint point) {
  if (!doc_ || !DragAllowed()) return;
  int32_t mode = 0;
  if (interactionMode == 1)
    mode = 2;
  else if (!doc_->Prefs().bNoAutoHandMode)
    mode = 102;
  else
    return;
  dragStartPoint = point;
  bDragging = 1;
  dragStartScroll = ScrollPosition();
  SetInteractionMode(mode);
}

void CPallaskopView::OnMouseMove(QPoint point) {
  // With a start scroll of (100, 0), dragging 30 pixels to the right gives (100, 0) + (-30, 0) =
  // (70, 0), so the content follows the pointer.
  if (interactionMode % 100 == 2 && bDragging) {
    ScrollTo(dragStartScroll + dragStartPoint - point);
  } else if (interactionMode == 1) {
    viewport()->setCursor(hHandCursor);
  } else if (bInputLocked) {
    viewport()->setCursor(Qt::WaitCursor);
  }
}

void CPallaskopView::OnLeftUp() {
  bDragging = 0;
  // After a grab of 2, the mode minus one is 1, which lies in 0 to 98, so hand mode returns. After
  // an automatic grab of 102 it is 101, so the arrow returns. From 0 it is -1, which also gives
  // the arrow.
  SetInteractionMode(interactionMode - 1 >= 0 && interactionMode - 1 <= 98 ? 1 : 0);
}
