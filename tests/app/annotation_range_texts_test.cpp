// The colour bar's range texts as the running frame paints them, on series that tifffile writes with a
// calibrated log: under the 2D pane's bar, under the transaxial pane's bar and over the information
// pane's colour bar at the zooms below the first one, in attenuation and Hounsfield units, for 16-bit
// and 8-bit data, in the default font and the largest the annotation settings allow. Each text is found
// in the pane's picture drawn whole, pixel for pixel as the font draws it, apart from the other.
#include <QApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "display/pallaskop_view.h"
#include "document/annotation_settings.h"
#include "document/pallaskop_doc.h"
#include "drawn_text.h"
#include "frame_session.h"
#include "test_support.h"

namespace {

constexpr int kSide = 200, kSlices = 200;

// Attenuation from -0.005 to 0.06 per 2 pi (-0.031 .. 0.377 1/mm), Hounsfield units with slope 0.2 and
// intercept -1000 (12107 HU at 65535).
constexpr const char* kLog =
    "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n"
    "Result File Type=TIFF NORMALIZED\nMinimum for CS to Image Conversion=-0.005000\n"
    "Maximum for CS to Image Conversion=0.060000\nHU Calibration=ON\n"
    "HU Rescale Slope=0.200000\nHU Rescale Intercept=-1000.000000\n";

void WriteSeries(const std::string& folder, const std::string& prefix, int bits) {
  const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
folder, prefix, bits, side, slices = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
y, x = np.meshgrid(np.arange(side), np.arange(side), indexing="ij")
top = 65535 if bits == 16 else 255
for k in range(slices):
    image = (top * ((x + y + k) % side) // (side - 1)).astype(np.uint16 if bits == 16 else np.uint8)
    tifffile.imwrite(f"{folder}/{prefix}{k:04d}.tif", image)
)",
                                              {folder, prefix, std::to_string(bits), std::to_string(kSide),
                                               std::to_string(kSlices)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  testing_support::WriteText(folder + "/" + prefix + ".log", kLog);
}

enum class Where { k2DBar, kTransaxialBar, kInfoPane };

// The annotation settings of a user who shows the range texts `where`, in Arial of `font` pixels.
void WriteSettings(const std::string& file, Where where, int font) {
  std::string s = "[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n";
  s += where == Where::k2DBar ? "Annotation 2D On/Off=1\r\n" : "Annotation 2D On/Off=0\r\n";
  s += where == Where::kTransaxialBar ? "Annotation Tra/Sag/Cor On/Off=1\r\nAnnotation On Which View=0\r\n"
                                      : "Annotation Tra/Sag/Cor On/Off=0\r\n";
  s += where == Where::kInfoPane ? "Annotation Pane On/Off=100\r\n" : "Annotation Pane On/Off=0\r\n";
  s += "Text Font lfHeight=-" + std::to_string(font) + "\r\nText Font lfWeight=400\r\nText Font lfFaceName=Arial\r\n";
  testing_support::WriteText(file, s);
}

// Both range texts of the block drawn whole in `area` of the pane: in the block's font, or a smaller one
// the annotation allows when the line is short, the low one left of the high one on the same line.
void ExpectRangeTextsWhole(CImageWinEx& pane, const QRect& area, int font) {
  QImage image(pane.size(), QImage::Format_RGB32);
  pane.Render(image, pane.rect());
  const AnnotationBlock& b = *pane.Model().pAnnotation;
  const QRgb text = qRgb(b.textColor[0], b.textColor[1], b.textColor[2]);
  const QRgb back = qRgb(b.backColor[0], b.backColor[1], b.backColor[2]);
  std::vector<int> sizes;
  for (int size = font; size >= kSmallestAnnotationFont; --size) sizes.push_back(size);
  const QFont arial(QStringLiteral("Arial"));
  const testing_support::DrawnText low =
      testing_support::FindDrawnText(image, area, QString::fromStdString(b.rangeTexts[0]), arial, sizes, text, back);
  ASSERT_TRUE(low.found) << "\"" << b.rangeTexts[0] << "\" is not drawn whole";
  const testing_support::DrawnText high = testing_support::FindDrawnText(
      image, area, QString::fromStdString(b.rangeTexts[1]), arial, {low.pixelSize}, text, back);
  ASSERT_TRUE(high.found) << "\"" << b.rangeTexts[1] << "\" is not drawn whole beside \"" << b.rangeTexts[0]
                          << "\" at " << low.pixelSize << " pixels";
  EXPECT_LT(low.ink.right(), high.ink.left());
  EXPECT_TRUE(low.ink.top() <= high.ink.bottom() && high.ink.top() <= low.ink.bottom());
}

// The image pane's bar with its labels' line, at the bottom of the image.
QRect BarArea(CImageWinEx& pane) {
  IRect r{};
  pane.Model().GetImageRect(&r);
  const IRect fill = PlaceAnnotationBar(*pane.Model().pAnnotation, r, false, true).fill;
  return QRect(fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
}

using frame_session::Session;

class AnnotationRangeTextsTest : public ::testing::Test {
 protected:
  void SetUp() override { PK_REQUIRE_PYTHON("numpy", "tifffile"); }
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
};

}  // namespace

TEST_F(AnnotationRangeTextsTest, DrawnWholeInEveryPaneUnitDepthAndFont) {
  struct Unit {
    int32_t command;
    int bits;
    const char* low;
    const char* high;
  };
  const Unit units[] = {
      {kCmdValueUnitAttenuation, 16, "-0.031", "0.377 1/mm"},
      {kCmdValueUnitHounsfield, 16, "-1000", "12107 HU"},
      {kCmdValueUnitAttenuation, 8, "-0.031", "0.377 1/mm"},
      {kCmdValueUnitHounsfield, 8, "-1000", "-949 HU"},
  };
  const std::string settings = data.File("PK_Annotation.ini");
  for (const int bits : {16, 8}) {
    const std::string prefix = "calib" + std::to_string(bits) + "_rec";
    ASSERT_NO_FATAL_FAILURE(WriteSeries(data.Path(), prefix, bits));
    for (const int font : {13, 27})
      for (const Where where : {Where::k2DBar, Where::kTransaxialBar, Where::kInfoPane}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit, font " + std::to_string(font) + ", pane " +
                     std::to_string(int(where)));
        WriteSettings(settings, where, font);
        Session session(data.Path());
        CPallaskopDoc& doc = session.doc;
        session.frame.resize(1280, 1024);
        doc.EditPrefs([&](Preferences& p) { p.sAnnotationIni = settings; });
        std::string why;
        ASSERT_EQ(ReadDocumentAnnotationSettings(doc, why), 1) << why;
        ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.tif", where == Where::k2DBar ? 0 : 1, 4),
                  kOpenDone);
        doc.SetIntensityWindow(0, bits == 16 ? 65535 : 255, 1);
        CPallaskopView& view = session.View();
        for (const Unit& unit : units) {
          if (unit.bits != bits) continue;
          ASSERT_TRUE(session.frame.Commands().Issue(unit.command));
          QApplication::processEvents();
          const AnnotationBlock& block = doc.Dataset().annotation;
          ASSERT_EQ(block.rangeTexts[0], unit.low);
          ASSERT_EQ(block.rangeTexts[1], unit.high);
          if (where == Where::k2DBar) {
            ASSERT_NO_FATAL_FAILURE(ExpectRangeTextsWhole(view.pane2D, BarArea(view.pane2D), font));
          } else if (where == Where::kTransaxialBar) {
            ASSERT_NO_FATAL_FAILURE(ExpectRangeTextsWhole(view.paneTra, BarArea(view.paneTra), font));
          } else {
            // At the first zoom and at every zoom below it, past 100 %, while the pane's line holds both
            // texts at the smallest font.
            ASSERT_TRUE(session.frame.Commands().Issue(kCmdFitOnScreen));
            QApplication::processEvents();
            const int32_t first = doc.View().iZoomPercent;
            int32_t lowest = first;
            for (int zooms = 0; zooms < 30 && view.paneInfo.width() >= 140; ++zooms) {
              lowest = doc.View().iZoomPercent;
              SCOPED_TRACE("zoom " + std::to_string(doc.View().iZoomPercent) + ", information pane " +
                           std::to_string(view.paneInfo.width()) + " pixels wide");
              ASSERT_TRUE(view.paneInfo.isVisible());
              ASSERT_NO_FATAL_FAILURE(ExpectRangeTextsWhole(view.paneInfo, view.paneInfo.rect(), font));
              ASSERT_TRUE(session.frame.Commands().Issue(kCmdZoomOut));
              QApplication::processEvents();
            }
            EXPECT_LT(lowest, 100);
            EXPECT_LT(doc.View().iZoomPercent, first);
          }
        }
      }
  }
}
