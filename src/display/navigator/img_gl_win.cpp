// The navigator's life: its context and framebuffer, resets, busy state, geometry and presets.
#include "display/navigator/img_gl_win.h"

#include <QGuiApplication>

#include <GL/gl.h>

#include <QCursor>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <algorithm>

// The navigator renders off screen: a context on a surface of its own, into a framebuffer object of the
// widget's size in device pixels.
struct CImgGLwin::GLState {
  QOffscreenSurface surface;
  QOpenGLContext context;
  std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

QSurfaceFormat CImgGLwin::NavigatorFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  return format;
}

namespace {

// Makes the context of the navigator's format on the surface and makes it current; false where there is
// none, or only a core profile.
bool MakeNavigatorContext(QOffscreenSurface& surface, QOpenGLContext& context) {
  // On the offscreen platform (the widget tests) whether a context can be had depends on whether an X
  // display happens to be there: the navigator draws without OpenGL there, as on a machine without it.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
  surface.setFormat(CImgGLwin::NavigatorFormat());
  surface.create();
  context.setFormat(CImgGLwin::NavigatorFormat());
  if (!surface.isValid() || !context.create()) return false;
  if (context.format().profile() == QSurfaceFormat::CoreProfile) return false;
  return context.makeCurrent(&surface) && QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
}

}  // namespace

bool CImgGLwin::OpenGLAvailable() {
  static const bool available = [] {
    QOffscreenSurface surface;
    QOpenGLContext context;
    return MakeNavigatorContext(surface, context) && (context.doneCurrent(), true);
  }();
  return available;
}

CImgGLwin::CImgGLwin(QWidget* parent, bool withoutGL) : QWidget(parent), bGLReady_(!withoutGL) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName("OpenGL");
  DefaultGeometry();
  ball_.ResetBall();
  ball_.SetBallColor(kBallColour);
  ApplyPreset(kPresetDefault);
}

CImgGLwin::~CImgGLwin() {
  if (!gl_ || !gl_->context.makeCurrent(&gl_->surface)) return;
  ReleaseGL();
  gl_->framebuffer.reset();
  gl_->context.doneCurrent();
}

bool CImgGLwin::CreateNavigatorWindow(const QRect& rect, QWidget* parent, int32_t id) {
  setParent(parent);
  setGeometry(rect);
  setProperty("controlId", id);
  show();
  return true;
}

// The context is made once, when the scene is first drawn or saved: a program that never shows the
// navigator never loads OpenGL. A context that cannot be made leaves the navigator without GL.
bool CImgGLwin::EnsureContext() {
  if (!bGLReady_) return false;
  if (gl_) return true;
  auto state = std::make_unique<GLState>();
  if (MakeNavigatorContext(state->surface, state->context)) {
    gl_ = std::move(state);
    InitializeGL();
    return true;
  }
  bGLReady_ = false;
  pending_ = {};
  update();
  return false;
}

bool CImgGLwin::MakeCurrent() {
  if (!EnsureContext() || !gl_->context.makeCurrent(&gl_->surface)) return false;
  EnsureFramebuffer();
  gl_->framebuffer->bind();
  return true;
}

bool CImgGLwin::IsCurrent() const { return gl_ && QOpenGLContext::currentContext() == &gl_->context; }

void CImgGLwin::DoneCurrent() {
  if (gl_) gl_->context.doneCurrent();
}

// A framebuffer of the widget's size in device pixels, with depth and stencil.
void CImgGLwin::EnsureFramebuffer() {
  const qreal ratio = devicePixelRatioF();
  const QSize device(std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));
  if (gl_->framebuffer && gl_->framebuffer->size() == device) return;
  gl_->framebuffer.reset();
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
  gl_->framebuffer = std::make_unique<QOpenGLFramebufferObject>(device, format);
  ResizeGL(width(), height());
}

void CImgGLwin::InitializeGL() {
  glEnable(GL_TEXTURE_2D);
  textures_ = {};
  ball_.ballList = 0;
  RegenerateTextures();
  // Pictures that arrived before there was a context.
  for (int plane = 0; plane < 3; ++plane) {
    PendingImage& pending = pending_[size_t(plane)];
    if (!pending.rgb.empty())
      LoadTexture(plane, pending.rgb.data(), pending.width, pending.height, pending.rowAlignment, pending.limit);
    pending = PendingImage();
  }
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

// The context goes with the navigator: its names go with it (the context is current).
void CImgGLwin::ReleaseGL() {
  for (uint32_t& name : textures_) {
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
  }
  if (ball_.ballList != 0) glDeleteLists(ball_.ballList, 1);
  ball_.ballList = 0;
}

void CImgGLwin::ResizeGL(int width, int height) {
  const qreal ratio = devicePixelRatioF();
  const int deviceWidth = int(width * ratio);
  viewportWidth_ = deviceWidth / 4 * 4;
  viewportHeight_ = int(height * ratio);
  ball_.SetWindowSize(float(viewportWidth_), float(viewportHeight_));
}

void CImgGLwin::RenderFrame() {
  if (bSuppressDrawing_ || !MakeCurrent()) return;
  DrawNavigatorScene();
  // Every pixel is opaque: painted as such, the picture is copied rather than blended.
  picture_ = gl_->framebuffer->toImage();
  picture_.convertTo(QImage::Format_RGB32);
  picture_.setDevicePixelRatio(devicePixelRatioF());
  DoneCurrent();
  sceneDirty_ = false;
}

void CImgGLwin::UpdateScene() {
  sceneDirty_ = true;
  update();
}

void CImgGLwin::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sceneDirty_ = true;
}

// Other paints (the window exposed, the pane moved) show the last frame again; a paint while drawing is
// suppressed keeps it too.
void CImgGLwin::paintEvent(QPaintEvent*) {
  if (bGLReady_ && (sceneDirty_ || picture_.isNull())) RenderFrame();
  QPainter painter(this);
  if (bGLReady_) {
    if (picture_.isNull()) painter.fillRect(rect(), Qt::black);
    else painter.drawImage(QPoint(0, 0), picture_);
    return;
  }
  painter.fillRect(rect(), Qt::black);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(width() / 2 - 20, height() / 2 + 10), "failed to enable GL window");
}

void CImgGLwin::Redraw() {
  if (!bGLReady_) return;
  sceneDirty_ = true;
  repaint();
}

QImage CImgGLwin::GrabScene() {
  if (!bGLReady_) return QImage();
  RenderFrame();
  return picture_;
}

void CImgGLwin::SetBackground(uint32_t colorRef) {
  if (glBackground_ == (colorRef & 0xFFFFFF)) return;
  glBackground_ = colorRef & 0xFFFFFF;
  UpdateScene();
}

void CImgGLwin::ClearDrag() {
  pick_ = 0;
  dragStart_ = dragCurrent_ = WindowPoint{};
  bDragActive_ = false;
  dragDisplacement_ = 0.0f;
}

void CImgGLwin::DefaultGeometry() {
  for (SlicePlane& plane : planes_) plane.ResetPlane();
  geometry_ = NavigatorGeometry();
}

void CImgGLwin::PlacePlanes() {
  const float ex = geometry_.HalfExtent(0), ey = geometry_.HalfExtent(1), ez = geometry_.HalfExtent(2);
  planes_[kPlaneXY].SetPlane(kPlaneXY, 0.0f, -ex, ex, ey, -ey);
  planes_[kPlaneXZ].SetPlane(kPlaneXZ, 0.0f, -ex, ex, -ez, ez);
  planes_[kPlaneYZ].SetPlane(kPlaneYZ, 0.0f, -ey, ey, -ez, ez);
}

void CImgGLwin::ResetNavigator(bool full) {
  cameraDistance_ = kCameraStart;
  if (gl_ && MakeCurrent()) {
    RegenerateTextures();
    DoneCurrent();
  }
  pending_ = {};
  if (full) {
    DefaultGeometry();
    ApplyPreset(kPresetDefault);
  }
  ClearDrag();
  ball_.SetBallColor(kBallColour);
  UpdateScene();
}

void CImgGLwin::SetNavigatorBusy(bool busy) {
  bBusy_ = busy;
  ClearDrag();
  setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
  // The new cursor shows at once, without waiting for the mouse to move.
  QCursor::setPos(QCursor::pos());
}

void CImgGLwin::SetNavigatorVolume(const std::array<uint32_t, 3>& sizes, const std::array<float, 3>& pixelSizes) {
  geometry_.SetVolume(sizes, pixelSizes);
  PlacePlanes();
}

void CImgGLwin::SetNavigatorPositions(const std::array<uint32_t, 3>& indices) {
  geometry_.SetPositions(indices);
  planes_[kPlaneXY].MovePlane(kPlaneXY, geometry_.position[2]);
  planes_[kPlaneXZ].MovePlane(kPlaneXZ, geometry_.position[1]);
  planes_[kPlaneYZ].MovePlane(kPlaneYZ, geometry_.position[0]);
}

void CImgGLwin::ApplyPreset(int preset) {
  const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  quaternion q;
  switch (preset) {
    case kPreset1:
      q = MultiplyQuaternions(CBallController::AxisRotation(75, x), CBallController::AxisRotation(10, y));
      break;
    case kPreset2:
      q = MultiplyQuaternions(CBallController::AxisRotation(90, z), CBallController::AxisRotation(90, x));
      q.NormalizeQuaternion();
      q.MultiplyBy(CBallController::AxisRotation(-10, x));
      q.MultiplyBy(CBallController::AxisRotation(10, y));
      break;
    default:
      q = MultiplyQuaternions(CBallController::AxisRotation(15, x), CBallController::AxisRotation(15, y));
      q.NormalizeQuaternion();
      break;
  }
  ball_.previousQuat = ball_.currentQuat;
  ball_.currentQuat = unitquaternion(q);
  ball_.EndDrag();
}

float CImgGLwin::DragToSlice(int plane, const WindowPoint& start, const WindowPoint& current, uint32_t* index) const {
  // Each plane moves along an edge of another plane: X-Y along the X-Z plane's z edge, X-Z along the
  // X-Y plane's y edge, Y-Z along the X-Y plane's x edge.
  const SlicePlane& guide = plane == kPlaneXY ? planes_[kPlaneXZ] : planes_[kPlaneXY];
  if (plane < 0 || plane > 2 || !guide.IsProjectionValid()) return 0.0f;
  const auto& c = guide.Projected();
  const ProjectedPoint& from = plane == kPlaneYZ ? c[0] : c[2];
  const ProjectedPoint& to = plane == kPlaneYZ ? c[1] : c[0];
  const int axis = MovedAxis(uint8_t(plane));
  const SliceDrag drag = DragAlongGuide({from.x, from.y}, {to.x, to.y}, start, current, geometry_.HalfExtent(axis),
                                        geometry_.position[size_t(axis)], geometry_.size[size_t(axis)]);
  if (index && drag.index) *index = *drag.index;
  return drag.displacement;
}
