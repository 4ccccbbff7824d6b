// The mouse on an image pane: read-outs, the cross-hair drag, ROI moves and resizes, profile lines,
// rotation and shift drags, hand mode and the input locks, reported to the owner as messages.
#include <QApplication>
#include <QMouseEvent>
#include <cmath>

#include "display/click_timing.h"
#include "display/image_win_ex.h"
#include "display/model/pane_message_codes.h"
#include "display/pane_profile.h"
#include "display/view_messages.h"
#include "ui/curve.h"

namespace {

// Bits of the mask that Flags builds from the buttons and modifiers, so a handler can test several
// at once: left with control held gives 1 | 8 = 9.
constexpr int kLeft = 1, kRight = 2, kShift = 4, kControl = 8;
// Bits tested in model_.iLockMask: bit 2 drops left presses and releases, and bit 4 drops right
// releases. Any nonzero mask makes moves show the wait cursor and do nothing else.
constexpr int32_t kLockLeft = 2, kLockRightUp = 4;

// Truncates the floating event position to whole pane pixels.
IPoint PointOf(const QMouseEvent* e) { return IPoint{int32_t(e->position().x()), int32_t(e->position().y())}; }

}  // namespace

// Maps a cursor class from 0 to 5 to a Qt shape, and anything else to the arrow; for example hover
// class 5 gives SizeHorCursor.
Qt::CursorShape PaneCursorShape(int32_t cursorClass) {
  static const Qt::CursorShape kShapes[6] = {Qt::ArrowCursor,    Qt::SizeAllCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeHorCursor};
  return cursorClass >= 0 && cursorClass < 6 ? kShapes[cursorClass] : Qt::ArrowCursor;
}

// An empty optional in classCursor_ means no class cursor is set, so unlocking and plain moves
// fall back to the cursor classes.
CImageWinEx::CImageWinEx(QWidget* parent) : QWidget(parent), classCursor_(std::make_shared<std::optional<QCursor>>()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

// A null cursor clears the stored one but leaves the current cursor on screen until a later move
// or unlock picks another.
void CImageWinEx::SetClassCursor(const QCursor* cursor) {
  if (cursor)
    *classCursor_ = *cursor;
  else
    classCursor_->reset();
  if (cursor) ApplyCursor(*cursor);
}

void CImageWinEx::ApplyCursor(const QCursor& cursor) { setCursor(cursor); }

void CImageWinEx::ShowCursorClass(int32_t cls) { ApplyCursor(QCursor(PaneCursorShape(cls))); }

int CImageWinEx::Flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
  return (buttons & Qt::LeftButton ? kLeft : 0) | (buttons & Qt::RightButton ? kRight : 0) |
         (modifiers & Qt::ShiftModifier ? kShift : 0) | (modifiers & Qt::ControlModifier ? kControl : 0);
}

// Every message of this pane goes to owner_ through this call.
platform::LResult CImageWinEx::Send(uint32_t message, platform::WParam w, platform::LParam l) {
  return platform::SendWindowMessage(owner_, message, w, l);
}

// Does nothing without a profile curve; otherwise zeroes the curve's iId and tells the owner. The
// wParam is the pane type plus add: 0 for a live rubber-band update, 10 after a line is cleared,
// 40 when a right press arms a line, and 20 (posted from painting) after the kept line is
// resampled.
void CImageWinEx::SendCurve(int32_t add) {
  if (!model_.pProfileCurve) return;
  model_.pProfileCurve->iId = 0;
  Send(view_messages::UpdateCurveWindow(), platform::WParam(model_.iPaneType + add), 0);
}

// Rebuilds the event in the target's own coordinates from the global position. When there is no
// handTarget_, the owner is used if it is a QWidget; otherwise the event is dropped.
void CImageWinEx::ForwardToHandTarget(QMouseEvent* event) {
  QWidget* target = handTarget_ ? handTarget_ : qobject_cast<QWidget*>(owner_);
  if (!target) return;
  const QPointF local = target->mapFromGlobal(event->globalPosition());
  QMouseEvent mapped(event->type(), local, event->globalPosition(), event->button(), event->buttons(),
                     event->modifiers());
  QApplication::sendEvent(target, &mapped);
}

// After the model updates its lock mask, the cursor is the wait cursor while anything is locked,
// else the stored class cursor, else class 0 (the arrow).
void CImageWinEx::LockMouseInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockOther) {
  model_.LockMouseInput(unlock, wait, lockRightUp, lockLeft, lockOther);
  if (model_.iLockMask) {
    ApplyCursor(QCursor(Qt::WaitCursor));
  } else if (classCursor_->has_value()) {
    ApplyCursor(**classCursor_);
  } else {
    ShowCursorClass(0);
  }
  update();
}

void CImageWinEx::mouseMoveEvent(QMouseEvent* event) {
  // In hand mode with no lock, moves only ask for the highlight and go to the hand target, with no
  // read-out and no drags.
  if (model_.iHandMode && !model_.iLockMask) {
    if (!model_.bHighlighted) Send(view_messages::UpdateHighlightStatus(), platform::WParam(model_.iPaneType), 0);
    ForwardToHandTarget(event);
    return;
  }
  HandleMove(Flags(event->buttons(), event->modifiers()), PointOf(event));
}

void CImageWinEx::mousePressEvent(QMouseEvent* event) {
  const int flags = Flags(event->buttons(), event->modifiers());
  // A left press is dropped while lock bit 2 is set, and goes to the hand target in hand mode.
  // Otherwise HandleLeftDown runs first, because the forward test below reads the drag state it
  // sets.
  if (event->button() == Qt::LeftButton) {
    if (model_.iLockMask & kLockLeft) return;
    if (model_.iHandMode) return ForwardToHandTarget(event);
    ClickTiming::Instance().Pressed(model_.iPaneType);
    HandleLeftDown(flags, PointOf(event));
    // A press off the ROI belongs to the view (it may start an automatic hand drag there).
    if (model_.iRoiDragHit == 0 && !model_.iRotDrag && !model_.bShiftDrag) ForwardToHandTarget(event);
  } else if (event->button() == Qt::RightButton) {
    // Right presses are not gated here; HandleRightDown checks the lock and hand mode itself.
    HandleRightDown(flags, PointOf(event));
  }
}

void CImageWinEx::mouseReleaseEvent(QMouseEvent* event) {
  const int flags = Flags(event->buttons(), event->modifiers());
  if (event->button() == Qt::LeftButton) {
    if (model_.iLockMask & kLockLeft) return;
    if (model_.iHandMode) return ForwardToHandTarget(event);
    HandleLeftUp(flags, PointOf(event));
  } else if (event->button() == Qt::RightButton) {
    HandleRightUp(flags, PointOf(event));
  }
}

// Only a left double-click with control held and right not held counts. It clears the profile line
// and asks for a rotation with lParam pane type * 100 + 1, for example 201 on pane type 2.
void CImageWinEx::mouseDoubleClickEvent(QMouseEvent* event) {
  const int flags = Flags(event->buttons(), event->modifiers());
  if (event->button() != Qt::LeftButton || !(flags & kControl) || (flags & kRight)) return;
  model_.ClearProfileLine();
  Send(view_messages::RotateImageView(), 0, platform::LParam(model_.iPaneType * 100 + 1));
}

void CImageWinEx::HandleMove(int flags, IPoint point) {
  // Keeps the model's client size current before the point is mapped below.
  model_.SetClientSize(ISize{width(), height()});
  if (model_.iLockMask) {
    ApplyCursor(QCursor(Qt::WaitCursor));
    return;
  }
  if (!model_.bHighlighted) Send(view_messages::UpdateHighlightStatus(), platform::WParam(model_.iPaneType), 0);
  // Resets to the arrow only when nothing else owns the cursor: no ROI drag, no class cursor and
  // no hover class.
  if (model_.iRoiDragHit == 0 && !classCursor_->has_value() && model_.iHoverCursor == 0) ShowCursorClass(0);
  if (!HasImage()) return;
  std::string text;
  IPoint pixel;
  // When no read-out can be formed for this point, the move ends here, so drags, the rubber band
  // and the hover test are all skipped.
  if (!model_.FormatCursorReadout(text, point, &pixel)) return;
  if (flags & kControl) {
    if (model_.iRotDrag > 0) {
      const float angle = model_.CursorAngle(point);
      // The press sets the start angle to -1, so the first move after it only records the start
      // and the current angle.
      if (model_.fRotStartAngle < 0) {
        model_.fRotStartAngle = model_.fRotAngle = angle;
      } else {
        model_.fRotAngle = angle;
        float d = model_.fRotAngle - model_.fRotStartAngle;
        // Changes within fRotThreshold leave the picture alone. With the blend shown, the target
        // angle becomes the saved angle plus d. Otherwise the angle goes through ApplyContrast,
        // and for a right drag (iRotDrag 10) it is clamped first: d = 30 with fMaxRotStep 15 gives
        // 15.
        if (std::fabs(d) > model_.fRotThreshold) {
          if (BlendShown()) {
            model_.targetXform.fAngle = d + model_.savedXform.fAngle;
            Reblend();
          } else {
            if (model_.iRotDrag == 10) d = std::clamp(d, -model_.fMaxRotStep, model_.fMaxRotStep);
            model_.ApplyContrast(model_.wWindowLow, model_.wWindowHigh, model_.bGammaMid, d, 0, 0);
          }
          repaint();
        }
      }
    } else if (model_.bShiftDrag) {
      // The shift drag converts the pane offset from the press into image units and adds it to the
      // shift saved at the press. This restarts from the saved values on each move, so shifts do
      // not accumulate.
      model_.ptShiftEnd = point;
      float dx = 0, dy = 0;
      const bool moved = point.x != model_.ptShiftStart.x || point.y != model_.ptShiftStart.y;
      if (moved && model_.DragDeltaInImage(model_.ptShiftStart, point, &dx, &dy)) {
        model_.targetXform.fShiftX = dx + model_.savedXform.fShiftX;
        model_.targetXform.fShiftY = dy + model_.savedXform.fShiftY;
        Reblend();
        repaint();
      }
    }
  } else if ((flags & kLeft) && !(flags & kRight)) {
    // An ROI drag moves the anchor by the pointer's step since the last move: from last (100,50)
    // to (104,48) adds (4,-2). Updating ptRoiLast makes the steps add up to the whole drag.
    if (model_.iRoiDragHit > 0 && model_.roi.state == 1 && model_.roi.editable) {
      if (point.x != model_.ptRoiLast.x || point.y != model_.ptRoiLast.y) {
        model_.ptRoiAnchor.x += point.x - model_.ptRoiLast.x;
        model_.ptRoiAnchor.y += point.y - model_.ptRoiLast.y;
        model_.ptRoiLast = point;
        update();
      }
    } else {
      // Otherwise a left drag moves the cross-hair. The pixel becomes a volume point of this pane
      // and slice; z goes in wParam and x,y through a pointer to a local array that lives only for
      // this call.
      const VolumePoint v = PaneVolumePoint(model_.iPaneType, pixel.x, pixel.y, model_.iSliceIndex);
      int32_t xy[2] = {v.x, v.y};
      Send(view_messages::UpdateImageView(), platform::WParam(v.z), reinterpret_cast<platform::LParam>(xy));
    }
  }
  if ((flags & kRight) && model_.bProfileArmed) UpdateRubberBand(point);
  // With no button and no control held, the pointer is hit-tested against the ROI in coordinates
  // relative to the image rectangle, which sets the hover cursor.
  if (!(flags & (kLeft | kRight | kControl)) && model_.roi.state == 1) {
    IRect r{};
    model_.GetImageRect(&r);
    const int32_t hit = model_.roi.HitTest(IPoint{point.x - r.left, point.y - r.top}, RoiScale(), nullptr, 2);
    // Hit codes 0 to 9 map to cursor classes, for example hit 2 to class 3 (SizeFDiag) and hit 8
    // to class 4 (SizeVer); any other code gives class 0.
    static const int32_t kClassOfHit[10] = {0, 1, 3, 2, 2, 3, 5, 5, 4, 4};
    model_.iHoverCursor = hit >= 0 && hit < 10 ? kClassOfHit[hit] : 0;
    ShowCursorClass(model_.iHoverCursor);
  }
  // The side pane never reports its read-out.
  if (model_.iPaneType != kPaneSide && readoutSink_) readoutSink_(text);
}

bool CImageWinEx::BlendShown() const {
  // The blend counts as shown only in layer mode with layer 2 selected; the rotation, shift and
  // cancel paths choose between reblending and contrast on this.
  return model_.bLayerMode && SelectedLayer(model_.iLayerSelection) == 2;
}

void CImageWinEx::Reblend() {
  // The blend again with the target transform the drag set; the channels keep their windows.
  model_.BlendLayers(2, -1, &model_.fBlendScale, model_.iBlendType, 65535, 0, 50, nullptr, nullptr);
}

// Rebuilds the rubber line on every move, with both ends mapped from pane to image.
void CImageWinEx::UpdateRubberBand(IPoint point) {
  model_.ptProfileEnd = point;
  IPoint a, b;
  model_.PaneToImage(&a, model_.ptProfileStart, nullptr, nullptr);
  model_.PaneToImage(&b, model_.ptProfileEnd, nullptr, nullptr);
  const BitmapInfoHeader* h = model_.dib.Header();
  // Pixel spacing is 1e6 / pixels per metre, so 2,000,000 per metre gives 0.5. It is 1 when there
  // is no header or the density is not positive.
  const float sx = h && h->biXPelsPerMeter > 0 ? 1e6f / float(h->biXPelsPerMeter) : 1.0f;
  const float sy = h && h->biYPelsPerMeter > 0 ? 1e6f / float(h->biYPelsPerMeter) : 1.0f;
  model_.pRubberLine = std::make_unique<CROILine>(model_.dib.GetDimensions(), a, b, 1, sx, sy);
  update();
  if (model_.bLiveProfile && model_.pProfileCurve && UpdatePaneProfile(model_, a, b, nullptr)) SendCurve(0);
}

void CImageWinEx::HandleLeftDown(int flags, IPoint point) {
  model_.SetClientSize(ISize{width(), height()});
  // Any left press on a pane other than the side pane drops the profile line and tells the curve
  // window (add 10).
  if (model_.iPaneType != kPaneSide) {
    model_.ClearProfileLine();
    SendCurve(10);
  }
  // Cleared first so that a press that misses the ROI cannot continue an earlier drag.
  model_.iRoiDragHit = 0;
  // Control without right starts a drag. It is a shift drag only with shift held and the blend
  // shown; otherwise it is a rotation drag. The transform is saved only when blending, since only
  // that path restores it. The HandleMove call then records the start angle or shift.
  if ((flags & kControl) && !(flags & kRight)) {
    const bool blend = BlendShown();
    Send(view_messages::RotateImageView(), 0, 10001);
    if ((flags & kShift) && blend) {
      model_.bShiftDrag = 1;
      model_.ptShiftStart = point;
      model_.savedXform = model_.targetXform;
    } else {
      model_.iRotDrag = 1;
      model_.fRotStartAngle = -1;
      if (blend) model_.savedXform = model_.targetXform;
    }
    HandleMove(flags, point);
    return;
  }
  IRect r{};
  // Hitting an editable ROI starts an ROI drag, with the anchor at the image rectangle's top-left;
  // the drag offsets are measured from there.
  if (model_.roi.state == 1 && model_.roi.editable && HasImage() && model_.GetImageRect(&r)) {
    const int32_t hit = model_.roi.HitTest(IPoint{point.x - r.left, point.y - r.top}, RoiScale(), nullptr, 2);
    if (hit > 0) {
      model_.iRoiDragHit = hit;
      model_.ptRoiAnchor = IPoint{r.left, r.top};
      model_.ptRoiLast = point;
      HandleMove(flags, point);
    }
  }
}

void CImageWinEx::HandleLeftUp(int flags, IPoint point) {
  // Releasing a shift drag sends the final shift: dx packed with the pane type in wParam, and dy
  // in thousandths in lParam. Nothing is sent for a release at the press point.
  if (model_.bShiftDrag) {
    model_.ptShiftEnd = point;
    float dx = 0, dy = 0;
    const bool moved = point.x != model_.ptShiftStart.x || point.y != model_.ptShiftStart.y;
    if (moved && model_.DragDeltaInImage(model_.ptShiftStart, point, &dx, &dy))
      Send(view_messages::ShiftImageView(), platform::WParam(EncodeShiftWParam(dx, model_.iPaneType)),
           platform::LParam(EncodeThousandths(dy)));
    model_.ClearProfileLine();
    return;
  }
  // A rotation is committed only if a start angle was recorded and the turn passed the threshold;
  // lParam pane type * 100 tells it apart from the double-click's + 1.
  if (model_.iRotDrag > 0) {
    float d = model_.fRotAngle - model_.fRotStartAngle;
    if (model_.fRotStartAngle >= 0 && std::fabs(d) > model_.fRotThreshold) {
      if (model_.iRotDrag == 10) d = std::clamp(d, -model_.fMaxRotStep, model_.fMaxRotStep);
      Send(view_messages::RotateImageView(), platform::WParam(EncodeThousandths(d)),
           platform::LParam(model_.iPaneType * 100));
    }
    model_.ClearProfileLine();
    return;
  }
  // When the drag left the anchor where it started, the release falls through and acts as a plain
  // click.
  if (model_.iRoiDragHit != 0) {
    bool plain = false;
    EndRoiDrag(point, plain);
    if (!plain) return;
  }
  // The release event no longer lists the left button, so kLeft is added to route HandleMove into
  // the cross-hair branch.
  HandleMove(flags | kLeft, point);
  model_.ClearProfileLine();
}

void CImageWinEx::EndRoiDrag(IPoint /*point*/, bool& plainRelease) {
  IRect r{};
  model_.GetImageRect(&r);
  const ISize size = model_.dib.GetDimensions();
  // A plain release is one where the anchor never left the image rectangle's top-left.
  plainRelease = model_.ptRoiAnchor.x == r.left && model_.ptRoiAnchor.y == r.top;
  if (HasImage() && model_.roi.state == 1 && size.cx > 0 && size.cy > 0) {
    const IRect o = model_.RoiDragRect(model_.ptRoiAnchor, model_.iRoiDragHit);
    const double s = RoiScale();
    // Pane offsets become image pixels by dividing by the ROI scale and rounding: 30 pane pixels
    // at scale 1.5 give 20.
    auto image = [s](int32_t v) { return int32_t(std::lround(double(v) / s)); };
    const IRect delta{image(o.left - r.left), image(o.top - r.top), image(o.right - r.left), image(o.bottom - r.top)};
    model_.roi.MoveRect(delta);
    IRect q = model_.roi.rect;
    // An ROI pushed off the image or collapsed is repaired. A zero side becomes 4, and the ROI is
    // moved so that at least 10 pixels stay on the image: with width 512, w 40 and left 600, it
    // ends at 502 to 542.
    if (q.right > size.cx || q.left < 0 || q.top < 0 || q.bottom > size.cy || q.right == q.left || q.bottom == q.top) {
      if (q.right == q.left) q.right = q.left + 4;
      if (q.bottom == q.top) q.bottom = q.top + 4;
      const int32_t w = q.right - q.left, h = q.bottom - q.top;
      if (q.left > size.cx - 10) q.left = size.cx - 10;
      else if (q.right < 10) q.left = 10 - w;
      if (q.bottom < 10) q.top = 10 - h;
      else if (q.top > size.cy - 10) q.top = size.cy - 10;
      q.right = q.left + w;
      q.bottom = q.top + h;
      model_.roi.SetRect(q);
    }
    // The owner hears of the change only when an image and a live ROI exist, but the drag state is
    // cleared either way.
    Send(view_messages::UpdateRoiView(), platform::WParam(model_.iPaneType), 0);
  }
  model_.iRoiDragHit = 0;
  update();
}

void CImageWinEx::HandleRightDown(int flags, IPoint point) {
  // Ignored during a left rotation drag, so that the right release can cancel it instead.
  if (model_.iRotDrag == 1) return;
  model_.ClearProfileLine();
  if (model_.iLockMask || model_.iHandMode) return;
  // Only pane types up to kPaneZY with an image take right drags.
  if (model_.iPaneType > kPaneZY || !HasImage()) return;
  // Control starts a right rotation drag (iRotDrag 10), except in layer mode or with left also
  // held; without control the press point anchors a profile line.
  if (flags & kControl) {
    if (model_.bLayerMode || (flags & kLeft)) return;
    model_.iRotDrag = 10;
    model_.fRotStartAngle = -1;
  } else {
    model_.ptProfileStart = point;
    model_.bProfileArmed = 1;
  }
  SendCurve(40);
  update();
}

void CImageWinEx::HandleRightUp(int /*flags*/, IPoint /*point*/) {
  // Right releases are dropped while lock bit 4 is set and in hand mode.
  if ((model_.iLockMask & kLockRightUp) || model_.iHandMode) return;
  if (model_.iRotDrag == 10) {
    float d = model_.fRotAngle - model_.fRotStartAngle;
    if (model_.fRotStartAngle >= 0 && std::fabs(d) > model_.fRotThreshold) {
      d = std::clamp(d, -model_.fMaxRotStep, model_.fMaxRotStep);
      Send(view_messages::RotateImageView(), platform::WParam(EncodeThousandths(d)),
           platform::LParam(model_.iPaneType * 100));
    }
    model_.ClearProfileLine();
    return;
  }
  // The existing comment's cancel restores the transform saved at the press, or reapplies contrast
  // with zero angle.
  if (model_.iRotDrag == 1 || model_.bShiftDrag) {  // a right release cancels a left drag
    model_.ClearProfileLine();
    if (BlendShown()) {
      model_.targetXform = model_.savedXform;
      Reblend();
    } else {
      model_.ApplyContrast(model_.wWindowLow, model_.wWindowHigh, model_.bGammaMid, 0, 0, 0);
    }
    repaint();
    return;
  }
  model_.bProfileArmed = 0;
  if (model_.iPaneType == kPaneSide || !HasImage()) return;
  // A drawn rubber band becomes the kept line. A right click with no rubber band removes a kept
  // line. With neither, and the hover class showing the ROI's move cursor, all VOIs are modified.
  if (model_.pRubberLine) {
    model_.pKeptLine = std::move(model_.pRubberLine);
    update();
  } else if (model_.pKeptLine) {
    model_.ClearProfileLine();
    SendCurve(10);
    update();
  } else if (model_.roi.state == 1 && model_.iHoverCursor == 1) {
    Send(view_messages::ModifyVoiAll(), 0, 0);
  }
}
