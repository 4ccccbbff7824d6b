/*
 * Reads and writes the TIFF-structured block that holds property 0x9286. FindExifComment skips an
 * optional APP1 prefix, checks the byte-order mark and the number 42, then looks for the tag in
 * IFD0 and, failing that, in the IFD that the Exif pointer entry names. TakeComment copies the
 * value out, from the entry itself or from the offset it holds. BuildExifComment writes a fixed
 * little-endian layout through the Put helpers, so its offsets are constants. TiffView::Fits is
 * the only bounds check: U16, U32 and At read unchecked, so every read here follows a Fits that
 * covers it.
 */
#include "formats/exif_comment.h"

#include <cstring>

namespace {

// A block that starts with these six bytes is moved past them before its TIFF header is read.
constexpr uint8_t kApp1Prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kExifIfdPointerTag = 0x8769;
constexpr uint16_t kExifVersionTag = 0x9000;
// The Exif IFD pointer is accepted as either of these two types, and only with a count of one.
constexpr uint16_t kExifTypeLong = 4;
constexpr uint16_t kExifTypeIfd = 13;
// Tag (2), type (2), count (4), then a 4-byte field holding the value or its offset.
constexpr size_t kEntryBytes = 12;

// Bounds-checked reads of a TIFF structure in either byte order.
class TiffView {
 public:
  TiffView(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), bigEndian_(bigEndian) {}

  // Written as a subtraction after offset <= size_ so nothing can overflow; for size 10, offset 8
  // and 3 bytes the test is 3 <= 2, false.
  bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  uint16_t U16(uint64_t at) const {
    const uint8_t* p = data_ + at;
    return bigEndian_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint32_t U32(uint64_t at) const {
    const uint8_t* p = data_ + at;
    return bigEndian_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                      : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  const uint8_t* At(uint64_t at) const { return data_ + at; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool bigEndian_;
};

struct IfdEntry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valueAt = 0;  // the value itself when it fits in 4 bytes, else where the offset points
};

// The entry of `tag` in the IFD at `ifd`; false when the IFD or the entry does not fit.
bool FindEntry(const TiffView& tiff, uint64_t ifd, uint16_t tag, IfdEntry& entry) {
  if (!tiff.Fits(ifd, 2)) return false;
  const uint16_t count = tiff.U16(ifd);
  // The whole entry table is checked before the loop, so the unchecked reads inside it stay in
  // bounds; the product is taken in 64 bits for up to 65535 entries.
  if (!tiff.Fits(ifd + 2, uint64_t{count} * kEntryBytes)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    // Entry i sits 2 bytes past the count; with the IFD at 8, entry 1 starts at 22.
    const uint64_t at = ifd + 2 + uint64_t{i} * kEntryBytes;
    if (tiff.U16(at) != tag) continue;
    entry.type = tiff.U16(at + 2);
    entry.count = tiff.U32(at + 4);
    // The first entry with the tag wins; a later duplicate is never seen.
    entry.valueAt = at + 8;
    return true;
  }
  return false;
}

// For these element types the count is the number of bytes, so the value can be copied as it is.
bool IsByteType(uint16_t type) { return type == 1 || type == kExifTypeAscii || type == 6 || type == kExifTypeUndefined; }

CommentProperty TakeComment(const TiffView& tiff, const IfdEntry& e) {
  if (!IsByteType(e.type)) return {};
  // Up to four bytes sit in the field itself; a longer value lies at the offset the field holds,
  // counted from the start of the TIFF header.
  const uint64_t at = e.count <= 4 ? e.valueAt : tiff.U32(e.valueAt);
  // A count of zero still returns the type, so the result reads as present with an empty value.
  if (!tiff.Fits(at, e.count)) return {};
  return {e.type, std::vector<uint8_t>(tiff.At(at), tiff.At(at) + e.count)};
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(out, tag);
  Put16(out, type);
  Put32(out, count);
  Put32(out, value);
}

}  // namespace

CommentProperty FindExifComment(const uint8_t* data, size_t size) {
  if (data == nullptr) return {};
  if (size >= sizeof kApp1Prefix && std::memcmp(data, kApp1Prefix, sizeof kApp1Prefix) == 0) {
    data += sizeof kApp1Prefix;
    size -= sizeof kApp1Prefix;
  }
  // Eight bytes: byte-order mark, the number 42 and the offset of IFD0.
  if (size < 8) return {};
  const bool little = data[0] == 'I' && data[1] == 'I';
  const bool big = data[0] == 'M' && data[1] == 'M';
  if (!little && !big) return {};
  const TiffView tiff(data, size, big);
  if (tiff.U16(2) != 42) return {};
  const uint64_t ifd0 = tiff.U32(4);

  IfdEntry entry;
  // A comment in IFD0 is preferred; if it has a type that is not taken, the result is empty and
  // the Exif IFD is not searched.
  if (FindEntry(tiff, ifd0, kCommentTag, entry)) return TakeComment(tiff, entry);
  if (!FindEntry(tiff, ifd0, kExifIfdPointerTag, entry)) return {};
  if ((entry.type != kExifTypeLong && entry.type != kExifTypeIfd) || entry.count != 1) return {};
  const uint64_t exifIfd = tiff.U32(entry.valueAt);
  if (!FindEntry(tiff, exifIfd, kCommentTag, entry)) return {};
  return TakeComment(tiff, entry);
}

std::vector<uint8_t> BuildExifComment(const CommentProperty& comment, bool withApp1Prefix) {
  // Layout: header (8), IFD0 with one entry (18) at 8, Exif IFD with two entries (30) at 26, value at 56.
  constexpr uint32_t kIfd0 = 8, kExifIfd = kIfd0 + 2 + kEntryBytes + 4, kValue = kExifIfd + 2 + 2 * kEntryBytes + 4;
  const auto count = static_cast<uint32_t>(comment.value.size());
  std::vector<uint8_t> out;
  out.reserve(sizeof kApp1Prefix + kValue + count);
  // Offsets count from the TIFF header, not from the prefix, so the constants above hold with or
  // without it.
  if (withApp1Prefix) out.assign(std::begin(kApp1Prefix), std::end(kApp1Prefix));
  // Written low byte first, giving the bytes 'I', 'I'.
  Put16(out, 'I' | 'I' << 8);
  Put16(out, 42);
  Put32(out, kIfd0);

  Put16(out, 1);
  PutEntry(out, kExifIfdPointerTag, kExifTypeLong, 1, kExifIfd);
  // A next-IFD offset of zero ends the chain.
  Put32(out, 0);

  Put16(out, 2);
  // The version "0230" fits in the field, and the low-byte-first write keeps its characters in
  // order.
  PutEntry(out, kExifVersionTag, kExifTypeUndefined, 4, uint32_t('0' | '2' << 8 | '3' << 16 | '0' << 24));
  Put16(out, kCommentTag);
  Put16(out, comment.type);
  Put32(out, count);
  // A short value is padded with zeros to four bytes; an empty one writes four zeros.
  if (count <= 4) {
    uint8_t inline4[4] = {};
    if (count != 0) std::memcpy(inline4, comment.value.data(), count);
    out.insert(out.end(), inline4, inline4 + 4);
  } else {
    Put32(out, kValue);
  }
  // After the Exif IFD's zero next-IFD offset the output is 56 bytes long, which is where a long
  // value goes.
  Put32(out, 0);
  if (count > 4) out.insert(out.end(), comment.value.begin(), comment.value.end());
  return out;
}
