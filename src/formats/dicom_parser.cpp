#include "formats/dicom_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>

#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"

// Reads the file through a small window, so that walking a few hundred element headers and skipping
// the pixel data costs a couple of system calls instead of two per element. Positions may run past the
// end of the file (a length pointing beyond it); reads there return nothing without a system call.
class DicomStream {
 public:
  DicomStream(platform::File& file, int64_t length) : file_(file), length_(length) {}

  int64_t Position() const noexcept { return position_; }
  void SeekTo(int64_t position) noexcept { position_ = position; }
  void Skip(uint64_t bytes) noexcept { position_ += static_cast<int64_t>(bytes); }
  int64_t Remaining() const noexcept { return position_ < length_ ? length_ - position_ : 0; }

  // Returns the bytes read: fewer than asked only at the end of the file.
  size_t Read(void* data, size_t bytes) {
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < bytes && position_ < length_) {
      if (position_ >= windowStart_ && position_ < windowStart_ + static_cast<int64_t>(windowBytes_)) {
        const auto offset = static_cast<size_t>(position_ - windowStart_);
        const size_t take = std::min(bytes - done, windowBytes_ - offset);
        std::memcpy(out + done, window_ + offset, take);
        done += take;
        position_ += static_cast<int64_t>(take);
        continue;
      }
      if (bytes - done >= sizeof window_) {
        const size_t got = file_.ReadAt(out + done, bytes - done, position_);
        done += got;
        position_ += static_cast<int64_t>(got);
        break;
      }
      windowStart_ = position_;
      windowBytes_ = file_.ReadAt(window_, fill_, position_);
      fill_ = sizeof window_;
      if (windowBytes_ == 0) break;
    }
    return done;
  }
  bool ReadExact(void* data, size_t bytes) { return Read(data, bytes) == bytes; }

 private:
  platform::File& file_;
  int64_t length_;
  int64_t position_ = 0;
  int64_t windowStart_ = 0;
  size_t windowBytes_ = 0;
  // The first fill holds the meta group and the attributes of most files, whose pixel data follows
  // at once; a full window would mostly copy pixels that the walk skips.
  size_t fill_ = 4096;
  uint8_t window_[16384];
};

namespace {

constexpr uint32_t kIconImageSequenceTag = DicomTag(0x0088, 0x0200);
// 32 levels of sequences with their items.
constexpr int kMaxContainerDepth = 2 * kDicomMaxSequenceDepth;

uint16_t Swap16(uint16_t v) noexcept { return static_cast<uint16_t>(v << 8 | v >> 8); }
uint32_t Swap32(uint32_t v) noexcept { return __builtin_bswap32(v); }
uint16_t Little16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Little32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The VRs whose header carries a reserved word and a 32-bit length.
bool HasLongLength(uint16_t vr) noexcept {
  static constexpr uint16_t kLong[] = {DicomVr("OB"), DicomVr("OD"), DicomVr("OF"), DicomVr("OL"), DicomVr("OV"),
                                       DicomVr("OW"), DicomVr("SQ"), DicomVr("SV"), DicomVr("UC"), DicomVr("UN"),
                                       DicomVr("UR"), DicomVr("UT"), DicomVr("UV")};
  return std::find(std::begin(kLong), std::end(kLong), vr) != std::end(kLong);
}

struct ElementHeader {
  uint32_t tag = 0;
  uint16_t group = 0;
  uint16_t vr = 0;  // 0: the header carries no VR
  uint32_t length = 0;
  bool swapped = false;  // numbers of the value are big endian
};

// "%lf\%lf..." as sscanf reads it: each number after the first needs a backslash right before it; the
// values that scan are stored, the others keep what they had.
template <size_t N>
void ScanNumbers(std::string_view text, double* const (&targets)[N]) {
  size_t position = 0;
  for (size_t k = 0; k < N; ++k) {
    if (k > 0) {
      if (position >= text.size() || text[position] != '\\') return;
      ++position;
    }
    size_t used = 0;
    const double v = platform::ParseDecimal(text.substr(position), &used);
    if (used == 0) return;
    *targets[k] = v;
    position += used;
  }
}

DicomFileStamp StampOf(const struct stat& st) {
  const auto nanoseconds = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return DicomFileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
}

}  // namespace

void Dicom_ImagePixelGroup::Clear() {
  ClearValues(*this);
  photometricInterpretation.value = kPhotoMonochrome2;
}

void CDicomHelper::Reset() {
  metaGroup.Clear();
  studyGroup.Clear();
  patientGroup.Clear();
  acquisitionGroup.Clear();
  relationshipGroup.Clear();
  pixelGroup.Clear();
  fileName.clear();
  pixelDataLength = 0;
  pixelDataOffset = 0;
  pixelDataItems = 0;
  smallestFrameItem = 0;
  explicitVR = 1;
  bigEndian = 0;
  pixelEncoding = kDicomNativePixels;
  fileError = 0;
  stamp = DicomFileStamp{};
}

int OpenDicomFile(const std::string& path, platform::File& file, DicomFileStamp& stamp) {
  struct stat opened {};
  const int cause = file.Open(path, platform::OpenMode::kRead, &opened);
  if (cause == 0) stamp = StampOf(opened);
  return cause;
}

int32_t CDicomHelper::ParseDicomFile(const std::string& path) {
  platform::File file;
  DicomFileStamp opened;
  if (const int cause = OpenDicomFile(path, file, opened)) {
    Reset();
    fileError = cause;
    return 0;
  }
  return ParseDicomFile(file, opened, path);
}

int32_t CDicomHelper::ParseDicomFile(platform::File& file, const DicomFileStamp& opened, const std::string& path) {
  Reset();
  stamp = opened;
  try {
    DicomStream in(file, opened.size);
    char magic[4] = {};
    in.SeekTo(128);
    if (in.ReadExact(magic, 4) && std::memcmp(magic, "DICM", 4) == 0) {
      in.SeekTo(132);
    } else {
      in.SeekTo(0);
      explicitVR = 0;  // a bare data set is taken as implicit VR little endian
    }
    while (ReadElement(in, 0, true)) {
    }
    fileName = path;
  } catch (const platform::FileException& e) {
    fileError = e.cause;
    return 0;
  }
  RepairAfterParse();
  return 1;
}

void CDicomHelper::RepairAfterParse() {
  auto& spacing = pixelGroup.pixelSpacing.value;
  // NaN counts as non-zero here, as a comparison with 0 says.
  if (spacing[0] == 0 && spacing[1] != 0) spacing[0] = spacing[1];
  else if (spacing[1] == 0 && spacing[0] != 0) spacing[1] = spacing[0];
  else if (spacing[0] == 0 && spacing[1] == 0 && acquisitionGroup.spatialResolution.value != 0)
    spacing[0] = spacing[1] = acquisitionGroup.spatialResolution.value;

  auto& frames = pixelGroup.numberOfFrames.value;
  if (pixelDataOffset == 0 || pixelDataLength == 0) frames = 0;
  else if (frames < 1) frames = 1;
}

namespace {

// Reads one element header; false when it cannot be read in full.
bool ReadHeader(DicomStream& in, bool explicitVR, bool bigEndian, ElementHeader& h) {
  uint8_t b[8];
  if (!in.ReadExact(b, 8)) return false;
  uint16_t group = Little16(b), element = Little16(b + 2);
  // Group 0002 is little endian in every file; the VR characters are never swapped.
  h.swapped = bigEndian && group != 0x0002;
  if (h.swapped) {
    group = Swap16(group);
    element = Swap16(element);
  }
  h.group = group;
  h.tag = DicomTag(group, element);
  // Items and delimiters carry no VR in any transfer syntax.
  if ((explicitVR || group == 0x0002) && group != 0xFFFE) {
    h.vr = Little16(b + 4);
    if (HasLongLength(h.vr)) {
      uint8_t l[4];
      if (!in.ReadExact(l, 4)) return false;
      h.length = h.swapped ? Swap32(Little32(l)) : Little32(l);
    } else {
      h.length = h.swapped ? Swap16(Little16(b + 6)) : Little16(b + 6);
    }
  } else {
    h.vr = 0;
    h.length = h.swapped ? Swap32(Little32(b + 4)) : Little32(b + 4);
  }
  return true;
}

}  // namespace

std::optional<uint32_t> CDicomHelper::ReadElement(DicomStream& in, int depth, bool store) {
  ElementHeader h;
  if (!ReadHeader(in, explicitVR != 0, bigEndian != 0, h)) return std::nullopt;
  const int64_t valueStart = in.Position();

  if (h.tag == kDicomItemEndTag || h.tag == kDicomSequenceEndTag) {
    in.Skip(h.length == kDicomUndefinedLength ? 0 : h.length);
    return h.tag;
  }
  if (h.tag == kDicomPixelDataTag) {
    if (store) {
      pixelDataOffset = valueStart;
      pixelDataLength = h.length;
    }
    if (h.length == kDicomUndefinedLength) {
      uint64_t smallest = 0;
      const int64_t items = SkipEncapsulatedItems(in, smallest);
      if (store) {
        pixelDataItems = items;
        smallestFrameItem = smallest;
      }
    } else {
      in.Skip(h.length);
    }
    return h.tag;
  }

  const bool isItem = h.tag == kDicomItemTag;
  const bool isIcon = h.tag == kIconImageSequenceTag;
  const bool isSequence = h.vr == DicomVr("SQ");
  if (h.length == kDicomUndefinedLength) {
    if (depth >= kMaxContainerDepth) return std::nullopt;
    if (isItem) return ReadNested(in, depth + 1, store, -1, kDicomItemEndTag, h.tag);
    if (h.vr == DicomVr("UN")) return ReadUndefinedUn(in, depth + 1, store && !isIcon, h.tag);
    if (isSequence || h.vr == 0) return ReadNested(in, depth + 1, store && !isIcon, -1, kDicomSequenceEndTag, h.tag);
    // Any other VR of undefined length holds items of raw bytes, as encapsulated pixel data does.
    uint64_t ignored = 0;
    SkipEncapsulatedItems(in, ignored);
    return h.tag;
  }
  if ((isSequence && !isIcon) || isItem) {
    if (h.length == 0) return h.tag;
    if (depth >= kMaxContainerDepth) {
      in.Skip(h.length);
      return h.tag;
    }
    const int64_t end = valueStart + static_cast<int64_t>(h.length);
    return ReadNested(in, depth + 1, store, end, isItem ? kDicomItemEndTag : kDicomSequenceEndTag, h.tag);
  }
  if (store) ReadValue(in, h.tag, h.length, h.swapped);
  in.SeekTo(valueStart + static_cast<int64_t>(h.length));
  return h.tag;
}

// Reads the elements of a sequence or an item up to `end` (defined length, else -1) or its closing
// delimiter. A sequence delimiter also closes an item that lacks its own, so that a missing item
// delimiter does not swallow the rest of the file into the item.
std::optional<uint32_t> CDicomHelper::ReadNested(DicomStream& in, int depth, bool store, int64_t end,
                                                 uint32_t endTag, uint32_t ownTag) {
  while (end < 0 || in.Position() < end) {
    const std::optional<uint32_t> tag = ReadElement(in, depth, store);
    if (!tag) return std::nullopt;
    if (*tag == endTag) break;
    if (*tag == kDicomSequenceEndTag) return endTag == kDicomItemEndTag ? kDicomSequenceEndTag : ownTag;
  }
  return ownTag;
}

// An undefined-length UN element holds a sequence encoded in implicit VR little endian, whatever the
// transfer syntax of the file.
std::optional<uint32_t> CDicomHelper::ReadUndefinedUn(DicomStream& in, int depth, bool store, uint32_t ownTag) {
  const int32_t savedExplicit = explicitVR, savedBig = bigEndian;
  explicitVR = 0;
  bigEndian = 0;
  const std::optional<uint32_t> result = ReadNested(in, depth, store, -1, kDicomSequenceEndTag, ownTag);
  explicitVR = savedExplicit;
  bigEndian = savedBig;
  return result;
}

// Skips the items of encapsulated data up to and including the sequence delimiter, or to the end of
// the file; their contents are never read as elements.
int64_t CDicomHelper::SkipEncapsulatedItems(DicomStream& in, uint64_t& smallest) {
  int64_t items = 0;
  uint64_t least = UINT64_MAX;
  for (;;) {
    uint8_t b[8];
    if (!in.ReadExact(b, 8)) break;
    uint16_t group = Little16(b), element = Little16(b + 2);
    uint32_t length = Little32(b + 4);
    if (bigEndian && group != 0x0002) {
      group = Swap16(group);
      element = Swap16(element);
      length = Swap32(length);
    }
    if (DicomTag(group, element) == kDicomSequenceEndTag) break;
    if (DicomTag(group, element) == kDicomItemTag && length <= in.Remaining()) {
      if (items > 0) least = std::min<uint64_t>(least, length);
      ++items;
    }
    in.Skip(length);
  }
  smallest = items > 1 ? least : 0;
  return items;
}

namespace {

// ReadStringValue: the bytes of a text value, one trailing space cut off, up to the first NUL. Returns
// false (target unchanged) for an empty value, one longer than the cap or than the bytes left, and
// (target emptied) when nothing can be read.
bool ReadStringValue(DicomStream& in, std::string& target, uint32_t length) {
  if (length == 0) return false;
  if (length > kDicomMaxTextLength || length > in.Remaining()) return false;
  target.resize(length);
  const size_t got = in.Read(target.data(), length);
  size_t kept = got;
  if (kept > 0 && target[kept - 1] == ' ') --kept;
  target.resize(strnlen(target.data(), kept));
  return got > 0;
}

uint16_t ReadUShort(const uint8_t* p, bool swapped) { return swapped ? Swap16(Little16(p)) : Little16(p); }

}  // namespace

void CDicomHelper::ReadValue(DicomStream& in, uint32_t tag, uint32_t length, bool swapped) {
  std::string text;
  auto readText = [&]() { return ReadStringValue(in, text, length); };
  auto readExact = [&](uint8_t* p, uint32_t n) { return length == n && in.ReadExact(p, n); };

  bool handled = false;
  VisitAttributes([&](auto& attribute) {
    using Attribute = std::remove_reference_t<decltype(attribute)>;
    using T = typename Attribute::value_type;
    if (handled || Attribute::kTag != tag) return;
    handled = true;
    auto& value = attribute.value;
    uint8_t b[6];
    if constexpr (std::is_same_v<T, std::string>) {
      ReadStringValue(in, value, length);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      if (readExact(b, 4)) value = swapped ? Swap32(Little32(b)) : Little32(b);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
      if (readExact(b, 2)) value = ReadUShort(b, swapped);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      size_t used = 0;
      if (readText()) {
        const int32_t v = platform::ParseInt32(text, &used);
        if (used) value = v;
      }
    } else if constexpr (std::is_same_v<T, double>) {
      if (readText()) ScanNumbers(text, {&value});
    } else if constexpr (std::is_same_v<T, DicomVector2>) {
      if (readText()) ScanNumbers(text, {&value[0], &value[1]});
    } else if constexpr (std::is_same_v<T, DicomVector3>) {
      if (readText()) ScanNumbers(text, {&value[0], &value[1], &value[2]});
    } else if constexpr (std::is_same_v<T, DicomCosines>) {
      if (readText())
        ScanNumbers(text, {&value[0][0], &value[0][1], &value[0][2], &value[1][0], &value[1][1], &value[1][2]});
    } else if constexpr (std::is_same_v<T, e_PhotoInt>) {
      if (readText()) {
        static constexpr std::string_view kNames[] = {"MONOCHROME1", "MONOCHROME2", "RGB", "PALETTE COLOR"};
        const auto* match = std::find(std::begin(kNames), std::end(kNames), text);
        value = match == std::end(kNames) ? kPhotoUnknown : static_cast<e_PhotoInt>(match - kNames + 1);
      }
    } else if constexpr (std::is_same_v<T, e_RescaleType>) {
      if (readText()) value = text == "OD" ? kRescaleOd : text == "HU" ? kRescaleHu : kRescaleOther;
    } else if constexpr (std::is_same_v<T, Dicom_LookupTableChannel>) {
      if (readExact(b, 6)) {
        value.entryCount = ReadUShort(b, swapped);
        value.firstMapped = ReadUShort(b + 2, swapped);
        value.bitsPerEntry = ReadUShort(b + 4, swapped);
      }
    }
  });

  if (tag == metaGroup.transferSyntaxUid.kTag) {
    const std::string& uid = metaGroup.transferSyntaxUid.value;
    if (uid == kDicomImplicitLittle) explicitVR = 0;
    else if (uid == kDicomExplicitBig) bigEndian = 1;
    else if (uid == kDicomRleLossless) pixelEncoding = kDicomRlePixels;
    else if (uid != kDicomExplicitLittle) pixelEncoding = kDicomOtherEncoding;
    return;
  }
  Dicom_LookupTableChannel* channel = nullptr;
  if (tag == DicomTag(0x0028, 0x1201)) channel = &pixelGroup.redPaletteDescriptor.value;
  else if (tag == DicomTag(0x0028, 0x1202)) channel = &pixelGroup.greenPaletteDescriptor.value;
  else if (tag == DicomTag(0x0028, 0x1203)) channel = &pixelGroup.bluePaletteDescriptor.value;
  if (channel) {
    channel->dataOffset = in.Position();
    channel->dataLength = length;
  }
}

int32_t CDicomHelper::CheckSupport() const {
  const std::string& uid = metaGroup.transferSyntaxUid.value;
  if (explicitVR == 1 && bigEndian == 0 && uid != kDicomRleLossless && uid != kDicomExplicitLittle) return 1;
  const int32_t photometric = pixelGroup.photometricInterpretation.value;
  if (photometric < kPhotoMonochrome1 || photometric > kPhotoPaletteColor) return 2;
  const uint16_t bits = pixelGroup.bitsAllocated.value;
  if (bits != 8 && bits != 12 && bits != 16) return 3;
  if (pixelEncoding == kDicomOtherEncoding) return 4;
  return 0;
}

int32_t DicomFileError(const CDicomHelper& parser, int32_t parseResult) {
  if (!parseResult) return parser.fileError != 0 ? parser.fileError : kErrInvalidFile;
  return parser.CheckSupport() == 0 ? kErrNone : kErrInvalidFileType;
}
