// The navigator's life: the surface and its context, resets, busy state, geometry and presets.
#include "display/navigator/img_gl_win.h"

#include <QGuiApplication>

#include <GL/gl.h>

#include <QCursor>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

// The OpenGL surface of a navigator: it renders what its navigator draws and lets the mouse through.
class NavigatorSurface : public QOpenGLWidget {
 public:
  explicit NavigatorSurface(CImgGLwin* owner) : QOpenGLWidget(owner), owner_(owner) {
    setFormat(CImgGLwin::NavigatorFormat());
    // A paint made while drawing is suppressed keeps the previous picture.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void initializeGL() override { owner_->InitializeGL(); }
  void resizeGL(int width, int height) override { owner_->ResizeGL(width, height); }
  void paintGL() override { owner_->PaintGL(); }

 private:
  CImgGLwin* owner_;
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

bool CImgGLwin::OpenGLAvailable() {
  static const bool available = [] {
    // The offscreen platform's windows cannot compose an OpenGL widget (the flush crashes): there the
    // navigator draws without OpenGL, as on a machine without it.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    QOffscreenSurface surface;
    surface.setFormat(NavigatorFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(NavigatorFormat());
    if (!surface.isValid() || !context.create()) return false;
    if (context.format().profile() == QSurfaceFormat::CoreProfile) return false;
    return context.makeCurrent(&surface) && (context.doneCurrent(), true);
  }();
  return available;
}

CImgGLwin::CImgGLwin(QWidget* parent, bool withoutGL) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName("OpenGL");
  DefaultGeometry();
  ball_.ResetBall();
  ball_.SetBallColor(kBallColour);
  ApplyPreset(kPresetDefault);
  if (!withoutGL && OpenGLAvailable()) {
    surface_ = new NavigatorSurface(this);
    surface_->setGeometry(rect());
    bGLReady_ = true;
  }
}

CImgGLwin::~CImgGLwin() {
  if (surface_ == nullptr) return;
  if (surface_->context()) {
    QObject::disconnect(surface_->context(), nullptr, this, nullptr);
    ReleaseGL();
  }
  delete surface_;
}

bool CImgGLwin::CreateNavigatorWindow(const QRect& rect, QWidget* parent, int32_t id) {
  setParent(parent);
  setGeometry(rect);
  setProperty("controlId", id);
  show();
  return true;
}

QOpenGLWidget* CImgGLwin::Surface() const { return surface_; }

QImage CImgGLwin::GrabScene() { return surface_ ? surface_->grabFramebuffer() : QImage(); }

void CImgGLwin::InitializeGL() {
  QObject::connect(surface_->context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseGL(); });
  glEnable(GL_TEXTURE_2D);
  textures_ = {};
  ball_.ballList = 0;
  RegenerateTextures();
  for (int plane = 0; plane < 3; ++plane) {
    LoadTextureImage(plane);
    // Pictures that arrived before there was a context.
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

// The context goes (the surface moved to another window, or the navigator is destroyed): its names go
// with it; the texture images stay for the next context.
void CImgGLwin::ReleaseGL() {
  surface_->makeCurrent();
  for (uint32_t& name : textures_) {
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
  }
  if (ball_.ballList != 0) glDeleteLists(ball_.ballList, 1);
  ball_.ballList = 0;
  surface_->doneCurrent();
}

void CImgGLwin::ResizeGL(int width, int height) {
  const qreal ratio = surface_->devicePixelRatioF();
  const int deviceWidth = int(width * ratio);
  viewportWidth_ = deviceWidth / 4 * 4;
  viewportHeight_ = int(height * ratio);
  ball_.SetWindowSize(float(viewportWidth_), float(viewportHeight_));
}

void CImgGLwin::PaintGL() { DrawNavigatorScene(); }

void CImgGLwin::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (surface_) surface_->setGeometry(rect());
}

void CImgGLwin::paintEvent(QPaintEvent*) {
  if (surface_) return;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(width() / 2 - 20, height() / 2 + 10), "failed to enable GL window");
}

void CImgGLwin::Redraw() {
  if (surface_) surface_->repaint();
}

void CImgGLwin::SetBackground(uint32_t colorRef) { glBackground_ = colorRef & 0xFFFFFF; }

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
  if (surface_ && surface_->context()) {
    surface_->makeCurrent();
    RegenerateTextures();
    surface_->doneCurrent();
  }
  images_ = {};
  pending_ = {};
  if (full) {
    DefaultGeometry();
    ApplyPreset(kPresetDefault);
  }
  ClearDrag();
  ball_.SetBallColor(kBallColour);
  update();
  if (surface_) surface_->update();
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
