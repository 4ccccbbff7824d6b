// Drawing one frame of the navigator: the slice planes as textured squares, their outlines and the
// lines where they meet, and the projection of their corners that picking works on.
#include <GL/gl.h>
#include <GL/glu.h>

#include "display/navigator/img_gl_win.h"

namespace {

void Vertex(float x, float y, float z) { glVertex3f(x, y, z); }

void Line(const ScenePoint& a, const ScenePoint& b) {
  Vertex(a.x, a.y, a.z);
  Vertex(b.x, b.y, b.z);
}

}  // namespace

void CImgGLwin::DrawNavigatorScene() {
  if (!bGLReady_ || bSuppressDrawing_) return;
  // Qt sets the viewport to the whole surface before each paint; the scene uses the width rounded down
  // to a multiple of 4 (the columns left over keep the clear colour).
  glViewport(0, 0, viewportWidth_, viewportHeight_ > 0 ? viewportHeight_ : 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, viewportHeight_ > 0 ? double(viewportWidth_) / viewportHeight_ : 1.0, 0.1, 10.0);
  glTranslatef(0.0f, 0.0f, cameraDistance_);
  glMatrixMode(GL_MODELVIEW);

  glClearColor(float(glBackground_ & 0xFF) / 255.0f, float((glBackground_ >> 8) & 0xFF) / 255.0f,
               float((glBackground_ >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  ball_.ApplyRotation();
  if (pick_ == 0) ProjectPlanes();
  DrawSlices();
  DrawOutlines();
  ball_.DrawBall();
  glPopMatrix();
}

// Window corners of the planes at their current positions (y counted from the top). During a drag
// they stay as they were when it began.
void CImgGLwin::ProjectPlanes() {
  GLint viewport[4];
  GLdouble modelView[16], projection[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  auto project = [&](float x, float y, float z) {
    GLdouble wx = 0, wy = 0, wz = 0;
    gluProject(x, y, z, modelView, projection, viewport, &wx, &wy, &wz);
    return ProjectedPoint{float(wx), float(viewport[3] - 1 - wy), float(wz)};
  };
  const float ex = geometry_.HalfExtent(0), ey = geometry_.HalfExtent(1), ez = geometry_.HalfExtent(2);
  const float px = geometry_.position[0], py = geometry_.position[1], pz = geometry_.position[2];
  planes_[kPlaneXY].SetProjection(kPlaneXY, project(-ex, ey, pz), project(ex, ey, pz), project(-ex, -ey, pz),
                                  project(ex, -ey, pz));
  planes_[kPlaneXZ].SetProjection(kPlaneXZ, project(-ex, py, ez), project(ex, py, ez), project(-ex, py, -ez),
                                  project(ex, py, -ez));
  planes_[kPlaneYZ].SetProjection(kPlaneYZ, project(px, -ey, ez), project(px, ey, ez), project(px, -ey, -ez),
                                  project(px, ey, -ez));
}

// The textured squares, white underneath; the plane being dragged shows only its outline.
void CImgGLwin::DrawSlices() {
  const float ex = geometry_.HalfExtent(0), ey = geometry_.HalfExtent(1), ez = geometry_.HalfExtent(2);
  const float px = geometry_.position[0], py = geometry_.position[1], pz = geometry_.position[2];
  glColor3f(1.0f, 1.0f, 1.0f);
  struct Corner {
    float s, t;
    ScenePoint p;
  };
  auto square = [&](int plane, const std::array<Corner, 4>& corners) {
    if (pick_ == plane + 1) return;
    glBindTexture(GL_TEXTURE_2D, textures_[size_t(plane)]);
    glBegin(GL_QUADS);
    for (const Corner& c : corners) {
      glTexCoord2f(c.s, c.t);
      Vertex(c.p.x, c.p.y, c.p.z);
    }
    glEnd();
  };
  square(kPlaneXY, {{{0, 0, {-ex, -ey, pz}}, {1, 0, {ex, -ey, pz}}, {1, 1, {ex, ey, pz}}, {0, 1, {-ex, ey, pz}}}});
  square(kPlaneXZ, {{{0, 0, {-ex, py, -ez}}, {0, 1, {-ex, py, ez}}, {1, 1, {ex, py, ez}}, {1, 0, {ex, py, -ez}}}});
  square(kPlaneYZ, {{{0, 0, {px, -ey, -ez}}, {0, 1, {px, ey, -ez}}, {1, 1, {px, ey, ez}}, {1, 0, {px, -ey, ez}}}});
}

void CImgGLwin::DrawOutlines() {
  const float ex = geometry_.HalfExtent(0), ey = geometry_.HalfExtent(1), ez = geometry_.HalfExtent(2);
  const float u = geometry_.HalfVoxel();
  auto moved = [&](int plane) { return pick_ == plane + 1 ? dragDisplacement_ : 0.0f; };
  const float x = geometry_.position[0] + moved(kPlaneYZ);
  const float y = geometry_.position[1] + moved(kPlaneXZ);
  const float z = geometry_.position[2] + moved(kPlaneXY);

  glBindTexture(GL_TEXTURE_2D, 0);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2.0f);

  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_LINE_LOOP);
  Vertex(-ex, -ey, z), Vertex(ex, -ey, z), Vertex(ex, ey, z), Vertex(-ex, ey, z);
  glEnd();
  glBegin(GL_LINES);
  Line({-ex, y + u, z}, {ex, y + u, z}), Line({-ex, y - u, z}, {ex, y - u, z});
  Line({-ex, y, z + u}, {ex, y, z + u}), Line({-ex, y, z - u}, {ex, y, z - u});
  glEnd();

  glColor3f(0.0f, 1.0f, 0.0f);
  glBegin(GL_LINE_LOOP);
  Vertex(-ex, y, -ez), Vertex(-ex, y, ez), Vertex(ex, y, ez), Vertex(ex, y, -ez);
  glEnd();
  glBegin(GL_LINES);
  Line({x + u, y, -ez}, {x + u, y, ez}), Line({x - u, y, -ez}, {x - u, y, ez});
  Line({x, y + u, -ez}, {x, y + u, ez}), Line({x, y - u, -ez}, {x, y - u, ez});
  glEnd();

  glColor3f(0.0f, 0.0f, 1.0f);
  glBegin(GL_LINE_LOOP);
  Vertex(x, -ey, -ez), Vertex(x, ey, -ez), Vertex(x, ey, ez), Vertex(x, -ey, ez);
  glEnd();
  glBegin(GL_LINES);
  Line({x + u, -ey, z}, {x + u, ey, z}), Line({x - u, -ey, z}, {x - u, ey, z});
  Line({x, -ey, z + u}, {x, ey, z + u}), Line({x, -ey, z - u}, {x, ey, z - u});
  glEnd();
  glPopAttrib();
}
