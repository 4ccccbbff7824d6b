// Mouse scripts on an image pane with a recording owner: one case per message the pane sends, the
// input locks, hand mode, ROI drags and clicks, profile lines and the Ctrl drags.
#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/image_win_ex.h"
#include "pane_test_support.h"
#include "ui/curve.h"

using pane_test::Message;

namespace {

// An X-Z pane at slice 40 showing a 50 x 40 bitmap 1:1-ish in a 50 x 40 widget, owned by a recorder.
struct MousePane {
  // Records each message the pane sends to its owner; tests read it through Actions or log and
  // empty it with Clear so only later messages count.
  pane_test::RecordingOwner owner;
  CImageWinEx pane;
  // Profile samples land in this curve through pProfileCurve; the kept-line test frees its points
  // and checks that they come back.
  CCurve curve;
  MousePane() {
    pane.resize(50, 40);
    pane_test::FillBitmap(pane, 50, 40, 100);
    pane.Model().SetClientSize(ISize{50, 40});
    pane.Model().iPaneType = kPaneXZ;
    pane.Model().iSliceIndex = 40;
    pane.Model().pProfileCurve = &curve;
    pane.SetOwner(&owner);
  }
  // Converts with the model's own PaneToImage, so expectations follow the model's scale instead of
  // assuming 1:1; the two other outputs are not needed.
  IPoint Pixel(QPoint p) {
    IPoint out;
    pane.Model().PaneToImage(&out, IPoint{p.x(), p.y()}, nullptr, nullptr);
    return out;
  }
  // The event is delivered with sendEvent, synchronously, so whatever the pane sends is already in
  // the owner's log when this returns; the global position comes from mapToGlobal, which hand mode
  // relies on.
  void Event(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), pane.mapToGlobal(QPointF(p)), button, held, modifiers);
    QApplication::sendEvent(&pane, &e);
  }
  void Move(QPoint p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Event(QEvent::MouseMove, p, Qt::NoButton, held, m);
  }
  void Press(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Event(QEvent::MouseButtonPress, p, b, b, m);
  }
  void Release(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Event(QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
  }
  std::vector<Message> Actions() { return owner.Actions(); }
  void Clear() { owner.log.clear(); }
};

Message Msg(const char* name, int64_t w, int64_t l) { return Message{name, w, l}; }

}  // namespace

// The first move over an unhighlighted pane asks the owner for the highlight, with the pane type
// as its first parameter; once bHighlighted is set, a plain move sends nothing.
TEST(PaneMouse, MoveOverAnUnhighlightedPaneAsksForTheHighlight) {
  MousePane p;
  p.Move(QPoint(10, 10));
  ASSERT_FALSE(p.owner.log.empty());
  EXPECT_EQ(p.owner.log[0], Msg("Update_Highlight_Status", kPaneXZ, 0));
  p.owner.log.clear();
  p.pane.Model().bHighlighted = 1;
  p.Move(QPoint(11, 10));
  EXPECT_TRUE(p.owner.log.empty());
}

TEST(PaneMouse, LeftDragSendsTheVolumePointUnderTheCursor) {
  MousePane p;
  const QPoint at(10, 15);
  const IPoint px = p.Pixel(at);
  // Although this pane is not highlighted, the move with the left button held sends only the
  // volume point and no highlight request.
  p.Move(at, Qt::LeftButton);
  Message expected{"Update_Image_View", px.y, 0, px.x, 40};  // X-Z: z is the image row
  ASSERT_EQ(p.Actions(), std::vector<Message>{expected});
}

// Each case runs its script on a fresh, already highlighted pane and compares the whole ordered
// list of messages, so an extra or a missing message fails the case.
TEST(PaneMouse, MessageOfEachGesture) {
  struct Case {
    const char* name;
    std::function<void(MousePane&)> script;
    std::vector<Message> expected;
  };
  const QPoint a(10, 10), b(30, 25);
  const std::vector<Case> cases = {
      {"left press clears the profile",
       [&](MousePane& p) { p.Press(a, Qt::LeftButton); },
       {Msg("Update_Curve_Window", 1 + 10, 0)}},
      {"right press starts a profile line",
       [&](MousePane& p) { p.Press(a, Qt::RightButton); },
       {Msg("Update_Curve_Window", 1 + 40, 0)}},
      {"right drag samples the profile",
       [&](MousePane& p) {
         p.Press(a, Qt::RightButton);
         // Clear drops the press's own message, leaving only what the drag sends.
         p.Clear();
         p.Move(b, Qt::RightButton);
       },
       {Msg("Update_Curve_Window", 1, 0)}},
      {"Ctrl+left press starts a rotation",
       [&](MousePane& p) { p.Press(a, Qt::LeftButton, Qt::ControlModifier); },
       {Msg("Update_Curve_Window", 11, 0), Msg("Rotate_Image_View", 0, 10001)}},
      {"Ctrl double-click resets the rotation",
       [&](MousePane& p) { p.Event(QEvent::MouseButtonDblClick, a, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier); },
       {Msg("Rotate_Image_View", 0, 101)}},
      {"a rotation of no angle sends only its start",
       [&](MousePane& p) {
         p.Press(a, Qt::LeftButton, Qt::ControlModifier);
         // Moving to the press point again turns by no angle, so the move and the release add
         // nothing to the press's two messages.
         p.Move(a, Qt::LeftButton, Qt::ControlModifier);
         p.Release(a, Qt::LeftButton, Qt::ControlModifier);
       },
       {Msg("Update_Curve_Window", 11, 0), Msg("Rotate_Image_View", 0, 10001)}},
      {"a right rotation drag is clamped to the step",
       [&](MousePane& p) {
         // With a maximum step of 1 the long drag is limited; only the message sent at the
         // release, after Clear, is checked.
         p.pane.Model().fMaxRotStep = 1;
         p.Press(QPoint(45, 15), Qt::RightButton, Qt::ControlModifier);
         p.Move(QPoint(45, 15), Qt::RightButton, Qt::ControlModifier);
         p.Move(QPoint(25, 2), Qt::RightButton, Qt::ControlModifier);
         p.Clear();
         p.Release(QPoint(25, 2), Qt::RightButton, Qt::ControlModifier);
       },
       {Msg("Rotate_Image_View", 1000, 100)}},
      {"a right release without a press removes the kept line",
       [&](MousePane& p) {
         // A kept line exists but no right press happened, so the release alone has to remove it.
         p.pane.Model().pKeptLine = std::make_unique<CROILine>(ISize{50, 40}, IPoint{1, 1}, IPoint{20, 20}, 1, 1, 1);
         p.Release(a, Qt::RightButton);
       },
       {Msg("Update_Curve_Window", 11, 0)}},
      {"a right click off the ROI sends nothing",
       [&](MousePane& p) {
         // The rectangle spans 20..40 by 10..30 at 1:1, so (5, 5) lies outside it and (30, 20) in
         // the next case inside; the two cases differ only in that point.
         IRect r{20, 10, 40, 30};
         p.pane.Model().roi.shape = kRoiRectangle;
         p.pane.Model().roi.SetState(1, 1, &r, nullptr);
         p.Move(QPoint(5, 5));
         p.Press(QPoint(5, 5), Qt::RightButton);
         p.Clear();
         p.Release(QPoint(5, 5), Qt::RightButton);
       },
       {}},
      {"a right click inside the ROI asks for the VOI dialog",
       [&](MousePane& p) {
         IRect r{20, 10, 40, 30};
         p.pane.Model().roi.shape = kRoiRectangle;
         p.pane.Model().roi.SetState(1, 1, &r, nullptr);
         p.Move(QPoint(30, 20));
         p.Press(QPoint(30, 20), Qt::RightButton);
         p.Clear();
         p.Release(QPoint(30, 20), Qt::RightButton);
       },
       {Msg("Modify_VOI_All", 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MousePane p;
    // Highlighted beforehand so that the first move does not add Update_Highlight_Status to the
    // expected lists.
    p.pane.Model().bHighlighted = 1;
    c.script(p);
    EXPECT_EQ(p.Actions(), c.expected);
  }
}

TEST(PaneMouse, RoiDragAndClick) {
  MousePane p;
  p.pane.Model().bHighlighted = 1;
  IRect r{20, 10, 30, 20};
  p.pane.Model().roi.shape = kRoiRectangle;
  p.pane.Model().roi.SetState(1, 1, &r, nullptr);
  // A drag of the inside moves the ROI by the drag in image pixels and reports it.
  p.Press(QPoint(25, 15), Qt::LeftButton);
  p.Move(QPoint(30, 15), Qt::LeftButton);
  p.Clear();
  p.Release(QPoint(30, 15), Qt::LeftButton);
  EXPECT_EQ(p.Actions(), std::vector<Message>{Msg("Update_ROI_View", kPaneXZ, 0)});
  // The 5-pixel drag from x 25 to 30 moves the left edge from 20 to 25 and the right edge from 30
  // to 35.
  EXPECT_EQ(p.pane.Model().roi.rect.left, 25);
  EXPECT_EQ(p.pane.Model().roi.rect.right, 35);
  // A click without movement reports the ROI and then moves the cross-hair like a plain click.
  p.Press(QPoint(30, 15), Qt::LeftButton);
  p.Clear();
  p.Release(QPoint(30, 15), Qt::LeftButton);
  // Only the second message's name is compared, not its fields.
  const std::vector<Message> actions = p.Actions();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], Msg("Update_ROI_View", kPaneXZ, 0));
  EXPECT_EQ(actions[1].name, "Update_Image_View");
}

TEST(PaneMouse, RoiDraggedOffTheRightEdgeComesBack) {
  MousePane p;
  p.pane.resize(100, 40);
  pane_test::FillBitmap(p.pane, 100, 40, 100);
  IRect r{20, 10, 30, 20};
  p.pane.Model().roi.shape = kRoiRectangle;
  p.pane.Model().roi.SetState(1, 1, &r, nullptr);
  p.Press(QPoint(25, 15), Qt::LeftButton);
  p.Move(QPoint(99, 15), Qt::LeftButton);
  p.Event(QEvent::MouseMove, QPoint(99 + 100, 15), Qt::NoButton, Qt::LeftButton);
  p.Release(QPoint(199, 15), Qt::LeftButton);
  // The cursor leaves the widget at x 199, yet the 10-pixel-wide ROI ends flush with the image's
  // right edge at 90..100 instead of following the cursor.
  EXPECT_EQ(p.pane.Model().roi.rect.left, 90);
  EXPECT_EQ(p.pane.Model().roi.rect.right, 100);
}

TEST(PaneMouse, LocksTurnInputAway) {
  MousePane p;
  // With only the second flag set, moves with a button held and right presses both reach nothing,
  // and the pane shows the wait cursor.
  p.pane.LockMouseInput(false, true, false, false, false);
  p.Move(QPoint(10, 10), Qt::LeftButton);
  p.Press(QPoint(10, 10), Qt::RightButton);
  EXPECT_TRUE(p.owner.log.empty());
  EXPECT_EQ(p.pane.cursor().shape(), Qt::WaitCursor);
  p.pane.LockMouseInput(false, false, false, true, false);  // bit 2: left presses and releases
  p.Press(QPoint(10, 10), Qt::LeftButton);
  EXPECT_TRUE(p.owner.log.empty());
  // With only the first flag set, a left press reaches the owner again, so the earlier left-press
  // lock no longer applies.
  p.pane.LockMouseInput(true, false, false, false, false);
  p.Press(QPoint(10, 10), Qt::LeftButton);
  EXPECT_FALSE(p.owner.log.empty());
}

TEST(PaneMouse, HandModeHandsTheMouseToTheView) {
  struct Target : QWidget {
    std::vector<QPoint> presses;
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->globalPosition().toPoint()); }
  };
  QWidget window;
  Target target;
  target.setParent(&window);
  MousePane p;
  p.pane.setParent(&window);
  // Placing the pane at (20, 30) in the window makes pane and window coordinates differ, so the
  // check shows that the press is forwarded at the converted global position.
  p.pane.move(20, 30);
  p.pane.SetHandTarget(&target);
  p.pane.Model().iHandMode = 1;
  p.pane.Model().bHighlighted = 1;
  p.Press(QPoint(5, 6), Qt::LeftButton);
  ASSERT_EQ(target.presses.size(), 1u);
  EXPECT_EQ(target.presses[0], p.pane.mapToGlobal(QPoint(5, 6)));
  EXPECT_TRUE(p.Actions().empty());
}

TEST(PaneMouse, AKeptLineIsSampledAgainAfterPaintingAndTheOwnerToldLater) {
  MousePane p;
  p.pane.Model().pKeptLine = std::make_unique<CROILine>(ISize{50, 40}, IPoint{2, 5}, IPoint{40, 5}, 1, 1, 1);
  p.pane.show();
  // Waits up to about 200 rounds of 10 ms for the window to be exposed, since painting is needed
  // for the resampling checked below.
  for (int i = 0; i < 200 && !(p.pane.windowHandle() && p.pane.windowHandle()->isExposed()); ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(p.pane.windowHandle()->isExposed());
  QApplication::processEvents();
  p.owner.log.clear();
  // Freeing the curve's points first makes HasPoints prove that the repaint sampled the kept line
  // again.
  p.curve.FreePoints();
  p.pane.repaint();
  EXPECT_TRUE(p.owner.log.empty());  // not inside the paint
  EXPECT_TRUE(p.curve.HasPoints());
  // The line from x 2 to x 40 along row 5 gives 40 - 2 = 38 points.
  EXPECT_EQ(p.curve.nPoints, 38);
  QApplication::processEvents();
  EXPECT_EQ(p.Actions(), std::vector<Message>{Msg("Update_Curve_Window", 1 + 20, 0)});
}

namespace {

// The mouse pane in blend mode: a target whose value grows along x and a reference growing along y,
// blended into its 24-bit bitmap.
struct BlendPane : MousePane {
  // One byte per pixel for the 50 x 40 image; the x*5 ramp tops out at 245 and the y*6 ramp at
  // 234, so neither wraps in uint8_t.
  std::vector<uint8_t> targetPixels = std::vector<uint8_t>(50 * 40), referencePixels = std::vector<uint8_t>(50 * 40);
  std::vector<uint8_t> initial;
  BlendPane() {
    ImagePaneModel& m = pane.Model();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        targetPixels[size_t(y * 50 + x)] = uint8_t(x * 5);
        referencePixels[size_t(y * 50 + x)] = uint8_t(y * 6);
      }
    const void* t[1] = {targetPixels.data()};
    const void* r[1] = {referencePixels.data()};
    m.LoadLayer(1, 50, 40, kLayerPalette8, t, nullptr, false, true);
    m.LoadLayer(1, 50, 40, kLayerPalette8, r, nullptr, true, false);
    for (ImageLayer* layer : {&m.target, &m.reference}) {
      layer->settings[0] = ChannelSetting{0, 255, 0, 255, 0, 50, 0xFFFFFF};  // one shared map: a white tint
      layer->weights[0] = 1;
    }
    m.dib.Create(ISize{50, 40}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
    m.bLayerMode = 1;
    m.iLayerSelection = MakeLayerSelection(2, 0);
    m.fBlendScale = 1;
    EXPECT_TRUE(m.BlendLayers(2, -1, &m.fBlendScale, 0, 65535, 0, 50, nullptr, nullptr));
    // The starting picture is the untransformed blend, kept in initial for the later comparisons.
    initial = Bitmap();
  }
  std::vector<uint8_t> Bitmap() {
    const CDib& dib = pane.Model().dib;
    return std::vector<uint8_t>(dib.Pixels(), dib.Pixels() + dib.GetImageBytes());
  }
};

}  // namespace

TEST(PaneMouse, BlendRotationDragTurnsTheTargetAndARightReleaseCancelsIt) {
  BlendPane p;
  const QPoint a(45, 20), b(25, 2);
  p.Press(a, Qt::LeftButton, Qt::ControlModifier);
  p.Move(b, Qt::LeftButton, Qt::ControlModifier);
  // The expected angle is the difference of the model's CursorAngle at the drag's end and at its
  // start, so the test follows the model's own angle convention.
  const float turned = p.pane.Model().CursorAngle(IPoint{b.x(), b.y()}) - p.pane.Model().CursorAngle(IPoint{a.x(), a.y()});
  EXPECT_FLOAT_EQ(p.pane.Model().targetXform.fAngle, turned);
  EXPECT_NE(p.Bitmap(), p.initial);
  // The display is the blend with the turned target, as composed directly.
  BlendPane twin;
  LayerTransform xform;
  xform.fAngle = turned;
  ImagePaneModel& t = twin.pane.Model();
  ASSERT_TRUE(t.BlendLayers(2, -1, &t.fBlendScale, 0, 65535, 0, 50, nullptr, nullptr));
  t.targetXform = xform;
  ASSERT_TRUE(t.BlendLayers(2, -1, &t.fBlendScale, 0, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(p.Bitmap(), twin.Bitmap());
  // A right-button release while the left button stays held cancels the drag: the transform
  // returns to its default and the bitmap to the initial blend.
  p.Event(QEvent::MouseButtonRelease, b, Qt::RightButton, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(p.pane.Model().targetXform, LayerTransform{});
  EXPECT_EQ(p.Bitmap(), p.initial);
}

TEST(PaneMouse, BlendShiftDragMovesTheTargetAndReportsTheShift) {
  BlendPane p;
  p.pane.Model().savedXform.fShiftX = 99;  // overwritten at the press
  const QPoint a(10, 10), b(20, 14);
  const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
  p.Press(a, Qt::LeftButton, both);
  p.Move(b, Qt::LeftButton, both);
  float dx = 0, dy = 0;
  ASSERT_TRUE(p.pane.Model().DragDeltaInImage(IPoint{a.x(), a.y()}, IPoint{b.x(), b.y()}, &dx, &dy));
  EXPECT_FLOAT_EQ(p.pane.Model().targetXform.fShiftX, dx);
  EXPECT_FLOAT_EQ(p.pane.Model().targetXform.fShiftY, dy);
  EXPECT_NE(p.Bitmap(), p.initial);
  p.Clear();
  p.Release(b, Qt::LeftButton, both);
  // The first parameter packs dx * 1000, rounded by adding 0.5 and truncating, times 4 plus the
  // pane type; for example, dx = 10 gives 40000 + kPaneXZ, while the second parameter holds dy *
  // 1000 rounded the same way.
  const int64_t w = int64_t(int32_t(dx * 1000 + 0.5f)) * 4 + kPaneXZ;
  EXPECT_EQ(p.Actions(), std::vector<Message>{Msg("Shift_Image_View", w, int32_t(dy * 1000 + 0.5f))});
}
