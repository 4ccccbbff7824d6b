// A 3D volume whose values encode x, y and z shown in the view's three panes at actual size: the
// pixels of each pane are its display bytes of the right volume voxels (so flips and transposes show),
// and the cross-hair colours lie where the cross-hair pixel maps. The picture is kept for a person to
// look at ($PALLASKOP_BINARY_DIR/screenshots/view-3d.png).
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../document/document_fixture.h"
#include "recording_view_frame.h"
#include "display/model/display_window.h"
#include "display/pallaskop_view.h"

namespace {

constexpr int W = 96, H = 64, N = 40;
constexpr int kLow = 0, kHigh = 60000;

uint16_t Voxel(int x, int y, int z) { return uint16_t(x * 200 + y * 300 + z * 400); }

class ViewScreenshot : public DocumentTest {
 protected:
  RecordingViewFrame frame{host};
};

// Checks the pane's pixel at pane point p against the voxel its image pixel shows.
void ExpectVoxel(const QImage& shot, const CImageWinEx& pane, QPoint p, int x, int y, int z) {
  const QPoint at = pane.mapTo(pane.window(), p);
  const uint8_t byte = display_window::WindowByte(Voxel(x, y, z), kLow, kHigh, 50, display_window::Cut::kTruncate);
  const RgbQuad q = pane.Model().dib.ColorTable()[byte];
  const QRgb seen = shot.pixel(at);
  EXPECT_EQ(qRed(seen), q.red) << "voxel " << x << "," << y << "," << z;
  EXPECT_EQ(qRed(seen), qGreen(seen));
}

}  // namespace

TEST_F(ViewScreenshot, ThreePanesShowTheVolumeAtActualSize) {
  auto doc = MakeDocument(&host);
  CPallaskopDoc& d = *doc;
  MutableDataset(d).ViewingMode = 2;
  MutableDataset(d).b3DLoaded = 1;
  d.EditPrefs([&](Preferences& p) {
    p.bShowCoronal = p.bShowSagittal = 1;
    p.bAlternativeLayout = 1;
  });
  MutableDataset(d).iVolWidth = W;
  MutableDataset(d).iVolHeight = H;
  MutableDataset(d).iNrSlice = N;
  MutableDataset(d).fPixelSizeX = MutableDataset(d).fPixelSizeY = MutableDataset(d).fPixelSizeZ = 10;
  MutableDataset(d).bMultiSlice = 1;
  d.EditPrefs([&](Preferences& p) { p.bFitToScreen = 0; });
  MutableView(d).iZoomPercent = 100;
  MutableView(d).iRoiState = 0;
  d.EditPrefs([&](Preferences& p) { p.iViewLabels = 0; });
  MutableDataset(d).annotation.paneOn = 1;  // the information pane beside COR
  MutableDataset(d).annotation.datasetText = "Specimen";
  MutableDataset(d).imgInfo.biBitCount = 16;
  d.EditPrefs([&](Preferences& p) { p.iCrossHairType = 1; });

  QMainWindow window;
  auto* view = new CPallaskopView(&d, &frame);
  window.setCentralWidget(view);
  window.resize(320, 240);
  window.show();
  view->ResetPanes();

  const int x0 = 30, y0 = 20, z0 = 12;
  std::vector<uint16_t> tra(size_t(W) * H), cor(size_t(W) * N), sag(size_t(N) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) tra[size_t(y) * W + x] = Voxel(x, y, z0);
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < W; ++x) cor[size_t(z) * W + x] = Voxel(x, y0, z);
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < H; ++y) sag[size_t(z) * H + y] = Voxel(x0, y, z);
  ASSERT_TRUE(view->paneTra.Model().SetImageData(tra.data(), W, H, H, 2, kLow, kHigh, false, 50));
  ASSERT_TRUE(view->paneCor.Model().SetImageData(cor.data(), W, N, N, 2, kLow, kHigh, false, 50));
  ASSERT_TRUE(view->paneSag.Model().SetImageData(sag.data(), H, N, N, 2, kLow, kHigh, true, 50));
  view->paneTra.Model().ptCrossHair = IPoint{x0, y0};
  view->paneCor.Model().ptCrossHair = IPoint{x0, z0};
  view->paneSag.Model().ptCrossHair = IPoint{z0, y0};
  view->paneSag.Model().iSliceIndex = x0;

  // The view shows and hides its panes right after painting its background.
  window.grab();
  QApplication::processEvents();
  const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString path = QString::fromStdString(testing_support::ScreenshotPath("view-3d.png"));
  ASSERT_TRUE(shot.save(path));
  std::cout << "screenshot: " << path.toStdString() << "\n";

  ASSERT_EQ(view->paneTra.size(), QSize(W, H));
  ASSERT_EQ(view->paneCor.size(), QSize(W, N));
  ASSERT_EQ(view->paneSag.size(), QSize(N, H));
  ASSERT_FALSE(view->paneInfo.isHidden());
  EXPECT_EQ(view->paneInfo.geometry(), QRect(view->paneSag.x(), view->paneCor.y(), N, N));
  // At actual size pane pixel (c, r) shows image column c and image row (bitmap row) height - 1 - r:
  // the panes show y and z upward. Points away from the frames and the cross-hair lines.
  for (const QPoint p : {QPoint(10, 10), QPoint(60, 30), QPoint(85, 55)})
    ExpectVoxel(shot, view->paneTra, p, p.x(), H - 1 - p.y(), z0);
  for (const QPoint p : {QPoint(10, 10), QPoint(60, 33), QPoint(85, 5)})
    ExpectVoxel(shot, view->paneCor, p, p.x(), y0, N - 1 - p.y());
  for (const QPoint p : {QPoint(5, 10), QPoint(25, 30), QPoint(35, 55)})
    ExpectVoxel(shot, view->paneSag, p, x0, H - 1 - p.y(), p.x());
  // Cross-hair colours where the cross-hair pixel maps: TRA green and blue, COR red and blue, SAG green
  // and red.
  struct Hair {
    CImageWinEx* pane;
    QRgb horizontal, vertical;
  };
  for (const Hair& h : {Hair{&view->paneTra, qRgb(0, 255, 0), qRgb(0, 0, 255)},
                        Hair{&view->paneCor, qRgb(255, 0, 0), qRgb(0, 0, 255)},
                        Hair{&view->paneSag, qRgb(0, 255, 0), qRgb(255, 0, 0)}}) {
    IPoint c;
    ASSERT_EQ(h.pane->Model().ImageToPane(h.pane->Model().ptCrossHair, &c), 1);
    const QPoint left = h.pane->mapTo(&window, QPoint(1, c.y)), top = h.pane->mapTo(&window, QPoint(c.x, 1));
    EXPECT_EQ(shot.pixel(left) | 0xFF000000, h.horizontal);
    EXPECT_EQ(shot.pixel(top) | 0xFF000000, h.vertical);
  }
}
