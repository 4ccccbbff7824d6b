// The overlay operations against an independent numpy float32 reimplementation on random fixtures:
// resampling (both pixel types, blending, edge rules), the 16-to-8-bit window and the colour composition
// must give the same bytes; inside pixels of the 8-bit resampling must also agree with
// scipy.ndimage.map_coordinates(order=1) within one grey level.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "registration/engine/overlay_setup.h"
#include "overlay_setup_text.h"
#include "test_support.h"

namespace {

using testing_support::ReadBytes;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteText;

// argv[1]: a folder of cases, each a "<name>.txt" of "key value" lines naming its kind and set-up, with
// the inputs and our result as raw files "<name>.<part>". Prints "<name> <differing bytes> <worst
// difference to map_coordinates, in thousandths>" per case.
// The reference functions (tests/support/overlay_reference.py) and a driver over the cases.
constexpr const char* kDriver = R"(
from scipy import ndimage
folder = sys.argv[1]
for name in sorted(f[:-4] for f in os.listdir(folder) if f.endswith('.txt')):
    base = os.path.join(folder, name)
    o = dict(line.split() for line in open(base + '.txt'))
    kind = o['kind']
    worst = 0
    if kind in ('resample8', 'resample16'):
        dt = np.uint8 if kind == 'resample8' else np.uint16
        W, H = int(o['SecondaryWidth']), int(o['SecondaryHeight'])
        PW, PH = int(o['PrimaryWidth']), int(o['PrimaryHeight'])
        A = np.fromfile(base + '.a', dt).reshape(H, W); B = np.fromfile(base + '.b', dt).reshape(H, W)
        ours = np.fromfile(base + '.ours', dt).reshape(PH, PW)
        time = int(o['time'])
        want, aux = resample(o, A, B, time, True)
        if want is None:
            want = np.full((PH, PW), 0x77, dt)  # refused: the output stays as the test filled it
        elif kind == 'resample8':
            inside, X, Y, S, i, j, W_, H_ = aux
            inner = inside & (i < W - 1) & (j < H - 1)
            # The same coordinates from the closed formula in double, sampled by scipy.
            theta = float(f32(o['Rotation'])) * math.pi / 180.0
            c = math.cos(theta) / float(o['ZoomX']); s = math.sin(theta) / float(o['ZoomY'])
            v, u = np.mgrid[0:PH, 0:PW].astype(np.float64)
            du, dv = u - float(o['PrimaryCentreX']), v - float(o['PrimaryCentreY'])
            x = float(o['SecondaryCentreX']) + du * c - dv * s + float(o['ShiftX']) / float(o['ZoomX'])
            y = float(o['SecondaryCentreY']) + du * s + dv * c + float(o['ShiftY']) / float(o['ZoomY'])
            mc = ndimage.map_coordinates(S.astype(np.float64), [y[inner], x[inner]], order=1)
            if mc.size: worst = float(np.max(np.abs(mc - ours[inner].astype(np.float64))))
        diff = int(np.count_nonzero(want.astype(dt) != ours))
    elif kind == 'window':
        low, high = int(o['low']), int(o['high'])
        values = np.fromfile(base + '.in', np.uint16)
        ours = np.fromfile(base + '.ours', np.uint8)
        diff = int(np.count_nonzero(window(values, low, high) != ours))
    else:
        n, PW, PH = int(o['NrSecondary']), int(o['PrimaryWidth']), int(o['PrimaryHeight'])
        stride = int(o['stride'])
        L = np.fromfile(base + '.layers', np.uint8).reshape(PH, PW, n)
        P = np.fromfile(base + '.primary', np.uint8).reshape(PH, PW) if o['primary'] == '1' else None
        colours = [int(o['colour%d' % i]) for i in range(n)]
        want, masks = compose(o, L, P, colours, n)
        raw = np.fromfile(base + '.ours', np.uint8).reshape(PH, stride)
        ours = raw[:, :3 * PW].reshape(PH, PW, 3)
        ours_masks = np.fromfile(base + '.masks', np.uint8).reshape(n, PH, PW)
        diff = int(np.count_nonzero(want != ours)) + int(np.count_nonzero(masks != ours_masks))
        diff += int(np.count_nonzero(raw[:, 3 * PW:]))  # padding is cleared
    print(name, diff, int(round(worst * 1000)))
)";

// Each pixel is zero with chance zeroPercent in 100 and otherwise uniform over P's full range; the
// distribution is uint32_t because the standard does not allow uint8_t as its integer type.
template <typename P>
std::vector<P> RandomPixels(std::mt19937& rng, size_t count, int zeroPercent) {
  std::uniform_int_distribution<uint32_t> value(0, std::numeric_limits<P>::max()), percent(0, 99);
  std::vector<P> out(count);
  for (P& p : out) p = percent(rng) < uint32_t(zeroPercent) ? 0 : P(value(rng));
  return out;
}

// The resampling cases: rotation, anisotropic zoom, shifts and off-centre centres, in a blended slice,
// a single frame, the last slice and outside the series.
struct ResampleCase {
  const char* name;
  float rotation, zoomX, zoomY, shiftX, shiftY, shiftZ, zoomZ;
  int32_t time;
};
// Rotations include a negative angle and one beyond 180 degrees, and zooms lie both below and
// above 1, so the mapping is exercised in several directions and scales.
constexpr ResampleCase kResampleCases[] = {
    {"blended", 17.3f, 1.3f, 0.8f, 2.25f, -3.5f, 0.3f, 1.1f, 7},
    {"single", -123.0f, 0.5f, 0.5f, -1.0f, 4.0f, 0.0f, 1.0f, -1},
    {"last", 200.0f, 1.0f, 1.2f, 0.0f, 0.0f, 0.25f, 1.0f, 9},
    {"zoomed_in", 3.0f, 2.7f, 2.7f, 0.4f, 0.6f, -1.5f, 0.5f, 2},
    {"outside", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4},
};

// Primary 37 x 29 and secondary 31 x 23 differ in size and centre, so mapped coordinates land both
// inside and outside the secondary and the edge rules are reached; the secondary series is 4
// slices from slice 5.
OverlaySetup ResampleSetup(const ResampleCase& c) {
  OverlaySetup o{};
  o.NrSecondary = 1;
  o.PrimaryWidth = 37, o.PrimaryHeight = 29;
  o.SecondaryWidth = 31, o.SecondaryHeight = 23;
  o.SecondaryFirst = 5, o.SecondaryCount = 4;
  o.PrimaryCentreX = 18.5f, o.PrimaryCentreY = 14.0f;
  o.SecondaryCentreX = 15.0f, o.SecondaryCentreY = 11.5f;
  o.Rotation = c.rotation, o.ZoomX = c.zoomX, o.ZoomY = c.zoomY, o.ZoomZ = c.zoomZ;
  o.ShiftX = c.shiftX, o.ShiftY = c.shiftY, o.ShiftZ = c.shiftZ;
  return o;
}

template <typename P>
void WriteResampleCase(const TempDir& dir, std::mt19937& rng, const ResampleCase& c, const char* kind) {
  const OverlaySetup o = ResampleSetup(c);
  const size_t in = size_t(o.SecondaryWidth) * o.SecondaryHeight, out = size_t(o.PrimaryWidth) * o.PrimaryHeight;
  const std::vector<P> a = RandomPixels<P>(rng, in, 10), b = RandomPixels<P>(rng, in, 10);
  // The 0x77 fill lets the driver recognise a refused call: when its resample returns None it
  // expects every output pixel still to be 0x77.
  std::vector<P> ours(out, P(0x77));
  o.ResampleSlice(ours.data(), c.time, a.data(), b.data());
  const std::string base = dir.File(std::string(kind) + "_" + c.name);
  // The set-up's text plus kind and time lines, the "key value" lines the driver splits into a
  // dict.
  WriteText(base + ".txt", OverlaySetupText(o) + "kind " + kind + "\ntime " + std::to_string(c.time) + "\n");
  WriteBytes(base + ".a", a.data(), in * sizeof(P));
  WriteBytes(base + ".b", b.data(), in * sizeof(P));
  WriteBytes(base + ".ours", ours.data(), out * sizeof(P));
}

// The composition cases: without primary, "Overlay", and "Regulate" with and without primary weight and
// with no weight on the first secondary; 13 pixels of 3 bytes pad each row to 40.
struct ComposeCase {
  const char* name;
  bool primary;
  uint8_t mode;
  uint8_t w0, w1;
};
constexpr ComposeCase kComposeCases[] = {
    {"no_primary", false, kCombineRegulate, 7, 3},   {"overlay", true, kCombineOverlay, 9, 2},
    {"overlay_zero_weight", true, kCombineOverlay, 1, 0}, {"regulate", true, kCombineRegulate, 5, 2},
    {"regulate_quarter", true, kCombineRegulate, 5, 0},   {"regulate_no_primary_weight", true, kCombineRegulate, 0, 3},
};

void WriteComposeCase(const TempDir& dir, std::mt19937& rng, const ComposeCase& c) {
  OverlaySetup o{};
  o.NrSecondary = 3;
  o.PrimaryBytes = 1;
  o.PrimaryWidth = 13, o.PrimaryHeight = 7;
  o.CombineMode = c.mode;
  std::uniform_int_distribution<int> weight(1, 255);
  // Every weight is drawn from 1..255 first and only the first two are then set from the case, so
  // zeros appear only where a case asks for them.
  for (uint8_t& w : o.Weight) w = uint8_t(weight(rng));
  o.Weight[0] = c.w0, o.Weight[1] = c.w1;
  // 13 pixels of 3 bytes take 39 bytes, so a stride of 40 leaves one padding byte per row.
  const size_t pixels = 13 * 7, stride = 40;
  const std::vector<uint8_t> layers = RandomPixels<uint8_t>(rng, pixels * 3, 25);
  const std::vector<uint8_t> primary = RandomPixels<uint8_t>(rng, pixels, 10);
  std::uniform_int_distribution<uint32_t> colour(0, 0xFFFFFF);
  const uint32_t colours[3] = {colour(rng), colour(rng), colour(rng)};
  // Both outputs start as 0xAA: the driver expects the padding bytes to be zero and compares every
  // mask byte, so any byte ComposeRgb leaves unwritten shows as a difference.
  std::vector<uint8_t> rgb(stride * 7, 0xAA), masks(pixels * 3, 0xAA);
  // The layers hold 3 bytes per pixel, one per secondary, pixel after pixel, matching the driver's
  // reshape to (PH, PW, n).
  ASSERT_TRUE(o.ComposeRgb(rgb.data(), stride, layers.data(), c.primary ? primary.data() : nullptr, colours,
                           masks.data()));
  const std::string base = dir.File(std::string("compose_") + c.name);
  std::string text = OverlaySetupText(o) + "kind compose\nstride 40\nprimary " + (c.primary ? "1" : "0") + "\n";
  for (int i = 0; i < 3; ++i) text += "colour" + std::to_string(i) + " " + std::to_string(colours[i]) + "\n";
  WriteText(base + ".txt", text);
  WriteBytes(base + ".layers", layers.data(), layers.size());
  // Written in every case; the driver reads it only when the text says primary 1.
  WriteBytes(base + ".primary", primary.data(), primary.size());
  WriteBytes(base + ".ours", rgb.data(), rgb.size());
  WriteBytes(base + ".masks", masks.data(), masks.size());
}

TEST(OverlayOracle, ResampleWindowAndComposeEqualNumpy) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  TempDir dir;
  std::mt19937 rng(4711);
  for (const ResampleCase& c : kResampleCases) {
    WriteResampleCase<uint8_t>(dir, rng, c, "resample8");
    WriteResampleCase<uint16_t>(dir, rng, c, "resample16");
  }
  // Besides an ordinary window these give an empty one (500, 500), the narrowest (0, 1) and one
  // whose low lies above its high.
  const std::pair<uint16_t, uint16_t> windows[] = {{1000, 40000}, {500, 500}, {0, 1}, {60000, 2}};
  for (const auto& [low, high] : windows) {
    std::vector<uint16_t> values = RandomPixels<uint16_t>(rng, 4000, 5);
    // Puts the window's bounds themselves among the inputs.
    values[0] = low, values[1] = high;
    const std::string base = dir.File("window_" + std::to_string(low) + "_" + std::to_string(high));
    WriteText(base + ".txt", "kind window\nlow " + std::to_string(low) + "\nhigh " + std::to_string(high) + "\n");
    WriteBytes(base + ".in", values.data(), values.size() * 2);
    // Window16To8 converts in place; the 8-bit result is read as one byte per value from the front
    // of the same buffer, which is what WriteBytes stores.
    Window16To8(values.data(), values.size(), low, high);
    WriteBytes(base + ".ours", values.data(), values.size());
  }
  for (const ComposeCase& c : kComposeCases) WriteComposeCase(dir, rng, c);

  // The driver uses names that only OverlayReference's text brings in, such as np, f32, resample,
  // window and compose, so the two run as one script.
  const auto oracle = RunPython(OverlayReference() + kDriver, {dir.Path()});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::istringstream lines(oracle.out);
  std::string name;
  int differing = 0, cases = 0, worst = 0;
  // worst is in thousandths of a grey level, so at most 1000 means inside pixels lie within one
  // level of map_coordinates.
  while (lines >> name >> differing >> worst) {
    ++cases;
    EXPECT_EQ(differing, 0) << name;
    EXPECT_LE(worst, 1000) << name << ": inside pixels against map_coordinates";
  }
  // Five resample cases in two pixel types, four windows and six compositions; a smaller count
  // means the script printed fewer lines than cases were written.
  EXPECT_EQ(cases, 10 + 4 + 6) << oracle.out;
}

}  // namespace
