#include "formats/dicom_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dicom_test_support.h"
#include "platform/checked_memory.h"
#include "platform/file.h"
#include "test_support.h"

using namespace dicom_test;
using testing_support::TempDir;

namespace {

// An RLE fragment: the 64-byte header with the segment offsets, then the segments.
std::string RleFragment(const std::vector<std::string>& segments, std::vector<uint32_t> offsets = {}) {
  std::string header = U32(uint32_t(segments.size()));
  uint32_t at = 64;
  for (size_t i = 0; i < 15; ++i) {
    const uint32_t offset = i < offsets.size() ? offsets[i] : i < segments.size() ? at : 0;
    header += U32(offset);
    if (i < segments.size()) at += uint32_t(segments[i].size());
  }
  std::string out = header;
  for (const auto& s : segments) out += s;
  return out;
}

// Decodes into `size` bytes that start out as 0xCC; empty on failure.
std::vector<uint8_t> Decode(const std::string& fragment, size_t size, int32_t expectedSegments = 0) {
  std::vector<uint8_t> out(size, 0xCC), in(fragment.begin(), fragment.end());
  Dicom_ByteSpan output{out.data(), 0, out.size()};
  const Dicom_ByteSpan source{in.data(), 0, in.size()};
  if (!DecodeRleFrame(output, source, expectedSegments)) return {};
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

std::string RleFile(const std::string& image, const std::vector<std::string>& items) {
  std::string data = ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
  for (const auto& item : items) data += Item(item);
  return FileStart(kDicomRleLossless) + image + data + SequenceEnd();
}

}  // namespace

TEST(DicomRle, DecodesPackBitsRunsWithinTheirSegment) {
  struct Case {
    const char* name;
    std::string segment;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"repeat run", Bytes({0xFE, 0x07}), {7, 7, 7}},
      {"literal run", Bytes({0x01, 0x0A, 0x0B}), {0x0A, 0x0B, 0}},
      {"no-op then literal", Bytes({0x80, 0x00, 0x05, 0xFF, 0x06}), {5, 6, 6}},
      {"repeat cut to the room", Bytes({0xFC, 0x09}), {9, 9, 9}},
      {"literal cut to the bytes left", Bytes({0x05, 0x01, 0x02}), {1, 2, 0}},
      {"repeat without its value", Bytes({0x00, 0x04, 0xFE}), {4, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(RleFragment({c.segment}), 3), c.expected) << c.name;
}

TEST(DicomRle, SegmentsFillEqualPartsAndShortOnesLeaveZeros) {
  // Three colour planes of four bytes; the second plane is cut short.
  const auto out = Decode(RleFragment({Bytes({0xFD, 1}), Bytes({0x00, 2}), Bytes({0x03, 3, 4, 5, 6})}), 12, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 1, 2, 0, 0, 0, 3, 4, 5, 6}));
}

TEST(DicomRle, RefusesBrokenHeaders) {
  const std::string one = Bytes({0x00, 0x01});
  std::string countZero = RleFragment({one});
  countZero.replace(0, 4, U32(0));
  std::string countSixteen = RleFragment({one});
  countSixteen.replace(0, 4, U32(16));
  struct Case {
    const char* name;
    std::string fragment;
    int32_t expected;
  } cases[] = {
      {"no segments", countZero, 0},
      {"sixteen segments", countSixteen, 0},
      {"header only", RleFragment({}).substr(0, 64), 0},
      {"segment ending where it starts", RleFragment({one, one}, {64, 64}), 0},
      {"segment past the fragment", RleFragment({one}, {500}), 0},
      {"segments out of order", RleFragment({one, one}, {66, 64}), 0},
      {"segment count other than the layout's", RleFragment({one, one}), 3},
  };
  for (const auto& c : cases) EXPECT_TRUE(Decode(c.fragment, 4, c.expected).empty()) << c.name;
}

TEST(DicomFrames, LocatesFramesThroughTheOffsetTable) {
  TempDir dir;
  const std::string image = ExplicitImage(1, 2, 8) + Explicit(0x0028, 0x0008, "IS", "3 ");
  const std::string a = RleFragment({Bytes({0x01, 'a', 'b'})}), b = RleFragment({Bytes({0x01, 'c', 'd'})});
  struct Case {
    const char* name;
    std::vector<std::string> items;
    int32_t frame;
    std::string expected;  // "" for a failure
  } cases[] = {
      {"table, frame 1", {U32(0) + U32(uint32_t(a.size() + 8)), a, b}, 1, "cd"},
      {"table, frame 0", {U32(0) + U32(uint32_t(a.size() + 8)), a, b}, 0, "ab"},
      {"index past the table", {U32(0) + U32(uint32_t(a.size() + 8)), a, b}, 2, ""},
      {"empty table, frame 0", {"", a, b}, 0, "ab"},
      {"empty table, frame 2", {"", a, b, a}, 2, ""},
      {"offset past the file", {U32(0) + U32(0x10000), a, b}, 1, ""},
      {"offset into the middle of an item", {U32(0) + U32(5), a, b}, 1, ""},
      {"empty fragment", {U32(0), ""}, 0, ""},
      {"frame index 65537, not taken modulo 65536", {U32(0) + U32(uint32_t(a.size() + 8)), a, b}, 65537, ""},
  };
  for (const auto& c : cases) {
    Save(dir.File("r.dcm"), RleFile(image, c.items));
    CDicomHelper parser;
    ASSERT_EQ(parser.ParseDicomFile(dir.File("r.dcm")), 1);
    CImgDicom8 out;
    const int32_t ok = ReadDicomPixels8(parser, &out, c.frame);
    EXPECT_EQ(ok, c.expected.empty() ? 0 : 1) << c.name;
    if (ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.m_rows[0]), 2), c.expected) << c.name;
    }
  }
  // A fragment whose length runs past the end of the file.
  std::string cut = RleFile(image, {"", a});
  cut.resize(cut.size() - 20);
  Save(dir.File("cut.dcm"), cut);
  CDicomHelper parser;
  ASSERT_EQ(parser.ParseDicomFile(dir.File("cut.dcm")), 1);
  Dicom_MappedFile mapped;
  ASSERT_EQ(OpenMappedFile(mapped, dir.File("cut.dcm")), 1);
  Dicom_ByteSpan span;
  EXPECT_EQ(LocateEncapsulatedItem(parser, span, mapped, 0), 0);
  CloseMappedFile(mapped);
}

TEST(DicomFrames, TruncatedRleSegmentDecodesWhatIsThere) {
  TempDir dir;
  // 2 x 3 pixels of 16 bits: high bytes complete, low bytes cut after two pixels by the fragment's end.
  const std::string fragment = RleFragment({Bytes({0x05, 1, 2, 3, 4, 5, 6}), Bytes({0x05, 0x10, 0x20})});
  Save(dir.File("t.dcm"), RleFile(ExplicitImage(2, 3, 16), {"", fragment}));
  CDicomHelper parser;
  ASSERT_EQ(parser.ParseDicomFile(dir.File("t.dcm")), 1);
  CImgDicom16 out;
  ASSERT_EQ(ReadDicomPixels16(parser, &out, 0), 1);
  EXPECT_EQ(std::vector<uint16_t>(out.m_rows[0], out.m_rows[0] + 3), (std::vector<uint16_t>{0x0110, 0x0220, 0x0300}));
  EXPECT_EQ(std::vector<uint16_t>(out.m_rows[1], out.m_rows[1] + 3), (std::vector<uint16_t>{0x0400, 0x0500, 0x0600}));
}

TEST(DicomFrames, NativeReadersUnpackAndOrient) {
  TempDir dir;
  // 12-bit packed, 3 x 1 pixels in 5 bytes.
  Save(dir.File("p12.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(1, 3, 12) +
                                Explicit(0x7FE0, 0x0010, "OB", Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0})));
  CDicomHelper parser;
  ASSERT_EQ(parser.ParseDicomFile(dir.File("p12.dcm")), 1);
  CImgDicom16 packed;
  ASSERT_EQ(ReadDicomPixels16(parser, &packed, 0), 1);
  EXPECT_EQ(std::vector<uint16_t>(packed.m_rows[0], packed.m_rows[0] + 3), (std::vector<uint16_t>{0x412, 0x563, 0xA78}));

  // Orientation 1\0\0\0\1\0 flips the frame; -1\0\0\0\1\0 turns it; frames past the count fail.
  struct Case {
    const char* cosines;
    std::string rows;
  } cases[] = {{"1\\0\\0\\0\\1\\0 ", "defabc"}, {"-1\\0\\0\\0\\1\\0", "fedcba"}, {"0\\1\\0\\1\\0\\0 ", "abcdef"}};
  for (const auto& c : cases) {
    Save(dir.File("o.dcm"), FileStart(kDicomExplicitLittle) + Explicit(0x0020, 0x0037, "DS", c.cosines) +
                                ExplicitImage(2, 3, 8) + Explicit(0x7FE0, 0x0010, "OB", "abcdef"));
    ASSERT_EQ(parser.ParseDicomFile(dir.File("o.dcm")), 1);
    CImgDicom8 out;
    ASSERT_EQ(ReadDicomPixels8(parser, &out, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.m_rows[0]), 3) + std::string(reinterpret_cast<char*>(out.m_rows[1]), 3),
              c.rows)
        << c.cosines;
    EXPECT_EQ(ReadDicomPixels8(parser, &out, 1), 0) << "frame 1 of 1";
  }
}

TEST(DicomFrames, NativeFramesMustLieInsideTheDeclaredDataAndTheFile) {
  CDicomHelper parser;
  parser.pixelDataOffset = 200;
  parser.pixelDataLength = 0xFFFFFFFE;
  // 2^31 bytes per frame: the product for frame 1 does not fit in 32 bits.
  EXPECT_FALSE(DicomFrameWithinPixelData(parser, 1, uint64_t{1} << 31));
  EXPECT_TRUE(DicomFrameWithinPixelData(parser, 0, uint64_t{1} << 31));
  parser.pixelDataLength = kDicomUndefinedLength;  // encapsulated: no declared length to hold against
  EXPECT_TRUE(DicomFrameWithinPixelData(parser, 65535, uint64_t{1} << 31));

  TempDir dir;
  // Declared longer than the file, and a declared length shorter than one frame.
  Save(dir.File("a.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(4, 4, 8) +
                              ExplicitHeader(0x7FE0, 0x0010, "OB", 16) + "only eight");
  Save(dir.File("b.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(4, 4, 8) +
                              Explicit(0x7FE0, 0x0010, "OB", "8 bytes.") + std::string(16, 'x'));
  for (const char* name : {"a.dcm", "b.dcm"}) {
    ASSERT_EQ(parser.ParseDicomFile(dir.File(name)), 1);
    CImgDicom8 out;
    EXPECT_EQ(ReadDicomPixels8(parser, &out, 0), 0) << name;
  }
}

TEST(DicomFrames, PaletteTablesMapFromTheirFirstValue) {
  TempDir dir;
  std::string red, green;
  for (int i = 0; i < 16; ++i) red.push_back(char(10 * i));       // 8-bit entries
  for (int i = 0; i < 4; ++i) green += U16(uint16_t(0x1100 * i + 0x7F));  // 16-bit entries: high byte
  const std::string image = ExplicitImage(1, 1, 8, "PALETTE COLOR");
  Save(dir.File("p.dcm"), FileStart(kDicomExplicitLittle) + image +
                              Explicit(0x0028, 0x1101, "US", U16(16) + U16(100) + U16(8)) +
                              Explicit(0x0028, 0x1102, "US", U16(4) + U16(0) + U16(16)) +
                              Explicit(0x0028, 0x1103, "US", U16(4) + U16(0) + U16(16)) +
                              Explicit(0x0028, 0x1201, "OW", red) + Explicit(0x0028, 0x1202, "OW", green) +
                              Explicit(0x7FE0, 0x0010, "OB", "ab") +
                              ExplicitHeader(0x0028, 0x1203, "OW", 8) + "abcd");  // the file ends inside the blue data
  CDicomHelper parser;
  ASSERT_EQ(parser.ParseDicomFile(dir.File("p.dcm")), 1);
  ColourTable table;
  table.fill(RgbQuad{1, 2, 3, 4});
  ReadDicomPalette(parser, table.data(), 256);
  for (int i : {0, 99, 100, 107, 115, 116, 255})
    EXPECT_EQ(table[i].red, i < 100 ? 0 : 10 * std::min(i - 100, 15)) << i;
  for (int i : {0, 1, 3, 4, 255}) EXPECT_EQ(table[i].green, 0x11 * std::min(i, 3)) << i;
  for (int i : {0, 255}) EXPECT_EQ(table[i].blue, 1) << "blue data outside the file is not used";
  EXPECT_EQ(table[5].reserved, 4);
}

TEST(DicomFrames, RleFrameLargerThanItsFragmentCanHoldIsRefused) {
  TempDir dir;
  // 60000 x 60000 pixels claimed by a fragment of a few bytes: refused before a decode buffer of
  // gigabytes is allocated and cleared.
  Save(dir.File("big.dcm"), RleFile(ExplicitImage(60000, 60000, 8), {"", RleFragment({Bytes({0x81, 0})})}));
  CDicomHelper parser;
  ASSERT_EQ(parser.ParseDicomFile(dir.File("big.dcm")), 1);
  CImgDicom8 out(1, 1, 4);  // attached or allocated, the frame is refused before it is touched
  EXPECT_EQ(ReadDicomPixels8(parser, &out, 0), 0);
}

// Every vector set maps a row as the rule says, sample for sample: the shift of the unsigned sample,
// then the signed sample plus 32767 (-32768 held at 0), then 65535 less the value. Rows of several
// widths start at every offset within a vector, copied (source bytes at an odd address) and in place,
// so that the aligned stores, the head before them and the tail after them are all taken.
TEST(DicomFrames, SampleMapsOfEveryVectorSetFollowTheRule) {
  std::vector<uint16_t> samples(300);
  uint32_t seed = 12345;
  for (auto& v : samples) {
    seed = seed * 1103515245u + 12345u;
    v = uint16_t(seed >> 16);
  }
  samples[0] = 0x8000;  // -32768
  samples[1] = 0x7FFF;
  samples[2] = 0;
  samples[3] = 0xFFFF;
  const auto expected = [](uint16_t v, const DicomSampleMap& map) {
    int32_t out = v >> map.shift;
    if (map.signedOffset) out = std::max(0, int32_t(int16_t(uint16_t(out))) + 32767);
    if (map.invert) out = 65535 - out;
    return uint16_t(out);
  };
  for (const vector_isa::Isa isa : vector_isa::AvailableIsas()) {
    for (const int32_t shift : {0, 4}) {
      for (const int flags : {0, 1, 2, 3}) {
        const DicomSampleMap map{shift, (flags & 1) != 0, (flags & 2) != 0};
        for (const int32_t width : {1, 31, 33, 250}) {
          for (const size_t offset : {0, 1, 5, 13, 31}) {
            SCOPED_TRACE(testing::Message() << "isa " << int(isa) << " shift " << shift << " flags " << flags
                                            << " width " << width << " offset " << offset);
            std::vector<uint16_t> want(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x) want[size_t(x)] = expected(samples[size_t(x)], map);
            // Copied: the target at `offset` samples past a 64-byte boundary, the source one byte off.
            alignas(64) uint16_t target[320];
            alignas(64) uint8_t source[2 * 300 + 1];
            std::memcpy(source + 1, samples.data(), 2 * size_t(width));
            std::fill(std::begin(target), std::end(target), uint16_t(0xABCD));
            MapDicomSamples(target + offset, source + 1, width, map, isa);
            EXPECT_EQ(std::vector<uint16_t>(target + offset, target + offset + width), want);
            EXPECT_EQ(target[offset + size_t(width)], 0xABCD) << "past the row";
            if (offset > 0) EXPECT_EQ(target[offset - 1], 0xABCD) << "before the row";
            // In place.
            std::memcpy(target + offset, samples.data(), 2 * size_t(width));
            MapDicomSamples(target + offset, reinterpret_cast<const uint8_t*>(target + offset), width, map, isa);
            EXPECT_EQ(std::vector<uint16_t>(target + offset, target + offset + width), want);
          }
        }
      }
    }
  }
}

// A series reader hands the frame readers the file it parsed, with the length it had then. Another
// program that cuts the file short in the meantime gives a short read: the read fails, the program goes
// on, and no row is made up (a row holds the file's samples or what the buffer held). 16-bit rows are
// read in pieces, so the whole rows before the cut are the file's.
TEST(DicomFrames, FileCutShortUnderTheReaderFailsTheRead) {
  TempDir dir;
  constexpr uint16_t kSize = 256;  // 128 KiB of 16-bit samples: many pages past the cut
  for (const uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
    std::string pixels(size_t{kSize} * kSize * bits / 8, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = char(i * 13 + i / 4096);
    const std::string path = dir.File("cut" + std::to_string(bits) + ".dcm");
    Save(path, FileStart(kDicomExplicitLittle) + ExplicitImage(kSize, kSize, bits) +
                   Explicit(0x7FE0, 0x0010, "OW", pixels));
    CDicomHelper parser;
    ASSERT_EQ(parser.ParseDicomFile(path), 1);
    platform::File file;
    ASSERT_EQ(file.Open(path, platform::OpenMode::kReadWrite), 0);
    const DicomOpenFile open{file, file.Length()};
    file.SetLength(parser.pixelDataOffset + 20000);
    const size_t rowBytes = size_t{kSize} * bits / 8;
    std::vector<uint8_t> out(rowBytes * kSize, 0xEE);
    const auto read = [&] {
      if (bits == 8)
        return ReadDicomFrame8(parser, DicomRowView<uint8_t>{out.data(), ptrdiff_t(rowBytes), kSize, kSize}, 0, 0, &open);
      auto* samples = reinterpret_cast<uint16_t*>(out.data());
      return ReadDicomFrame16(parser, DicomRowView<uint16_t>{samples, ptrdiff_t(rowBytes), kSize, kSize}, 0, 0, nullptr,
                              &open);
    };
    const int32_t result = read();
    EXPECT_EQ(result, 0) << bits;
    for (size_t y = 0; y < kSize; ++y) {
      const uint8_t* row = out.data() + y * rowBytes;
      const bool fromFile = std::memcmp(row, pixels.data() + y * rowBytes, rowBytes) == 0;
      const bool left = std::all_of(row, row + rowBytes, [](uint8_t b) { return b == 0xEE; });
      EXPECT_TRUE(fromFile || left) << bits << " bits, row " << y;
    }
    if (bits == 16) EXPECT_EQ(std::memcmp(out.data(), pixels.data(), 16000), 0);
    EXPECT_EQ(out.back(), 0xEE) << bits;
  }
}
