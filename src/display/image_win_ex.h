// CImageWinEx: the image pane widget. It wraps one ImagePaneModel, paints its display bitmap with ROI,
// marker, cross-hair, frame, view label, annotation bar and overlay text, or (the information pane)
// the dataset texts with colour bar or legend and scale bar, and turns mouse gestures into registered messages sent to its owner.
//
// The owner is a QObject the view or a hosting dialog sets, not the parent widget (which is the
// scroll area's canvas). Nothing is drawn outside paintEvent: the rubber-band profile line and the
// ROI drag outline are overlay state drawn last.
#pragma once

#include <QCursor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/model/annotation_layout.h"
#include "display/model/image_pane_model.h"
#include "platform/qt/window_messages.h"

class CImageWinEx : public QWidget {
 public:
  explicit CImageWinEx(QWidget* parent = nullptr);

  ImagePaneModel& Model() { return model_; }
  const ImagePaneModel& Model() const { return model_; }

  void SetOwner(QObject* owner) { owner_ = owner; }
  QObject* Owner() const { return owner_; }
  // Where the hand mode re-sends the mouse (the view); the owner when not set.
  void SetHandTarget(QWidget* target) { handTarget_ = target; }
  // Status-bar pane 3 text sink (the frame's status bar); none: read-outs go nowhere.
  void SetReadoutSink(std::function<void(const std::string&)> sink) { readoutSink_ = std::move(sink); }

  // The cursor of each class 0-5 and the wait cursor; a class cursor set here goes to every pane that
  // shares `classCursor` (the view's panes share one).
  void SetClassCursor(const QCursor* cursor);
  void SetSharedClassCursor(std::shared_ptr<std::optional<QCursor>> shared) { classCursor_ = std::move(shared); }

  // Renders the whole pane into the model's capture; false (no capture) above 8192 x 8192 pixels.
  bool CaptureDisplay();
  // Renders the exposed rectangle `area` (pane coordinates) into `target` (area.size(), RGB32).
  void Render(QImage& target, const QRect& area, bool withOverlays = true);
  // Ends drags and sets the lock bits; releases the mouse and shows the wait cursor when locked.
  void LockMouseInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockOther);

  static constexpr int kMaxCaptureSide = 8192;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Painting (image_win_paint.cpp).
  void PaintImagePane(QPainter& p);
  void PaintMarker(QPainter& p, const IRect& r);
  void PaintCrossHair(QPainter& p, const IRect& r);
  void PaintViewLabel(QPainter& p, const IRect& r);
  void PaintOverlayText(QPainter& p, const IRect& r);
  // The annotation (image_win_annotation.cpp).
  void PaintAnnotationBar(QPainter& p, const IRect& r);
  void PaintInfoPane(QPainter& p);
  void PaintInfoColourBar(QPainter& p, const InfoPaneBars& bars);
  void PaintInfoLegend(QPainter& p, const InfoPaneBars& bars);
  void PaintInfoScaleBar(QPainter& p, const PlacedScaleBar& placed);
  void PaintInfoText(QPainter& p, int32_t textBottom, int32_t lineStep);
  void PaintOverlays(QPainter& p);
  void StoreCapture(const QImage& picture);
  // A kept profile line is sampled again after each paint and the owner told (queued).
  void ResampleKeptLine();

  // Mouse (image_win_mouse.cpp).
  int Flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
  platform::LResult Send(uint32_t message, platform::WParam w, platform::LParam l);
  void SendCurve(int32_t add);
  void HandleMove(int flags, IPoint point);
  void HandleLeftDown(int flags, IPoint point);
  void HandleLeftUp(int flags, IPoint point);
  void HandleRightDown(int flags, IPoint point);
  void HandleRightUp(int flags, IPoint point);
  void ForwardToHandTarget(QMouseEvent* event);
  void EndRoiDrag(IPoint point, bool& plainRelease);
  void UpdateRubberBand(IPoint point);
  // Blend mode: layer mode showing the blend of both layers. Reblend composes it again with the
  // target transform of a rotation or shift drag.
  bool BlendShown() const;
  void Reblend();
  void ShowCursorClass(int32_t cls);
  void ApplyCursor(const QCursor& cursor);
  bool HasImage() const { return model_.dib.Pixels() != nullptr; }
  double RoiScale() const;

  ImagePaneModel model_;
  QObject* owner_ = nullptr;
  QWidget* handTarget_ = nullptr;
  std::function<void(const std::string&)> readoutSink_;
  std::shared_ptr<std::optional<QCursor>> classCursor_;
};

// The cursor of cursor class 0-5 (arrow, size-all, the two diagonals, vertical, horizontal).
Qt::CursorShape PaneCursorShape(int32_t cursorClass);
