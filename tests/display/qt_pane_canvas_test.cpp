// The ROI and the profile line drawn through the Qt canvas on RGB32 pictures: XOR drawing undoes
// itself, polygon insideness agrees with Qt's winding fill, and the profile band lies where it should.
#include "display/qt_pane_canvas.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "display/model/roi.h"
#include "display/model/roi_line.h"

namespace {

// A picture with a pattern, so that XOR on every pixel value shows.
QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
  return image;
}

// Each call opens its own painter on the image, and that painter ends when Paint returns, so two
// calls are two separate paint sessions. The canvas covers the whole picture.
void Paint(QImage& image, const std::function<void(PaneCanvas&)>& draw) {
  QPainter painter(&image);
  QtPaneCanvas canvas(painter, IRect{0, 0, image.width(), image.height()});
  draw(canvas);
}

// The shape and hollow flag are set before SetState, which receives the box.
CRoi Roi(int16_t shape, IRect rect, bool hollow) {
  CRoi roi;
  roi.shape = shape;
  roi.hollow = hollow ? 1 : 0;
  roi.SetState(1, 1, &rect, nullptr);
  return roi;
}

TEST(QtPaneCanvas, DrawingAnRoiTwiceLeavesThePicture) {
  std::vector<CRoi> rois;
  for (const int16_t shape : {kRoiRectangle, kRoiEllipse, kRoiSquare, kRoiCircle})
    for (const bool hollow : {true, false}) rois.push_back(Roi(shape, IRect{10, 12, 40, 33}, hollow));
  CRoi polygon = Roi(kRoiPolygon, IRect{5, 5, 45, 40}, false);
  polygon.SetPoints({{5, 5}, {45, 20}, {10, 40}, {30, 8}, {20, 35}});
  rois.push_back(polygon);
  CRoi region = Roi(kRoiRegion, IRect{0, 0, 50, 50}, false);
  region.region = {IRect{2, 2, 10, 6}, IRect{12, 20, 30, 22}};
  rois.push_back(region);

  // Each ROI is drawn at offset (3, 4) at scales 1 and 2.5. The first draw must change the picture
  // and the second must bring back every pixel, which is what XOR drawing gives.
  for (const CRoi& roi : rois) {
    for (const double scale : {1.0, 2.5}) {
      SCOPED_TRACE(std::to_string(roi.shape) + " hollow " + std::to_string(roi.hollow) + " scale " + std::to_string(scale));
      // A fresh picture for each pass keeps a leftover from one shape from hiding another's
      // failure.
      const QImage original = Picture(160, 140);
      QImage image = original;
      Paint(image, [&](PaneCanvas& dc) { roi.DrawAtPoint(dc, IPoint{3, 4}, scale, true); });
      EXPECT_NE(image, original);
      Paint(image, [&](PaneCanvas& dc) { roi.DrawAtPoint(dc, IPoint{3, 4}, scale, true); });
      EXPECT_EQ(image, original);
    }
  }
}

TEST(QtPaneCanvas, PolygonInsideAgreesWithQtWindingFill) {
  // A self-crossing star: its centre is inside by the winding rule (outside by even-odd).
  CRoi star = Roi(kRoiPolygon, IRect{0, 0, 100, 100}, true);
  star.SetPoints({{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}});
  // The fixed seed keeps the 200 sample points the same on every run.
  std::mt19937 random(23);
  std::uniform_int_distribution<int> coordinate(-5, 205);
  for (const int scale : {1, 2}) {
    QPolygon drawn;
    for (const IPoint& p : star.points) drawn << QPoint(p.x * scale, p.y * scale);
    int inside = 0;
    for (int i = 0; i < 200; ++i) {
      // Dividing by 3 - scale fits the samples to the drawn star: at scale 1, -5..205 / 2 gives
      // -2..102 around the 0..100 star, and at scale 2, -5..205 covers the 0..200 one.
      const QPoint p(coordinate(random) / (3 - scale), coordinate(random) / (3 - scale));
      const bool ours = star.HitTest(IPoint{p.x(), p.y()}, scale, nullptr, kRoiHitPolygonOutline) == kRoiHitInside;
      EXPECT_EQ(ours, drawn.containsPoint(p, Qt::WindingFill)) << p.x() << "," << p.y() << " scale " << scale;
      inside += ours;
    }
    // At least 20 of the 200 points must be inside, so the agreement is not met by points that all
    // lie outside. The centre, which only the winding rule counts as inside, is checked on its
    // own.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(star.HitTest(IPoint{50 * scale, 50 * scale}, scale, nullptr, kRoiHitPolygonOutline), kRoiHitInside);
  }
}

int CountColour(const QImage& image, int row, QRgb colour) {
  int n = 0;
  for (int x = 0; x < image.width(); ++x) n += image.pixel(x, row) == colour;
  return n;
}

// Each line of the test must be checked against every other to keep the band where it is.
TEST(QtPaneCanvas, ProfileBandLiesSixPixelsFromTheLine) {
  // 100 x 100 pixels on 200 x 200 screen pixels, thickness 3.
  QImage image(200, 200, QImage::Format_RGB32);
  image.fill(Qt::black);
  CROILine line(ISize{100, 100}, IPoint{10, 50}, IPoint{90, 50}, 1, 1.0f, 1.0f);
  Paint(image, [&](PaneCanvas& dc) { line.Draw(dc, 3); });
  // The red line is expected on row 99 (200 - 100 - 1). The green band edges are six rows away, at
  // 93 and 105, while rows 92, 94, 104 and 106 hold no green. The line spans 80 of 100 image
  // columns, about 160 of 200 picture columns, so more than 150 red pixels means it was drawn
  // nearly whole.
  const int row = 200 - 100 - 1;
  EXPECT_GT(CountColour(image, row, qRgb(255, 0, 0)), 150);
  EXPECT_GT(CountColour(image, row - 6, qRgb(0, 255, 0)), 150);
  EXPECT_GT(CountColour(image, row + 6, qRgb(0, 255, 0)), 150);
  for (const int quiet : {row - 7, row - 5, row + 5, row + 7}) EXPECT_EQ(CountColour(image, quiet, qRgb(0, 255, 0)), 0);

  QImage untouched(200, 200, QImage::Format_RGB32);
  untouched.fill(Qt::black);
  QImage outside = untouched;
  // This line ends at x = 100, one past the last column of the 100-wide image, and must leave the
  // picture black.
  CROILine off(ISize{100, 100}, IPoint{10, 50}, IPoint{100, 50}, 1, 1.0f, 1.0f);
  Paint(outside, [&](PaneCanvas& dc) { off.Draw(dc, 3); });
  EXPECT_EQ(outside, untouched);
  // Only when the variable is set is the picture written, into that folder.
  if (const char* keep = std::getenv("PALLASKOP_KEEP_PICTURES")) image.save(QString(keep) + "/profile_band.png");
}

}  // namespace
