// The writer of the program's own TIFF files. The layout is fixed byte for byte, because other tools of
// the chain read these files: header with the maker tag, the rows top first, the colour map, the two
// resolution rationals, the strip arrays and last the IFD.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/io_errors.h"
#include "formats/output_file.h"
#include "formats/tiff.h"
#include "formats/tiff_ifd.h"
#include "platform/float_convert.h"

using namespace tiff_ifd;

namespace {

// Strips aim at about this many bytes: width 1000 at two bytes per pixel makes 2000-byte rows, so
// four rows, 8000 bytes, per strip.
constexpr int64_t kStripTargetBytes = 8192;
constexpr int64_t kMaxSide = 65535;      // ImageWidth and ImageLength are written as SHORT
constexpr int64_t kMaxFileBytes = UINT32_MAX;  // every offset in the file is 32 bits
constexpr int64_t kColourMapEntries = 256;     // 2^8: readers reject shorter maps of 8-bit files
// The eight bytes written right after the standard 8-byte TIFF header, at offset 8.
constexpr char kMakerHead[8] = {'T', 'a', 'r', 'V', 'o', 'l', 't', '\0'};

// Byte offsets of the file's parts: a 16-byte header, the rows, the colour map, 16 bytes of
// rationals, then the strip offsets and strip counts at 4 bytes each, and the IFD.
struct Layout {
  int64_t imageBytes = 0;  // P
  int64_t rowBytes = 0;    // R
  int64_t rowsPerStrip = 0;
  int64_t stripBytes = 0;
  int64_t strips = 0;      // N
  int64_t colourMapBytes = 0;  // C
  int64_t ifdOffset = 0;

  int64_t RationalsAt() const { return 16 + imageBytes + colourMapBytes; }
  int64_t StripOffsetsAt() const { return RationalsAt() + 16; }
  int64_t StripCountsAt() const { return StripOffsetsAt() + 4 * strips; }
};

Layout LayOut(int64_t width, int64_t height, int64_t bytesPerPixel, bool colourMap) {
  Layout l;
  l.rowBytes = width * bytesPerPixel;
  l.imageBytes = l.rowBytes * height;
  // Images under the target fit in one strip; larger ones take as many whole rows as fit, and at
  // least one when a single row exceeds the target.
  l.rowsPerStrip = std::max<int64_t>(1, l.imageBytes >= kStripTargetBytes ? kStripTargetBytes / l.rowBytes : height);
  l.stripBytes = l.rowBytes * l.rowsPerStrip;
  // Rounds up: 301 rows at four per strip make 76 strips.
  l.strips = (height + l.rowsPerStrip - 1) / l.rowsPerStrip;
  l.colourMapBytes = colourMap ? 6 * kColourMapEntries : 0;
  // 32 is the 16-byte header plus the 16 bytes of rationals; e.g. 100 × 50 at one byte per pixel
  // without a map has 5000 image bytes, one strip, and the IFD at 32 + 5000 + 8 = 5040.
  l.ifdOffset = 32 + l.imageBytes + l.colourMapBytes + 8 * l.strips;
  return l;
}

// The denominator of both rationals, chosen from the horizontal pixel size.
uint32_t ResolutionDenominator(float pixelSizeX) {
  // Larger pixels get larger denominators so the numerator keeps its precision: a size of 100
  // micrometres takes 1000 and a numerator of about 254000, that is 254 pixels per inch.
  if (pixelSizeX > 10000) return 100000000;
  if (pixelSizeX > 1000) return 1000000;
  if (pixelSizeX > 100) return 10000;
  if (pixelSizeX > 10) return 1000;
  return 1;
}

// Pixels per inch times the denominator. A numerator of 0 would read back as "no resolution", so an
// unusable pixel size (0, negative, not a number) writes 1 and extreme sizes saturate.
uint32_t ResolutionNumerator(uint32_t denominator, float pixelSize) {
  if (!(pixelSize > 0)) return 1;
  // 25400 turns micrometres into pixels per inch, the inverse of the unit-2 factor ResolutionOf
  // applies on reading, so the size survives a round trip.
  const double n = double(denominator) * 25400.0 / double(pixelSize) + 0.5;
  return std::max<uint32_t>(1, platform::FloatToInt<uint32_t>(n));
}

class EntryList {
 public:
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    entries_.push_back(MakeEntry(tag, type, count, value));
  }
  void AddFloat(uint16_t tag, float value) { entries_.push_back(MakeFloatEntry(tag, value)); }
  // TIFF readers expect the entries of an IFD in ascending tag order (0xF003 is added after 0xF016).
  void SortByTag() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TiffIfdEntry& a, const TiffIfdEntry& b) { return a.tag < b.tag; });
  }
  const std::vector<TiffIfdEntry>& Entries() const { return entries_; }

 private:
  std::vector<TiffIfdEntry> entries_;
};

struct TagValues {
  const MakerBlock* maker;
  const TiffPrivateTags* privateTags;
  int32_t level;
  const uint16_t* tagF003Value;
  bool makerRangeIsFloat;
  const TiffExtraShift* extraShift;
  const float* tagF016Value;
};

EntryList BuildEntries(const Layout& l, int32_t width, int32_t height, int32_t bytesPerPixel, bool colourMap,
                       const TagValues& v) {
  EntryList e;
  // Narrowing to 32 bits keeps the low bits, so the signed offsets below go out as their
  // two's-complement pattern.
  const auto u32 = [](int64_t x) { return static_cast<uint32_t>(x); };
  e.Add(kTagNewSubfileType, kTypeLong, 1, 0);
  e.Add(kTagImageWidth, kTypeShort, 1, u32(width));
  e.Add(kTagImageLength, kTypeShort, 1, u32(height));
  e.Add(kTagBitsPerSample, kTypeShort, 1, u32(8 * bytesPerPixel));
  e.Add(kTagCompression, kTypeShort, 1, 1);
  e.Add(kTagPhotometric, kTypeShort, 1, colourMap ? kPhotometricPalette : kPhotometricBlackIsZero);
  // One strip's offset (16, right after the header) and byte count fit in the entry itself; with
  // more strips the entries point at the arrays Trailer writes.
  e.Add(kTagStripOffsets, kTypeLong, u32(l.strips), l.strips == 1 ? 16 : u32(l.StripOffsetsAt()));
  e.Add(kTagSamplesPerPixel, kTypeShort, 1, 1);
  e.Add(kTagRowsPerStrip, kTypeLong, 1, u32(l.rowsPerStrip));
  e.Add(kTagStripByteCounts, kTypeLong, u32(l.strips), l.strips == 1 ? u32(l.imageBytes) : u32(l.StripCountsAt()));
  // A rational is 8 bytes, too large for an entry, so both always sit at RationalsAt.
  e.Add(kTagXResolution, kTypeRational, 1, u32(l.RationalsAt()));
  e.Add(kTagYResolution, kTypeRational, 1, u32(l.RationalsAt() + 8));
  e.Add(kTagPlanarConfiguration, kTypeShort, 1, 1);
  // Unit 2 is inches, matching the pixels per inch in the numerators.
  e.Add(kTagResolutionUnit, kTypeShort, 1, 2);
  // Three channels of 256 SHORT values, stored right after the pixel rows.
  if (colourMap) e.Add(kTagColorMap, kTypeShort, u32(3 * kColourMapEntries), u32(16 + l.imageBytes));
  if (v.privateTags) {
    TiffPrivateTags tags = *v.privateTags;
    // Level 2 and above normalise as Update does; levels 0 and 1 write only the two offsets, as
    // given.
    if (v.level >= 2) NormaliseOffset(tags);
    e.Add(kTagRowOffset, kTypeSLong, 1, u32(tags.rowOffset));
    e.Add(kTagColumnOffset, kTypeSLong, 1, u32(tags.columnOffset));
    if (v.level >= 2) {
      e.AddFloat(kTagRowFraction, tags.rowFraction);
      e.AddFloat(kTagColumnFraction, tags.columnFraction);
    }
    if (v.level >= 3) {
      e.AddFloat(kTagF012, tags.valueF012);
      e.AddFloat(kTagF013, tags.valueF013);
    }
  }
  if (v.extraShift) {
    e.AddFloat(kTagExtraRowShift, v.extraShift->extraRowShift);
    e.AddFloat(kTagExtraColumnShift, v.extraShift->extraColumnShift);
  }
  // F016 is written only when its value exceeds kTagF016Threshold.
  if (v.tagF016Value && *v.tagF016Value > kTagF016Threshold) e.AddFloat(kTagF016, *v.tagF016Value);
  if (v.tagF003Value) e.Add(kTagF003, kTypeShort, 1, *v.tagF003Value);
  // An empty range, low equal to high, writes no maker entries.
  if (v.maker && v.maker->low != v.maker->high) {
    const uint16_t type = v.makerRangeIsFloat ? kTypeFloat : kTypeSLong;
    e.Add(kTagMakerLow, type, 1, u32(v.maker->low));
    e.Add(kTagMakerHigh, type, 1, u32(v.maker->high));
  }
  e.SortByTag();
  return e;
}

template <class T>
void Put(std::vector<uint8_t>& out, T value) {
  // Bytes go out in memory order; the header's 'II' declares them little-endian.
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Everything after the pixel rows, built in memory and written at once.
std::vector<uint8_t> Trailer(const Layout& l, const RgbQuad* palette, int32_t paletteCount, float pixelSizeX,
                             float pixelSizeY, const EntryList& entries) {
  std::vector<uint8_t> out;
  if (l.colourMapBytes) {
    const int64_t given = std::min<int64_t>(paletteCount, kColourMapEntries);
    // The map holds all reds, then all greens, then all blues, each widened to 16 bits so 0xFF
    // becomes 0xFF00; slots past the palette are 0 and palettes past 256 are cut.
    for (uint8_t RgbQuad::*component : {&RgbQuad::red, &RgbQuad::green, &RgbQuad::blue})
      for (int64_t i = 0; i < kColourMapEntries; ++i)
        Put<uint16_t>(out, i < given ? uint16_t(palette[i].*component << 8) : 0);
  }
  // Both rationals share the denominator chosen from the horizontal size.
  const uint32_t denominator = ResolutionDenominator(pixelSizeX);
  Put(out, ResolutionNumerator(denominator, pixelSizeX));
  Put(out, denominator);
  Put(out, ResolutionNumerator(denominator, pixelSizeY));
  Put(out, denominator);
  for (int64_t i = 0; i < l.strips; ++i) Put(out, static_cast<uint32_t>(16 + i * l.stripBytes));
  for (int64_t i = 0; i < l.strips; ++i)
    Put(out, static_cast<uint32_t>(i + 1 < l.strips ? l.stripBytes : l.imageBytes - i * l.stripBytes));
  Put(out, static_cast<uint16_t>(entries.Entries().size()));
  for (const TiffIfdEntry& e : entries.Entries()) Put(out, e);
  // A next-IFD offset of 0 ends the chain, so the file holds one image.
  Put<uint32_t>(out, 0);
  return out;
}

}  // namespace

int WriteTiff(const char* fileName, const uint8_t* pixels, int32_t bytesPerPixel, int32_t width, int32_t height,
              float pixelSizeX, float pixelSizeY, int32_t paletteCount, const RgbQuad* palette,
              const MakerBlock* maker, const TiffPrivateTags* privateTags, int32_t* err,
              const uint16_t* tagF003Value, bool makerRangeIsFloat, int64_t rowStride, int32_t level,
              const TiffExtraShift* extraShift, const float* tagF016Value) {
  SetError(err, kErrNone);
  // Sides above 65535 cannot be written as SHORT, and only 1, 2 or 4 bytes per pixel are accepted.
  if (!fileName || !pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  // A palette applies only to one-byte pixels; all other files are written as black-is-zero grey.
  const bool colourMap = paletteCount > 0 && palette && bytesPerPixel == 1;
  const Layout layout = LayOut(width, height, bytesPerPixel, colourMap);
  const TagValues values{maker, privateTags, std::clamp(level, 0, kMaxPrivateTagLevel), tagF003Value,
                         makerRangeIsFloat, extraShift, tagF016Value};
  const EntryList entries = BuildEntries(layout, width, height, bytesPerPixel, colourMap, values);
  // Checked before the file is created, so an image too large for 32-bit offsets creates no file.
  if (layout.ifdOffset + 2 + 12 * int64_t(entries.Entries().size()) + 4 > kMaxFileBytes) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    OutputFile out(fileName);
    // A nonzero cause from Create is thrown and reaches the catch below.
    if (const int cause = out.Create()) throw int{cause};
    // 'II' and 42 mark a little-endian TIFF; the IFD offset follows at byte 4.
    uint8_t head[16] = {'I', 'I', 42, 0};
    const auto ifdOffset = static_cast<uint32_t>(layout.ifdOffset);
    std::memcpy(head + 4, &ifdOffset, 4);
    std::memcpy(head + 8, kMakerHead, 8);
    out.Write(head, sizeof head);
    // A stride of 0 or less means rows packed at rowBytes.
    const int64_t stride = rowStride > 0 ? rowStride : layout.rowBytes;
    // Starts at the buffer's last row and steps back, so the row stored last in memory is written
    // first, as the image's top.
    out.WriteRows(pixels + (height - 1) * stride, -stride, height, size_t(layout.rowBytes));
    const std::vector<uint8_t> trailer = Trailer(layout, palette, paletteCount, pixelSizeX, pixelSizeY, entries);
    out.Write(trailer.data(), trailer.size());
    // Reached only after every write above succeeded.
    out.Commit();
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}
