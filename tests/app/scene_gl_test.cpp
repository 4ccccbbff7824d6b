// The OpenGL path of the 3D navigator, end to end on the X server: a compatibility-profile context in a
// QOpenGLWidget, the fixed pipeline, GLU quadrics, and pixels read back from the framebuffer.
#include <GL/gl.h>
#include <GL/glu.h>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// A red quad over the left half and a green sphere of radius 0.3 at (0.5, 0), in a [-1, 1] square.
class FixedPipelineScene : public QOpenGLWidget {
 public:
  FixedPipelineScene() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    setFormat(format);
  }

 protected:
  void paintGL() override {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex3f(-0.9f, -0.9f, 0.0f);
    glVertex3f(-0.1f, -0.9f, 0.0f);
    glVertex3f(-0.1f, 0.9f, 0.0f);
    glVertex3f(-0.9f, 0.9f, 0.0f);
    glEnd();

    glColor3f(0.0f, 1.0f, 0.0f);
    glTranslatef(0.5f, 0.0f, 0.0f);
    GLUquadric* sphere = gluNewQuadric();
    gluQuadricDrawStyle(sphere, GLU_FILL);
    gluSphere(sphere, 0.3, 48, 24);
    gluDeleteQuadric(sphere);
    painted_ = true;
  }

 public:
  bool painted_ = false;
};

}  // namespace

TEST(OpenGlScene, FixedPipelineQuadAndGluSphereReadBack) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  FixedPipelineScene scene;
  scene.resize(200, 200);
  scene.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
  const QImage image = scene.grabFramebuffer();
  ASSERT_TRUE(scene.painted_);
  ASSERT_NE(scene.context(), nullptr);
  EXPECT_NE(scene.context()->format().profile(), QSurfaceFormat::CoreProfile);
  ASSERT_EQ(image.width(), 200);
  ASSERT_EQ(image.height(), 200);

  // Scene coordinates to pixels: x = (sx + 1) * 100, y = (1 - sy) * 100 (the image's top row first).
  auto at = [&](double sx, double sy) { return image.pixelColor(int((sx + 1) * 100), int((1 - sy) * 100)).rgb(); };
  EXPECT_EQ(at(-0.5, 0.0), qRgb(255, 0, 0)) << "quad";
  EXPECT_EQ(at(-0.5, 0.85), qRgb(255, 0, 0)) << "quad, top";
  EXPECT_EQ(at(0.5, 0.0), qRgb(0, 255, 0)) << "sphere centre";
  EXPECT_EQ(at(0.5, 0.25), qRgb(0, 255, 0)) << "sphere, near its rim";
  EXPECT_EQ(at(0.75, 0.0), qRgb(0, 255, 0)) << "sphere, near its rim";
  // Inside the sphere's bounding square but outside the disc: a sphere, not a box.
  EXPECT_EQ(at(0.75, 0.25), qRgb(0, 0, 255)) << "outside the sphere";
  EXPECT_EQ(at(-0.95, -0.95), qRgb(0, 0, 255)) << "background";
  EXPECT_EQ(at(0.0, 0.0), qRgb(0, 0, 255)) << "between quad and sphere";
}
