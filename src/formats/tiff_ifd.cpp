/*
 * Parses the 8-byte TIFF head and reads one IFD, converting its 12-byte entries between the file's
 * byte order and host order. ReadHead supplies the byte order and IFD offset that ReadIfd needs.
 * ReadIfd usually fetches the count and every entry with a single pread, then swaps each entry of
 * a big-endian file. Summarise walks the host-order entries once, keeping standard tags in a
 * Directory and passing every other tag to NotePrivate. ReadsNatively judges that Directory.
 * Values always come from the 4-byte field, so an entry whose data lie elsewhere yields its
 * offset.
 */
#include "formats/tiff_ifd.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "formats/io_errors.h"

namespace tiff_ifd {

namespace {

// Most IFDs have fewer entries; one request then reads the count and all of them.
constexpr size_t kLikelyEntries = 40;

// Swaps the value field of an entry whose type and count are given in host order: values that fill
// the field are swapped as a whole, pairs of 16-bit values half by half, bytes not at all; a field
// holding an offset is a 32-bit number.
void SwapValueField(uint8_t value[4], uint16_t type, uint32_t count) noexcept {
  const bool sixteenBit = type == kTypeShort || type == kTypeSShort;
  // Unknown type numbers count as byte-sized, so up to four of them are left unswapped.
  const bool byteSized = type == kTypeByte || type == kTypeAscii || type == kTypeSByte || type == kTypeUndefined ||
                         type < kTypeShort || type > kTypeDouble;
  // Two SHORTs fit the field. Three or more mean the field is an offset, which is swapped as 32
  // bits below.
  if (sixteenBit && count <= 2) {
    std::swap(value[0], value[1]);
    std::swap(value[2], value[3]);
  } else if (!byteSized || count > 4) {
    std::swap(value[0], value[3]);
    std::swap(value[1], value[2]);
  }
}

}  // namespace

TiffIfdEntry ToFileOrder(const TiffIfdEntry& entry, bool bigEndian) noexcept {
  if (!bigEndian) return entry;
  TiffIfdEntry e = entry;
  // The value field is swapped first, while type and count are still readable in host order.
  SwapValueField(e.value, entry.type, entry.count);
  e.tag = __builtin_bswap16(e.tag);
  e.type = __builtin_bswap16(e.type);
  e.count = __builtin_bswap32(e.count);
  return e;
}

bool ParseHead(const uint8_t bytes[8], Head& head) noexcept {
  if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) head.bigEndian = false;
  else if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42) head.bigEndian = true;
  else return false;
  // The offset uses the order the letters gave, so "II" followed by 08 00 00 00 gives 8.
  head.ifdOffset = Load32(bytes + 4, head.bigEndian);
  return true;
}

Head ReadHead(platform::File& file) {
  uint8_t bytes[8] = {};
  Head head;
  // A file shorter than 8 bytes counts as no TIFF, like a wrong signature. Both throw the plain
  // int code.
  if (file.ReadAt(bytes, sizeof bytes, 0) < sizeof bytes || !ParseHead(bytes, head)) throw int{kErrInvalidFile};
  return head;
}

uint16_t Load16(const uint8_t* p, bool bigEndian) noexcept {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return bigEndian ? __builtin_bswap16(v) : v;
}

uint32_t Load32(const uint8_t* p, bool bigEndian) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return bigEndian ? __builtin_bswap32(v) : v;
}

Ifd ReadIfd(platform::File& file, const Head& head) {
  // The first request may run into the end of the file (our own files end with their IFD); one pread
  // then says so, and whatever is still missing is read exactly.
  std::vector<uint8_t> bytes(2 + 12 * kLikelyEntries);
  ssize_t first;
  // Only EINTR is retried. A short count is no error here, since the IFD may end the file.
  do first = ::pread(file.Descriptor(), bytes.data(), bytes.size(), head.ifdOffset);
  while (first < 0 && errno == EINTR);
  if (first < 0) throw platform::FileException{platform::CauseFromErrno(errno), errno, file.Path()};
  size_t got = size_t(first);
  // With zero or one byte so far, the 2-byte count is finished by an exact read from where the
  // pread stopped.
  if (got < 2) got += file.ReadAt(bytes.data() + got, 2 - got, int64_t{head.ifdOffset} + int64_t(got));
  if (got < 2) throw int{kErrInvalidFile};
  // The count is at most 65535, so needed is at most 786,422 bytes. A count of 0 gives an empty
  // IFD.
  const size_t count = Load16(bytes.data(), head.bigEndian);
  const size_t needed = 2 + 12 * count;
  if (got < needed) {
    // With 50 entries, needed is 602 while a full first read gave 482. The buffer grows to 602 and
    // ReadAt fetches the last 120 bytes. The max keeps bytes already read.
    bytes.resize(std::max(needed, bytes.size()));
    got += file.ReadAt(bytes.data() + got, needed - got, int64_t{head.ifdOffset} + int64_t(got));
    if (got < needed) throw int{kErrInvalidFile};
  }
  Ifd ifd;
  ifd.firstEntryAt = int64_t{head.ifdOffset} + 2;
  ifd.entries.resize(count);
  // The file bytes go straight into the entries, so each TiffIfdEntry is taken as 12 bytes in file
  // layout.
  if (count > 0) std::memcpy(ifd.entries.data(), bytes.data() + 2, 12 * count);
  // Source and destination may be the same entry, because SwapIfdEntry works on a copy.
  if (head.bigEndian)
    for (TiffIfdEntry& e : ifd.entries) SwapIfdEntry(&e, &e);
  return ifd;
}

// No byte-order handling happens here: the four bytes are read as the host stores them.
uint32_t RawValue(const TiffIfdEntry& entry) noexcept {
  uint32_t v;
  std::memcpy(&v, entry.value, 4);
  return v;
}

// Signed types are sign-extended, so an SSHORT of 0xFFFE gives -2. LONG, offsets and unknown types
// give the unsigned 32 bits.
int64_t TypedValue(const TiffIfdEntry& entry) noexcept {
  const uint32_t raw = RawValue(entry);
  switch (entry.type) {
    case kTypeByte: return uint8_t(raw);
    case kTypeSByte: return int8_t(uint8_t(raw));
    case kTypeShort: return uint16_t(raw);
    case kTypeSShort: return int16_t(uint16_t(raw));
    case kTypeSLong: return int32_t(raw);
    default: return raw;
  }
}

float FloatValue(const TiffIfdEntry& entry) noexcept { return std::bit_cast<float>(RawValue(entry)); }

TiffIfdEntry MakeEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) noexcept {
  TiffIfdEntry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  // The value is stored as a host uint32, where RawValue reads it back. ToFileOrder then produces
  // file order.
  std::memcpy(e.value, &value, 4);
  return e;
}

TiffIfdEntry MakeFloatEntry(uint16_t tag, float value) noexcept {
  return MakeEntry(tag, kTypeFloat, 1, std::bit_cast<uint32_t>(value));
}

namespace {

void NotePrivate(const TiffIfdEntry& e, PrivateValues& p) noexcept {
  const bool isFloat = e.type == kTypeFloat;
  switch (e.tag) {
    // RawValue is used whatever the type, so a SHORT offset is not sign-extended.
    case kTagRowOffset: p.hasRowOffset = true, p.rowOffset = int32_t(RawValue(e)); break;
    case kTagColumnOffset: p.hasColumnOffset = true, p.columnOffset = int32_t(RawValue(e)); break;
    case kTagF003: p.hasF003 = true, p.valueF003 = uint16_t(RawValue(e)); break;
    // A fraction that is not FLOAT is ignored here but is still counted in offsetEntries below.
    case kTagRowFraction: if (isFloat) p.hasRowFraction = true, p.rowFraction = FloatValue(e); break;
    case kTagColumnFraction: if (isFloat) p.hasColumnFraction = true, p.columnFraction = FloatValue(e); break;
    case kTagF012: if (isFloat) p.hasF012 = true, p.valueF012 = FloatValue(e); break;
    case kTagF013: if (isFloat) p.hasF013 = true, p.valueF013 = FloatValue(e); break;
    case kTagExtraRowShift: if (isFloat) p.hasExtraRowShift = true, p.extraRowShift = FloatValue(e); break;
    case kTagExtraColumnShift: if (isFloat) p.hasExtraColumnShift = true, p.extraColumnShift = FloatValue(e); break;
    // This tag is kept for any type. f016IsFloat stays true once a FLOAT entry was seen, even when
    // a later entry overwrites the value.
    case kTagF016:
      p.hasF016 = true;
      p.f016IsFloat = p.f016IsFloat || isFloat;
      p.valueF016 = FloatValue(e);
      break;
    case kTagMakerLow:
    case kTagMakerHigh:
      p.hasMakerRange = true;
      (e.tag == kTagMakerLow ? p.makerLow : p.makerHigh) = int32_t(RawValue(e));
      // The flag follows the last of the two maker entries seen. It is true for any type except
      // SLONG.
      p.makerRangeIsFloat = e.type != kTypeSLong;
      break;
    default: return;
  }
  // Only recognised private tags reach this point. F012 and F013 lie inside F010..F015 and count,
  // while F003, F016 and the maker tags do not. Each duplicate counts again.
  if (e.tag == kTagRowOffset || e.tag == kTagColumnOffset ||
      (e.tag >= kTagRowFraction && e.tag <= kTagExtraColumnShift))
    ++p.offsetEntries;
}

}  // namespace

Directory Summarise(const Ifd& ifd) noexcept {
  Directory d;
  for (const TiffIfdEntry& e : ifd.entries) {
    // Sign extension comes before the cut to 32 bits, so an SSHORT of -1 becomes 4294967295.
    const auto value = uint32_t(TypedValue(e));
    switch (e.tag) {
      case kTagImageWidth: d.width = value; break;
      case kTagImageLength: d.height = value; break;
      case kTagBitsPerSample: d.bitsPerSample = value; break;
      case kTagCompression: d.compression = value; break;
      case kTagPhotometric: d.photometric = value; break;
      case kTagSamplesPerPixel: d.samplesPerPixel = value; break;
      case kTagSampleFormat: d.sampleFormat = value; break;
      case kTagRowsPerStrip: d.rowsPerStrip = value; break;
      case kTagResolutionUnit: d.resolutionUnit = value; break;
      case kTagTileWidth: d.tiled = true; break;
      case kTagStripOffsets: d.hasStripOffsets = true, d.stripOffsets = e; break;
      case kTagXResolution: d.hasXResolution = true, d.xResolutionAt = RawValue(e); break;
      case kTagYResolution: d.hasYResolution = true, d.yResolutionAt = RawValue(e); break;
      case kTagColorMap: d.hasColorMap = true, d.colorMap = e; break;
      // When a tag repeats, the later entry overwrites the earlier one.
      default: NotePrivate(e, d.priv);
    }
  }
  return d;
}

// A samplesPerPixel of 0 passes too. The Directory defaults let a file lacking compression or
// photometric tags qualify.
bool ReadsNatively(const Directory& dir) noexcept {
  const bool wholeBytes = dir.bitsPerSample == 8 || dir.bitsPerSample == 16 || dir.bitsPerSample == 24 ||
                          dir.bitsPerSample == 32;
  return (dir.photometric == kPhotometricBlackIsZero || dir.photometric == kPhotometricPalette) &&
         dir.compression == 1 && dir.samplesPerPixel <= 1 && wholeBytes && !dir.tiled && dir.hasStripOffsets;
}

}  // namespace tiff_ifd

// Turns a big-endian file entry into host order. The header is swapped first so SwapValueField
// sees the real type and count, the reverse of ToFileOrder's order.
TiffIfdEntry* SwapIfdEntry(TiffIfdEntry* destination, const TiffIfdEntry* source) noexcept {
  TiffIfdEntry e = *source;
  e.tag = __builtin_bswap16(e.tag);
  e.type = __builtin_bswap16(e.type);
  e.count = __builtin_bswap32(e.count);
  tiff_ifd::SwapValueField(e.value, e.type, e.count);
  *destination = e;
  return destination;
}
