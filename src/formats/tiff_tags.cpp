// The TIFF header reader and the private tags: normalising the offsets, reading them, and rewriting
// their values in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "formats/tiff_ifd.h"
#include "platform/float_convert.h"

using namespace tiff_ifd;

namespace {

// Converts a per-inch density to per metre: 300 pixels per inch gives about 300 × 39.37, some
// 11811 pixels per metre.
constexpr double kInchesPerMetre = 39.37007874015748;

// Rounds one axis' total to the nearest whole number and keeps the rest as its fraction.
void NormaliseAxis(int32_t& offset, float& fraction) {
  const float total = float(offset) + fraction;
  // A total that is infinite or not a number, such as one from a NaN fraction, leaves both values
  // unchanged.
  if (!std::isfinite(total)) return;
  const auto n = platform::FloatToInt<int32_t>(total >= 0 ? total + 0.5f : total - 0.5f);
  // When the total rounds back to the current offset, as offset 5 with fraction 0.3 does, the
  // fraction is kept as given rather than recomputed, so it gains no float error.
  if (n == offset) return;
  offset = n;
  // The total is kept: offset 5 with fraction 0.7 has total 5.7, rounds to 6, and leaves a
  // fraction of about -0.3.
  fraction = total - float(n);
}

// A fraction outside [-1, 1] (or not a number) is no fraction.
float CheckedFraction(float value) { return value >= -1 && value <= 1 ? value : 0; }

// Whatever OpenOrThrow throws reaches the catch-all blocks of ReadTiffHeader and
// UpdateTiffPrivateTags, which turn it into an error code.
platform::File OpenFile(const char* fileName, platform::OpenMode mode) {
  platform::File file;
  file.OpenOrThrow(fileName, mode);
  return file;
}

// Pixels per unit of one resolution rational, 0 when it cannot be known.
float ReadResolution(platform::File& file, bool present, uint32_t at, bool bigEndian) {
  if (!present) return 0;
  uint8_t bytes[8];
  // The rational's eight bytes, numerator then denominator, must all be read; a short read throws
  // kErrInvalidFile, so a truncated file fails the whole call.
  if (file.ReadAt(bytes, sizeof bytes, at) < sizeof bytes) throw int{kErrInvalidFile};
  const uint32_t numerator = Load32(bytes, bigEndian);
  uint32_t denominator = Load32(bytes + 4, bigEndian);
  // For example, 300/0 reads as 300 pixels per unit instead of dividing by zero.
  if (denominator == 0) denominator = 1;
  return float(numerator) / float(denominator);
}

// The pixel size and density of a file, by one rule whichever reader decodes its pixels: the rationals
// give pixels per unit (a denominator of 0 counting as 1); either resolution 0 (or absent) makes both
// sizes unknown (-1) and both densities 0. Otherwise size = factor / resolution micrometres, factor
// 25400 for inches (unit 2), 10000 for centimetres (unit 3) and 1 for any other unit, and the density
// is the pixels per metre of that same size, rounded.
struct Resolution {
  float sizeX = -1, sizeY = -1;
  int32_t pelsX = 0, pelsY = 0;
};

Resolution ResolutionOf(platform::File& file, const Head& head, const Directory& dir) {
  // Both rationals are read at the offsets the directory recorded, in the byte order the header
  // declared.
  const float x = ReadResolution(file, dir.hasXResolution, dir.xResolutionAt, head.bigEndian);
  const float y = ReadResolution(file, dir.hasYResolution, dir.yResolutionAt, head.bigEndian);
  Resolution r;
  if (x == 0 || y == 0) return r;
  // Worked case: unit 2 at 300 pixels per inch gives a size of 25400 / 300, about 84.67
  // micrometres, and about 11811 pixels per metre; unit 3 at 100 pixels per centimetre gives 100
  // micrometres and 10000 pixels per metre.
  const float factor = dir.resolutionUnit == 2 ? 25400.0f : dir.resolutionUnit == 3 ? 10000.0f : 1.0f;
  // Any other unit treats the rationals as pixels per micrometre, so the size is 1 / resolution
  // and the density is resolution × 10^6.
  const double pelsPerUnit = dir.resolutionUnit == 2 ? kInchesPerMetre : dir.resolutionUnit == 3 ? 100.0 : 1000000.0;
  const auto pels = [&](float resolution) { return platform::FloatToInt<int32_t>(resolution * pelsPerUnit + 0.5); };
  r.sizeX = factor / x;
  r.sizeY = factor / y;
  r.pelsX = pels(x);
  r.pelsY = pels(y);
  return r;
}

// Optional destinations of ReadTiffHeader; the reporting and header functions below test each
// pointer and skip the null ones.
struct HeaderOutputs {
  uint32_t* width;
  int32_t* height;
  float* pixelSizeX;
  float* pixelSizeY;
  BitmapInfoHeader* header;
  MakerBlock* maker;
  TiffPrivateTags* privateTags;
  int32_t* err;
  uint16_t* tagF003Value;
  bool* makerRangeIsFloat;
  TiffExtraShift* extraShift;
  float* tagF016Value;
};

// Fractions are clamped by CheckedFraction and the whole set is normalised before it is reported,
// so callers see rounded offsets and a valueF013 below 1 reported as 100.
void ReportPrivateTags(const PrivateValues& p, const HeaderOutputs& out) {
  TiffPrivateTags tags;
  tags.rowOffset = p.rowOffset;
  tags.columnOffset = p.columnOffset;
  tags.rowFraction = CheckedFraction(p.rowFraction);
  tags.columnFraction = CheckedFraction(p.columnFraction);
  tags.valueF012 = p.valueF012;
  tags.valueF013 = p.valueF013;
  NormaliseOffset(tags);
  if (out.privateTags) *out.privateTags = tags;
  // An F016 entry supersedes the extra shifts, as it does in Update, so the shifts are reported
  // only without it and otherwise keep the defaults ReadTiffHeader set.
  if (out.extraShift && !p.hasF016) {
    out.extraShift->extraRowShift = p.extraRowShift;
    out.extraShift->extraColumnShift = p.extraColumnShift;
  }
  // Without F016 the value keeps the kTagF016Absent that ReadTiffHeader stored; an F016 that is
  // not a float reports 0.
  if (out.tagF016Value && p.hasF016) *out.tagF016Value = p.f016IsFloat ? p.valueF016 : 0;
  if (out.tagF003Value) *out.tagF003Value = p.valueF003;
  // Stays false unless the file actually has a maker range.
  if (out.makerRangeIsFloat) *out.makerRangeIsFloat = p.hasMakerRange && p.makerRangeIsFloat;
  // The block is cleared first, so only low and high carry values from the file.
  if (out.maker) {
    *out.maker = MakerBlock{};
    out.maker->low = p.makerLow;
    out.maker->high = p.makerHigh;
  }
}

void ReportResolution(const Resolution& r, const HeaderOutputs& out) {
  if (out.pixelSizeX) *out.pixelSizeX = r.sizeX;
  if (out.pixelSizeY) *out.pixelSizeY = r.sizeY;
  if (out.header) {
    out.header->biXPelsPerMeter = r.pelsX;
    out.header->biYPelsPerMeter = r.pelsY;
  }
}

// The header of a file the picture codec decodes; width, height and resolution stay those of the
// file's tags.
int CodecHeader(const char* fileName, const Directory& dir, const Resolution& resolution, const HeaderOutputs& out) {
  BitmapInfoHeader decoded;
  // When the codec read fails, the function returns 0 before touching width, height or the
  // resolution outputs.
  if (!ReadGdiplusImageHeader(fileName, &decoded, out.maker, nullptr, out.err)) return 0;
  if (out.width) *out.width = dir.width;
  if (out.height) *out.height = int32_t(dir.height);
  if (out.header) *out.header = decoded;
  // Runs after the decoded header is copied, so the densities from the file's tags replace those
  // the codec produced.
  ReportResolution(resolution, out);
  return 1;
}

int NativeHeader(const Directory& dir, const Resolution& resolution, const HeaderOutputs& out) {
  uint32_t colours = 256;  // at most: the map of a palette file may be shorter, never longer
  // The map holds three channels, so a count of 768 gives 256 colours and 48 gives 16;
  // black-is-zero files and files without a map report 256.
  if (dir.photometric != kPhotometricBlackIsZero && dir.hasColorMap)
    colours = std::min<uint32_t>(dir.colorMap.count / 3, 256);

  if (out.width) *out.width = dir.width;
  if (out.height) *out.height = int32_t(dir.height);
  if (out.header) {
    BitmapInfoHeader& h = *out.header;
    // Zeroing first leaves every field not set below, such as the compression and image size, at
    // 0.
    h = BitmapInfoHeader{};
    h.biSize = sizeof h;
    h.biWidth = int32_t(dir.width);
    h.biHeight = int32_t(dir.height);
    h.biPlanes = uint16_t(dir.samplesPerPixel);
    h.biBitCount = uint16_t(dir.bitsPerSample);
    h.biClrUsed = h.biClrImportant = colours;
  }
  ReportResolution(resolution, out);
  return 1;
}

int ReadHeader(const char* fileName, const HeaderOutputs& out) {
  platform::File file = OpenFile(fileName, platform::OpenMode::kRead);
  const Head head = ReadHead(file);
  const Directory dir = Summarise(ReadIfd(file, head));
  // Width and height are handed out as int32_t in the header and the height output, so larger
  // values are rejected as an invalid file.
  if (dir.width > INT32_MAX || dir.height > INT32_MAX) throw int{kErrInvalidFile};
  // The private tags reach the outputs before the rationals are read, so a later throw returns 0
  // with them already filled.
  ReportPrivateTags(dir.priv, out);
  const Resolution resolution = ResolutionOf(file, head, dir);
  if (ReadsNatively(dir)) return NativeHeader(dir, resolution, out);
  // The codec reads the file by name, so this handle is closed first.
  file.Close();
  return CodecHeader(fileName, dir, resolution, out);
}

// Where the private entries of a file stand, and which of them count for each record.
struct PrivatePositions {
  // Each slot holds the file offset of a tag's 12-byte IFD entry; operator[] stays inside the
  // array only for tags from 0xF000 to 0xF016.
  std::optional<int64_t> at[0x17];  // by tag - 0xF000, for 0xF001..0xF016

  std::optional<int64_t>& operator[](uint16_t tag) { return at[tag - 0xF000]; }
  // An empty list yields true, since all_of holds vacuously; LevelTags never returns one.
  bool Has(std::span<const uint16_t> tags) {
    return std::all_of(tags.begin(), tags.end(), [&](uint16_t t) { return (*this)[t].has_value(); });
  }
  bool Has(std::initializer_list<uint16_t> tags) { return Has(std::span(tags.begin(), tags.size())); }
};

// F003 is excluded, so it is neither located nor read here; ReadTiffTagRecord takes it from
// ReadTiffHeader instead.
bool IsPrivateOffsetTag(uint16_t tag) { return tag >= kTagRowOffset && tag <= kTagF016 && tag != kTagF003; }

// The entries a rewrite at `level` needs: 1 the offsets, 2 also the fractions, any other level all six.
std::span<const uint16_t> LevelTags(int32_t level) {
  static constexpr uint16_t kTags[] = {kTagRowOffset, kTagColumnOffset, kTagColumnFraction,
                                       kTagRowFraction, kTagF012, kTagF013};
  // Levels 0, 3 and any other value take all six. This order, column fraction before row fraction,
  // is also the order in which Update rewrites entries by index.
  return std::span(kTags).first(level == 1 ? 2 : level == 2 ? 4 : 6);
}

struct UpdateArgs {
  TiffPrivateTags* privateTags;
  bool read;
  int32_t level;
  int32_t* levelFound;
  int32_t* extraShiftPresent;
  TiffExtraShift* extraShift;
  int32_t* tagF016Present;
  float* tagF016Value;
};

// Offsets are taken from the raw value whatever their type; fractions, F012, F013 and the shifts
// only when stored as floats, so other types leave the reset defaults.
void ReadPrivate(const TiffIfdEntry& e, const UpdateArgs& a) {
  const bool isFloat = e.type == kTypeFloat;
  TiffPrivateTags* t = a.privateTags;
  switch (e.tag) {
    case kTagRowOffset: if (t) t->rowOffset = int32_t(RawValue(e)); break;
    case kTagColumnOffset: if (t) t->columnOffset = int32_t(RawValue(e)); break;
    case kTagRowFraction: if (t && isFloat) t->rowFraction = CheckedFraction(FloatValue(e)); break;
    case kTagColumnFraction: if (t && isFloat) t->columnFraction = CheckedFraction(FloatValue(e)); break;
    case kTagF012: if (t && isFloat) t->valueF012 = FloatValue(e); break;
    case kTagF013: if (t && isFloat) t->valueF013 = FloatValue(e); break;
    case kTagExtraRowShift: if (a.extraShift && isFloat) a.extraShift->extraRowShift = FloatValue(e); break;
    case kTagExtraColumnShift: if (a.extraShift && isFloat) a.extraShift->extraColumnShift = FloatValue(e); break;
    case kTagF016: if (a.tagF016Value) *a.tagF016Value = FloatValue(e); break;
    default: break;
  }
}

int Update(const char* fileName, const UpdateArgs& a) {
  // Read mode opens the file read-only, so a read never needs write access.
  platform::File file = OpenFile(fileName, a.read ? platform::OpenMode::kRead : platform::OpenMode::kReadWrite);
  // Reset first so that entries the file lacks read back as defaults.
  if (a.read) {
    if (a.privateTags) *a.privateTags = TiffPrivateTags{};
    if (a.extraShift) *a.extraShift = TiffExtraShift{};
  }
  const Head head = ReadHead(file);
  const Ifd ifd = ReadIfd(file, head);
  PrivatePositions positions;
  for (size_t i = 0; i < ifd.entries.size(); ++i) {
    const TiffIfdEntry& e = ifd.entries[i];
    if (!IsPrivateOffsetTag(e.tag)) continue;
    // Entries are 12 bytes each, so entry 3 of an IFD whose first entry is at 1000 sits at 1036.
    // An F016 that is not a float gets no position and counts as absent; a tag seen twice keeps
    // its last position.
    if (e.tag != kTagF016 || e.type == kTypeFloat) positions[e.tag] = ifd.firstEntryAt + 12 * int64_t(i);
    if (a.read) ReadPrivate(e, a);
  }
  const bool hasF016 = positions[kTagF016].has_value();
  // With F016 present the shift entries are ignored for reporting and writing alike, and shifts
  // already read are zeroed.
  if (hasF016) {
    positions[kTagExtraRowShift].reset();
    positions[kTagExtraColumnShift].reset();
    if (a.read && a.extraShift) a.extraShift->extraRowShift = a.extraShift->extraColumnShift = 0;
  }
  // Each pair is tested on its own, so the level is that of the highest pair present: a file with
  // only F012 and F013 reports level 3 though it has no offsets.
  int32_t level = 0;
  if (positions.Has({kTagRowOffset, kTagColumnOffset})) level = 1;
  if (positions.Has({kTagRowFraction, kTagColumnFraction})) level = 2;
  if (positions.Has({kTagF012, kTagF013})) level = 3;
  if (a.levelFound) *a.levelFound = level;
  if (a.extraShiftPresent) *a.extraShiftPresent = positions[kTagExtraRowShift] || positions[kTagExtraColumnShift];
  if (a.tagF016Present) *a.tagF016Present = hasF016;
  // Read mode ends here, before any check of the records to be written.
  if (a.read) return 1;

  // Every given record must find all its entries before anything is written.
  const bool shiftFits = !a.extraShift || positions.Has({kTagExtraRowShift, kTagExtraColumnShift});
  // Checked against the caller's level, not the level found: asking for level 3 on a file with
  // offsets and fractions but no F012 or F013 fails.
  const bool tagsFit = !a.privateTags || positions.Has(LevelTags(a.level));
  const bool f016Fits = !a.tagF016Value || hasF016;
  // A write call that gives no record to write is rejected as well.
  if ((!a.privateTags && !a.extraShift && !a.tagF016Value) || !shiftFits || !tagsFit || !f016Fits)
    throw int{kErrInvalidFile};

  // Each entry is overwritten whole at its recorded offset, so the file's length and all other
  // offsets stay as they were; the checks above ensure every position dereferenced here exists.
  const auto rewrite = [&](const TiffIfdEntry& entry) {
    const TiffIfdEntry stored = ToFileOrder(entry, head.bigEndian);
    file.WriteAt(&stored, sizeof stored, *positions[entry.tag]);
  };
  if (a.tagF016Value) rewrite(MakeFloatEntry(kTagF016, *a.tagF016Value));
  if (a.extraShift) {
    rewrite(MakeFloatEntry(kTagExtraRowShift, a.extraShift->extraRowShift));
    rewrite(MakeFloatEntry(kTagExtraColumnShift, a.extraShift->extraColumnShift));
  }
  if (a.privateTags) {
    TiffPrivateTags tags = *a.privateTags;
    // Level 1 writes the offsets as given; level 0 and negative levels rewrite all six entries
    // but, like level 1, skip this normalisation.
    if (a.level >= 2) NormaliseOffset(tags);
    // The loop takes all[i] by index, so this order must stay that of kTags in LevelTags.
    const std::pair<uint16_t, TiffIfdEntry> all[] = {
        {kTagRowOffset, MakeEntry(kTagRowOffset, kTypeSLong, 1, uint32_t(tags.rowOffset))},
        {kTagColumnOffset, MakeEntry(kTagColumnOffset, kTypeSLong, 1, uint32_t(tags.columnOffset))},
        {kTagColumnFraction, MakeFloatEntry(kTagColumnFraction, tags.columnFraction)},
        {kTagRowFraction, MakeFloatEntry(kTagRowFraction, tags.rowFraction)},
        {kTagF012, MakeFloatEntry(kTagF012, tags.valueF012)},
        {kTagF013, MakeFloatEntry(kTagF013, tags.valueF013)},
    };
    for (size_t i = 0; i < LevelTags(a.level).size(); ++i) rewrite(all[i].second);
  }
  return 1;
}

}  // namespace

// Column first, then row; the two axes do not affect each other.
void NormaliseOffset(TiffPrivateTags& tags) noexcept {
  NormaliseAxis(tags.columnOffset, tags.columnFraction);
  NormaliseAxis(tags.rowOffset, tags.rowFraction);
  // Any valueF013 below 1, such as 0 or -5, becomes 100; a NaN compares false and is kept.
  if (tags.valueF013 < 1) tags.valueF013 = 100;
}

int ReadTiffHeader(const char* fileName, uint32_t* width, int32_t* height, float* pixelSizeX, float* pixelSizeY,
                   BitmapInfoHeader* header, MakerBlock* maker, TiffPrivateTags* privateTags, int32_t* err,
                   uint16_t* tagF003Value, bool* makerRangeIsFloat, TiffExtraShift* extraShift,
                   float* tagF016Value) {
  SetError(err, kErrNone);
  if (!fileName) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  // These outputs get defaults before the file is opened, so entries the file lacks, or a failed
  // read, leave these values; width, height, sizes and header get no preset.
  if (makerRangeIsFloat) *makerRangeIsFloat = false;
  // kTagF016Absent marks that no F016 entry was found.
  if (tagF016Value) *tagF016Value = kTagF016Absent;
  if (privateTags) *privateTags = TiffPrivateTags{};
  if (extraShift) *extraShift = TiffExtraShift{};
  if (tagF003Value) *tagF003Value = 0;
  const HeaderOutputs out{width, height, pixelSizeX, pixelSizeY, header, maker, privateTags,
                          err, tagF003Value, makerRangeIsFloat, extraShift, tagF016Value};
  try {
    return ReadHeader(fileName, out);
  } catch (...) {
    // Any exception ends here: CurrentExceptionCode, given kErrMemory, turns it into the error
    // code and the call returns 0.
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int UpdateTiffPrivateTags(const char* fileName, TiffPrivateTags* privateTags, int32_t* err, bool read,
                          int32_t level, int32_t* levelFound, int32_t* extraShiftPresent,
                          TiffExtraShift* extraShift, int32_t* tagF016Present, float* tagF016Value) {
  // The presence flags are cleared first, so they read 0 even when the arguments are rejected.
  for (int32_t* flag : {levelFound, extraShiftPresent, tagF016Present})
    if (flag) *flag = 0;
  SetError(err, kErrNone);
  if (!fileName) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    // The braces fill UpdateArgs in member order, so this list must stay aligned with the struct.
    return Update(fileName,
                  {privateTags, read, level, levelFound, extraShiftPresent, extraShift, tagF016Present, tagF016Value});
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int ReadTiffTagRecord(const char* fileName, TiffTagRecord& record, int32_t* err) {
  // The record is cleared at once and replaced only after both reads succeed, so any failure
  // leaves it cleared.
  record = TiffTagRecord{};
  TiffTagRecord read;
  int32_t extraShiftPresent = 0, f016Present = 0;
  // Two passes over the file: the private entries in read mode at level 0, then a header read
  // whose only output besides the error is F003.
  if (!UpdateTiffPrivateTags(fileName, &read.offsets, err, true, 0, &read.level, &extraShiftPresent,
                             &read.extraShift, &f016Present, &read.tagF016) ||
      !ReadTiffHeader(fileName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, err, &read.tagF003))
    return 0;
  read.hasExtraShift = extraShiftPresent != 0;
  read.hasF016 = f016Present != 0;
  // A file without F016 records kTagF016Absent, whatever the read left there.
  if (!read.hasF016) read.tagF016 = kTagF016Absent;
  record = read;
  return 1;
}
