// CBallController: the trackball that turns the 3D navigator's scene. It keeps the orientation as a
// unit quaternion, maps right-button drags onto a virtual sphere (a sphere near the centre, a
// hyperbolic sheet further out) and composes the rotation between successive points into the
// orientation, turns by a fixed step per rotation key, keeps the state before the last drag, key or
// preset for one level of undo, and can draw a circle showing the ball while a drag is in progress.
//
// The arithmetic needs no OpenGL; ApplyRotation and DrawBall need the navigator's context current.
#pragma once

#include <cstdint>

#include "imaging/geometry.h"

// Virtual-key codes of the keys the trackball and the navigator answer.
enum BallKey : uint32_t {
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyNumpad2 = 0x62,
  kKeyNumpad4 = 0x64,
  kKeyNumpad6 = 0x66,
  kKeyNumpad7 = 0x67,
  kKeyNumpad8 = 0x68,
  kKeyNumpad9 = 0x69,
};

class CBallController {
 public:
  CBallController() { ResetBall(); }
  virtual ~CBallController();

  void ResetBall();
  // r, g, b = the COLORREF's bytes / 255.
  void SetBallColor(uint32_t colorRef);
  void BeginDrag(float px, float py);
  void DragTo(float px, float py);
  void EndDrag();
  void OnKey(uint32_t virtualKey);
  // Multiplies the current matrix by the orientation (handed over row by row, so the scene turns by
  // the transposed matrix).
  void ApplyRotation() const;
  // The circle overlay, in normalised device coordinates, while a drag shows it.
  void DrawBall();
  // The window size the points are normalised with.
  void SetWindowSize(float width, float height);

  // A rotation by `degrees` about the unit axis.
  static unitquaternion AxisRotation(float degrees, const Vector3& axis);

  unitquaternion currentQuat;  // the scene's orientation
  quaternion previousQuat;     // before the last drag, key or preset
  float ballRadius = 0.6f;
  float winWidth = 1.0f;
  float winHeight = 1.0f;
  float lastX = 0.0f;  // last point, normalised
  float lastY = 0.0f;
  bool bDragging = false;
  bool bDrawBallArea = false;  // the circle toggle (space bar)
  bool bShowBall = false;      // the circle is shown during this drag
  float ballColor[3] = {0.0f, 0.5f, 1.0f};
  uint32_t ballList = 0;  // display list of the circle, 0 until first drawn
  int32_t keyStep = 5;    // degrees per key

 private:
  void Normalise(float px, float py, float& nx, float& ny) const;
};
