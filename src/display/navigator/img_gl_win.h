// CImgGLwin: the 3D navigator. It shows the three displayed orthogonal slices as textured squares in
// space, outlined red (X-Y), green (X-Z) and blue (Y-Z) with the lines where they meet; the trackball
// turns the scene (right button, keys), the wheel moves the camera, and a left drag moves a slice plane
// along its normal, after which the view is sent the new point with "Update_PKImage_View".
//
// Rendering is OpenGL 1.x with GLU in a compatibility-profile context of the navigator's own, made on
// first use, into a framebuffer object whose picture is read back and painted like any other widget's:
// the window around the navigator stays a plain raster window, so that the other panes' paints never go
// through an OpenGL composition of the whole window. When no such context can be made the navigator
// paints "failed to enable GL window" and ignores drawing requests.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/model/navigator_geometry.h"
#include "display/model/slice_plane.h"
#include "display/navigator/ball_controller.h"

class CDib;
class QSurfaceFormat;

// A pane's captured picture: 24-bit blue-green-red rows, bottom row first, `stride` bytes apart.
struct PanePicture {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;
};

enum NavigatorPreset : int { kPresetDefault = 0, kPreset1 = 1, kPreset2 = 2 };

class CImgGLwin : public QWidget {
  Q_OBJECT

 public:
  static constexpr uint32_t kDefaultBackground = 0x808080;
  static constexpr uint32_t kBallColour = 0x1E5082;  // RGB(130, 80, 30)
  static constexpr int32_t kSliceTextureLimit = 1024;
  static constexpr int32_t kPaneTextureLimit = 512;

  // withoutGL forces the path of a system without a usable OpenGL context; otherwise the context is
  // made when the scene is first drawn.
  explicit CImgGLwin(QWidget* parent = nullptr, bool withoutGL = false);
  ~CImgGLwin() override;

  // The context the navigator asks for: OpenGL 2.1 compatibility, depth 24, stencil 8.
  static QSurfaceFormat NavigatorFormat();
  // Whether a trial context of that format can be made, and not as a core profile (asked once).
  static bool OpenGLAvailable();

  // Places the navigator in `rect` of `parent` under the child id, named "OpenGL".
  bool CreateNavigatorWindow(const QRect& rect, QWidget* parent, int32_t id);
  // Rendering always goes into the navigator's framebuffer object; nothing to prepare.
  bool EnableOffscreen() { return true; }

  void ResetNavigator(bool full);
  void SetNavigatorBusy(bool busy);
  // The volume and the shown slice indices; they place the three planes.
  void SetNavigatorVolume(const std::array<uint32_t, 3>& sizes, const std::array<float, 3>& pixelSizes);
  void SetNavigatorPositions(const std::array<uint32_t, 3>& indices);
  // The display bitmaps of the X-Y, X-Z and Y-Z slices (any may be null); false only when the work was
  // interrupted by an exception.
  bool UploadSliceTextures(const CDib* xy, const CDib* xz, const CDib* yz, bool regenerate, bool redraw);
  bool UploadPaneTextures(const PanePicture* xy, const PanePicture* xz, const PanePicture* yz, bool regenerate,
                          bool redraw);
  void ApplyPreset(int preset);
  // Writes the current picture as a 24-bit BMP or a colour JPEG (by the path's ending); false with the
  // reason appended to `messages`.
  bool SaveScene(const char* path, std::string& messages);
  // The displacement of dragging `plane` (0 X-Y, 1 X-Z, 2 Y-Z) from start to current; the slice it
  // reaches goes to index when given and found.
  float DragToSlice(int plane, const WindowPoint& start, const WindowPoint& current, uint32_t* index) const;

  // Where "Update_PKImage_View" goes: the view, or null.
  void SetTarget(QObject* target) { target_ = target; }
  QObject* Target() const { return target_; }
  void SetBackground(uint32_t colorRef);
  uint32_t Background() const { return glBackground_; }

  // False without GL, also once the first try to make the context has failed.
  bool IsGLReady() const { return bGLReady_; }
  bool IsBusy() const { return bBusy_; }
  // Makes the navigator's context current with its framebuffer bound, making both when needed; false
  // without GL. DoneCurrent releases it.
  bool MakeCurrent();
  void DoneCurrent();
  // Draws the scene now.
  void Redraw();
  // A frame rendered now (the last one while drawing is suppressed); null without GL.
  QImage GrabScene();

  CBallController& Ball() { return ball_; }
  const NavigatorGeometry& Geometry() const { return geometry_; }
  const SlicePlane& Plane(int type) const { return planes_[size_t(type)]; }
  float CameraDistance() const { return cameraDistance_; }
  int PickedPlane() const { return pick_; }
  float DragDisplacement() const { return dragDisplacement_; }
  uint32_t TextureName(int plane) const { return textures_[size_t(plane)]; }
  int ViewportWidth() const { return viewportWidth_; }
  int ViewportHeight() const { return viewportHeight_; }


 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct GLState;  // the context, its surface and the framebuffer

  struct TextureImage {
    std::vector<uint8_t> rgb;  // tightly packed rows
    int32_t width = 0;
    int32_t height = 0;
  };

  struct PendingImage {
    std::vector<uint8_t> rgb;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowAlignment = 1;
    int32_t limit = 0;
  };

  // With the context current: the first steps after it is made, and the viewport of the framebuffer.
  void InitializeGL();
  void ResizeGL(int width, int height);
  bool EnsureContext();
  bool IsCurrent() const;
  void EnsureFramebuffer();
  // Draws a frame into the framebuffer and keeps it as the picture this widget paints.
  void RenderFrame();
  // The scene changed: the next paint renders a new frame.
  void UpdateScene();
  void DrawNavigatorScene();
  bool UploadTextures(bool regenerate, bool redraw, const std::function<void()>& load);
  // Loads the picture now, or keeps it for the context still to come.
  void TakeTexture(int plane, const uint8_t* rgb, int32_t width, int32_t height, int32_t rowAlignment,
                   int32_t limit, size_t bytes);
  void ProjectPlanes();
  void DrawSlices();
  void DrawOutlines();
  void ClearDrag();
  void DefaultGeometry();
  void PlacePlanes();
  WindowPoint DevicePoint(const QPointF& point) const;
  void PickPlane(const WindowPoint& point);
  void FinishPlaneDrag();

  void RegenerateTextures();
  // Rescales the tightly packed (alignment 1) or 4-byte padded RGB image to power-of-two sides and
  // loads it as the plane's texture; a failed rescale keeps the texture as it was.
  void LoadTexture(int plane, const uint8_t* rgb, int32_t width, int32_t height, int32_t rowAlignment, int32_t limit);
  void LoadTextureImage(int plane, const TextureImage& image);
  void ReleaseGL();

  std::unique_ptr<GLState> gl_;  // made on first use
  QImage picture_;               // the last frame rendered
  bool sceneDirty_ = true;
  bool bGLReady_ = false;
  bool bBusy_ = false;
  bool bSuppressDrawing_ = false;
  float cameraDistance_ = kCameraStart;
  std::array<SlicePlane, 3> planes_{};
  NavigatorGeometry geometry_;
  int pick_ = 0;  // 0 none, 1 X-Y, 2 X-Z, 3 Y-Z
  WindowPoint dragStart_;
  WindowPoint dragCurrent_;
  bool bDragActive_ = false;
  bool rightCapture_ = false;
  float dragDisplacement_ = 0.0f;
  QPointer<QObject> target_;
  uint32_t glBackground_ = kDefaultBackground;
  CBallController ball_;
  std::array<uint32_t, 3> textures_{};
  std::array<PendingImage, 3> pending_{};  // pictures given before the first context
  int viewportWidth_ = 0;
  int viewportHeight_ = 0;
};
