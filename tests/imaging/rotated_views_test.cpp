// The slice cutter of the projections gives the TRA view of ExtractRotatedViews byte for byte, through
// any centre, for 8- and 16-bit volumes, turned, shifted and seen under a displayed rotation, at the
// volume's slice size or a canvas of another size; what the views refuse it refuses too.
#include "imaging/rotated_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "imaging/image3d.h"

namespace {

constexpr int kW = 30, kH = 26, kD = 22;

struct Volume {
  std::vector<uint8_t> bytes;
  Image3D image;
  explicit Volume(int kind) {
    bytes.resize(size_t(kW) * kH * kD * size_t(kind));
    std::mt19937 random(11);
    for (uint8_t& b : bytes) b = uint8_t(random());
    ImgDscp& d = image.dscp;
    d.width = kW, d.height = kH, d.NrSlice = kD, d.elementKind = kind, d.rowBytes = kW * kind;
    d.centreX = kW / 2.0f, d.centreY = kH / 2.0f;
    d.pixelSizeX = d.pixelSizeY = 0.01f, d.pixelSizeZ = 0.02f;
    image.pMemory = bytes.data();
  }
};

TEST(RotatedSliceCutter, CutsTheTransaxialViewsOfExtractRotatedViews) {
  OrientationFrame turned;
  turned.RotateAboutOwnAxis(25.0f, 2);
  const struct {
    const char* name;
    bool withTransform;
    RegTransform transform;
    OrientationFrame orient;
  } cases[] = {
      {"none", false, {}, {}},
      {"shift", true, {1.5f, -2.25f, 0.75f, 0, 0, 0, 1, 1, 1}, {}},
      {"turn and shift", true, {1.5f, -2.0f, 0.5f, 30, 20, 10, 1, 1, 1}, {}},
      {"displayed rotation", true, {0, 1, 0, 0, 15, 0, 1, 1, 1}, turned},
  };
  // The volume's own slice size, and a canvas wider and lower than the volume (as a grown VOI box has).
  const int32_t canvas[3] = {kW + 7, kH - 5, kD};
  for (const int kind : {1, 2}) {
    Volume v(kind);
    for (const auto& c : cases) {
      for (const int32_t* size : {static_cast<const int32_t*>(nullptr), canvas}) {
        SCOPED_TRACE(std::string(c.name) + (kind == 2 ? " 16-bit" : " 8-bit") + (size ? " canvas" : ""));
        const RegTransform* t = c.withTransform ? &c.transform : nullptr;
        const RotatedSliceCutter cutter(v.image, c.orient, t, size);
        ASSERT_TRUE(cutter.Usable());
        const size_t samples = size ? size_t(size[0]) * size[1] : size_t(kW) * kH;
        std::vector<uint8_t> want(samples * size_t(kind)), got(want.size(), 0x5A);
        for (const float z : {0.0f, 7.0f, 10.5f, float(kD - 1)}) {
          std::string messages;
          ASSERT_EQ(ExtractRotatedViews(v.image, messages, Vector3{12, 9, z}, c.orient, t, want.data(), nullptr,
                                        nullptr, nullptr, nullptr, size),
                    1);
          ASSERT_TRUE(cutter.CutTransaxial(Vector3{12, 9, z}, got.data()));
          EXPECT_EQ(got, want) << z;
        }
      }
    }
  }
}

TEST(RotatedSliceCutter, RefusesWhatTheViewsRefuse) {
  Volume v(2);
  const RegTransform notFinite{std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_FALSE(RotatedSliceCutter(v.image, OrientationFrame{}, &notFinite).Usable());
  Volume noPixel(1);
  noPixel.image.dscp.pixelSizeZ = 0;
  EXPECT_FALSE(RotatedSliceCutter(noPixel.image, OrientationFrame{}, nullptr).Usable());
  Volume empty(1);
  empty.image.pMemory = nullptr;
  EXPECT_FALSE(RotatedSliceCutter(empty.image, OrientationFrame{}, nullptr).Usable());
  std::vector<uint8_t> out(size_t(kW) * kH);
  EXPECT_FALSE(RotatedSliceCutter(empty.image, OrientationFrame{}, nullptr).CutTransaxial(Vector3{1, 1, 1}, out.data()));
}

}  // namespace
