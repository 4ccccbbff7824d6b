// The save's rules: the dialog's flags, the folder, series names and output types, the VOI box and the
// conversions of a slice before it is written.
#include "registration/model/coreg_save.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace reg3d {

const char* const kUnknownCombinationText = "Type of combination image is unknown. Please check and try again. ";
const char* const kPathTooLongText =
    "The output file path would be too long (>260). \nPlease select a shorter file path.";

// The six values map in the order region, resolution, range, format, combination, saveReference;
// SaveOptionValues gives the same order back.
SaveCoRegOptions SaveOptionsOf(const std::array<int32_t, 6>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }

std::array<int32_t, 6> SaveOptionValues(const SaveCoRegOptions& o) {
  return {o.region, o.resolution, o.range, o.format, o.combination, o.saveReference};
}

namespace {

// The ratio is 1 when the original size is not positive. For example, loaded 0.5 over original
// 0.25 gives 2.
float RatioOf(float loaded, float original) { return original > 0 ? loaded / original : 1.0f; }

}  // namespace

CoRegSaveFlags SaveFlagsOf(const Reg3DSession& session) {
  CoRegSaveFlags f;
  const RegSideData& t = session.side[kTarget];
  const RegSideData& r = session.side[kReference];
  const RegChannel* t0 = t.Channel(0);
  const RegChannel* r0 = r.Channel(0);
  if (t.dscp && r.dscp) {
    const ImgDscp &a = *t.dscp, &b = *r.dscp;
    // Two sizes count as the same when they differ by less than 0.1 percent: 1.0005 against 1.0 is
    // the same. A y of 0 or less never is.
    auto same = [](float x, float y) { return y > 0 && std::fabs(1.0f - x / y) < 0.001f; };
    f.samePixelSize = same(a.pixelSizeX, b.pixelSizeX) && same(a.pixelSizeY, b.pixelSizeY) &&
                      same(a.pixelSizeZ, b.pixelSizeZ);
    // Contrast is available only when both sides have a physical range wider than 1e-6.
    f.acAvailable = a.rangeMax - a.rangeMin > 1e-6f && b.rangeMax - b.rangeMin > 1e-6f;
    if (t0 && r0) {
      const ImgDscp &lt = t0->image.dscp, &lr = r0->image.dscp;
      f.ratios = {RatioOf(lt.pixelSizeX, a.pixelSizeX), RatioOf(lt.pixelSizeY, a.pixelSizeY),
                  RatioOf(lt.pixelSizeZ, a.pixelSizeZ), RatioOf(lr.pixelSizeX, b.pixelSizeX),
                  RatioOf(lr.pixelSizeY, b.pixelSizeY), RatioOf(lr.pixelSizeZ, b.pixelSizeZ)};
    }
  }
  // Downsized when any of the six loaded-to-original ratios differs from 1 by more than 0.001.
  f.downsized = std::any_of(f.ratios.begin(), f.ratios.end(), [](float q) { return std::fabs(q - 1.0f) > 0.001f; });
  f.both16Bit = t0 && r0 && t0->image.dscp.elementKind == 2 && r0->image.dscp.elementKind == 2;
  // A combination needs exactly one channel on each side.
  f.combinable = t.Count() == 1 && r.Count() == 1;
  return f;
}

std::string ProposedSaveFolder(const std::string& lastSaveFolder, const std::string& firstTargetFile) {
  std::string last = lastSaveFolder;
  // The last character (the trailing separator) is dropped before the folder test, then "/" is
  // appended again.
  if (!last.empty()) last.pop_back();
  if (!last.empty() && platform::IsFolder(last)) return last + "/";
  const std::string own = GetFileFolder(firstTargetFile, 0);
  const std::string registration = own + "/Registration";
  // MakeFolder returning 0 counts as created. If the Registration subfolder neither exists nor can
  // be made, the target file's own folder is used.
  if (platform::IsFolder(registration) || platform::MakeFolder(registration, 0777) == 0) return registration + "/";
  return own + "/";
}

// ---- series, output types ----

std::optional<SeriesNames> BuildSeriesNames(const std::string& folder, const Reg3DSession& session,
                                            int32_t combination) {
  static const char* const kSuffixes[] = {"", "_Diff", "_Ratio", "_Sum", "_Mean"};
  // combination indexes kSuffixes: 0 gives no combined name, and anything outside 0 to 4 gives no
  // names at all.
  if (combination < 0 || combination > 4) return std::nullopt;
  SeriesNames n;
  for (int s : {kTarget, kReference}) {
    const RegSideData& side = session.side[s];
    auto& out = s == kTarget ? n.target : n.reference;
    for (int i = 0; i < kMaxChannels; ++i) {
      const std::string& file = side.files[i];
      // Names shorter than 4 characters count as empty slots and leave their output name empty.
      if (file.size() < 4) continue;
      out[i] = folder + GetFilePrefix(file, int8_t(side.digits)) + (s == kTarget ? "_Tar" : "_Ref");
    }
  }
  if (combination > 0)
    n.combined = folder + GetFilePrefix(session.side[kTarget].files[0], int8_t(session.side[kTarget].digits)) +
                 kSuffixes[combination];
  return n;
}

bool SeriesPathTooLong(const SeriesNames& n, int32_t targetDigits, int32_t referenceDigits) {
  // Too long once the name, four more characters and the digits reach 260: a 250-character name
  // with 6 digits gives 260.
  auto tooLong = [](const std::string& s, int32_t digits) { return !s.empty() && s.size() + 4 + digits >= 260; };
  return tooLong(n.target[0], targetDigits) || tooLong(n.reference[0], referenceDigits) ||
         tooLong(n.combined, targetDigits);
}

namespace {
OutputType ByFormat(int32_t format) {
  if (format == 1) return {"bmp", 1};
  if (format == 2) return {"jpg", 1};
  return {"png", 1};
}
}  // namespace

OutputType SideOutputType(bool sixteenBit, int32_t range, int32_t format) {
  // Only 16-bit data with range 1 is written as 2-byte TIFF. Otherwise format 1 gives BMP, 2 gives
  // JPEG and any other value PNG, all at 1 byte.
  if (sixteenBit && range == 1) return {"tif", 2};
  return ByFormat(format);
}

OutputType CombinationOutputType(const OutputType& target, const OutputType& reference, int32_t range,
                                 int32_t format) {
  // The combination is 2-byte TIFF only when both sides are TIFF and range is 1.
  if (target.extension == "tif" && reference.extension == "tif" && range == 1) return {"tif", 2};
  return ByFormat(format);
}

// ---- the box ----

SaveBox FullVolumeBox(int32_t width, int32_t height, int32_t depth) {
  SaveBox b;
  b.size = {width, height, depth};
  b.canvas = {width, height, depth};
  return b;
}

namespace {

// One axis of the VOI growth. `sizeAfterNegativeStart` gives the size once a negative start was moved out
// by the margin; the canvas grows by twice the shift whenever there is one (a negative shift moves the
// start out by it, so the canvas must hold it as well as a positive one).
struct Axis {
  int32_t start, size, canvas, pad;
};

Axis GrowAxis(int32_t start, int32_t size, int32_t length, float rotated, int32_t shift,
              const std::function<int32_t(int32_t)>& sizeAfterNegativeStart) {
  Axis a{start, size, length, 0};
  // An axis grows only when the VOI touches or passes an edge: start at or below 0, or end at or
  // past the length.
  if (start <= 0 || start + size >= length) {
    // The margin is half of what the rotated box exceeds the length by, rounded up: rotated 110 on
    // length 100 gives 5; a smaller box gives 0.
    const int32_t e = int32_t(std::ceil((double(rotated) - length) / 2.0));
    const int32_t margin = std::max(e, 0);
    if (a.start < 0) {
      a.start = -margin + (shift < 0 ? shift : 0);
      a.size = sizeAfterNegativeStart(a.start);
    }
    if (a.start + a.size >= length) a.size = length - a.start + margin + (shift > 0 ? shift : 0);
    // For example, length 100, margin 5 and shift -3 give a canvas of 116 and a pad of 8 on each
    // side.
    a.canvas = length + 2 * margin + 2 * std::abs(shift);
    if ((a.canvas - length) % 2 != 0) ++a.canvas;
    a.pad = (a.canvas - length) / 2;
  }
  return a;
}

}  // namespace

SaveBox GrowVoiBox(const PaneVoi& xy, const PaneVoi& xz, int32_t W, int32_t H, int32_t D,
                   const std::array<int32_t, 3>& s, const RegTransform& t) {
  SaveBox b;
  b.voi = true;
  const int32_t x0 = xy.rect.left, y0 = xy.rect.top, x1 = xy.rect.right, y1 = xy.rect.bottom;
  const int32_t z0 = xz.rect.top, z1 = xz.rect.bottom;
  OrientationFrame frame;
  frame.SetEulerAngles(t.alpha, t.beta, t.gamma);
  Vector3 rotated{}, origin{};
  // Each axis of the box is enlarged by twice its shift before it is rotated.
  const Vector3 box{float(W + 2 * std::abs(s[0])), float(H + 2 * std::abs(s[1])), float(D + 2 * std::abs(s[2]))};
  frame.GetRotatedBoundingBox(rotated, origin, box, 0);
  const Axis ax = GrowAxis(x0, x1 - x0, W, rotated.x, s[0], [&](int32_t st) { return x1 - st; });
  // The y and z starts count from the high end of the axis (H - bottom, D - bottom), not from the
  // rectangle's top.
  const Axis ay = GrowAxis(H - y1, y1 - y0, H, rotated.y, s[1], [&](int32_t st) { return H - y0 - st - 1; });
  const Axis az = GrowAxis(D - z1, z1 - z0, D, rotated.z, s[2], [&](int32_t st) { return D - st - z0 - 1; });
  b.start = {ax.start, ay.start, az.start};
  // The width is rounded up to a multiple of 4: 101 becomes 104.
  b.size = {(ax.size + 3) / 4 * 4, ay.size, az.size};
  b.canvas = {ax.canvas, ay.canvas, az.canvas};
  b.padX = ax.pad;
  b.padY = ay.pad;
  return b;
}

// ---- conversions ----

void SixteenToEight(const uint16_t* in, uint8_t* out, size_t n, int32_t lo, int32_t hi) {
  // An empty or inverted window falls back to the full 16-bit range.
  if (hi <= lo) lo = 0, hi = 65535;
  const int64_t span = int64_t(hi) - lo;
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = in[i];
    // For example, lo 1000, hi 3000 and v 2000 give 1000 * 255 / 2000 = 127, truncated.
    out[i] = v <= lo ? 0 : v >= hi ? 255 : uint8_t((int64_t(v) - lo) * 255 / span);
  }
}

void StretchEight(uint8_t* p, size_t n, int32_t lo, int32_t hi) {
  // An empty or inverted window leaves the pixels unchanged.
  if (hi <= lo) return;
  const int32_t span = hi - lo;
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = p[i];
    p[i] = v <= lo ? 0 : v >= hi ? 255 : uint8_t((v - lo) * 255 / span);
  }
}

void WindowToEight(const uint16_t* in, uint8_t* out, size_t n, int32_t lo, int32_t hi) {
  if (hi <= lo) lo = 0, hi = 65535;
  const double scale = 255.0 / double(hi - lo);
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = in[i];
    // Unlike SixteenToEight this rounds to the nearest value: lo 0, hi 2 and v 1 give 127.5 + 0.5,
    // so 128.
    out[i] = v < lo ? 0 : v >= hi ? 255 : uint8_t(std::trunc(double(v - lo) * scale + 0.5));
  }
}

void ReduceForCombination(const uint16_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i)
    out[i] = in[i] == 0 ? 0 : in[i] == 65535 ? 255 : uint8_t(std::trunc(double(in[i]) * 0.0038910506));
}

std::pair<int32_t, int32_t> SliceHuRecord(const ImgDscp& d, int32_t lo, int32_t hi) {
  // A slope not above 0.1, or a non-finite slope or intercept, gives {0, 0}.
  if (!(d.huSlope > 0.1f) || !std::isfinite(d.huSlope) || !std::isfinite(d.huIntercept)) return {0, 0};
  const int64_t F = d.elementKind == 2 ? 65535 : 255;
  const int64_t low = int64_t(std::trunc(double(d.huIntercept)));
  const int64_t high = int64_t(std::trunc(double(F) * d.huSlope + d.huIntercept + 0.5));
  if (low >= high) return {int32_t(low), int32_t(high)};
  if (hi <= lo) lo = 0, hi = int32_t(F);
  // For example, slope 1, intercept -1024 and 8-bit data (F 255) give low -1024 and high -768; a
  // window of 51 to 204 then maps to {-973, -820}.
  return {int32_t(low + int64_t(lo) * (high - low) / F), int32_t(low + int64_t(hi) * (high - low) / F)};
}

SliceWindow WrittenWindow(const RegChannel& ch, int32_t range, int32_t outputBytes) {
  const int32_t F = ch.FullRange();
  const auto [lo, hi] = ch.DisplayWindow();
  if (ch.image.dscp.elementKind == 2) {
    // 16-bit sources: a 2-byte output keeps the full range unconverted; range 1 converts the full
    // range; otherwise the display window is converted.
    if (outputBytes == 2) return {0, 65535, false};
    if (range == 1) return {0, 65535, true};
    return {lo, hi, true};
  }
  // 8-bit sources are stretched only for range 0 with a valid window narrower than 0 to F;
  // otherwise they are written as they are.
  if (range == 0 && lo < hi && (lo > 0 || hi < F)) return {lo, hi, true};
  return {0, F, false};
}

CombineSide CombinationSideOf(const RegChannel& ch, int32_t range) {
  const ImgDscp& d = ch.image.dscp;
  CombineSide s{d.rangeMin, d.rangeMax, d.rangeMin, d.rangeMax};
  // Range 1, or an empty physical range, keeps the full physical range on both ends.
  if (range == 1 || !(d.rangeMax > d.rangeMin)) return s;
  const float F = float(ch.FullRange());
  const float span = d.rangeMax - d.rangeMin;
  const auto [lo, hi] = ch.DisplayWindow();
  // The window ends map linearly into the physical range: rangeMin 0, rangeMax 1000, F 255 and lo
  // 51 give 200.
  if (lo != 0) s.lo = d.rangeMin + float(lo) * span / F;
  if (hi != ch.FullRange()) s.hi = d.rangeMin + float(hi) * span / F;
  return s;
}

}  // namespace reg3d
