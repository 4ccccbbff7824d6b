#include "formats/dicom_frames.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <new>
#include <vector>

#include "platform/guarded_mapping.h"

namespace {

uint32_t Little32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Little16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t Swap16(uint16_t v) noexcept { return static_cast<uint16_t>(v << 8 | v >> 8); }

// True when [offset, offset + bytes) lies inside the mapping.
bool Inside(const Dicom_MappedFile& mapped, int64_t offset, uint64_t bytes) noexcept {
  return offset >= 0 && offset <= mapped.size && bytes <= static_cast<uint64_t>(mapped.size - offset);
}

// The mapping of the parsed file for the length of one reader call.
class MappedFrameFile {
 public:
  explicit MappedFrameFile(const std::string& fileName) { ok_ = OpenMappedFile(record_, fileName) == 1; }
  ~MappedFrameFile() { CloseMappedFile(record_); }
  MappedFrameFile(const MappedFrameFile&) = delete;
  MappedFrameFile& operator=(const MappedFrameFile&) = delete;
  bool Ok() const noexcept { return ok_; }
  const Dicom_MappedFile& Record() const noexcept { return record_; }

 private:
  Dicom_MappedFile record_;
  bool ok_ = false;
};

enum class FrameKind { kGrey8, kRgb, kGrey16 };

struct FrameLayout {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t frameBytes = 0;
  int32_t rleSegments = 0;  // segments an RLE frame of this layout holds
};

// The common checks of the frame readers; false when the frame cannot be read.
bool DescribeFrame(const CDicomHelper& parser, FrameKind kind, int32_t frameIndex, FrameLayout& layout) {
  const auto& pixel = parser.pixelGroup;
  if (frameIndex < 0) return false;
  const auto frame = static_cast<uint32_t>(frameIndex);
  if (parser.pixelDataOffset == 0 || parser.pixelDataLength == 0) return false;
  const uint64_t rows = pixel.rows.value, columns = pixel.columns.value;
  if (rows == 0 || columns == 0) return false;
  const uint64_t count = rows * columns;
  const uint16_t bits = pixel.bitsAllocated.value;
  switch (kind) {
    case FrameKind::kGrey8:
      // Samples per Pixel 0 is a file that left it out, read as grey as everywhere else.
      if (bits != 8 || pixel.samplesPerPixel.value > 1) return false;
      layout.frameBytes = count;
      layout.rleSegments = 1;
      break;
    case FrameKind::kRgb:
      if (bits != 8 || pixel.samplesPerPixel.value != 3) return false;
      layout.frameBytes = count * 3;
      layout.rleSegments = 3;
      break;
    case FrameKind::kGrey16:
      if (pixel.samplesPerPixel.value > 1) return false;
      if (bits == 12) {
        layout.frameBytes = (count * 3 + 1) / 2;
        layout.rleSegments = 0;  // no RLE form
      } else if (bits == 16) {
        layout.frameBytes = count * 2;
        layout.rleSegments = 2;
      } else {
        return false;
      }
      break;
  }
  if (frame != 0 && frameIndex >= pixel.numberOfFrames.value) return false;
  if (!DicomFrameWithinPixelData(parser, frame, layout.frameBytes)) return false;
  layout.width = static_cast<int32_t>(columns);
  layout.height = static_cast<int32_t>(rows);
  return true;
}

// The file of a native frame that lies inside it (the caller's open file, or the file opened by name
// into `own`) and the frame's offset; null when it cannot be opened or is too short.
platform::File* NativeFrameFile(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout,
                                const DicomOpenFile* open, platform::File& own, int64_t& start) {
  if (!open && own.Open(parser.fileName, platform::OpenMode::kRead) != 0) return nullptr;
  platform::File& file = open ? open->file : own;
  start = parser.pixelDataOffset + static_cast<int64_t>(uint64_t{frame} * layout.frameBytes);
  const int64_t length = open ? open->length : file.Length();
  if (start > length || layout.frameBytes > static_cast<uint64_t>(length - start)) return nullptr;
  return &file;
}

// The bytes of one frame for the length of a reader call. Native frames are read into a buffer the
// thread keeps (frames up to kKeptScratchBytes) or of its own; a file cut short since it was opened
// gives a short read, and the frame cannot be read. They are not mapped: on a virtual machine whose
// host keeps the page tables, a fresh mapping of the page cache faulted each page in at several times
// the cost of copying it (a series of 512 x 512 frames read ten times as long mapped as read).
// RLE frames are decoded from the fragment in a read-only mapping of the file (one mapping of the
// whole file); a file that another program cuts short in the moments it is decoded leaves pages
// without a file under them, so the fragment is taken only through Consume, whose guard turns the
// fault into a frame that cannot be read.
class FrameSource {
 public:
  FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  ~FrameSource() {
    CloseMappedFile(mapped_);
    ReleaseByteSpan(decoded_);
  }

  // Runs `fill` over the bytes Load gave, under the guard of the file mapped for decoding; false when
  // the file was cut short under it (the output then holds what was filled before).
  template <class Fill>
  bool Consume(Fill&& fill) {
    return platform::Guarded(mapped_.data, size_t(mapped_.size), fill) == 0;
  }

  const uint8_t* Load(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout,
                      const DicomOpenFile* open) {
    try {
      return parser.pixelDataLength == kDicomUndefinedLength ? Decode(parser, frame, layout)
                                                             : ReadNative(parser, frame, layout, open);
    } catch (const platform::FileException&) {
      return nullptr;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  static constexpr uint64_t kKeptScratchBytes = uint64_t{8} << 20;

  const uint8_t* ReadNative(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout,
                            const DicomOpenFile* open) {
    int64_t start = 0;
    platform::File* file = NativeFrameFile(parser, frame, layout, open, ownFile_, start);
    if (!file) return nullptr;
    const auto bytes = static_cast<size_t>(layout.frameBytes);
    uint8_t* buffer;
    if (layout.frameBytes <= kKeptScratchBytes) {
      thread_local std::vector<uint8_t> scratch;
      if (scratch.size() < bytes) scratch.resize(bytes);
      buffer = scratch.data();
    } else {
      own_.reset(new uint8_t[bytes]);
      buffer = own_.get();
    }
    // A file that shrank since gives a short read.
    return file->ReadAt(buffer, bytes, start) == bytes ? buffer : nullptr;
  }

  const uint8_t* Decode(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout) {
    if (parser.pixelEncoding == kDicomOtherEncoding || layout.rleSegments == 0) return nullptr;
    if (!OpenMappedFile(mapped_, parser.fileName)) return nullptr;
    bool decoded = false;
    const int cut = platform::Guarded(mapped_.data, size_t(mapped_.size),
                                      [&] { decoded = DecodeFragment(parser, frame, layout); });
    return cut == 0 && decoded ? decoded_.data : nullptr;
  }

  bool DecodeFragment(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout) {
    Dicom_ByteSpan fragment;
    if (!LocateEncapsulatedItem(parser, fragment, mapped_, static_cast<int32_t>(frame))) return false;
    if (!RleFrameFitsItem(layout.frameBytes, fragment.size)) return false;
    return AllocateByteSpan(decoded_, layout.frameBytes) && DecodeRleFrame(decoded_, fragment, layout.rleSegments);
  }

  Dicom_MappedFile mapped_;
  Dicom_ByteSpan decoded_;
  std::unique_ptr<uint8_t[]> own_;
  platform::File ownFile_;
};

// Runs `fill(row pointer, frame row, pixel count)` over the rows the output and the frame share, in
// the order the rows lie in memory: bottom-up outputs are filled from their last frame row on, because
// streaming stores that walk down through memory row by row cost a sixth more than ascending ones.
template <class T, class Fill>
void FillRows(const DicomRowView<T>& out, const FrameLayout& layout, Fill fill) {
  const int32_t rows = std::min(out.height, layout.height);
  const int32_t width = std::min(out.width, layout.width);
  if (out.pitch < 0)
    for (int32_t y = rows - 1; y >= 0; --y) fill(out.Row(y), y, width);
  else
    for (int32_t y = 0; y < rows; ++y) fill(out.Row(y), y, width);
}

// The rows of an image for a frame that can be read, the image allocated Columns x Rows when it is
// empty; false when the frame cannot be read, the allocation fails, or the image's rows are not evenly
// spaced (which no image of the container has).
template <class T, class U>
bool ViewOf(CImg<T, U>* image, const CDicomHelper& parser, FrameKind kind, int32_t frameIndex, DicomRowView<T>& view) {
  FrameLayout layout;
  if (!image || !DescribeFrame(parser, kind, frameIndex, layout)) return false;
  if (image->IsEmpty()) *image = CImg<T, U>(layout.width, layout.height, 4);
  if (image->IsEmpty()) return false;
  const auto* first = reinterpret_cast<uint8_t*>(image->m_rows[0]);
  view.first = image->m_rows[0];
  view.pitch = image->m_height > 1 ? reinterpret_cast<uint8_t*>(image->m_rows[1]) - first : 0;
  view.width = image->m_width;
  view.height = image->m_height;
  for (int32_t y = 0; y < image->m_height; ++y)
    if (reinterpret_cast<uint8_t*>(image->m_rows[y]) != first + view.pitch * y) return false;
  return true;
}

}  // namespace

bool DicomFrameWithinPixelData(const CDicomHelper& parser, uint32_t frame, uint64_t frameBytes) {
  if (parser.pixelDataLength == kDicomUndefinedLength) return true;
  return parser.pixelDataLength >= (uint64_t{frame} + 1) * frameBytes;
}

bool RleFrameFitsItem(uint64_t frameBytes, uint64_t itemBytes) {
  return itemBytes > 64 && frameBytes / 64 <= itemBytes;
}

DicomPixelDataExtent DicomPixelDataHeld(const CDicomHelper& parser) {
  DicomPixelDataExtent extent;
  const auto& pixel = parser.pixelGroup;
  const uint64_t frames = static_cast<uint64_t>(std::max<int32_t>(pixel.numberOfFrames.value, 0));
  const uint64_t bits = uint64_t{pixel.rows.value} * pixel.columns.value *
                        std::max<uint16_t>(pixel.samplesPerPixel.value, 1) * pixel.bitsAllocated.value;
  // A frame is below 2^64 / 8 bytes (four factors below 2^16); frames of it may pass 64 bits.
  const uint64_t frameBytes = (bits + 7) / 8;
  if (parser.pixelDataLength == kDicomUndefinedLength) {
    extent.encapsulated = true;
    extent.claimed = frames;
    if (RleFrameFitsItem(frameBytes, parser.smallestFrameItem))
      extent.held = static_cast<uint64_t>(std::max<int64_t>(parser.pixelDataItems - 1, 0));
    return extent;
  }
  if (__builtin_mul_overflow(frames, frameBytes, &extent.claimed)) extent.claimed = UINT64_MAX;
  extent.held = parser.pixelDataLength;
  if (parser.stamp.size >= 0) {
    const int64_t inFile = std::max<int64_t>(parser.stamp.size - parser.pixelDataOffset, 0);
    extent.held = std::min(extent.held, static_cast<uint64_t>(inFile));
  }
  return extent;
}

int32_t OpenMappedFile(Dicom_MappedFile& record, const std::string& fileName) {
  CloseMappedFile(record);
  if (record.file.Open(fileName, platform::OpenMode::kRead) != 0) return 0;
  try {
    const int64_t size = record.file.Length();
    if (size > 0 && static_cast<uint64_t>(size) <= SIZE_MAX &&
        record.view.Map(record.file.Descriptor(), 0, static_cast<size_t>(size), false) == 0) {
      record.data = static_cast<const uint8_t*>(record.view.Data());
      record.size = size;
      return 1;
    }
  } catch (const platform::FileException&) {
  }
  CloseMappedFile(record);
  return 0;
}

void CloseMappedFile(Dicom_MappedFile& record) {
  record.view.Unmap();
  record.file.Close();
  record.data = nullptr;
  record.size = 0;
}

int32_t AllocateByteSpan(Dicom_ByteSpan& span, uint64_t bytes) {
  ReleaseByteSpan(span);
  if (bytes == 0 || bytes > SIZE_MAX) return 0;
  auto* block = static_cast<uint8_t*>(platform::AllocateBlock(static_cast<size_t>(bytes)));
  if (!block) return 0;
  span.data = block;
  span.owned = 1;
  span.size = bytes;
  return 1;
}

void ReleaseByteSpan(Dicom_ByteSpan& span) {
  if (span.owned && span.data) platform::ReleaseBlock(span.data, static_cast<size_t>(span.size));
  span = Dicom_ByteSpan{};
}

int32_t LocateEncapsulatedItem(const CDicomHelper& parser, Dicom_ByteSpan& span, const Dicom_MappedFile& mapped,
                               int32_t frameIndex) {
  ReleaseByteSpan(span);
  if (frameIndex < 0) return 0;
  const auto frame = static_cast<uint32_t>(frameIndex);
  const bool swap = parser.bigEndian != 0;
  auto readHeader = [&](int64_t at, uint32_t& tag, uint32_t& length) {
    if (!Inside(mapped, at, 8)) return false;
    const uint8_t* p = mapped.data + at;
    uint16_t group = Little16(p), element = Little16(p + 2);
    length = Little32(p + 4);
    if (swap) {
      group = Swap16(group);
      element = Swap16(element);
      length = __builtin_bswap32(length);
    }
    tag = DicomTag(group, element);
    return true;
  };

  uint32_t tag = 0, tableLength = 0;
  if (!readHeader(parser.pixelDataOffset, tag, tableLength)) return 0;
  if (tag != kDicomItemTag || tableLength == kDicomUndefinedLength) return 0;
  const uint32_t entries = tableLength / 4;
  if (frame > 0 && frame >= entries) return 0;
  const int64_t tableStart = parser.pixelDataOffset + 8;
  const int64_t tableEnd = tableStart + tableLength;
  if (!Inside(mapped, tableStart, tableLength)) return 0;
  int64_t item = tableEnd;
  if (entries > 0) {
    uint32_t offset = Little32(mapped.data + tableStart + 4 * int64_t{frame});
    if (swap) offset = __builtin_bswap32(offset);
    item = tableEnd + offset;
  }
  uint32_t length = 0;
  if (!readHeader(item, tag, length)) return 0;
  if (tag != kDicomItemTag || length == 0 || length == kDicomUndefinedLength) return 0;
  if (!Inside(mapped, item + 8, length)) return 0;
  span.data = const_cast<uint8_t*>(mapped.data + item + 8);
  span.owned = 0;
  span.size = length;
  return 1;
}

namespace {

// PackBits into [out, outEnd) from [in, inEnd); runs are cut to the room and to the bytes left.
void DecodePackBits(const uint8_t* in, const uint8_t* inEnd, uint8_t* out, uint8_t* outEnd) {
  while (in < inEnd && out < outEnd) {
    const auto control = static_cast<int8_t>(*in++);
    if (control == -128) continue;
    if (control < 0) {
      if (in >= inEnd) return;
      const size_t n = std::min<size_t>(size_t(1 - control), size_t(outEnd - out));
      std::memset(out, *in++, n);
      out += n;
    } else {
      const size_t n = std::min({size_t(control) + 1, size_t(inEnd - in), size_t(outEnd - out)});
      std::memcpy(out, in, n);
      in += n;
      out += n;
    }
  }
}

}  // namespace

int32_t DecodeRleFrame(Dicom_ByteSpan& output, const Dicom_ByteSpan& fragment, int32_t expectedSegments) {
  if (!output.data || output.size == 0 || !fragment.data || fragment.size <= 64) return 0;
  const uint32_t segments = Little32(fragment.data);
  if (segments < 1 || segments > 15) return 0;
  if (expectedSegments != 0 && segments != static_cast<uint32_t>(expectedSegments)) return 0;
  std::memset(output.data, 0, static_cast<size_t>(output.size));
  const uint64_t part = output.size / segments;
  for (uint32_t i = 0; i < segments; ++i) {
    const uint64_t start = Little32(fragment.data + 4 + 4 * i);
    uint64_t end = i + 1 < segments ? Little32(fragment.data + 8 + 4 * i) : fragment.size;
    end = std::min(end, fragment.size);
    if (start >= end || start >= fragment.size) return 0;
    uint8_t* out = output.data + i * part;
    DecodePackBits(fragment.data + start, fragment.data + end, out, out + part);
  }
  return 1;
}

DicomOrientation GetDicomOrientation(const CDicomHelper& parser) {
  const auto& cosines = parser.relationshipGroup.imageOrientationPatient.value;
  const double r = cosines[0][0], c = cosines[1][1];
  return DicomOrientation{r < 0, c > 0};
}

int32_t ReadDicomFrame8(const CDicomHelper& parser, const DicomRowView<uint8_t>& out, int32_t frameIndex,
                        int32_t applyOrientation, const DicomOpenFile* open) {
  FrameLayout layout;
  if (!out.first || !DescribeFrame(parser, FrameKind::kGrey8, frameIndex, layout)) return 0;
  const auto frame = static_cast<uint32_t>(frameIndex);
  FrameSource source;
  const uint8_t* bytes = source.Load(parser, frame, layout, open);
  if (!bytes) return 0;
  const bool whole = source.Consume([&] {
    FillRows(out, layout, [&](uint8_t* row, int32_t y, int32_t width) {
      std::memcpy(row, bytes + size_t(y) * size_t(layout.width), size_t(width));
    });
  });
  if (!whole) return 0;
  if (applyOrientation) OrientRows(out, GetDicomOrientation(parser));
  return 1;
}

int32_t ReadDicomFrameRgb(const CDicomHelper& parser, const DicomRowView<CRgb>& out, int32_t frameIndex,
                          int32_t applyOrientation, const DicomOpenFile* open) {
  FrameLayout layout;
  if (!out.first || !DescribeFrame(parser, FrameKind::kRgb, frameIndex, layout)) return 0;
  const auto frame = static_cast<uint32_t>(frameIndex);
  FrameSource source;
  const uint8_t* bytes = source.Load(parser, frame, layout, open);
  if (!bytes) return 0;
  // RLE frames hold one segment per colour whatever Planar Configuration says; native frames follow it.
  const bool planar = parser.pixelDataLength == kDicomUndefinedLength || parser.pixelGroup.planarConfiguration.value == 1;
  const size_t plane = size_t(layout.width) * size_t(layout.height);
  const bool whole = source.Consume([&] {
    FillRows(out, layout, [&](CRgb* row, int32_t y, int32_t width) {
      const size_t first = size_t(y) * size_t(layout.width);
      if (planar) {
        const uint8_t* r = bytes + first;
        const uint8_t* g = r + plane;
        const uint8_t* b = g + plane;
        for (int32_t x = 0; x < width; ++x) row[x] = CRgb{b[x], g[x], r[x]};
      } else {
        const uint8_t* rgb = bytes + 3 * first;
        for (int32_t x = 0; x < width; ++x) row[x] = CRgb{rgb[3 * x + 2], rgb[3 * x + 1], rgb[3 * x]};
      }
    });
  });
  if (!whole) return 0;
  if (applyOrientation) OrientRows(out, GetDicomOrientation(parser));
  return 1;
}

namespace {

template <bool Offset, bool Invert>
uint16_t MapSample(uint16_t v, int32_t shift) {
  v = static_cast<uint16_t>(v >> shift);
  if constexpr (Offset) {
    const auto biased = static_cast<uint16_t>(v ^ 0x8000);  // -32768 -> 0, 0 -> 32768
    v = biased ? static_cast<uint16_t>(biased - 1) : 0;
  }
  if constexpr (Invert) v = static_cast<uint16_t>(65535 - v);
  return v;
}

// Samples [x, end) of a row one at a time; returns end.
template <bool Offset, bool Invert>
inline __attribute__((always_inline)) int32_t MapScalar(uint16_t* row, const uint8_t* source, int32_t x,
                                                        int32_t end, int32_t shift) {
  for (; x < end; ++x) {
    uint16_t v;
    std::memcpy(&v, source + 2 * size_t(x), 2);
    row[x] = MapSample<Offset, Invert>(v, shift);
  }
  return x;
}

// A run of rows to map from the frame's bytes (`pitch` apart, `width` samples each) into the output's
// rows, in the order the output's rows lie in memory (see FillRows).
struct SampleRows {
  DicomRowView<uint16_t> out;
  const uint8_t* bytes = nullptr;
  size_t pitch = 0;
  int32_t width = 0;
  int32_t count = 0;
  int32_t shift = 0;
  uint16_t* Row(int32_t k) const { return out.Row(RowIndex(k)); }
  const uint8_t* Source(int32_t k) const { return bytes + size_t(RowIndex(k)) * pitch; }
  int32_t RowIndex(int32_t k) const { return out.pitch < 0 ? count - 1 - k : k; }
};

#if defined(__x86_64__)
// The vector twins of MapSample. The offset is the sample with its sign bit flipped, less one with
// saturation (so that 0 stays 0); the inversion flips every bit. Rows copied into the output are
// written around the cache with streaming stores only, wherever a 16-byte vector fits: a line written
// partly by ordinary stores and partly around the cache costs far more than either. So a row's head
// runs in 16-byte vectors up to the first address the wide vectors are aligned to, and its tail after
// the last of them.
template <bool Offset, bool Invert, bool Stream>
inline __attribute__((always_inline)) int32_t Map16Bytes(uint16_t* row, const uint8_t* source, int32_t x,
                                                         int32_t end, int32_t shift) {
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000)), one = _mm_set1_epi16(1);
  const __m128i ones = _mm_set1_epi16(-1), count = _mm_cvtsi32_si128(shift);
#pragma GCC unroll 4
  for (; x + 8 <= end; x += 8) {
    __m128i v = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * size_t(x))), count);
    if constexpr (Offset) v = _mm_subs_epu16(_mm_xor_si128(v, bias), one);
    if constexpr (Invert) v = _mm_xor_si128(v, ones);
    if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(row + x), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
  }
  return x;
}

// The head of a row to stream: single samples up to a 16-byte boundary, then 16-byte vectors up to a
// `alignment`-byte one. Returns the first sample left; a row at an odd address is mapped whole.
template <bool Offset, bool Invert>
inline __attribute__((always_inline)) int32_t StreamHead(uint16_t* row, const uint8_t* source, int32_t width,
                                                         uintptr_t alignment, int32_t shift) {
  const auto address = reinterpret_cast<uintptr_t>(row);
  if (address % 2 != 0) return MapScalar<Offset, Invert>(row, source, 0, width, shift);
  const int32_t x = MapScalar<Offset, Invert>(row, source, 0, std::min(width, int32_t((0 - address) % 16 / 2)), shift);
  return Map16Bytes<Offset, Invert, true>(row, source, x,
                                          std::min(width, int32_t((0 - address) & (alignment - 1)) / 2), shift);
}

template <bool Offset, bool Invert>
inline __attribute__((always_inline)) void StreamTail(uint16_t* row, const uint8_t* source, int32_t x,
                                                      int32_t width, int32_t shift) {
  x = Map16Bytes<Offset, Invert, true>(row, source, x, width, shift);
  MapScalar<Offset, Invert>(row, source, x, width, shift);
}

template <bool Offset, bool Invert>
void StreamRowsBase(const SampleRows& rows) {
  for (int32_t k = 0; k < rows.count; ++k) {
    uint16_t* row = rows.Row(k);
    const uint8_t* source = rows.Source(k);
    StreamTail<Offset, Invert>(row, source, StreamHead<Offset, Invert>(row, source, rows.width, 16, rows.shift),
                               rows.width, rows.shift);
  }
}

// The wide loops keep the row's width in a local: a streaming store may alias `rows` as far as the
// compiler knows, and a width read again after every store halved the speed of the loop.
template <bool Offset, bool Invert>
__attribute__((target("avx2"))) void StreamRowsAvx2(const SampleRows& rows) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000)), one = _mm256_set1_epi16(1);
  const __m256i ones = _mm256_set1_epi16(-1);
  const __m128i count = _mm_cvtsi32_si128(rows.shift);
  for (int32_t k = 0; k < rows.count; ++k) {
    uint16_t* row = rows.Row(k);
    const uint8_t* source = rows.Source(k);
    const int32_t width = rows.width;
    int32_t x = StreamHead<Offset, Invert>(row, source, width, 32, rows.shift);
#pragma GCC unroll 4
    for (; x + 16 <= width; x += 16) {
      __m256i v =
          _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * size_t(x))), count);
      if constexpr (Offset) v = _mm256_subs_epu16(_mm256_xor_si256(v, bias), one);
      if constexpr (Invert) v = _mm256_xor_si256(v, ones);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(row + x), v);
    }
    StreamTail<Offset, Invert>(row, source, x, rows.width, rows.shift);
  }
}

template <bool Offset, bool Invert>
__attribute__((target("avx512f,avx512bw"))) void StreamRowsAvx512(const SampleRows& rows) {
  const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8000)), one = _mm512_set1_epi16(1);
  const __m512i ones = _mm512_set1_epi16(-1);
  const __m128i count = _mm_cvtsi32_si128(rows.shift);
  for (int32_t k = 0; k < rows.count; ++k) {
    uint16_t* row = rows.Row(k);
    const uint8_t* source = rows.Source(k);
    const int32_t width = rows.width;
    int32_t x = StreamHead<Offset, Invert>(row, source, width, 64, rows.shift);
#pragma GCC unroll 4
    for (; x + 32 <= width; x += 32) {
      __m512i v = _mm512_srl_epi16(_mm512_loadu_si512(source + 2 * size_t(x)), count);
      if constexpr (Offset) v = _mm512_subs_epu16(_mm512_xor_si512(v, bias), one);
      if constexpr (Invert) v = _mm512_xor_si512(v, ones);
      _mm512_stream_si512(reinterpret_cast<__m512i*>(row + x), v);
    }
    StreamTail<Offset, Invert>(row, source, x, rows.width, rows.shift);
  }
}

template <bool Offset, bool Invert>
void StreamRows(const SampleRows& rows, vector_isa::Isa isa) {
  switch (isa) {
    case vector_isa::Isa::kAvx512: return StreamRowsAvx512<Offset, Invert>(rows);
    case vector_isa::Isa::kAvx2: return StreamRowsAvx2<Offset, Invert>(rows);
    case vector_isa::Isa::kBase: break;
  }
  StreamRowsBase<Offset, Invert>(rows);
}
#else
template <bool Offset, bool Invert>
void StreamRows(const SampleRows& rows, vector_isa::Isa) {
  for (int32_t k = 0; k < rows.count; ++k) MapScalar<Offset, Invert>(rows.Row(k), rows.Source(k), 0, rows.width, rows.shift);
}
#endif

// Maps the rows copied from the frame's bytes into the output: a frame read into a volume is not looked
// at again soon, and streaming stores save fetching every destination line before it is overwritten.
// StreamingFence orders them after the frame.
void StreamMappedRows(const SampleRows& rows, const DicomSampleMap& map, vector_isa::Isa isa) {
  if (map.signedOffset) {
    if (map.invert) StreamRows<true, true>(rows, isa);
    else StreamRows<true, false>(rows, isa);
  } else if (map.invert) {
    StreamRows<false, true>(rows, isa);
  } else {
    StreamRows<false, false>(rows, isa);
  }
}

// Maps a row in place (rows that were built from reordered bytes, while they are in the cache).
template <bool Offset, bool Invert>
void MapInPlace(uint16_t* row, int32_t width, int32_t shift) {
  const auto* source = reinterpret_cast<const uint8_t*>(row);
  int32_t x = 0;
#if defined(__x86_64__)
  x = Map16Bytes<Offset, Invert, false>(row, source, x, width, shift);
#endif
  MapScalar<Offset, Invert>(row, source, x, width, shift);
}

void MapRowInPlace(uint16_t* row, int32_t width, const DicomSampleMap& map) {
  if (map.signedOffset) {
    if (map.invert) MapInPlace<true, true>(row, width, map.shift);
    else MapInPlace<true, false>(row, width, map.shift);
  } else if (map.invert) {
    MapInPlace<false, true>(row, width, map.shift);
  } else if (map.shift > 0) {
    MapInPlace<false, false>(row, width, map.shift);
  }
}

void StreamingFence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

}  // namespace

void MapDicomSamples(uint16_t* row, const uint8_t* source, int32_t width, const DicomSampleMap& map,
                     vector_isa::Isa isa) {
  if (source == reinterpret_cast<const uint8_t*>(row)) return MapRowInPlace(row, width, map);
  SampleRows rows;
  rows.out = DicomRowView<uint16_t>{row, 0, width, 1};
  rows.bytes = source;
  rows.width = width;
  rows.count = 1;
  rows.shift = map.shift;
  StreamMappedRows(rows, map, isa);
  StreamingFence();
}

namespace {

// A 16-bit frame read whole (decoded, unpacked or swapped as its form needs) and its rows mapped on
// their way into the output.
void FillFrom16(const CDicomHelper& parser, const uint8_t* bytes, const FrameLayout& layout,
                const DicomRowView<uint16_t>& out, const DicomSampleMap& samples, vector_isa::Isa isa) {
  const size_t plane = size_t(layout.width) * size_t(layout.height);
  // Rows that need reordering are built first and mapped in place, while they are in the cache.
  auto fill = [&](auto readRow) {
    FillRows(out, layout, [&](uint16_t* row, int32_t y, int32_t width) {
      readRow(row, y, width);
      MapRowInPlace(row, width, samples);
    });
  };
  if (parser.pixelGroup.bitsAllocated.value == 12) {
    // Pairs of pixels in three bytes, continuing across rows.
    fill([&](uint16_t* row, int32_t y, int32_t width) {
      size_t k = size_t(y) * size_t(layout.width);
      for (int32_t x = 0; x < width; ++x, ++k) {
        const uint8_t* p = bytes + (k / 2) * 3;
        row[x] = (k & 1) ? static_cast<uint16_t>(Little16(p + 1) >> 4) : static_cast<uint16_t>(Little16(p) & 0x0FFF);
      }
    });
  } else if (parser.pixelDataLength == kDicomUndefinedLength) {
    // RLE: the most significant bytes of the frame, then the least significant ones.
    fill([&](uint16_t* row, int32_t y, int32_t width) {
      const uint8_t* high = bytes + size_t(y) * size_t(layout.width);
      const uint8_t* low = high + plane;
      for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(high[x] << 8 | low[x]);
    });
  } else if (parser.bigEndian) {
    fill([&](uint16_t* row, int32_t y, int32_t width) {
      const uint8_t* p = bytes + 2 * size_t(y) * size_t(layout.width);
      for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(p[2 * x] << 8 | p[2 * x + 1]);
    });
  } else {
    SampleRows rows;
    rows.out = out;
    rows.bytes = bytes;
    rows.pitch = 2 * size_t(layout.width);
    rows.width = std::min(out.width, layout.width);
    rows.count = std::min(out.height, layout.height);
    rows.shift = samples.shift;
    StreamMappedRows(rows, samples, isa);
    StreamingFence();
  }
}

// A native frame of little-endian 16-bit samples, read in pieces of whole rows into a buffer the thread
// keeps and each piece mapped into the output rows with streaming stores. A piece of kPieceBytes stays
// in the processor's second-level cache between its read and its conversion, whatever the frame's size,
// and no frame needs a buffer of its own. It holds a whole 512 x 512 frame of 16 bits: where a system
// call is dear (a paravirtualised machine, about 2 us each), reading such a frame in four pieces of
// 128 KiB made a 200-slice series about 1 ms slower of 19. Pieces go in the order FillRows gives (memory
// order of the output rows). False when the file cannot be opened or gives a short read (the whole rows
// read before are filled).
constexpr size_t kPieceBytes = size_t{512} << 10;

bool ReadNativeRows16(const CDicomHelper& parser, uint32_t frame, const FrameLayout& layout,
                      const DicomRowView<uint16_t>& out, const DicomSampleMap& samples, vector_isa::Isa isa,
                      const DicomOpenFile* open) {
  platform::File own;
  int64_t start = 0;
  platform::File* file = nullptr;
  try {
    file = NativeFrameFile(parser, frame, layout, open, own, start);
  } catch (const platform::FileException&) {
  }
  if (!file) return false;
  const size_t pitch = 2 * size_t(layout.width);
  const int32_t rows = std::min(out.height, layout.height);
  const int32_t piece = int32_t(std::clamp<size_t>(kPieceBytes / pitch, 1, size_t(std::max(rows, 1))));
  thread_local std::vector<uint8_t> buffer;
  try {
    if (buffer.size() < size_t(piece) * pitch) buffer.resize(size_t(piece) * pitch);
  } catch (const std::bad_alloc&) {
    return false;
  }
  SampleRows part;
  part.bytes = buffer.data();
  part.pitch = pitch;
  part.width = std::min(out.width, layout.width);
  part.shift = samples.shift;
  bool whole = true;
  for (int32_t k = 0; k < rows && whole; k += piece) {
    // The k-th rows in memory order: from the frame's last rows on for a bottom-up output.
    const int32_t count = std::min(piece, rows - k);
    const int32_t first = out.pitch < 0 ? rows - k - count : k;
    const size_t bytes = size_t(count) * pitch;
    size_t got = 0;
    try {
      got = file->ReadAt(buffer.data(), bytes, start + int64_t(size_t(first) * pitch));
    } catch (const platform::FileException&) {
    }
    whole = got == bytes;
    // A file cut short since it was opened: the whole rows read are the file's, the rest is left.
    part.count = int32_t(got / pitch);
    part.out = DicomRowView<uint16_t>{out.Row(first), out.pitch, out.width, part.count};
    StreamMappedRows(part, samples, isa);
  }
  StreamingFence();
  return whole;
}

}  // namespace

int32_t ReadDicomFrame16(const CDicomHelper& parser, const DicomRowView<uint16_t>& out, int32_t frameIndex,
                         int32_t applyOrientation, const DicomSampleMap* map, const DicomOpenFile* open) {
  FrameLayout layout;
  if (!out.first || !DescribeFrame(parser, FrameKind::kGrey16, frameIndex, layout)) return 0;
  const auto frame = static_cast<uint32_t>(frameIndex);
  const DicomSampleMap identity;
  const DicomSampleMap& samples = map ? *map : identity;
  const vector_isa::Isa isa = vector_isa::BestIsa();
  if (parser.pixelDataLength != kDicomUndefinedLength && parser.pixelGroup.bitsAllocated.value == 16 &&
      !parser.bigEndian) {
    if (!ReadNativeRows16(parser, frame, layout, out, samples, isa, open)) return 0;
  } else {
    FrameSource source;
    const uint8_t* bytes = source.Load(parser, frame, layout, open);
    if (!bytes || !source.Consume([&] { FillFrom16(parser, bytes, layout, out, samples, isa); })) return 0;
  }
  if (applyOrientation) OrientRows(out, GetDicomOrientation(parser));
  return 1;
}

int32_t ReadDicomPixels8(const CDicomHelper& parser, CImgDicom8* out, int32_t frameIndex, int32_t applyOrientation) {
  DicomRowView<uint8_t> view;
  if (!ViewOf(out, parser, FrameKind::kGrey8, frameIndex, view)) return 0;
  return ReadDicomFrame8(parser, view, frameIndex, applyOrientation, nullptr);
}

int32_t ReadDicomPixelsRgb(const CDicomHelper& parser, CImgDicomRgb* out, int32_t frameIndex,
                           int32_t applyOrientation, const DicomOpenFile* open) {
  DicomRowView<CRgb> view;
  if (!ViewOf(out, parser, FrameKind::kRgb, frameIndex, view)) return 0;
  return ReadDicomFrameRgb(parser, view, frameIndex, applyOrientation, open);
}

int32_t ReadDicomPixels16(const CDicomHelper& parser, CImgDicom16* out, int32_t frameIndex, int32_t applyOrientation,
                          const DicomSampleMap* map, const DicomOpenFile* open) {
  DicomRowView<uint16_t> view;
  if (!ViewOf(out, parser, FrameKind::kGrey16, frameIndex, view)) return 0;
  return ReadDicomFrame16(parser, view, frameIndex, applyOrientation, map, open);
}

void ReadDicomPalette(const CDicomHelper& parser, RgbQuad* table, int32_t count) {
  if (!table || count <= 0) return;
  MappedFrameFile mapped(parser.fileName);
  if (!mapped.Ok()) return;
  const auto& pixel = parser.pixelGroup;
  const Dicom_LookupTableChannel* channels[3] = {&pixel.redPaletteDescriptor.value, &pixel.greenPaletteDescriptor.value,
                                                 &pixel.bluePaletteDescriptor.value};
  uint8_t RgbQuad::*const targets[3] = {&RgbQuad::red, &RgbQuad::green, &RgbQuad::blue};
  // A file cut short under the mapping leaves the channels read so far.
  platform::Guarded(mapped.Record().data, size_t(mapped.Record().size), [&] {
    for (int c = 0; c < 3; ++c) {
      const Dicom_LookupTableChannel& lut = *channels[c];
      const uint32_t entries = lut.entryCount, first = lut.firstMapped;
      if (entries == 0 || lut.dataLength == 0 || lut.dataOffset == 0 || first >= uint32_t(count)) continue;
      const uint64_t stride = lut.dataLength / entries;
      if (stride == 0 || !Inside(mapped.Record(), lut.dataOffset, stride * entries)) continue;
      // Of wider entries the most significant byte counts.
      const uint64_t high = stride > 1 ? (parser.bigEndian ? 0 : 1) : 0;
      const uint8_t* data = mapped.Record().data + lut.dataOffset + high;
      // Input values below the first mapped one take the first entry, those past the table the last.
      for (uint32_t i = 0; i < uint32_t(count); ++i) {
        const uint32_t k = i < first ? 0 : std::min(i - first, entries - 1);
        table[i].*targets[c] = data[k * stride];
      }
    }
  });
}
