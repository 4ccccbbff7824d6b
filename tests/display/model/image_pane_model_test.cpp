// The pane model's layers, setters, overlay text, sizes, image rectangle and clearing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/model/dib_stretch.h"
#include "pane_fixtures.h"

namespace {

using pane_fixtures::MakePane;

// A pane with a loaded target of `channels` channels of type `type`, width x height.
std::unique_ptr<ImagePaneModel> LayerPane(int32_t channels, int32_t type, int32_t width = 4, int32_t height = 3,
                                          int32_t paneType = kPaneXY) {
  static std::vector<uint8_t> buffer(size_t(4096) * 3, 7);
  auto pane = std::make_unique<ImagePaneModel>();
  pane->iPaneType = paneType;
  std::vector<const void*> images(size_t(channels), buffer.data());
  EXPECT_TRUE(pane->LoadLayer(channels, width, height, type, images.data(), nullptr, false, false));
  return pane;
}

TEST(ImagePaneModel, ChannelWeightsPalettesAndRanges) {
  auto pane = LayerPane(3, kLayerPalette8);
  ASSERT_TRUE(pane->SetChannelWeight(40, 0, false));
  EXPECT_EQ(std::vector<int32_t>(pane->target.weights, pane->target.weights + 3), (std::vector<int32_t>{40, 40, 40}));
  EXPECT_TRUE(pane->SetChannelWeight(7, 3, false));
  EXPECT_EQ(pane->target.weights[2], 7);
  EXPECT_FALSE(pane->SetChannelWeight(7, 4, false));
  EXPECT_FALSE(pane->SetChannelWeight(7, -1, false));

  // Channel 0 copies a palette into every channel's table and leaves the rest of the layer alone.
  std::vector<RgbQuad> palette(256, RgbQuad{1, 2, 3, 0});
  const ChannelSetting before = pane->target.settings[1];
  ASSERT_TRUE(pane->SetChannelPalette(6, palette.data(), 0, false));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pane->target.palettes[i][200], (RgbQuad{1, 2, 3, 0}));
    EXPECT_EQ(pane->target.settings[i].iColorMap, 6);
  }
  EXPECT_EQ(pane->target.settings[1].iLow, before.iLow);
  EXPECT_EQ(pane->target.nChannels, 3);
  // Codes outside -2..24 are ignored; channels outside 0..n refused.
  ASSERT_TRUE(pane->SetChannelPalette(25, nullptr, 1, false));
  EXPECT_EQ(pane->target.settings[0].iColorMap, 6);
  EXPECT_EQ(pane->target.palettes[0], nullptr);
  EXPECT_FALSE(pane->SetChannelPalette(2, nullptr, 4, false));
  EXPECT_FALSE(pane->SetChannelPalette(2, nullptr, 1, true));  // no reference layer

  // A 16-bit layer has no tables: only the codes change.
  auto sixteen = LayerPane(2, kLayer16);
  ASSERT_TRUE(sixteen->SetChannelPalette(12, palette.data(), 0, false));
  EXPECT_EQ(sixteen->target.settings[1].iColorMap, 12);
  EXPECT_EQ(sixteen->target.palettes[1], nullptr);

  // low == high keeps the data window but stores the gamma; RGB layers and bad ranges are refused.
  ASSERT_TRUE(sixteen->SetChannelRange(100, 900, 10, 20, 1, 30, false, nullptr));
  const int32_t tint = 0x123456;
  ASSERT_TRUE(sixteen->SetChannelRange(500, 500, 0, 0, 1, 70, false, &tint));
  EXPECT_EQ(sixteen->target.settings[0], (ChannelSetting{100, 900, 10, 20, 12, 70, 0x123456}));
  EXPECT_FALSE(sixteen->SetChannelRange(900, 100, 0, 255, 1, 50, false, nullptr));
  EXPECT_FALSE(sixteen->SetChannelRange(0, 65536, 0, 255, 1, 50, false, nullptr));
  EXPECT_FALSE(sixteen->SetChannelRange(0, 100, 0, 256, 1, 50, false, nullptr));
  EXPECT_FALSE(sixteen->SetChannelRange(0, 100, 0, 255, 3, 50, false, nullptr));
  EXPECT_FALSE(LayerPane(1, kLayerRgb)->SetChannelRange(0, 100, 0, 255, 1, 50, false, nullptr));
}

TEST(ImagePaneModel, LoadingLayers) {
  // The reference needs a loaded target in layer mode.
  ImagePaneModel pane;
  const uint16_t samples[100 * 40] = {};
  const void* images[1] = {samples};
  EXPECT_FALSE(pane.LoadLayer(1, 100, 40, kLayer16, images, nullptr, true, false));
  EXPECT_EQ(pane.bLayerMode, 0);

  // A Z-Y pane turns the layer: width 40, height 100, pixel (c, r) from input (r, c).
  std::vector<uint16_t> ramp(100 * 40);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(i);
  const void* rampImages[1] = {ramp.data()};
  pane.iPaneType = kPaneZY;
  ASSERT_TRUE(pane.LoadLayer(1, 100, 40, kLayer16, rampImages, nullptr, false, false));
  EXPECT_EQ(pane.target.iWidth, 40);
  EXPECT_EQ(pane.target.iHeight, 100);
  EXPECT_EQ(pane.target.src16[0].m_rows[7][3], ramp[3 * 100 + 7]);
  EXPECT_EQ(pane.target.LayerStatus(), 2);
  EXPECT_EQ(pane.bLayerMode, 1);
  EXPECT_EQ(pane.target.settings[0], (ChannelSetting{0, 65535, 0, 255, 0, 50, 0}));

  // Refused arguments; a refused load leaves the layer empty.
  const void* missing[2] = {samples, nullptr};
  struct Bad {
    int32_t channels, width, height, type;
    const void* const* images;
  };
  for (const Bad& b : {Bad{0, 10, 10, 2, images}, Bad{9, 10, 10, 2, images}, Bad{1, 0, 10, 2, images},
                       Bad{1, 10, -1, 2, images}, Bad{1, 10, 10, 4, images}, Bad{1, 10, 10, 0, images},
                       Bad{1, 10, 10, 2, nullptr}, Bad{2, 10, 10, 2, missing}}) {
    ImagePaneModel other;
    EXPECT_FALSE(other.LoadLayer(b.channels, b.width, b.height, b.type, b.images, nullptr, false, false));
    EXPECT_EQ(other.target.LayerStatus(), 0);
    EXPECT_EQ(other.bLayerMode, 0);
  }
  // Palette channels get a palette: a copy of the given one, else a grey ramp.
  std::vector<RgbQuad> palette(256, RgbQuad{9, 8, 7, 0});
  const RgbQuad* palettes[2] = {palette.data(), nullptr};
  const uint8_t bytes[4] = {};
  const void* byteImages[2] = {bytes, bytes};
  ImagePaneModel grey;
  ASSERT_TRUE(grey.LoadLayer(2, 2, 2, kLayerPalette8, byteImages, palettes, false, false));
  EXPECT_EQ(grey.target.palettes[0][5], (RgbQuad{9, 8, 7, 0}));
  EXPECT_EQ(grey.target.palettes[1][5], (RgbQuad{5, 5, 5, 0}));
  EXPECT_EQ(grey.target.LayerStatus(), 1);
}

TEST(ImagePaneModel, OverlayText) {
  ImagePaneModel pane;
  EXPECT_TRUE(pane.InitOverlayText(16));
  EXPECT_EQ(pane.bOverlayOn, 0);
  EXPECT_FALSE(pane.SetOverlayText(0, 0xFF0000, "x"));
  ASSERT_TRUE(pane.InitOverlayText(3));
  EXPECT_EQ(pane.bOverlayOn, 1);
  EXPECT_TRUE(pane.SetOverlayText(2, 0x00FF00, "third"));
  EXPECT_EQ(pane.sOverlayText[2], "third");
  EXPECT_EQ(pane.pOverlayColors[2], 0x00FF00u);
  // Lines before the first and from the count on are refused.
  EXPECT_FALSE(pane.SetOverlayText(-1, 0, "before"));
  EXPECT_FALSE(pane.SetOverlayText(3, 0, "after"));
  EXPECT_FALSE(pane.SetOverlayText(INT32_MIN, 0, "far before"));
  pane.ClearOverlayText();
  EXPECT_EQ(pane.nOverlayLines, 0);
  EXPECT_EQ(pane.sOverlayText[2], "");
}

TEST(ImagePaneModel, SizesAndImageRectangle) {
  ImagePaneModel empty;
  EXPECT_FALSE(empty.GetImageSize(nullptr));
  auto layered = LayerPane(1, kLayer16, 6, 5);
  int32_t size[2] = {};
  EXPECT_TRUE(layered->GetImageSize(size));
  EXPECT_EQ(size[0], 6);
  EXPECT_EQ(size[1], 5);
  EXPECT_TRUE(layered->GetImageSize(nullptr));

  auto pane = MakePane(200, 100, 8);
  pane->SetClientSize(ISize{300, 300});
  IRect r;
  ASSERT_TRUE(pane->GetImageRect(&r));
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 300, 300}));
  pane->bFitImage = 1;
  ASSERT_TRUE(pane->GetImageRect(&r));
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 75, 300, 225}));
  pane->fPixelSizeX = 2;
  ASSERT_TRUE(pane->GetImageRect(&r));
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 112, 300, 187}));
  EXPECT_FALSE(empty.GetImageRect(&r));
}

// A click lands on the pixel the painter shows under it, and an image pixel mapped to the pane and back is
// itself, at zooms above, at and below 1:1. The image rectangle leaves its right and bottom edge out.
TEST(ImagePaneModel, PaneAndImageMapOntoThePaintedPixel) {
  constexpr int32_t W = 12, H = 10;
  auto pane = MakePane(W, H, 8);
  // Every pixel has its own grey level: bitmap row r (bottom-up image row r) holds r * W + x.
  for (int32_t r = 0; r < H; ++r)
    for (int32_t x = 0; x < W; ++x) pane->dib.Pixels()[size_t(r) * pane->dib.GetRowBytes() + size_t(x)] = uint8_t(r * W + x);
  for (int32_t i = 0; i < 256; ++i) pane->dib.ColorTable()[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  for (const float zoom : {1.0f, 1.25f, 2.0f, 0.5f}) {
    SCOPED_TRACE(zoom);
    const ISize client{int32_t(W * zoom), int32_t(H * zoom)};
    pane->SetClientSize(client);
    IRect rect;
    ASSERT_TRUE(pane->GetImageRect(&rect));
    std::vector<uint32_t> painted(size_t(client.cx) * size_t(client.cy));
    StretchBitmap(pane->dib, rect, rect, painted.data(), client.cx);
    for (int32_t y = 0; y < client.cy; ++y)
      for (int32_t x = 0; x < client.cx; ++x) {
        IPoint p;
        ASSERT_EQ(pane->PaneToImage(&p, IPoint{x, y}, nullptr, nullptr), 1) << x << ", " << y;
        const int32_t shown = int32_t(painted[size_t(y) * size_t(client.cx) + size_t(x)] & 0xFF);
        EXPECT_EQ(p.y * W + p.x, shown) << "pane (" << x << ", " << y << ")";
      }
    IPoint outside;
    EXPECT_EQ(pane->PaneToImage(&outside, IPoint{client.cx, 0}, nullptr, nullptr), 0);
    EXPECT_EQ(pane->PaneToImage(&outside, IPoint{0, client.cy}, nullptr, nullptr), 0);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        IPoint q, back;
        ASSERT_EQ(pane->ImageToPane(IPoint{x, y}, &q), 1);
        ASSERT_EQ(pane->PaneToImage(&back, q, nullptr, nullptr), 1);
        // Below 1:1 a pane pixel shows one of the pixels it covers.
        const int32_t slack = zoom < 1 ? 1 : 0;
        EXPECT_LE(std::abs(back.x - x), slack) << x << ", " << y;
        EXPECT_LE(std::abs(back.y - y), slack) << x << ", " << y;
      }
  }
}

TEST(ImagePaneModel, ClearingKeepsOrForgetsTheSettings) {
  auto pane = MakePane(4, 4, 8);
  pane->SetMarkerRect(true, 1, 3, 0, 2, 0);
  pane->roi.SetState(1, 1, nullptr, nullptr);
  pane->iPaneType = kPaneZY;
  pane->InitOverlayText(2);
  pane->bFitImage = 1;
  pane->pKeptLine = std::make_unique<CROILine>(ISize{4, 4}, IPoint{0, 0}, IPoint{3, 3}, 1, 1.0f, 1.0f);
  pane->ClearImage(true, true);
  EXPECT_NE(pane->pMarkerRect, nullptr);
  EXPECT_NE(pane->pKeptLine, nullptr);
  EXPECT_EQ(pane->roi.state, 1);
  EXPECT_EQ(pane->iPaneType, kPaneZY);
  EXPECT_EQ(pane->nOverlayLines, 2);
  EXPECT_EQ(pane->dib.Pixels(), nullptr);
  pane->ClearImage(false, false);
  EXPECT_EQ(pane->pMarkerRect, nullptr);
  EXPECT_EQ(pane->pKeptLine, nullptr);
  EXPECT_EQ(pane->roi.state, 0);
  EXPECT_EQ(pane->roi.editable, 0);
  EXPECT_EQ(pane->iPaneType, kPaneXY);
  EXPECT_EQ(pane->nOverlayLines, 0);
  EXPECT_EQ(pane->bFitImage, 1);  // kept either way
  EXPECT_EQ(pane->iMarkerKind, 0);
}

TEST(ImagePaneModel, SourcesAndLocks) {
  auto pane = MakePane(5, 3, 24);
  EXPECT_TRUE(pane->AllocSourceImage(2));
  EXPECT_EQ(pane->pSource16->m_width, 5);
  EXPECT_FALSE(pane->AllocSourceImage(1));  // bKeep8BitSource is off
  EXPECT_EQ(pane->pSource8, nullptr);
  EXPECT_EQ(pane->pSource16, nullptr);
  pane->bKeep8BitSource = 1;
  EXPECT_FALSE(pane->AllocSourceImage(1));
  EXPECT_EQ(pane->pSource8->m_width, 15);
  ImagePaneModel empty;
  EXPECT_FALSE(empty.AllocSourceImage(2));

  pane->bProfileArmed = 1;
  pane->pRubberLine = std::make_unique<CROILine>(ISize{5, 3}, IPoint{0, 0}, IPoint{1, 1}, 1, 1.0f, 1.0f);
  ASSERT_TRUE(pane->LockMouseInput(false, true, true, false, true));
  EXPECT_EQ(pane->iLockMask, 1 | 4 | 8);
  EXPECT_EQ(pane->pRubberLine, nullptr);
  EXPECT_EQ(pane->bProfileArmed, 0);
  ASSERT_TRUE(pane->LockMouseInput(true, true, true, true, true));
  EXPECT_EQ(pane->iLockMask, 0);
}

}  // namespace
