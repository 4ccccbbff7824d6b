/*
 * Checks the status-bar scale bar at three levels: ComputeStatusScaleBar turning a zoom and a
 * pixel size into a round length, a pixel count and a label; the pane that draws that length as a
 * black bracket inside a status-bar field; and the main frame feeding both the pane and the
 * dataset's annotation. A last test drives the window layout dialog against a fake frame whose
 * widths map takes each resize at once.
 */
#include "app/status_scale_bar.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "app/main_frame.h"
#include "app/pane_static.h"
#include "app/pref_layout_dlg.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "test_support.h"

namespace {

// One row for ComputeStatusScaleBar: the two inputs, then the expected result; exponent,
// micrometres, pixels and label are compared only when drawn is true.
struct BarCase {
  double zoom, pixelSize;
  bool drawn;
  int32_t exponent;
  double micrometres;
  int32_t pixels;
  const char* label;
};

TEST(StatusScaleBar, RoundLengthsAndLabels) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // In the drawn rows the bar is the length of 100 pixels rounded up to one leading digit, and
  // pixels = micrometres * zoom / pixelSize rounded to the nearest: zoom 1 and pixel 0.75 give 75,
  // rounded up to 80 um, and 80 / 0.75 = 106.7 gives 107; zoom 2 and pixel 0.003 give 0.15,
  // rounded up to 0.2, and 0.2 * 2 / 0.003 = 133.3 gives 133.
  const BarCase cases[] = {
      {1.0, 10, true, 3, 1000, 100, "1 mm"},
      {1.0, 0.75, true, 1, 80, 107, "80 um"},
      {2.0, 0.003, true, -1, 0.2, 133, "200 nm"},
      {1.0, 0.096, true, 0, 10, 104, "10 um"},  // c = 9.6 rounds up to 10 units of the power
      {1.0, 2e-7, true, -5, 2e-5, 100, "20 pm"},
      {1.0, 3e-9, true, -7, 3e-7, 100, "0.300 pm"},
      {1.0, 2e4, true, 6, 2e6, 100, "2 m"},
      {1.0, 5e7, true, 9, 5e9, 100, "5 km"},
      {0.0, 10, false, 0, 0, 0, ""},
      {1.0, 0, false, 0, 0, 0, ""},
      {-1.0, 10, false, 0, 0, 0, ""},
      {1.0, kInf, false, 0, 0, 0, ""},
      {kInf, 10, false, 0, 0, 0, ""},
      {kNaN, 10, false, 0, 0, 0, ""},
      {1.0, kNaN, false, 0, 0, 0, ""},
      {1e-300, 1e300, false, 0, 0, 0, ""},  // micrometres per pixel overflow
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pixel " << c.pixelSize);
    const StatusScaleBar bar = ComputeStatusScaleBar(c.zoom, c.pixelSize);
    EXPECT_EQ(bar.drawn, c.drawn);
    if (!c.drawn) continue;
    EXPECT_EQ(bar.exponent, c.exponent);
    EXPECT_NEAR(bar.micrometres, c.micrometres, c.micrometres * 1e-9);
    EXPECT_EQ(bar.pixels, c.pixels);
    EXPECT_EQ(bar.label, c.label);
  }
}

// Masks off the alpha byte, so only pure black RGB counts.
bool IsBlack(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; }

TEST(StatusScaleBar, PaneDrawsABracketOfTheBarsLength) {
  QWidget host;
  host.resize(160, 22);
  CPaneStatic pane([&host](int n) { return n == 6 ? &host : nullptr; });
  pane.CreateInStatusPane(5, "");
  EXPECT_EQ(pane.bCreated, 0);  // no such pane
  pane.CreateInStatusPane(6, "");
  ASSERT_EQ(pane.bCreated, 1);
  EXPECT_EQ(pane.iPane, 6);
  pane.FitToStatusPane();
  EXPECT_EQ(pane.geometry(), QRect(1, 1, 158, 21));  // one pixel in from the left, top and right

  pane.fZoom = 1.0f;
  pane.fPixelSize = 10.0f;
  pane.bShown = 1;
  const QImage image = pane.grab().toImage();
  // With the pane 21 high, y0 = 19 and h = 10: the tick columns x = 1, 2, 101 and 102 run from y =
  // 10 to 19, and rows 18 and 19 are black from x = 2 to 102, which is the 100 pixels the table
  // gives for zoom 1 and pixel 10.
  const int x0 = 2, e = 100, y0 = pane.height() - 2, h = pane.height() / 2;
  for (int x : {x0 - 1, x0, x0 + e - 1, x0 + e})
    for (int y = y0 - h + 1; y <= y0; ++y) EXPECT_TRUE(IsBlack(image, x, y)) << x << "," << y;
  for (int x = x0; x <= x0 + e; ++x) {
    EXPECT_TRUE(IsBlack(image, x, y0)) << x;
    EXPECT_TRUE(IsBlack(image, x, y0 - 1)) << x;
  }
  const QRgb base = pane.palette().color(QPalette::Base).rgb();
  EXPECT_EQ(image.pixel(x0 + e + 3, y0), base);
  // Just outside the bracket: three pixels right of its end, and (4, 8), two rows above the ticks.
  EXPECT_EQ(image.pixel(x0 + 1 + 1, y0 - h - 1), base);

  pane.bShown = 0;  // the values stay, the pane is empty
  const QImage empty = pane.grab().toImage();
  for (int x = 0; x < empty.width(); ++x) EXPECT_EQ(empty.pixel(x, y0), base) << x;
  EXPECT_EQ(pane.fPixelSize, 10.0f);
}

TEST(StatusScaleBar, FrameFeedsTheBarAndTheAnnotation) {
  testing_support::TempDir config;
  testing_support::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
  CPallaskopDoc doc;
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.resize(900, 600);
  frame.show();
  frame.UpdateScaleBar(1.0, 10.0, false);
  CPaneStatic* pane = frame.ScaleBarPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->bShown, 1);
  EXPECT_EQ(pane->iPane, 6);
  EXPECT_EQ(doc.Dataset().annotation.scaleBar[0], 0.0f);  // no annotation switched on
  if (const char* folder = std::getenv("PALLASKOP_SHOT_DIR"))
    frame.statusBar()->grab().save(QString::fromUtf8(folder) + "/status_bar.png");

  MutableDataset(doc).annotation.on2D = 1;
  frame.UpdateScaleBar(2.0, 0.5, false);
  // With the 2D annotation on, the frame copies the pixel size into scaleBar[0] and the zoom into
  // scaleBar[1].
  EXPECT_EQ(doc.Dataset().annotation.scaleBar[0], 0.5f);
  EXPECT_EQ(doc.Dataset().annotation.scaleBar[1], 2.0f);

  // A pixel size a log gave as "1e40" is infinite as a float: an empty pane, and no hang.
  frame.UpdateScaleBar(1.0, 1e40, false);
  EXPECT_EQ(pane->bShown, 0);
  EXPECT_EQ(pane->fPixelSize, 0.5f);
  EXPECT_EQ(doc.Dataset().annotation.scaleBar[0], 0.0f);
  frame.UpdateScaleBar(1.0, 10.0, true);
  EXPECT_EQ(pane->bShown, 0);
  frame.SetDocument(nullptr);
}

struct FakeFrame {
  std::map<int, int> widths{{1, 60}, {2, 70}, {3, 80}, {4, 90}, {5, 100}, {6, 110}};
  int redraws = 0;
  StatusPaneSizing Sizing() {
    return {[this](int pane, int delta) {
              widths[pane] += delta;
              return true;
            },
            [this] {
              *this = FakeFrame{};
              return true;
            },
            [this] { ++redraws; }};
  }
};

TEST(WindowLayoutDialog, ButtonsResizeTheTickedFieldsAtOnce) {
  FakeFrame frame;
  {
    CPrefLayoutDlg dialog(frame.Sizing());
    EXPECT_FALSE(dialog.chkField[5]->isVisibleTo(&dialog));
    dialog.chkField[1]->setChecked(true);
    dialog.chkField[3]->setChecked(true);
    // Ticked boxes 1 and 3 stand for fields 2 and 4; each click widens both by 5, so two clicks
    // take 70 to 80 and 90 to 100, with one redraw per click.
    dialog.OnWider();
    dialog.OnWider();
    EXPECT_EQ(frame.redraws, 2);
    dialog.reject();  // Cancel keeps the widths
  }
  EXPECT_EQ(frame.widths, (std::map<int, int>{{1, 60}, {2, 80}, {3, 80}, {4, 100}, {5, 100}, {6, 110}}));
  CPrefLayoutDlg dialog(frame.Sizing());
  dialog.chkField[0]->setChecked(true);
  dialog.OnNarrower();
  EXPECT_EQ(frame.widths[1], 55);
  dialog.OnResetAll();
  EXPECT_EQ(frame.widths[2], 70);
  EXPECT_EQ(frame.widths[4], 90);
}

}  // namespace
