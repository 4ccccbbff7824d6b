// Cutting the three registration views out of a volume in memory or in pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "document_fixture.h"
#include "imaging/paged_memory.h"

using testing_support::TempDir;

namespace {

// A volume in memory, d x h x w samples of one kind, filled by f(x, y, z).
struct MemoryVolume {
  ImgDscp global{};
  Image3D image;
  std::vector<uint8_t> block;
  // Fills the block slice by slice and row by row. With kind 2 each voxel is one 16-bit sample;
  // otherwise it is kind one-byte channels, where channel c holds f + 40·c cut to a byte. For
  // example, f = 10 with kind 3 gives the bytes 10, 50 and 90.
  MemoryVolume(int w, int h, int d, int kind, const std::function<int(int, int, int)>& f, float pz = 1.0f) {
    auto& s = image.dscp;
    // rowBytes is exactly w·kind with no padding, so the index used in the fill loop and in At
    // matches the layout the document reads through image.dscp.
    s.width = w, s.height = h, s.NrSlice = d, s.elementKind = kind, s.rowBytes = w * kind;
    // The centre is set to half the size, which the size-override test relies on: an 8×6 volume
    // has its centre at (4, 3).
    s.centreX = w * 0.5f, s.centreY = h * 0.5f;
    s.pixelSizeX = s.pixelSizeY = 1.0f, s.pixelSizeZ = pz;
    block.assign(size_t(w) * h * d * kind, 0);
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Voxel index in samples. For w=9 and h=7, voxel (1, 2, 3) is at (3·7 + 2)·9 + 1 = 208.
          const size_t i = (size_t(z) * h + y) * w + x;
          if (kind == 2) {
            const uint16_t v = uint16_t(f(x, y, z));
            // The bytes are copied in host order so that At and Sample read them back the same
            // way, without an unaligned 16-bit store.
            std::memcpy(&block[2 * i], &v, 2);
          } else {
            for (int c = 0; c < kind; ++c) block[i * kind + c] = uint8_t(f(x, y, z) + 40 * c);
          }
        }
    // image points into the vector, so block must not be reassigned or resized after this, or
    // pMemory would dangle.
    image.pMemory = block.data();
  }
  // Reads a voxel back with the same layout and encoding as the fill. c picks the channel of a
  // one-byte kind and is ignored for 16-bit samples.
  int At(int x, int y, int z, int c = 0) const {
    const auto& s = image.dscp;
    const size_t i = (size_t(z) * s.height + y) * s.width + x;
    if (s.elementKind == 2) {
      uint16_t v;
      std::memcpy(&v, &block[2 * i], 2);
      return v;
    }
    return block[i * s.elementKind + c];
  }
};

// Reads pixel `index` of an output plane in the volume's encoding, so that planes and volumes
// compare sample for sample.
int Sample(const std::vector<uint8_t>& out, int kind, size_t index, int c = 0) {
  if (kind == 2) {
    uint16_t v;
    std::memcpy(&v, &out[2 * index], 2);
    return v;
  }
  return out[index * kind + c];
}

// progress starts at -1, so a test that expects 100 can tell that the call really wrote it.
class RotatedVolumeTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  std::string messages;
  std::atomic<int32_t> progress{-1};
};

// The result stays below 251, so it fits a byte before the colour offset. For example, Pattern(1,
// 2, 3) = 7 + 26 + 87 = 120.
int Pattern(int x, int y, int z) { return (x * 7 + y * 13 + z * 29) % 251; }

// With no transform and the identity frame, each cut is a plain slice through c = (6, 2, 3): TRA
// is z = 3, COR is y = 2 and SAG is x = 6.
TEST_F(RotatedVolumeTest, IdentityCutsAreTheOrthogonalPlanesThroughTheCentre) {
  for (int kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const int w = 9, h = 7, d = 5;
    // For 16-bit samples the factor 200 spreads the values up to 50000, so both bytes of each
    // sample are exercised.
    MemoryVolume v(w, h, d, kind, [kind](int x, int y, int z) { return Pattern(x, y, z) * (kind == 2 ? 200 : 1); });
    const Vector3 c(6, 2, 3);
    // Plane sizes follow the axes a view spans: TRA is w×h, COR is w×d and SAG is h×d, each in
    // kind bytes per pixel.
    std::vector<uint8_t> tra(w * h * kind), cor(w * d * kind), sag(h * d * kind);
    ASSERT_EQ(doc->ExtractRotatedVolume(v.image, messages, c, OrientationFrame{}, nullptr, tra.data(), cor.data(),
                                        sag.data(), &progress, nullptr, nullptr), 1) << messages;
    EXPECT_EQ(progress.load(), 100);
    // Colour volumes are checked per channel, since each channel is offset by 40 and a swapped
    // channel would show.
    for (int ch = 0; ch < (kind == 3 ? 3 : 1); ++ch) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Sample(tra, kind, size_t(y) * w + x, ch), v.At(x, y, 3, ch));
      for (int z = 0; z < d; ++z) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(Sample(cor, kind, size_t(z) * w + x, ch), v.At(x, 2, z, ch));
        // SAG rows run along z and its columns along y.
        for (int y = 0; y < h; ++y) ASSERT_EQ(Sample(sag, kind, size_t(z) * h + y, ch), v.At(6, y, z, ch));
      }
    }
  }
}

// z-x-z Euler angles as the matrix Rz(a) Rx(b) Rz(c); its columns are the turned axes.
std::array<std::array<double, 3>, 3> EulerZxz(double a, double b, double c) {
  // Degrees to radians.
  const double k = 3.141592653589793 / 180;
  using M = std::array<std::array<double, 3>, 3>;
  auto rz = [](double t) { return M{{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; };
  auto rx = [](double t) { return M{{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}}; };
  auto mul = [](const M& p, const M& q) {
    M r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int n = 0; n < 3; ++n) r[i][j] += p[i][n] * q[n][j];
    return r;
  };
  // The product is taken in the order Rz(a)·Rx(b)·Rz(c), so column k of the result is where axis k
  // ends up.
  return mul(mul(rz(a * k), rx(b * k)), rz(c * k));
}

TEST_F(RotatedVolumeTest, TurnedAndShiftedVolumeSamplesTheFramePositions) {
  // A linear ramp: trilinear sampling reproduces it exactly wherever all eight neighbours exist, so
  // each output value tells the position that was sampled.
  const int n = 40;
  // The largest value at 39 is 175.5, so ×100 gives 17550, which fits a 16-bit sample.
  auto ramp = [](double x, double y, double z) { return 2.0 * x + 1.5 * y + 1.0 * z; };
  MemoryVolume v(n, n, n, 2, [&](int x, int y, int z) { return int(std::lround(ramp(x, y, z) * 100)); });
  // The expectations below read this as a shift of 0.5 along the first turned axis and z-x-z
  // angles of 30, 20 and 10 degrees.
  const RegTransform t{0.5f, 0, 0, 30, 20, 10};
  const Vector3 c(21, 19, 20);
  std::vector<uint8_t> tra(n * n * 2), cor(n * n * 2), sag(n * n * 2);
  ASSERT_EQ(doc->ExtractRotatedVolume(v.image, messages, c, OrientationFrame{}, &t, tra.data(), cor.data(),
                                      sag.data(), &progress, nullptr, nullptr), 1);
  const auto R = EulerZxz(30, 20, 10);
  auto axis = [&](int k) { return std::array<double, 3>{R[0][k], R[1][k], R[2][k]}; };
  // The volume centre is at n/2 = 20 on each axis.
  const double vc[3] = {n * 0.5, n * 0.5, n * 0.5};
  // Centre: the point turned about the volume centre; shift: the registration shift in the turned frame.
  double cc[3], sh[3];
  for (int i = 0; i < 3; ++i) {
    // cc is c turned about the volume centre: vc + R·(c − vc).
    cc[i] = vc[i] + R[i][0] * (c.x - vc[0]) + R[i][1] * (c.y - vc[1]) + R[i][2] * (c.z - vc[2]);
    // The shift (0.5, 0, 0) taken into the turned frame is 0.5 times the first column of R.
    sh[i] = R[i][0] * 0.5;
  }
  // u and v are the turned axes along a view's columns and rows: TRA spans axes 0 and 1, COR spans
  // 0 and 2, SAG spans 1 and 2.
  struct View {
    const std::vector<uint8_t>* out;
    int u, v;
  };
  int checked = 0;
  for (const View view : {View{&tra, 0, 1}, View{&cor, 0, 2}, View{&sag, 1, 2}}) {
    const auto U = axis(view.u), V = axis(view.v);
    double along = 0, across = 0;
    // along and across cancel the in-plane part of the centre's offset. The plane still passes
    // through cc, but pixel (n/2, n/2) sits where the volume centre projects onto it.
    for (int i = 0; i < 3; ++i) along -= U[i] * (cc[i] - vc[i]), across -= V[i] * (cc[i] - vc[i]);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double p[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
          p[k] = cc[k] + (along + i - n * 0.5) * U[k] + (across + j - n * 0.5) * V[k] - sh[k];
          // With 1 ≤ p < n−1 both floor(p) and floor(p)+1 are inside the volume, so the value is a
          // true trilinear mix.
          inside = inside && p[k] >= 1 && p[k] < n - 1;  // interpolated, not a border voxel
        }
        if (!inside) continue;
        ++checked;
        // A tolerance of 1 covers the rounding of the ×100 ramp to integer samples.
        ASSERT_NEAR(Sample(*view.out, 2, size_t(j) * n + i), ramp(p[0], p[1], p[2]) * 100, 1.0)
            << "view " << view.u << view.v << " at " << i << "," << j;
      }
  }
  // Over the three views more than one plane's worth of points must lie inside, so the test cannot
  // pass by skipping everything.
  EXPECT_GT(checked, n * n);
}

// Traced: the volume is 8×6×4 with centre (4, 3). A TRA cut of 4×2 takes x = 2..5 and y = 2..3 at
// z = 2, and the depth of 2 takes z = 1..2 for COR and SAG.
TEST_F(RotatedVolumeTest, OutputSizeReplacesTheVolumeSizes) {
  MemoryVolume v(8, 6, 4, 1, Pattern);
  const int32_t size[3] = {4, 2, 2};
  // The extra byte holds 0xEE as a sentinel, so a cut that wrote past its size would change it.
  std::vector<uint8_t> tra(4 * 2 + 1, 0xEE), cor(4 * 2 + 1, 0xEE), sag(2 * 2 + 1, 0xEE);
  ASSERT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, nullptr, tra.data(),
                                      cor.data(), sag.data(), nullptr, nullptr, size), 1);
  // Each cut writes exactly its own size, centred on the volume centre's place in its plane.
  EXPECT_EQ(tra.back(), 0xEE);
  EXPECT_EQ(cor.back(), 0xEE);
  EXPECT_EQ(sag.back(), 0xEE);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tra[j * 4 + i], Pattern(2 + i, 2 + j, 2));
      EXPECT_EQ(cor[j * 4 + i], Pattern(2 + i, 3, 1 + j));
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(sag[j * 2 + i], Pattern(4, 2 + i, 1 + j));
  }
}

// size[0] is the width of both TRA and COR, so −1 spoils those two; SAG uses 6×4.
TEST_F(RotatedVolumeTest, AFailedCutFailsTheCallEvenWhenALaterOneSucceeds) {
  MemoryVolume v(8, 6, 4, 1, Pattern);
  const int32_t size[3] = {-1, 6, 4};  // TRA and COR cannot be cut, SAG can
  std::vector<uint8_t> tra(64), cor(64), sag(64);
  EXPECT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, nullptr, tra.data(),
                                      cor.data(), sag.data(), nullptr, nullptr, size), 0);
  // With only SAG asked for, the same sizes succeed, so the earlier 0 came from the cuts that
  // failed.
  EXPECT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, nullptr, nullptr, nullptr,
                                      sag.data(), nullptr, nullptr, size), 1);
}

// Each refusal returns 0: a NaN angle, a cancel already set before the call, an image with no
// memory, and a NaN pixel size.
TEST_F(RotatedVolumeTest, RefusalsAndBadInput) {
  MemoryVolume v(8, 6, 4, 1, Pattern);
  std::vector<uint8_t> out(64);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RegTransform bad{0, nan, 0, 0, 0, 0};
  EXPECT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, &bad, out.data(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr), 0);
  std::atomic<int32_t> cancel{1};
  EXPECT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, nullptr, out.data(),
                                      nullptr, nullptr, nullptr, &cancel, nullptr), 0);
  // Neither the NaN transform nor the cancel leaves any message.
  EXPECT_EQ(messages, "");
  Image3D empty;
  // Only the description is copied; the image has no memory behind it.
  empty.dscp = v.image.dscp;
  EXPECT_EQ(doc->ExtractRotatedVolume(empty, messages, {4, 3, 2}, OrientationFrame{}, nullptr, out.data(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr), 0);
  // The expected text includes the trailing space and newline exactly.
  EXPECT_EQ(messages, "Image volume is not initialized properly: no image found. \n");
  v.image.dscp.pixelSizeZ = nan;
  EXPECT_EQ(doc->ExtractRotatedVolume(v.image, messages, {4, 3, 2}, OrientationFrame{}, nullptr, out.data(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// Pages of 8-bit, 16-bit and colour samples (the parameter: bytes per pixel).
class PagedVolumeTest : public RotatedVolumeTest, public ::testing::WithParamInterface<int> {
 protected:
  // dir is declared before pages, so it is destroyed after the page manager that keeps its files
  // there.
  TempDir dir;
  MemManager pages;
  Image3D image;
  const int kind = GetParam();
  static constexpr int w = 8, h = 8, d = 5;
  // Sample (x, y, z) of channel c: 16-bit samples use both bytes, colour channels differ.
  int Value(int x, int y, int z, int c = 0) const {
    // For 16-bit samples, ×200 + 7 uses both bytes; colour channels differ by 40 and wrap as
    // bytes.
    return kind == 2 ? Pattern(x, y, z) * 200 + 7 : uint8_t(Pattern(x, y, z) + 40 * c);
  }
  // A zeroed output plane of width × height pixels in kind bytes each.
  std::vector<uint8_t> Plane(int width, int height) const { return std::vector<uint8_t>(size_t(width) * height * kind); }
  void SetUp() override {
    // Colour pages hold three one-byte samples per pixel, as the loader keeps them.
    ASSERT_TRUE(kind == 3 ? pages.InitMemManager(d, {w * 3, h}, 1, 1, dir.Path())
                          : pages.InitMemManager(d, {w, h}, 1, kind, dir.Path()));
    for (int z = 0; z < d; ++z) {
      MemPage page;
      // Each slice z is its own page, attached for as long as it is filled.
      ASSERT_TRUE(page.AttachPage(&pages, z, 0, 0, 0));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows are stepped by the manager's RowBytes rather than w·kind.
          uint8_t* p = static_cast<uint8_t*>(page.View()) + y * pages.RowBytes() + x * kind;
          if (kind == 2) {
            const uint16_t v = uint16_t(Value(x, y, z));
            std::memcpy(p, &v, 2);
          } else {
            for (int c = 0; c < kind; ++c) p[c] = uint8_t(Value(x, y, z, c));
          }
        }
    }
    auto& s = image.dscp;
    s.width = w, s.height = h, s.NrSlice = d, s.elementKind = kind, s.rowBytes = w * kind;
    s.centreX = w * 0.5f, s.centreY = h * 0.5f, s.pixelSizeX = s.pixelSizeY = s.pixelSizeZ = 1;
    // The volume is read through pages, not pMemory, which takes the paged path of the cut.
    image.pPages = &pages;
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, PagedVolumeTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? "Grey8" : info.param == 2 ? "Grey16" : "Colour";
                         });

// A centre z of 2.4 is expected to cut page 2, and the cross lines are x = 3 and y = 5 on every
// page.
TEST_P(PagedVolumeTest, CutsThePageAtTheCentreAndTheCrossLinesOfEveryPage) {
  std::vector<uint8_t> tra = Plane(w, h), cor = Plane(w, d), sag = Plane(h, d);
  ASSERT_EQ(doc->ExtractRotatedVolume(image, messages, {3, 5, 2.4f}, OrientationFrame{}, nullptr, tra.data(),
                                      cor.data(), sag.data(), &progress, nullptr, nullptr), 1);
  EXPECT_EQ(progress.load(), 100);
  const int channels = kind == 2 ? 1 : kind;
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(Sample(tra, kind, size_t(y) * w + x, c), Value(x, y, 2, c));
    for (int z = 0; z < d; ++z) {
      for (int x = 0; x < w; ++x) ASSERT_EQ(Sample(cor, kind, size_t(z) * w + x, c), Value(x, 5, z, c));
      for (int y = 0; y < h; ++y) ASSERT_EQ(Sample(sag, kind, size_t(z) * h + y, c), Value(3, y, z, c));
    }
  }
}

TEST_P(PagedVolumeTest, QuarterTurnInPlaneTurnsTheCentrePage) {
  OrientationFrame orient;
  // A quarter turn about axis 2 of the frame, centred on page 1.
  orient.RotateAboutOwnAxis(float(kFramePi / 2), 2);
  std::vector<uint8_t> tra = Plane(w, h);
  ASSERT_EQ(doc->ExtractRotatedVolume(image, messages, {4, 4, 1}, orient, nullptr, tra.data(), nullptr, nullptr,
                                      nullptr, nullptr, nullptr), 1);
  // Every pixel of the page is still there, only moved: a quarter turn of a square keeps the pixels.
  std::vector<std::vector<int>> turned, page;
  const int channels = kind == 2 ? 1 : kind;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> a, b;
      for (int c = 0; c < channels; ++c) a.push_back(Sample(tra, kind, size_t(y) * w + x, c)), b.push_back(Value(x, y, 1, c));
      turned.push_back(a), page.push_back(b);
    }
  // The cut must differ from the page as laid out, or no turn happened.
  EXPECT_NE(turned, page);
  std::sort(turned.begin(), turned.end());
  std::sort(page.begin(), page.end());
  // As sorted lists of pixels the two are equal, so each pixel moved and none was lost or
  // resampled; this needs the page to be square (w == h).
  EXPECT_EQ(turned, page);
}

TEST_P(PagedVolumeTest, RefusesWhatPagesCannotGive) {
  std::vector<uint8_t> out = Plane(w, h);
  // A shift needs resampling across pages, which the paged path refuses with the message below.
  const RegTransform shift{0.5f, 0, 0, 0, 0, 0};
  EXPECT_EQ(doc->ExtractRotatedVolume(image, messages, {4, 4, 1}, OrientationFrame{}, &shift, out.data(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(messages, "Not implemented: 3D rotation/shift required, but data is kept in a memory-mapped file. \n");
  // A centre page outside the pages, and a cross-line point outside the page.
  EXPECT_EQ(doc->ExtractRotatedVolume(image, messages, {4, 4, 7}, OrientationFrame{}, nullptr, out.data(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr), 0);
  // A centre at z = −0.6 is refused rather than taken as the first page.
  EXPECT_EQ(doc->ExtractRotatedVolume(image, messages, {4, 4, -0.6f}, OrientationFrame{}, nullptr, out.data(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Only COR is asked for here; x = 40 lies outside the page's width of 8.
  EXPECT_EQ(doc->ExtractRotatedVolume(image, messages, {40, 4, 1}, OrientationFrame{}, nullptr, nullptr, out.data(),
                                      nullptr, nullptr, nullptr, nullptr), 0);
  // The out-of-range refusals leave no message.
  EXPECT_EQ(messages, "");
}

}  // namespace
