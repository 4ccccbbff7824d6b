// The 3D navigator on the X server with Mesa: its matrices, the rendered frame, textures, picking and
// dragging a plane, the wheel, saving the picture, and the pane around it.
#include <GL/gl.h>
#include <GL/glu.h>

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_bar.h"
#include "display/navigator/nav_gl_dlg.h"
#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "platform/qt/prompt_service.h"
#include "platform/qt/window_messages.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// Expands to a bare `if` statement that skips the current test when the environment variable named
// by kNoDisplayVariable is set, so it must stand as a statement of its own inside a test body.
#define PK_REQUIRE_DISPLAY() \
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a"

// Held with red in the lowest byte, so Rgb below turns it into the QRgb that a grabbed frame
// holds.
constexpr uint32_t kBackground = 0x604020;  // RGB(32, 64, 96)

// Receives "Update_PKImage_View" as the view would.
struct RecordingView : QObject {
  // Registers a handler for the named message on this object; the handler copies the point out at
  // once and answers 0.
  RecordingView() {
    platform::ConnectWindowMessage(this, platform::RegisterWindowMessage("Update_PKImage_View"),
                                   [this](platform::WParam z, platform::LParam xy) {
                                     // The message carries x and y as two 32-bit integers behind
                                     // the pointer in the LParam, and the slice z in the WParam.
                                     const auto* p = reinterpret_cast<const int32_t*>(xy);
                                     points.push_back({p[0], p[1], int32_t(z)});
                                     return platform::LResult{0};
                                   });
  }
  // One (x, y, z) entry per message received, in arrival order; tests clear it before each case
  // they count.
  std::vector<std::array<int32_t, 3>> points;
};

// A navigator of 402 x 300 on a 64 x 48 x 32 volume at slices (16, 30, 20), drawn once.
class Navigator : public ::testing::Test {
 protected:
  // Size, background, volume, slice positions and target are all set before show(), and the frame
  // is grabbed only after the window is exposed, so `frame` holds the scene drawn with exactly
  // this setup.
  void SetUp() override {
    if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
    ASSERT_TRUE(CImgGLwin::OpenGLAvailable());
    nav.resize(402, 300);
    nav.SetBackground(kBackground);
    // Voxel size 1 on every axis, so the box is 64 x 48 x 32 in scene units as well as in voxels.
    nav.SetNavigatorVolume({64, 48, 32}, {1, 1, 1});
    nav.SetNavigatorPositions({16, 30, 20});
    // Slice messages from drags go to `view`, where the tests read them back from `points`.
    nav.SetTarget(&view);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    frame = nav.GrabScene();
  }

  // sendEvent delivers the event synchronously, so the navigator's pick and drag state can be
  // checked directly after each call.
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, nav.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&nav, &event);
  }
  // A drag with a single move step: press and move both hold the left button, and the release
  // reports no button held.
  void LeftDrag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // 120 is one wheel notch; the sign picks the direction and the position stays fixed at (50, 50).
  void Wheel(int delta) {
    QWheelEvent event(QPointF(50, 50), nav.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&nav, &event);
  }

  // A window point where only `type` of the planes is hit, or where `type` and another overlap.
  std::optional<QPointF> PointOn(int type, bool overlapping) const {
    // Scans a 3-pixel grid inside a 5-pixel margin, row by row, and returns the first point that
    // qualifies; nullopt when none does.
    for (int y = 5; y < 295; y += 3) {
      for (int x = 5; x < 395; x += 3) {
        int hits = 0;
        bool mine = false;
        for (int t = 0; t < 3; ++t) {
          // Starts outside [0, 1], so a depth that HitTest leaves unwritten never passes the range
          // check below.
          float depth = 2.0f;
          if (nav.Plane(t).HitTest(float(x), float(y), &depth) && depth >= 0.0f && depth <= 1.0f) {
            ++hits;
            mine = mine || t == type;
          }
        }
        // With `overlapping` the point must hit exactly two planes, one of them `type`; otherwise
        // `type` alone.
        if (mine && hits == (overlapping ? 2 : 1)) return QPointF(x, y);
      }
    }
    return std::nullopt;
  }

  CImgGLwin nav;
  RecordingView view;
  // The scene as drawn in SetUp; tests that change the scene grab a new one.
  QImage frame;
};

// The plane's texture as the context holds it: tightly packed red-green-blue rows.
std::vector<uint8_t> ReadTexture(CImgGLwin& nav, int plane, GLint& width, GLint& height) {
  EXPECT_TRUE(nav.MakeCurrent());
  glBindTexture(GL_TEXTURE_2D, nav.TextureName(plane));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  std::vector<uint8_t> texels(size_t(width) * size_t(height) * 3);
  // The default pack alignment of 4 would pad rows whose byte count is not a multiple of 4,
  // breaking the width * 3 row indexing callers use.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  nav.DoneCurrent();
  return texels;
}

// Red from bits 0-7, green from 8-15, blue from 16-23; for example 0x604020 gives qRgb(0x20, 0x40,
// 0x60), that is (32, 64, 96).
QRgb Rgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

// Compares the trackball's quaternion matrix with what ApplyRotation multiplies into an identity
// model-view matrix; push and pop leave the context's own matrix untouched.
TEST_F(Navigator, RotationIsTheTransposedRowMajorMatrix) {
  Matrix4 m;
  nav.Ball().currentQuat.ToMatrix(m);
  ASSERT_TRUE(nav.MakeCurrent());
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  nav.Ball().ApplyRotation();
  GLfloat read[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, read);
  glPopMatrix();
  nav.DoneCurrent();
  // OpenGL keeps matrices column by column: element (r, c) of its matrix is read[4 c + r].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(read[4 * c + r], m.At(c, r)) << r << "," << c;
  // Guards the check above: with a symmetric matrix the transpose test would pass whatever the
  // layout.
  EXPECT_NE(m.At(0, 1), m.At(1, 0)) << "the Default orientation is no symmetric matrix";
}

TEST_F(Navigator, FrameShowsBackgroundAndColouredOutlines) {
  ASSERT_EQ(frame.width(), 402);
  frame.save(QString::fromStdString(testing_support::ScreenshotPath("navigator_frame.png")));
  for (QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299)})
    EXPECT_EQ(frame.pixel(corner), Rgb(kBackground)) << corner.x() << "," << corner.y();
  // The widget is 402 wide but the viewport only 400, so the last viewport column is 399 and
  // column 401 lies outside it.
  EXPECT_EQ(frame.pixel(401, 150), Rgb(kBackground)) << "the columns beyond the viewport keep the clear colour";
  EXPECT_EQ(nav.ViewportWidth(), 400);

  // Each plane's colour is found on the midpoints of its projected outline (the X-Y plane faces the
  // viewer; the other two are seen almost edge-on or partly behind it).
  const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  // Corner index pairs that walk around the quadrilateral, with corners 0 and 1 on one side and 2
  // and 3 on the other.
  const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  for (int t = 0; t < 3; ++t) {
    const auto& c = nav.Plane(t).Projected();
    int found = 0;
    for (const auto& e : edges) {
      // The rounded midpoint of each edge; the 3 x 3 search around it allows for a line rasterised
      // one pixel off.
      const int mx = int(std::lround((c[size_t(e[0])].x + c[size_t(e[1])].x) / 2));
      const int my = int(std::lround((c[size_t(e[0])].y + c[size_t(e[1])].y) / 2));
      bool seen = false;
      for (int dy = -1; dy <= 1 && !seen; ++dy)
        for (int dx = -1; dx <= 1 && !seen; ++dx) seen = frame.pixel(mx + dx, my + dy) == colours[t];
      found += seen;
    }
    // The facing X-Y plane must show its colour on all four edges; the other two need only one
    // visible edge.
    EXPECT_GE(found, t == 0 ? 4 : 1) << "plane " << t;
  }
}

TEST_F(Navigator, SliceBitmapBecomesAPowerOfTwoTextureWithoutFlip) {
  CDib dib;
  dib.Create(ISize{600, 300}, 24, ColorScaleType(-2), 0, 255, -1, -1, 50, 0, nullptr);
  ASSERT_NE(dib.Pixels(), nullptr);
  // Corner blocks of 32 x 32 in four colours (blue-green-red bytes, bottom row first).
  const uint32_t stride = dib.GetRowBytes();
  auto fill = [&](int x0, int y0, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + 32; ++y)
      for (int x = x0; x < x0 + 32; ++x) {
        uint8_t* p = dib.Pixels() + size_t(y) * stride + size_t(x) * 3;
        p[0] = b, p[1] = g, p[2] = r;
      }
  };
  fill(0, 0, 255, 0, 0);        // first stored row, left
  fill(568, 0, 0, 255, 0);      // first stored row, right
  fill(0, 268, 0, 0, 255);      // last stored row, left
  fill(568, 268, 255, 255, 0);  // last stored row, right
  ASSERT_TRUE(nav.UploadSliceTextures(&dib, nullptr, nullptr, false, true));
  nav.GrabScene().save(QString::fromStdString(testing_support::ScreenshotPath("navigator_textured.png")));

  GLint w = 0, h = 0;
  const std::vector<uint8_t> texels = ReadTexture(nav, 0, w, h);
  // 1024 x 512 are the powers of two next above 600 and 300.
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 512);
  auto texel = [&](int x, int y) {
    const uint8_t* p = texels.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
    return qRgb(p[0], p[1], p[2]);
  };
  // The first stored row lands in texture row 0 (no flip), and the right-hand block reaches
  // texture column 1023, so the picture is stretched over the whole texture rather than placed in
  // a corner.
  EXPECT_EQ(texel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(texel(1023, 0), qRgb(0, 255, 0));
  EXPECT_EQ(texel(0, 511), qRgb(0, 0, 255));
  EXPECT_EQ(texel(1023, 511), qRgb(255, 255, 0));
}

TEST_F(Navigator, PanePictureOfOddWidthUploadsWithoutShear) {
  // 301 x 64 pixels, each column its own colour: every texture row must be the same.
  const int width = 301, height = 64;
  // 301 * 3 = 903 bytes per row is not a multiple of 4, so a row alignment of 4 on upload would
  // shift every row and the equal-rows check would fail.
  std::vector<uint8_t> bgr(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bgr.data() + (size_t(y) * width + size_t(x)) * 3;
      p[0] = uint8_t(x), p[1] = uint8_t(255 - x / 2), p[2] = uint8_t(x * 7);
    }
  // The last value is the row stride in bytes, 903 here.
  const PanePicture picture{bgr.data(), width, height, int64_t{width} * 3};
  // The picture is passed in the second picture position, and its result is read from texture 1.
  ASSERT_TRUE(nav.UploadPaneTextures(nullptr, &picture, nullptr, true, true));
  GLint w = 0, h = 0;
  const std::vector<uint8_t> texels = ReadTexture(nav, 1, w, h);
  // 512 is the power of two next above 301; 64 already is one.
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 64);
  const size_t row = size_t(w) * 3;
  for (int y = 1; y < h; ++y)
    ASSERT_TRUE(std::equal(texels.begin(), texels.begin() + long(row), texels.begin() + long(y * row))) << "row " << y;
  EXPECT_EQ(texels[0], 0) << "red from the blue-green-red picture";
  EXPECT_EQ(texels[2], 0);
  // Column 0 was stored as blue 0, green 255, red 0, so the texture's RGB texel reads (0, 255, 0).
  EXPECT_EQ(texels[1], 255);
}

TEST_F(Navigator, DraggingTheXYPlaneSendsItsSlice) {
  const auto start = PointOn(0, false);
  ASSERT_TRUE(start) << "no point on the X-Y plane alone";
  // The guide: the X-Z plane's edge from c2 to c0 (its z axis) in the window.
  const auto& g = nav.Plane(1).Projected();
  // Moving the pointer by a share of this edge moves the X-Y plane along z by the same share of
  // the box depth.
  const QPointF along(g[0].x - g[2].x, g[0].y - g[2].y);
  struct Case {
    const char* what;
    double share;  // of the guide edge
    std::optional<int> z;
  } cases[] = {
      {"a quarter of the box along z", 0.25, std::nullopt},
      {"beyond the box end", 3.0, 31},
      {"before its start", -3.0, 0},
  };
  for (const Case& c : cases) {
    view.points.clear();
    const QPointF to = *start + along * c.share;
    uint32_t index = 999;
    // DragToSlice yields the slice index for the same drag; the count of one message below also
    // shows that this call posts nothing.
    nav.DragToSlice(0, {float(start->x()), float(start->y())}, {float(to.x()), float(to.y())}, &index);
    LeftDrag(*start, to);
    // X and y of the message stay at the fixture's 16 and 30; z is either the clamp given in the
    // case or the index computed above.
    ASSERT_EQ(view.points.size(), 1u) << c.what;
    EXPECT_EQ(view.points[0], (std::array<int32_t, 3>{16, 30, c.z.value_or(int(index))})) << c.what;
    if (!c.z) {
      // A quarter of 32 slices is 8, so from slice 20 the drag lands near 28; the tolerance of 1
      // allows for rounding.
      EXPECT_NEAR(double(index), 20.0 + 8.0, 1.0) << "a quarter of 32 slices on from 20";
    }
    // PickedPlane is 0 once the button is released.
    EXPECT_EQ(nav.PickedPlane(), 0) << "the drag ends";
  }
}

TEST_F(Navigator, PickingNearestPlaneAndNothingElse) {
  const auto overlap = PointOn(0, true);
  ASSERT_TRUE(overlap);
  // The nearest plane is the hit with the smallest depth; PickedPlane reports it 1-based, with 0
  // meaning nothing picked.
  int nearest = -1;
  float best = 2.0f;
  for (int t = 0; t < 3; ++t) {
    float depth = 2.0f;
    if (nav.Plane(t).HitTest(float(overlap->x()), float(overlap->y()), &depth) && depth < best) best = depth, nearest = t;
  }
  Mouse(QEvent::MouseButtonPress, *overlap, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(nav.PickedPlane(), nearest + 1);
  Mouse(QEvent::MouseButtonRelease, *overlap, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view.points.empty()) << "a click that does not move sends nothing";

  // (3, 3) lies inside the margin that PointOn never scans.
  Mouse(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(nav.PickedPlane(), 0) << "background";
  Mouse(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton);

  const auto start = PointOn(0, false);
  ASSERT_TRUE(start);
  nav.SetNavigatorBusy(true);
  LeftDrag(*start, *start + QPointF(0, -60));
  EXPECT_TRUE(view.points.empty()) << "nothing while busy";
  nav.SetNavigatorBusy(false);
  // A movement of 1e-7 pixels is below the 1e-6 threshold, so even an unbusy drag sends nothing.
  LeftDrag(*start, *start + QPointF(1e-7, 0));
  EXPECT_TRUE(view.points.empty()) << "a drag under 1e-6";
}

TEST_F(Navigator, RightDragTurnsAndShowsTheCircleUntilRelease) {
  // Space switches on the circle drawn while the ball turns; the assertion makes sure it is on
  // before dragging.
  QTest::keyClick(&nav, Qt::Key_Space);
  ASSERT_TRUE(nav.Ball().bDrawBallArea);
  const quaternion before = nav.Ball().currentQuat;
  Mouse(QEvent::MouseButtonPress, QPointF(200, 150), Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseMove, QPointF(260, 120), Qt::NoButton, Qt::RightButton);
  EXPECT_TRUE(nav.Ball().bShowBall);
  // Only w is compared: any real turn away from the start orientation changes it.
  EXPECT_NE(nav.Ball().currentQuat.w, before.w) << "turned";
  const QImage during = nav.GrabScene();
  during.save(QString::fromStdString(testing_support::ScreenshotPath("navigator_ball.png")));
  // The circle (radius 0.6 of the half height) crosses the vertical through the centre in the ball colour.
  int ballPixels = 0;
  // Column 200 is the centre of the 400-pixel viewport, so the circle crosses it twice if drawn.
  for (int y = 0; y < 300; ++y) ballPixels += during.pixel(200, y) == qRgb(130, 80, 30);
  EXPECT_GT(ballPixels, 0);
  Mouse(QEvent::MouseButtonRelease, QPointF(260, 120), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(nav.Ball().bShowBall);
  const QImage after = nav.GrabScene();
  ballPixels = 0;
  for (int y = 0; y < 300; ++y) ballPixels += after.pixel(200, y) == qRgb(130, 80, 30);
  EXPECT_EQ(ballPixels, 0);
}

TEST_F(Navigator, WheelMovesTheCamera) {
  // Negative deltas make the distance more negative, moving the camera away; positive ones bring
  // it back towards zero, and the runs of 50 and 100 notches end at -9.4 and -0.6.
  for (int notch = 0; notch < 20; ++notch) Wheel(-120);
  EXPECT_NEAR(nav.CameraDistance(), -6.0f, 1e-5f);
  for (int notch = 0; notch < 50; ++notch) Wheel(-120);
  EXPECT_NEAR(nav.CameraDistance(), -9.4f, 1e-6f);
  for (int notch = 0; notch < 100; ++notch) Wheel(120);
  EXPECT_NEAR(nav.CameraDistance(), -0.6f, 1e-6f);
  // While busy the wheel leaves the distance where it was.
  nav.SetNavigatorBusy(true);
  Wheel(-120);
  EXPECT_NEAR(nav.CameraDistance(), -0.6f, 1e-6f) << "ignored while busy";
}

TEST_F(Navigator, SavesBmpAndJpegOfTheFrame) {
  TempDir dir;
  std::string messages;
  // The upper-case extension is accepted, so the extension check ignores case.
  const std::string bmp = dir.File("x.BMP");
  ASSERT_TRUE(nav.SaveScene(bmp.c_str(), messages)) << messages;
  const QImage shown = nav.GrabScene();
  const auto identify = testing_support::RunTool({"identify", "-format", "%w %h %[channels] %z", bmp});
  PK_REQUIRE_TOOL("identify");
  // The saved picture is the 400 x 300 viewport, not the 402-wide widget.
  EXPECT_EQ(identify.out, "400 300 srgb 8") << identify.err;
  // 24-bit rows, bottom row first, blue-green-red: every pixel as shown.
  const std::vector<uint8_t> file = testing_support::ReadBytes(bmp);
  // 54 bytes of headers (14 for the file, 40 for the info block), then rows of 400 * 3 = 1200
  // bytes, which need no padding.
  ASSERT_EQ(file.size(), 54u + 400u * 300u * 3u);
  // Offset 28 is the bits-per-pixel field of the info header.
  EXPECT_EQ(file[28], 24);
  int differing = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      // File row 299 - y holds screen row y, since rows are stored bottom first; bytes are blue,
      // green, red.
      const uint8_t* p = file.data() + 54 + (size_t(299 - y) * 400 + size_t(x)) * 3;
      differing += qRgb(p[2], p[1], p[0]) != shown.pixel(x, y);
    }
  EXPECT_EQ(differing, 0);

  PK_REQUIRE_PYTHON("PIL", "numpy");
  const std::string jpg = dir.File("x.jpg");
  ASSERT_TRUE(nav.SaveScene(jpg.c_str(), messages)) << messages;
  // JPEG is lossy, so only the mean of each channel is compared, within 2 levels; 120000 is 400 *
  // 300, and only the viewport columns of the grab are summed.
  double mean[3] = {0, 0, 0};
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const QRgb c = shown.pixel(x, y);
      mean[0] += qRed(c), mean[1] += qGreen(c), mean[2] += qBlue(c);
    }
  const auto pil = testing_support::RunPython(
      "import sys\nimport numpy as np\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "print(im.mode, im.size[0], im.size[1], *np.asarray(im, dtype=float).reshape(-1, 3).mean(axis=0))\n",
      {jpg});
  ASSERT_EQ(pil.exitCode, 0) << pil.err;
  std::istringstream words(pil.out);
  std::string mode;
  int w = 0, h = 0;
  double r = 0, g = 0, b = 0;
  words >> mode >> w >> h >> r >> g >> b;
  EXPECT_EQ(mode, "RGB");
  EXPECT_EQ(w, 400); EXPECT_EQ(h, 300);
  EXPECT_NEAR(r, mean[0] / 120000, 2.0);
  EXPECT_NEAR(g, mean[1] / 120000, 2.0);
  EXPECT_NEAR(b, mean[2] / 120000, 2.0);
}

TEST_F(Navigator, SaveRefusals) {
  TempDir dir;
  std::string messages;
  EXPECT_FALSE(nav.SaveScene(dir.File("x.png").c_str(), messages));
  EXPECT_EQ(messages, "Only bmp and jpg formats are supported.");
  messages.clear();
  EXPECT_FALSE(nav.SaveScene(nullptr, messages));
  EXPECT_EQ(messages, "Null pointer for file name (possible programming error)!");
  messages.clear();
  EXPECT_FALSE(nav.SaveScene(dir.File("missing/x.bmp").c_str(), messages));
  // rfind at position 0 is a prefix test: only the start of the message is fixed and the rest
  // carries the path.
  EXPECT_EQ(messages.rfind("Failed to write current image into ", 0), 0u) << messages;
  // A refused save leaves no file behind.
  EXPECT_FALSE(std::ifstream(dir.File("x.png")).good()) << "nothing written";
}

TEST(NavigatorWithoutGL, PaintsItsFailureAndRefusesToSave) {
  PK_REQUIRE_DISPLAY();
  CImgGLwin nav(nullptr, true);
  nav.resize(300, 200);
  EXPECT_FALSE(nav.IsGLReady());
  EXPECT_FALSE(nav.MakeCurrent());
  // There is no GL scene to grab, so the widget's own grab is used; more than 20 pixels brighter
  // than mid-grey count as drawn text.
  const QImage picture = nav.grab().toImage();
  picture.save(QString::fromStdString(testing_support::ScreenshotPath("navigator_nogl.png")));
  int text = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) text += qGray(picture.pixel(x, y)) > 128;
  EXPECT_GT(text, 20) << "the failure text is drawn";
  std::string messages;
  EXPECT_FALSE(nav.SaveScene("x.bmp", messages));
  EXPECT_EQ(messages, "openGL window is not initialized!");
  // With no context, upload requests return true without doing anything.
  EXPECT_TRUE(nav.UploadSliceTextures(nullptr, nullptr, nullptr, true, true)) << "drawing requests are ignored";
}

TEST(NavigatorPane, BackgroundColourGoesToTheDocument) {
  PK_REQUIRE_DISPLAY();
  CPallaskopDoc doc;
  CNavGLdlg pane;
  pane.AttachDocument(&doc, nullptr);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  platform::PromptScript script;
  // Two prompts are scripted: the first colour prompt answers 0x00FF00, the second is cancelled.
  script.AnswerColor(0x00FF00).Cancel(platform::PromptKind::kColor);
  pane.OnBackground();
  EXPECT_EQ(doc.Prefs().iGLBackground, 0x00FF00);
  EXPECT_EQ(pane.Navigator()->Background(), 0x00FF00u);
  // 0x00FF00 has green in the middle byte, so it reads the same in either byte order.
  EXPECT_EQ(pane.Navigator()->GrabScene().pixel(1, 1), qRgb(0, 255, 0)) << "redrawn in the new colour";
  pane.OnBackground();
  EXPECT_EQ(doc.Prefs().iGLBackground, 0x00FF00) << "a cancelled choice changes nothing";
  ASSERT_EQ(script.Asked().size(), 2u);
  // The first prompt opened with the default background as its starting colour.
  EXPECT_EQ(script.Asked()[0].color.initial, CImgGLwin::kDefaultBackground);
  EXPECT_TRUE(script.Failures().empty());
}

TEST(NavigatorPane, SavingIntoAMissingFolderShowsTheFailure) {
  PK_REQUIRE_DISPLAY();
  TempDir dir;
  CNavGLdlg pane;
  pane.resize(500, 400);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  platform::PromptScript script;
  // The file prompt answers with a path inside a folder that does not exist, and the error message
  // that follows is answered with OK.
  script.AnswerFile({dir.File("none/scene.bmp")}).AnswerMessage(platform::kIdOk);
  pane.OnSaveAs();
  ASSERT_EQ(script.Asked().size(), 2u);
  const platform::FileDialogRequest& asked = script.Asked()[0].file;
  EXPECT_EQ(asked.title, "Save the 3D navigation image as a color BMP file");
  EXPECT_EQ(asked.filter, "(24-bit)BMP (*.bmp)|*.bmp||");
  EXPECT_EQ(asked.defaultExtension, "bmp");
  EXPECT_TRUE(asked.save && asked.confirmOverwrite);
  EXPECT_EQ(script.Asked()[1].message.title, "Error!");
  // The error text must start with the failure phrase followed by the chosen path.
  EXPECT_EQ(script.Asked()[1].message.text.rfind("Failed to write current image into " + dir.File("none/scene.bmp"), 0),
            0u)
      << script.Asked()[1].message.text;
  EXPECT_TRUE(script.Failures().empty());
}

// A shown frame of 800 x 600 with the "3D navigation" pane docked on its left.
class NavigatorInFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_DISPLAY();
    // The bar is parented to `frame`, which therefore deletes it; `bar` and `nav` are plain
    // pointers that are never deleted here.
    bar = new CNavGLBar(&frame);
    ASSERT_TRUE(bar->CreateBar("3D navigation", &frame, 59430));
    frame.addDockWidget(Qt::LeftDockWidgetArea, bar);
    frame.resize(800, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The navigator is reached through the bar's dialog, so it exists only once CreateBar has
    // succeeded.
    nav = bar->Dialog()->Navigator();
  }

  QMainWindow frame;
  CNavGLBar* bar = nullptr;
  CImgGLwin* nav = nullptr;
};

// The navigator paints its frames like any other widget: the window around it stays a raster window (an
// OpenGL surface in it made every repaint of the window an OpenGL composition of all of it), and a grab
// of the window shows the scene.
TEST_F(NavigatorInFrame, TheWindowStaysRasterAndItsGrabShowsTheScene) {
  nav->SetBackground(kBackground);
  nav->Redraw();
  ASSERT_TRUE(nav->IsGLReady());
  EXPECT_EQ(frame.windowHandle()->surfaceType(), QSurface::RasterSurface);
  const QImage grabbed = frame.grab().toImage();
  const QImage scene = nav->GrabScene();
  ASSERT_FALSE(scene.isNull());
  const QPoint origin = nav->mapTo(&frame, QPoint(0, 0));
  int differing = 0;
  // Every 7th pixel in each direction is compared, at the navigator's position within the window.
  for (int y = 0; y < scene.height(); y += 7)
    for (int x = 0; x < scene.width(); x += 7)
      differing += grabbed.pixel(origin + QPoint(x, y)) != scene.pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(grabbed.pixel(origin + QPoint(1, 1)), Rgb(kBackground));
}

TEST_F(NavigatorInFrame, CloseBoxResetsCameraAndTexturesAndKeepsTheOrientation) {
  std::vector<uint8_t> bgr(8 * 8 * 3, 200);
  // An 8 x 8 picture of value 200 with a 24-byte stride, passed in the first picture position so
  // that it fills texture 0.
  const PanePicture picture{bgr.data(), 8, 8, 24};
  ASSERT_TRUE(nav->UploadPaneTextures(&picture, nullptr, nullptr, false, true));
  QWheelEvent wheel(QPointF(20, 20), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(nav, &wheel);
  nav->Ball().OnKey(kKeyUp);
  const quaternion turned = nav->Ball().currentQuat;
  // The wheel step must have moved the camera, or the reset below would prove nothing.
  ASSERT_NE(nav->CameraDistance(), kCameraStart);

  // The click goes to the caption at the centre of its close-box rectangle.
  QTest::mouseClick(bar->Caption(), Qt::LeftButton, Qt::NoModifier, bar->CloseBoxRect().center());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(nav->CameraDistance(), kCameraStart);
  // The orientation is compared part by part, w and then v, against the turned one.
  EXPECT_EQ(nav->Ball().currentQuat.w, turned.w);
  EXPECT_EQ(nav->Ball().currentQuat.v, turned.v);
  GLint width = -1, height = -1;
  ReadTexture(*nav, 0, width, height);
  // After closing, texture 0 has no storage, so ReadTexture reports width 0.
  EXPECT_EQ(width, 0) << "a fresh, empty texture";
}

}  // namespace
