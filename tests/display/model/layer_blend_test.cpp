// BlendLayers: single channels and the blend of two layers against a numpy float32 reference fed with
// the palettes FillColorMap gives; the target transform against TransformImage on the same
// accumulation; the selection and refusal rules.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "display/model/display_window.h"
#include "formats/colour_map.h"
#include "pane_fixtures.h"
#include "test_support.h"

namespace {

using pane_fixtures::AllPixels;
using pane_fixtures::PackedBitmap;
using pane_fixtures::RandomSamples;

// The image size every blend case uses; the oracle takes the height and then the width as its
// first two arguments, so a 16-bit channel here is 19 * 11 * 2 = 418 bytes.
constexpr int32_t kW = 19, kH = 11;

// One channel per line of <folder>/channels.txt: layer kind weight low high file palette-file; the first
// line holds blendType scale gamma anyRgb share. Writes out.raw (the display rows) or, for blend type 2,
// the two planes as float32.
constexpr const char* kOracle = R"(
import sys
import numpy as np
H, W = int(sys.argv[1]), int(sys.argv[2])
f32 = np.float32
def window(v, low, high, g, count):
    v = v.astype(np.int64)
    inside = (v > low) & (v < high)
    d = (v - low).astype(f32)
    b = np.zeros(v.shape, np.int64)
    if g == 50:
        b[inside] = np.trunc(d[inside] * f32(255.0 / (high - low)) + f32(0.5))
    else:
        e = f32(-0.6931472) / np.log(f32(g) / f32(100.0))
        b[inside] = np.trunc(np.power(d[inside] / f32(high - low), e) * f32(255.0) + f32(0.5))
    b[v >= high] = 255
    b[v <= low] = 0
    return np.clip(b, 0, 255)
def run(folder):
    lines = open(folder + "/channels.txt").read().split("\n")
    blend, scale, gamma, any_rgb, share = lines[0].split()
    blend, scale, gamma, any_rgb, share = int(blend), np.float32(float(scale)), int(gamma), int(any_rgb), int(share)
    channels = [l.split() for l in lines[1:] if l.strip()]
    total = sum(int(c[2]) for c in channels)
    acc = np.zeros((H, W, 3), f32)
    planes = [np.zeros((H, W), f32), np.zeros((H, W), f32)]
    for layer, kind, weight, low, high, name, pal in channels:
        layer, weight, low, high = int(layer), int(weight), int(low), int(high)
        if weight < 1:
            continue
        s = f32(weight) / f32(total)
        if kind == "rgb":
            acc += np.fromfile(folder + "/" + name, np.uint8).reshape(H, W, 3).astype(f32) * s
            continue
        if kind == "u16":
            b = window(np.fromfile(folder + "/" + name, np.uint16).reshape(H, W), low, high, gamma, 65536)
        else:
            v = np.fromfile(folder + "/" + name, np.uint8).reshape(H, W)
            b = window(v, low, high, 50, 256) if (high < 255 or low > 0) else v.astype(np.int64)
        if blend == 2:
            planes[layer] = b.astype(f32) * s
            continue
        table = np.fromfile(folder + "/" + pal, np.uint8).reshape(256, 4)[:, :3].astype(f32)
        acc += table[b] * s
    if blend == 2:
        planes[0].tofile(folder + "/target.raw")
        planes[1].tofile(folder + "/reference.raw")
    else:
        if scale < 1e-6:
            m = acc.max()
            factor = f32(255.0) / m if m > 0 else f32(1.0)
        else:
            factor = f32(1.0) if any_rgb else (f32(2.0) if share and blend == 0 else scale)
        out = np.minimum(255, np.trunc(factor * acc + f32(0.5)))
        out.astype(np.uint8).tofile(folder + "/out.raw")
        open(folder + "/factor.txt", "w").write(repr(float(factor)))
for folder in sys.argv[3:]:
    run(folder)
)";

// The data window is low..high. paletteLow, paletteHigh and tint only feed the palette built by
// Palette. A weight below 1 leaves the channel out of the oracle's sum.
struct ChannelSetup {
  int32_t low, high, paletteLow, paletteHigh, colorMap, weight, tint = 0;
};

// One channel buffer is made and loaded for each entry of channels, in order.
struct LayerSetup {
  int32_t type;  // 1 grey bytes, 2 16-bit, 3 RGB
  std::vector<ChannelSetup> channels;
};

// The target is loaded before the reference, because a reference load is refused without a loaded
// target.
struct BlendCase {
  const char* name;
  LayerSetup target, reference;
};

// std::to_chars without a precision writes the shortest text that reads back as the same float, so
// the oracle's float32 of it equals the scale given to BlendLayers; 1.5f gives "1.5".
std::string Number(float v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Loads both layers into a 24-bit pane with the channels' settings; keeps the sample buffers.
struct LoadedPane {
  // buffers[0] holds the target's channel samples and buffers[1] the reference's. WriteOracleInput
  // writes these same bytes for the oracle.
  std::unique_ptr<ImagePaneModel> pane = std::make_unique<ImagePaneModel>();
  std::vector<std::vector<uint8_t>> buffers[2];
};

// The seed is taken by value and rises by one per channel across both layers. A case uses at most
// six seeds, so callers stepping it by 10 keep every channel's samples distinct.
LoadedPane Load(const BlendCase& c, uint32_t seed) {
  LoadedPane loaded;
  for (const int layer : {0, 1}) {
    const LayerSetup& setup = layer == 0 ? c.target : c.reference;
    // The bytes per channel are 2 per sample for 16-bit layers, 3 for RGB and 1 otherwise, so
    // 16-bit and RGB samples are built from random bytes.
    const size_t bytes = size_t(kW) * kH * (setup.type == kLayer16 ? 2 : setup.type == kLayerRgb ? 3 : 1);
    std::vector<const void*> images;
    for (size_t i = 0; i < setup.channels.size(); ++i) {
      loaded.buffers[layer].push_back(RandomSamples<uint8_t>(bytes, seed++, 256));
      images.push_back(loaded.buffers[layer].back().data());
    }
    EXPECT_TRUE(loaded.pane->LoadLayer(int32_t(images.size()), kW, kH, setup.type, images.data(), nullptr, layer == 1,
                                       layer == 0));
    ImageLayer& target = layer == 0 ? loaded.pane->target : loaded.pane->reference;
    for (size_t i = 0; i < setup.channels.size(); ++i) {
      const ChannelSetup& s = setup.channels[i];
      // The stored gamma is fixed at 50 because BlendLayers shapes the window with its own gamma
      // argument, not the channel's, as the single-channel test shows.
      target.settings[i] = ChannelSetting{s.low, s.high, s.paletteLow, s.paletteHigh, s.colorMap, 50, s.tint};
      target.weights[i] = s.weight;
    }
  }
  // The blend is refused unless the bitmap is 24-bit and the size of the layers.
  loaded.pane->dib.Create(ISize{kW, kH}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  loaded.pane->bRgb = 1;
  return loaded;
}

// The palette the blend must use for a channel (the rule the oracle is fed with).
std::vector<uint8_t> Palette(const ChannelSetup& s, ColorScaleType type) {
  ColorMapParameters p;
  p.type = type;
  p.low = s.paletteLow;
  p.high = s.paletteHigh;
  p.count = 256;
  p.c1 = DefaultContrastLow(256);
  p.c2 = DefaultContrastHigh(256);
  // The tint is packed as three bytes; 0x123456 gives 0x12, 0x34 and 0x56 for the first three
  // fields in that order.
  p.custom = RgbQuad{uint8_t(s.tint >> 16), uint8_t(s.tint >> 8), uint8_t(s.tint), 0};
  std::vector<uint8_t> table(1024);
  FillColorMap(p, reinterpret_cast<RgbQuad*>(table.data()));
  return table;
}

// Weight 0 in the first case drops that channel. All code 18 in the second case makes every
// palette shared. The 8-bit case mixes the full window 0..255, which the oracle copies unchanged,
// with windows it rescales. The RGB target sets anyRgb.
const BlendCase kCases[] = {
    {"16-bit, own colour maps",
     {kLayer16, {{1000, 60000, 0, 255, 2, 100}, {0, 30000, 20, 200, 12, 60}, {5000, 65535, 0, 255, 4, 0}}},
     {kLayer16, {{0, 65535, 10, 240, 0, 80}, {20000, 40000, 0, 255, 5, 100}, {100, 50000, 0, 128, 13, 30}}}},
    {"16-bit, one colour map with tints",
     {kLayer16, {{1000, 60000, 0, 255, 18, 100, 0x0000FF}, {0, 30000, 0, 255, 18, 50, 0x00FF00}, {0, 65535, 0, 255, 18, 70, 0x123456}}},
     {kLayer16, {{0, 65535, 0, 255, 18, 100, 0xFF0000}, {300, 40000, 30, 220, 18, 100, 0x808080}, {0, 9000, 0, 255, 18, 10, 0}}}},
    {"8-bit grey",
     {kLayerPalette8, {{0, 255, 0, 255, 2, 100}, {30, 200, 0, 255, 3, 100}, {0, 100, 50, 200, 6, 40}}},
     {kLayerPalette8, {{10, 255, 0, 255, 0, 90}, {0, 255, 0, 255, 12, 100}, {0, 254, 0, 255, 20, 100}}}},
    {"RGB target",
     {kLayerRgb, {{0, 255, 0, 255, 0, 100}}},
     {kLayer16, {{0, 65535, 0, 255, 2, 100}, {1000, 30000, 0, 255, 2, 50}, {0, 20000, 0, 255, 2, 25}}}},
};

// folder is a fresh subdirectory of the temporary directory, named by the case's index, where the
// oracle reads its input and writes its output.
struct PreparedCase {
  std::string label;
  int blendType;
  float scale;
  int gamma;
  LoadedPane loaded;
  std::string folder;
};

// Writes the case's channels, palettes and list into `folder` for the oracle.
void WriteOracleInput(const BlendCase& c, const PreparedCase& p) {
  const bool anyRgb = c.target.type == kLayerRgb || c.reference.type == kLayerRgb;
  // share stays true only if every non-RGB channel of both layers has the same colour-map code;
  // -100 marks that no code has been seen yet. The first case (codes 2, 12, 4, ...) gives false,
  // the second (all 18) true.
  bool share = true;
  int32_t code = -100;
  for (const LayerSetup* l : {&c.target, &c.reference})
    if (l->type != kLayerRgb)
      for (const ChannelSetup& s : l->channels) {
        share = share && (code == -100 || s.colorMap == code);
        code = s.colorMap;
      }
  // The first line is what the oracle unpacks as blend, scale, gamma, any_rgb and share, for
  // example "1 1.5 30 0 1".
  std::string list = std::to_string(p.blendType) + " " + Number(p.scale) + " " + std::to_string(p.gamma) + " " +
                     std::to_string(int(anyRgb)) + " " + std::to_string(int(share)) + "\n";
  for (const int layer : {0, 1}) {
    const LayerSetup& setup = layer == 0 ? c.target : c.reference;
    for (size_t i = 0; i < setup.channels.size(); ++i) {
      const ChannelSetup& s = setup.channels[i];
      const std::string name = "l" + std::to_string(layer) + "c" + std::to_string(i);
      const auto& samples = p.loaded.buffers[layer][i];
      testing_support::WriteBytes(p.folder + "/" + name + ".raw", samples.data(), samples.size());
      // Any RGB layer makes every palette type 0. Blend type 0 uses the custom type when the code
      // is shared, else the channel's own code. Types 1 and 2 use the layer index, 0 for the
      // target and 1 for the reference.
      const ColorScaleType type = anyRgb ? 0 : p.blendType == 0 ? (share ? kColorMapCustom : s.colorMap) : layer;
      const auto palette = Palette(s, type);
      testing_support::WriteBytes(p.folder + "/" + name + ".pal", palette.data(), palette.size());
      const char* kind = setup.type == kLayer16 ? "u16" : setup.type == kLayerRgb ? "rgb" : "u8";
      // The fields are in the order the oracle unpacks them: layer, kind, weight, low, high, file,
      // palette file.
      list += std::to_string(layer) + " " + kind + " " + std::to_string(s.weight) + " " + std::to_string(s.low) + " " +
              std::to_string(s.high) + " " + name + ".raw " + name + ".pal\n";
    }
  }
  testing_support::WriteText(p.folder + "/channels.txt", list);
}

void CheckAgainstOracle(PreparedCase& p) {
  SCOPED_TRACE(p.label);
  ImagePaneModel& pane = *p.loaded.pane;
  float used = p.scale;
  // A low of 65535 with a high of 0 keeps each channel's stored window, as the single-channel test
  // shows, so the windows set in Load apply. Layer 2 with channel -1 selects the blend.
  ASSERT_TRUE(pane.BlendLayers(2, -1, &used, p.blendType, 65535, 0, p.gamma, nullptr, nullptr));
  EXPECT_EQ(pane.iBlendType, p.blendType);
  EXPECT_EQ(pane.iLayerSelection, MakeLayerSelection(2, 0));
  // For blend type 2 the oracle writes two float planes instead of bytes. The expected pixel is
  // PolarToRgb of the reference and target planes scaled to 0..1, stored blue, green, red as the
  // packed bitmap holds them.
  if (p.blendType == 2) {
    const auto t = testing_support::ReadBytes(p.folder + "/target.raw");
    const auto f = testing_support::ReadBytes(p.folder + "/reference.raw");
    ASSERT_EQ(t.size(), size_t(kW) * kH * 4);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
      float tv, rv;
      std::memcpy(&tv, t.data() + 4 * i, 4);
      std::memcpy(&rv, f.data() + 4 * i, 4);
      uint8_t red, green, blue;
      PolarToRgb(&red, &green, &blue, rv / 255.0f, tv / 255.0f);
      expected.insert(expected.end(), {blue, green, red});
    }
    EXPECT_EQ(PackedBitmap(pane), expected);
    return;
  }
  EXPECT_EQ(PackedBitmap(pane), testing_support::ReadBytes(p.folder + "/out.raw"));
  // A scale of 0 asks for the automatic factor, 255 over the brightest accumulated component, or 1
  // when all are 0. BlendLayers reports it through `used`, and it is compared exactly with the
  // oracle's float32 value.
  if (p.scale == 0) {
    const std::string text = testing_support::ReadText(p.folder + "/factor.txt");
    float factor = 0;
    std::from_chars(text.data(), text.data() + text.size(), factor);
    EXPECT_EQ(used, factor) << text;
  }
  // fBlendScale must hold whatever factor BlendLayers left in `used`, for given and automatic
  // scales alike.
  EXPECT_FLOAT_EQ(pane.fBlendScale, used);
}

// 4 cases x 3 blend types x 2 scales x 2 gammas give 48 folders, and one Python run handles all of
// them.
TEST(LayerBlend, MatchesNumpyFloat32) {
  PK_REQUIRE_PYTHON("numpy");
  testing_support::TempDir dir;
  std::vector<PreparedCase> prepared;
  std::vector<std::string> args{std::to_string(kH), std::to_string(kW)};
  uint32_t seed = 1;
  for (const BlendCase& c : kCases)
    for (const int blendType : {0, 1, 2})
      for (const float scale : {0.0f, 1.5f})
        for (const int gamma : {50, 30}) {
          // Each combination gets its own freshly loaded pane, so no blend state carries from one
          // check to the next. Seeds start at 11 and step by 10.
          PreparedCase p{std::string(c.name) + " blend " + std::to_string(blendType) + " scale " + Number(scale) +
                             " gamma " + std::to_string(gamma),
                         blendType, scale, gamma, Load(c, seed += 10), dir.File(std::to_string(prepared.size()))};
          std::filesystem::create_directory(p.folder);
          WriteOracleInput(c, p);
          args.push_back(p.folder);
          prepared.push_back(std::move(p));
        }
  const auto r = testing_support::RunPython(kOracle, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (PreparedCase& p : prepared) CheckAgainstOracle(p);
}

// The target's contribution goes through TransformImage (3 values per pixel, bilinear, centre offset by
// the first two values of the centre record) before the reference is added.
TEST(LayerBlend, TargetTransformIsTransformImageOfTheAccumulation) {
  // The reference channel's weight is 0, so only the target contributes and the reference plane
  // stays 0.
  const BlendCase c{"transform", {kLayer16, {{0, 65535, 0, 255, 0, 100}}}, {kLayer16, {{0, 65535, 0, 255, 0, 0}}}};
  for (const int blendType : {1, 2}) {
    SCOPED_TRACE(blendType);
    LoadedPane loaded = Load(c, 5);
    ImagePaneModel& pane = *loaded.pane;
    // The first two centre values carry float bits. With the image centre at (9, 5), the offsets
    // 1.5 and -2 move it to (10.5, 3), the centrePoint built below.
    const int32_t centre[5] = {std::bit_cast<int32_t>(1.5f), std::bit_cast<int32_t>(-2.0f), 0, 0, 0};
    float scale = 1.0f;
    // Passing a centre resets the target transform and stores the record. The transform is then
    // set directly, and the second call blends with it.
    ASSERT_TRUE(pane.BlendLayers(2, -1, &scale, blendType, 65535, 0, 50, nullptr, centre));
    // The same five numbers go to TransformImage below, with the third one first.
    pane.targetXform = LayerTransform{1.25f, -0.75f, 17.0f, 1.1f, 0.9f};  // as a drag sets it
    ASSERT_TRUE(pane.BlendLayers(2, -1, &scale, blendType, 65535, 0, 50, nullptr, nullptr));

    // Blend type 2 accumulates one value per pixel, the windowed byte; the others accumulate three
    // palette components.
    const int32_t values = blendType == 2 ? 1 : 3;
    CImgF accumulation(values * kW, kH, 4);
    const auto grey = Palette(c.target.channels[0], 0);
    const auto* samples = reinterpret_cast<const uint16_t*>(loaded.buffers[0][0].data());
    for (int32_t r = 0; r < kH; ++r)
      for (int32_t x = 0; x < kW; ++x) {
        // The weight is 100 out of a total of 100, so each sample's share is 1 and the
        // accumulation is the grey palette entry, or the byte itself, unscaled.
        const int b = display_window::WindowByte(samples[r * kW + x], 0, 65535, 50, display_window::Cut::kRound);
        for (int32_t k = 0; k < values; ++k) accumulation.m_rows[r][values * x + k] = values == 1 ? float(b) : float(grey[4 * b + k]);
      }
    bool ok = false;
    const FPoint centrePoint{float(kW - 1) / 2 + 1.5f, float(kH - 1) / 2 - 2.0f};
    accumulation.TransformImage(ok, 17.0f, 1.25f, -0.75f, 1.1f, 0.9f, 1, uint8_t(values), 1.0f, &centrePoint, false, nullptr);
    ASSERT_TRUE(ok);
    std::vector<uint8_t> expected;
    for (int32_t r = 0; r < kH; ++r)
      for (int32_t x = 0; x < kW; ++x) {
        // The reference plane is 0 here, so only the target value goes into PolarToRgb. With scale
        // 1 the RGB path rounds by adding 0.5 and caps at 255.
        if (values == 1) {
          uint8_t red, green, blue;
          PolarToRgb(&red, &green, &blue, 0.0f, accumulation.m_rows[r][x] / 255.0f);
          expected.insert(expected.end(), {blue, green, red});
        } else {
          for (int32_t k = 0; k < 3; ++k)
            expected.push_back(uint8_t(std::min(255, int(accumulation.m_rows[r][3 * x + k] + 0.5f))));
        }
      }
    EXPECT_EQ(PackedBitmap(pane), expected);
  }
}

}  // namespace

namespace {

// A pane in layer mode with a three-channel 16-bit target and reference of 4 x 2 pixels, each channel's
// samples 100, 150, 200, 250, ... and an 8-bit bitmap.
std::unique_ptr<ImagePaneModel> ThreeChannelPane(int32_t bitCount) {
  auto pane = std::make_unique<ImagePaneModel>();
  // The first row is 100, 150, 200, 250 and the second 0, 65535, 120, 180. The same buffer serves
  // all three channels of both layers.
  static const uint16_t samples[8] = {100, 150, 200, 250, 0, 65535, 120, 180};
  const void* images[3] = {samples, samples, samples};
  EXPECT_TRUE(pane->LoadLayer(3, 4, 2, kLayer16, images, nullptr, false, true));
  EXPECT_TRUE(pane->LoadLayer(3, 4, 2, kLayer16, images, nullptr, true, false));
  pane->dib.Create(ISize{4, 2}, bitCount, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane->bRgb = bitCount == 24;
  return pane;
}

TEST(LayerBlend, SingleChannelsRoundInsideTheirWindow) {
  auto pane = ThreeChannelPane(8);
  // 150 in 100..200 is 127.5: rounded here (ApplyContrast truncates).
  ASSERT_TRUE(pane->BlendLayers(0, 1, nullptr, 0, 100, 200, 50, nullptr, nullptr));
  // Window 100..200, rounded: 100 is at low, so 0; 150 gives 127.5, so 128; 200 and above give
  // 255; 120 gives 20 * 2.55 = 51; 180 gives 204; 0 gives 0 and 65535 gives 255.
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{0, 128, 255, 255, 0, 255, 51, 204}));
  EXPECT_EQ(pane->iLayerSelection, MakeLayerSelection(0, 1));
  EXPECT_EQ(pane->target.settings[1].iLow, 100);  // the window went into the channel
  EXPECT_EQ(pane->target.settings[0].iLow, 0);
  // The gamma argument, not the channel's, shapes the window.
  pane->target.settings[1].iGamma = 20;
  // 65535..0 keeps channel 1's stored 100..200, and gamma 80 applies even though the channel says
  // 20.
  ASSERT_TRUE(pane->BlendLayers(0, 1, nullptr, 0, 65535, 0, 80, nullptr, nullptr));
  EXPECT_EQ(PackedBitmap(*pane)[1], display_window::WindowByte(150, 100, 200, 80, display_window::Cut::kRound));

  // An active target transform moves the target only: the shown channel of the reference stays.
  pane->bBilinear = 0;
  const LayerTransform shift{1, 0, 0, 1, 1};
  ASSERT_TRUE(pane->BlendLayers(0, 1, nullptr, 0, 100, 200, 50, &shift, nullptr));
  // With bilinear off this transform moves each target row one pixel right, with 0 entering on the
  // left: row 1 becomes 0, 0, 255, 51.
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{0, 0, 128, 255, 0, 0, 255, 51}));
  EXPECT_EQ(pane->targetXform, shift);
  // The reference holds the same samples and shows them unmoved, so only the target was
  // transformed.
  ASSERT_TRUE(pane->BlendLayers(1, 1, nullptr, 0, 100, 200, 50, nullptr, nullptr));
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{0, 128, 255, 255, 0, 255, 51, 204}));

  // 8-bit grey channels: copied when the window is the full range or empty, else windowed and rounded.
  auto grey = std::make_unique<ImagePaneModel>();
  const uint8_t bytes[4] = {10, 50, 90, 250};
  const void* images[1] = {bytes};
  ASSERT_TRUE(grey->LoadLayer(1, 4, 1, kLayerPalette8, images, nullptr, false, true));
  grey->dib.Create(ISize{4, 1}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  ASSERT_TRUE(grey->BlendLayers(0, 0, nullptr, 0, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(PackedBitmap(*grey), (std::vector<uint8_t>{10, 50, 90, 250}));
  // 10..90 rescales: 50 gives 40 * 255 / 80 = 127.5, rounded to 128, and 90 and 250 give 255.
  ASSERT_TRUE(grey->BlendLayers(0, 0, nullptr, 0, 10, 90, 50, nullptr, nullptr));
  EXPECT_EQ(PackedBitmap(*grey), (std::vector<uint8_t>{0, 128, 255, 255}));
}

TEST(LayerBlend, SelectionAndRefusals) {
  auto pane = ThreeChannelPane(8);
  ASSERT_TRUE(pane->BlendLayers(1, 2, nullptr, 0, 65535, 0, 50, nullptr, nullptr));
  const LayerSelection selected = MakeLayerSelection(1, 2);
  ASSERT_EQ(pane->iLayerSelection, selected);
  const auto shown = AllPixels(*pane);

  // A channel at or above the count: refused, selection and display kept.
  EXPECT_FALSE(pane->BlendLayers(0, 5, nullptr, 0, 65535, 0, 50, nullptr, nullptr));
  EXPECT_FALSE(pane->BlendLayers(1, 3, nullptr, 0, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(pane->iLayerSelection, selected);
  // Layers 3 and above, and a negative channel, keep the stored layer and channel.
  for (const int32_t layer : {3, 4, 100, -1}) {
    EXPECT_TRUE(pane->BlendLayers(layer, -1, nullptr, 0, 65535, 0, 50, nullptr, nullptr)) << layer;
    EXPECT_EQ(pane->iLayerSelection, selected) << layer;
  }
  EXPECT_EQ(AllPixels(*pane), shown);
  // xform is taken only when the target itself is shown; centre resets the transform.
  const LayerTransform xform{2, 0, 0, 1, 1};
  // The transform is ignored while the reference is shown; with the target shown it is stored. A
  // centre record is stored as given and resets it.
  EXPECT_TRUE(pane->BlendLayers(1, 0, nullptr, 0, 65535, 0, 50, &xform, nullptr));
  EXPECT_FALSE(pane->targetXform.IsActive());
  EXPECT_TRUE(pane->BlendLayers(0, 0, nullptr, 0, 65535, 0, 50, &xform, nullptr));
  EXPECT_EQ(pane->targetXform, xform);
  const int32_t centre[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(pane->BlendLayers(0, 0, nullptr, 0, 65535, 0, 50, nullptr, centre));
  EXPECT_FALSE(pane->targetXform.IsActive());
  EXPECT_EQ(pane->centreRecord, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));

  // The blend needs a 24-bit bitmap, a scale and weights; single channels need an 8-bit one here.
  float scale = 0;
  const auto before = AllPixels(*pane);
  // This pane has an 8-bit bitmap, so the blend is refused and the bitmap is untouched.
  EXPECT_FALSE(pane->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(AllPixels(*pane), before);
  auto rgb = ThreeChannelPane(24);
  EXPECT_FALSE(rgb->BlendLayers(0, 0, nullptr, 0, 65535, 0, 50, nullptr, nullptr));
  // The blend also needs a scale pointer.
  EXPECT_FALSE(rgb->BlendLayers(2, -1, nullptr, 1, 65535, 0, 50, nullptr, nullptr));
  ASSERT_TRUE(rgb->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
  const auto blended = AllPixels(*rgb);
  // Channel 0 sets every channel's weight, first in the target, then with true in the reference.
  // With all weights 0 the blend is refused and the shown bitmap stays.
  rgb->SetChannelWeight(0, 0, false);
  rgb->SetChannelWeight(0, 0, true);
  EXPECT_FALSE(rgb->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(AllPixels(*rgb), blended);
  // A bitmap of another size than the layers.
  auto other = ThreeChannelPane(24);
  // The bitmap is 5 x 2 but the layers are 4 x 2.
  other->dib.Create(ISize{5, 2}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  EXPECT_FALSE(other->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
  // Layer mode off.
  auto plain = pane_fixtures::MakePane(4, 2, 24);
  // A pane from MakePane is not in layer mode, so the blend is refused.
  EXPECT_FALSE(plain->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
}

TEST(LayerBlend, AutomaticScaleBringsTheBrightestComponentTo255) {
  // Target 65535 (grey 255) and reference 65535 (inverse grey: 0) at equal weights: 127.5 at most.
  auto pane = std::make_unique<ImagePaneModel>();
  const uint16_t bright[2] = {65535, 0};
  const void* images[1] = {bright};
  ASSERT_TRUE(pane->LoadLayer(1, 2, 1, kLayer16, images, nullptr, false, true));
  ASSERT_TRUE(pane->LoadLayer(1, 2, 1, kLayer16, images, nullptr, true, false));
  pane->dib.Create(ISize{2, 1}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane->bRgb = 1;
  float scale = 0;
  // At equal weights each share is one half. Pixel 0 adds 255 (target) and 0 (inverse grey of
  // 65535); pixel 1 adds 0 and 255. Both reach 127.5, so the factor is 255 / 127.5 = 2 and every
  // byte becomes 255.
  ASSERT_TRUE(pane->BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr));
  EXPECT_EQ(scale, 2.0f);
  EXPECT_EQ(pane->fBlendScale, 2.0f);
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255}));
}

}  // namespace
