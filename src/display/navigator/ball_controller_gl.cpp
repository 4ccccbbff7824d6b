// The trackball's OpenGL side: its rotation in the model-view matrix and the circle overlay.
#include <GL/gl.h>
#include <GL/glu.h>

#include "display/navigator/ball_controller.h"

void CBallController::ApplyRotation() const {
  Matrix4 m;
  currentQuat.ToMatrix(m);
  glMultMatrixf(m.m);
}

void CBallController::DrawBall() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The circle lives in normalised device coordinates: centred, stretched with the window's aspect.
  if (ballList == 0) {
    ballList = glGenLists(1);
    glNewList(ballList, GL_COMPILE);
    GLUquadric* disk = gluNewQuadric();
    gluQuadricDrawStyle(disk, GLU_LINE);
    gluQuadricNormals(disk, GLU_NONE);
    gluDisk(disk, ballRadius, ballRadius, 24, 1);
    gluDeleteQuadric(disk);
    glEndList();
  }
  // Current, stipple, pixel mode, lighting, depth, accumulation, viewport and enable attributes.
  glPushAttrib(0x2B71);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  if (bShowBall) {
    glColor3f(ballColor[0], ballColor[1], ballColor[2]);
    glCallList(ballList);
  }
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
