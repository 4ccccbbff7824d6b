/*
 * Tests the Interfile header reader and writer, plus the raw-slice reader that uses their results.
 * Helpers build the export's header as CRLF text, replace or drop one key, and write it to a
 * temporary folder. Reading it back fills InterfileInfo along with a derived F4fHeader and
 * BitmapInfoHeader, and the F4f floats are checked by byte offset. Writer tests cover key order,
 * value text, round trips, slice placement inside the data file, and refusal of impossible input.
 * Two tests reach sizes past 2 GiB and at INT32_MAX, and some need Python with configparser or
 * numpy.
 */
#include "dataset/interfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/io_errors.h"
#include "formats/raw_volume.h"
#include "log_fixtures.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "test_support.h"

using log_fixtures::CrLf;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// A header as the export writes it, with the label in another case.
std::string Header(std::initializer_list<std::string_view> extra = {}) {
  // There is no "scaling factor (mm/pixel) [2]" key and no sequence keys, so the defaults for
  // those keys are exercised by this very header.
  std::string text = CrLf({
      "[Data header]",
      "!Format Label=tarvolt interfile",
      "!originating system=TARVOLT1172",
      "!version of keys=3.3",
      "conversion program=Pallaskop",
      "!name of data file=volume.raw",
      "Multiple data file=no",
      "!data offset in bytes=512",
      "!number format=long float",
      "!number of bytes per pixel=4",
      "!total number of images=300",
      "!matrix size [1]=640",
      "!matrix size [2]=480",
      "slice thickness (pixels)=2",
      "scaling factor (mm/pixel) [1]=0.0125",
      "Data scaling factor=2.5",
      "Data offset factor=-1",
      "!type of data=tomographic",
      "process status=Acquired",
  });
  // Extra lines go at the end, still inside "Data header", because no new section line comes
  // before them. Tests use this to add keys that appear twice.
  return text + CrLf(extra);
}

// A header with one key replaced (or, with a null value, removed).
std::string HeaderWith(std::string_view key, const char* value) {
  std::string text = Header();
  // The search includes the leading CRLF and the '=', so only a whole key at the start of a line
  // matches. "!matrix size [1]" never hits "[2]", and the section line, which has no CRLF before
  // it, can't be matched.
  const std::string start = "\r\n" + std::string(key) + "=";
  const size_t at = text.find(start);
  // If the key is missing, a value is appended as a new last line, and a removal leaves the text
  // unchanged.
  if (at == std::string::npos) return value ? text + std::string(key) + "=" + value + "\r\n" : text;
  // Starting at at + 2 skips the line's own leading CRLF, so end is where that line finishes.
  const size_t end = text.find("\r\n", at + 2);
  // This erases the leading CRLF and "key=value" but keeps the CRLF that follows. Inserting CRLF +
  // key=value at the same spot restores the layout, and leaving it out simply drops the line.
  text.erase(at, end - at);
  if (value) text.insert(at, start + value);
  return text;
}

float FloatAt(const F4fHeader& h, size_t offset) {
  float value;
  // memcpy reads the four bytes at the given offset without assuming that F4fHeader has a float
  // member at that offset.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&h) + offset, sizeof value);
  return value;
}

// Holds the reader's return value, its error code and all three outputs, so a table row can check
// any of them.
struct ReadResult {
  int result;
  int32_t err;
  InterfileInfo info;
  F4fHeader f4f;
  BitmapInfoHeader bitmap;
};

ReadResult ReadHeaderText(const std::string& text) {
  TempDir dir;
  const std::string path = dir.File("volume.hdr");
  WriteText(path, text);
  // r{} zeroes every output, so a field the reader never writes reads back as 0. The refusal test
  // relies on this at F4f offset 4. err starts at 99 to show whether the reader set it.
  ReadResult r{};
  r.err = 99;
  r.result = ReadInterfileHeader(path.c_str(), &r.info, &r.f4f, &r.bitmap, &r.err);
  return r;
}

// Builds the smallest description the writer accepts. numberFormat 2 pairs with 4-byte pixels, as
// "long float" does when reading. Format 0 is written as "unsigned integer", and typeOfData 3 is
// what "tomographic" reads as.
InterfileInfo Volume(int32_t width, int32_t height, uint8_t bytesPerPixel, const char* dataFile) {
  InterfileInfo info;
  std::strcpy(info.originatingSystem, "TARVOLT1172");
  std::strcpy(info.versionOfKeys, "3.3");
  std::strcpy(info.conversionProgram, "Pallaskop 1.0");
  std::strcpy(info.dataFileName, dataFile);
  info.bytesPerPixel = bytesPerPixel;
  info.numberFormat = bytesPerPixel == 4 ? 2 : 0;
  info.matrixSize[0] = width;
  info.matrixSize[1] = height;
  info.totalImages = 10;
  info.sliceThickness = 1;
  info.scalingFactor[0] = info.scalingFactor[1] = 0.01f;
  info.typeOfData = 3;
  return info;
}

std::string HeaderKey(const std::string& path, const char* key) {
  // The "<absent>" default separates a missing key from an empty value.
  return platform::ReadProfileString(path, "Data header", key, "<absent>");
}

}  // namespace

TEST(InterfileHeader, ReadsTheExportHeader) {
  const ReadResult r = ReadHeaderText(Header());
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.err, 0);
  EXPECT_STREQ(r.info.dataFileName, "volume.raw");
  EXPECT_EQ(r.info.multipleFiles, 0);
  EXPECT_EQ(r.info.dataOffset, 512);
  EXPECT_EQ(r.info.numberFormat, 2);
  EXPECT_EQ(r.info.bytesPerPixel, 4);
  EXPECT_EQ(r.info.totalImages, 300);
  EXPECT_EQ(r.info.matrixSize[0], 640);
  EXPECT_EQ(r.info.matrixSize[1], 480);
  EXPECT_EQ(r.info.sliceThickness, 2);
  EXPECT_FLOAT_EQ(r.info.scalingFactor[0], 0.0125f);
  EXPECT_FLOAT_EQ(r.info.scalingFactor[1], 0.0125f);  // [2] absent: the value of [1]
  EXPECT_FLOAT_EQ(r.info.dataScalingFactor, 2.5f);
  EXPECT_FLOAT_EQ(r.info.dataOffsetFactor, -1.0f);
  EXPECT_EQ(r.info.typeOfData, 3);
  // "Acquired" reads as process status 1, which the F4f header repeats at offset 60.
  EXPECT_EQ(r.info.processStatus, 1);
  // The texts that only the writer writes are not read.
  EXPECT_STREQ(r.info.originatingSystem, "");

  // The derived f4f header, by its byte offsets.
  EXPECT_EQ(FloatAt(r.f4f, 0), 0.0f);
  // Offset 4 is filled only when a header is accepted. The refusal test checks that it stays 0.
  EXPECT_EQ(FloatAt(r.f4f, 4), 1331.0f);
  // Offsets 8 to 28 carry the image count 300, width 640, height 480, 32 bits per pixel (4 bytes ×
  // 8), number format 2 and data offset 512.
  EXPECT_EQ(FloatAt(r.f4f, 8), 300.0f);
  EXPECT_EQ(FloatAt(r.f4f, 12), 640.0f);
  EXPECT_EQ(FloatAt(r.f4f, 16), 480.0f);
  EXPECT_EQ(FloatAt(r.f4f, 20), 32.0f);
  EXPECT_EQ(FloatAt(r.f4f, 24), 2.0f);
  EXPECT_EQ(FloatAt(r.f4f, 28), 512.0f);
  EXPECT_EQ(FloatAt(r.f4f, 32), 0.0125f);
  EXPECT_EQ(FloatAt(r.f4f, 36), 0.0125f);
  // 0.025 is the slice thickness of 2 pixels × 0.0125 mm per pixel.
  EXPECT_EQ(FloatAt(r.f4f, 40), 0.025f);
  EXPECT_EQ(FloatAt(r.f4f, 44), 2.5f);
  EXPECT_EQ(FloatAt(r.f4f, 48), -1.0f);
  EXPECT_EQ(FloatAt(r.f4f, 52), 0.0f);
  EXPECT_EQ(FloatAt(r.f4f, 60), 1.0f);  // acquired
  // Every float from offset 64 up to the 256-byte end is zero. Offset 56 is not checked.
  for (size_t offset = 64; offset < 256; offset += 4) EXPECT_EQ(FloatAt(r.f4f, offset), 0.0f) << offset;

  // biSize and biPlanes stay zero. The pels per meter are 1000 mm / 0.0125 mm = 80000, and at the
  // 1.0 default the same formula gives 1000 (1000 / 1.0).
  EXPECT_EQ(r.bitmap.biSize, 0u);
  EXPECT_EQ(r.bitmap.biPlanes, 0);
  EXPECT_EQ(r.bitmap.biWidth, 640);
  EXPECT_EQ(r.bitmap.biHeight, 480);
  EXPECT_EQ(r.bitmap.biBitCount, 32);
  EXPECT_EQ(r.bitmap.biXPelsPerMeter, 80000);
  EXPECT_EQ(r.bitmap.biYPelsPerMeter, 80000);
}

// Each row replaces or removes one key in the export header, reads it, and passes the result to a
// predicate. Name matching ignores case ("SINOGRAM", "YES"). Names that aren't known read as 0,
// and "Other" reads as 100. Removed keys fall back to 1.0, 1 image, or 1 pixel of thickness
// (offset 40 then equals 0.0125).
TEST(InterfileHeader, KeyValuesAndDefaults) {
  const struct {
    const char* key;
    const char* value;  // nullptr: removed
    bool (*check)(const ReadResult&);
  } cases[] = {
      {"process status", "Reconstructed", [](const ReadResult& r) { return FloatAt(r.f4f, 60) == 2.0f; }},
      {"process status", "SINOGRAM", [](const ReadResult& r) { return r.info.processStatus == 2; }},
      {"process status", "other", [](const ReadResult& r) { return r.info.processStatus == 100; }},
      {"process status", "unheard of", [](const ReadResult& r) { return r.info.processStatus == 0; }},
      {"!type of data", "Other", [](const ReadResult& r) { return r.info.typeOfData == 100; }},
      {"!type of data", "ROI", [](const ReadResult& r) { return r.info.typeOfData == 5; }},
      {"!number format", "Signed Integer", [](const ReadResult& r) { return r.info.numberFormat == 1; }},
      {"!number format", "short float", [](const ReadResult& r) { return FloatAt(r.f4f, 24) == 3.0f; }},
      {"!number format", "bit", [](const ReadResult& r) { return r.info.numberFormat == 0; }},
      {"scaling factor (mm/pixel) [1]", nullptr,
       [](const ReadResult& r) {
         // With [1] removed and [2] never present, both factors become 1.0, so 1000 mm / 1.0 gives
         // 1000 pels per meter.
         return r.info.scalingFactor[0] == 1.0f && r.info.scalingFactor[1] == 1.0f &&
                r.bitmap.biXPelsPerMeter == 1000 && r.bitmap.biYPelsPerMeter == 1000;
       }},
      {"scaling factor (mm/pixel) [2]", "0.02",
       [](const ReadResult& r) { return r.info.scalingFactor[1] == 0.02f && r.bitmap.biYPelsPerMeter == 50000; }},
      {"!total number of images", nullptr, [](const ReadResult& r) { return r.info.totalImages == 1; }},
      {"slice thickness (pixels)", nullptr, [](const ReadResult& r) { return FloatAt(r.f4f, 40) == 0.0125f; }},
      {"Data scaling factor", nullptr, [](const ReadResult& r) { return r.info.dataScalingFactor == 1.0f; }},
      {"Multiple data file", "YES",
       [](const ReadResult& r) { return r.info.multipleFiles == 1 && r.info.startingSequence == 0; }},
      {"Starting data file sequence", "7", [](const ReadResult& r) { return r.info.startingSequence == 0; }},
      // A header cannot point outside its folder: only the name part of the data file counts.
      {"!name of data file", "..\\..\\secret\\volume.raw",
       [](const ReadResult& r) { return std::string(r.info.dataFileName) == "volume.raw"; }},
      {"!name of data file", "/etc/passwd",
       [](const ReadResult& r) { return std::string(r.info.dataFileName) == "passwd"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "<removed>"));
    const ReadResult r = ReadHeaderText(HeaderWith(c.key, c.value));
    // Every changed header must still be accepted, so any failure here points at a key's value and
    // not at a refusal.
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(c.check(r));
  }
  // These keys come after the original "Multiple data file=no" in the same section.
  const ReadResult multiple = ReadHeaderText(Header({"Multiple data file=yes", "Starting data file sequence=7",
                                                     "Data file sequence step=2"}));
  EXPECT_EQ(multiple.info.multipleFiles, 0);  // the first "Multiple data file" wins
  // Changing the original key to yes and then appending the sequence keys shows that the start and
  // step are read only when multiple files are on. The "7" row above, with the key still at no,
  // left the start at 0.
  const ReadResult sequence = ReadHeaderText(
      HeaderWith("Multiple data file", "yes") + "Starting data file sequence=7\r\nData file sequence step=2\r\n");
  EXPECT_EQ(sequence.info.startingSequence, 7);
  EXPECT_EQ(sequence.info.sequenceStep, 2);
}

// Values that cannot describe a volume are refused instead of reaching the raw reader.
TEST(InterfileHeader, ImplausibleHeadersAreRefused) {
  // Each row must return 0 with kErrInvalidFile and leave the F4f header unfilled. Refused cases
  // include a label other than the export's, 3 or 0 bytes per pixel, and 260, which must not pass
  // as 4 through its low byte. Also refused are sizes, counts or factors that aren't positive, a
  // negative offset, and a data file whose name part is empty or "..".
  const struct {
    const char* key;
    const char* value;
    int32_t err;
  } cases[] = {
      {"!Format Label", "Interfile", kErrInvalidFile},
      {"!Format Label", nullptr, kErrInvalidFile},
      {"!number of bytes per pixel", "3", kErrInvalidFile},
      {"!number of bytes per pixel", "0", kErrInvalidFile},
      {"!number of bytes per pixel", "260", kErrInvalidFile},
      {"!matrix size [1]", "0", kErrInvalidFile},
      {"!matrix size [2]", "-480", kErrInvalidFile},
      {"!matrix size [2]", nullptr, kErrInvalidFile},
      {"!total number of images", "0", kErrInvalidFile},
      {"scaling factor (mm/pixel) [1]", "0", kErrInvalidFile},
      {"scaling factor (mm/pixel) [2]", "-0.01", kErrInvalidFile},
      {"!data offset in bytes", "-1", kErrInvalidFile},
      {"!name of data file", "..", kErrInvalidFile},
      {"!name of data file", "volumes\\", kErrInvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "<removed>"));
    const ReadResult r = ReadHeaderText(HeaderWith(c.key, c.value));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(FloatAt(r.f4f, 4), 0.0f);  // no derived header
  }

  TempDir dir;
  const std::string path = dir.File("v.hdr");
  WriteText(path, Header());
  int32_t err = 0;
  // The file is valid, but with no output to fill the call is refused as bad arguments.
  EXPECT_EQ(ReadInterfileHeader(path.c_str(), nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
  // With the file missing and the outputs still null, the not-found cause is reported, so the file
  // is opened before the outputs are checked.
  EXPECT_EQ(ReadInterfileHeader(dir.File("none.hdr").c_str(), nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
  InterfileInfo info;
  EXPECT_EQ(ReadInterfileHeader(nullptr, &info, nullptr, nullptr, &err), 0);
  // A null path with an output given fails with some nonzero error. The exact code isn't pinned.
  EXPECT_NE(err, 0);
}

TEST(InterfileHeader, WriteThenRead) {
  TempDir dir;
  const std::string header = dir.File("export.hdr");
  WriteText(header, "[Notes]\r\nkeep=1\r\n");
  InterfileInfo w = Volume(100, 200, 2, "export.raw");
  w.multipleFiles = 1;
  w.startingSequence = 5;
  w.sequenceStep = 3;
  w.dataOffset = 64;
  w.processStatus = 7;  // no name: "Other"
  w.typeOfData = 9;
  w.dataScalingFactor = 0.5f;
  int32_t err = 99;
  // A null slice writes the header only, and the data file is never created.
  ASSERT_EQ(WriteInterfileHeader(header.c_str(), nullptr, &w, false, &err, 0), 1);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(platform::PathExists(dir.File("export.raw")));
  // Because multipleFiles is 1, the starting sequence and step keys sit between the file name and
  // the data offset. The order shown here is the full expected layout.
  EXPECT_EQ(platform::ProfileKeyNames(header, "Data header"),
            (std::vector<std::string>{"!Format Label", "!originating system", "!version of keys", "conversion program",
                                      "!name of data file", "Multiple data file", "Starting data file sequence",
                                      "Data file sequence step", "!data offset in bytes", "!number format",
                                      "!number of bytes per pixel", "!total number of images", "!matrix size [1]",
                                      "!matrix size [2]", "slice thickness (pixels)", "scaling factor (mm/pixel) [1]",
                                      "scaling factor (mm/pixel) [2]", "Data scaling factor", "Data offset factor",
                                      "!type of data", "process status"}));
  // The label is written in its own case, and floats are written with six decimals. Status 7 and
  // type 9 have no name, so they are written as "Other" and read back as 100.
  EXPECT_EQ(HeaderKey(header, "!Format Label"), "TarVolt Interfile");
  EXPECT_EQ(HeaderKey(header, "!number format"), "unsigned integer");
  EXPECT_EQ(HeaderKey(header, "scaling factor (mm/pixel) [1]"), "0.010000");
  EXPECT_EQ(HeaderKey(header, "Data scaling factor"), "0.500000");
  EXPECT_EQ(HeaderKey(header, "Data offset factor"), "0.000000");
  EXPECT_EQ(HeaderKey(header, "!type of data"), "Other");
  EXPECT_EQ(HeaderKey(header, "process status"), "Other");
  EXPECT_EQ(platform::ReadProfileString(header, "Notes", "keep", ""), "1");

  InterfileInfo r;
  ASSERT_EQ(ReadInterfileHeader(header.c_str(), &r, nullptr, nullptr, &err), 1);
  EXPECT_STREQ(r.dataFileName, "export.raw");
  EXPECT_EQ(r.multipleFiles, 1);
  EXPECT_EQ(r.startingSequence, 5);
  EXPECT_EQ(r.sequenceStep, 3);
  EXPECT_EQ(r.dataOffset, 64);
  EXPECT_EQ(r.numberFormat, 0);
  EXPECT_EQ(r.bytesPerPixel, 2);
  EXPECT_EQ(r.totalImages, 10);
  EXPECT_EQ(r.matrixSize[0], 100);
  EXPECT_EQ(r.matrixSize[1], 200);
  EXPECT_EQ(r.sliceThickness, 1);
  EXPECT_FLOAT_EQ(r.scalingFactor[0], 0.01f);
  EXPECT_FLOAT_EQ(r.scalingFactor[1], 0.01f);
  EXPECT_FLOAT_EQ(r.dataScalingFactor, 0.5f);
  EXPECT_FLOAT_EQ(r.dataOffsetFactor, 0.0f);
  EXPECT_EQ(r.typeOfData, 100);
  EXPECT_EQ(r.processStatus, 100);

  // Zero factors mean unscaled numbers.
  w.dataScalingFactor = 0.0000005f;
  w.dataOffsetFactor = -0.0000005f;
  w.multipleFiles = 0;
  ASSERT_EQ(WriteInterfileHeader(header.c_str(), nullptr, &w, false, &err, 0), 1);
  EXPECT_EQ(HeaderKey(header, "Data scaling factor"), "1.000000");
  EXPECT_EQ(HeaderKey(header, "Data offset factor"), "0.000000");
  // With multipleFiles now 0, the start is written as 0 even though startingSequence is still 5.
  EXPECT_EQ(HeaderKey(header, "Starting data file sequence"), "0");

  PK_REQUIRE_PYTHON("configparser");
  // Python's configparser parses the written file too, which shows the header is readable by a
  // standard INI reader.
  const testing_support::ToolResult dump = log_fixtures::ConfigParserDump(header);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(log_fixtures::DumpValue(dump.out, "Data header", "!matrix size [2]"), "200");
  EXPECT_EQ(log_fixtures::DumpValue(dump.out, "Data header", "!name of data file"), "export.raw");
}

TEST(InterfileHeader, SlicesGoToTheirPlaces) {
  TempDir dir;
  const std::string header = dir.File("s.hdr");
  const InterfileInfo info = Volume(100, 200, 2, "s.raw");
  // The slice is 100 × 200 × 2 = 40000 bytes. The pattern i * 7 + 1 makes bytes vary so that a
  // misplaced copy shows.
  std::vector<uint8_t> slice(100 * 200 * 2);
  for (size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<uint8_t>(i * 7 + 1);
  int32_t err = 99;
  // Slice 5 with data offset 0 starts at 5 × 40000 = 200000, so the new file is 240000 bytes with
  // zeros before the slice.
  ASSERT_EQ(WriteInterfileHeader(header.c_str(), slice.data(), &info, false, &err, 5), 1);
  EXPECT_EQ(err, 0);
  std::vector<uint8_t> bytes = testing_support::ReadBytes(dir.File("s.raw"));
  ASSERT_EQ(bytes.size(), 240000u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 200000, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(slice.begin(), slice.end(), bytes.begin() + 200000));

  // An earlier slice written later keeps the rest of the file.
  std::vector<uint8_t> first(slice.size(), 0xAB);
  // The true flag writes the slice without touching the header. Slice 0 overwrites bytes 0 to
  // 40000 only, and the file keeps its size.
  ASSERT_EQ(WriteInterfileHeader(header.c_str(), first.data(), &info, true, &err, 0), 1);
  bytes = testing_support::ReadBytes(dir.File("s.raw"));
  ASSERT_EQ(bytes.size(), 240000u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 40000, [](uint8_t b) { return b == 0xAB; }));
  EXPECT_TRUE(std::all_of(bytes.begin() + 40000, bytes.begin() + 200000, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(slice.begin(), slice.end(), bytes.begin() + 200000));

  // Slice only, without a header file: only the data file is written.
  TempDir other;
  const std::string lone = other.File("lone.hdr");
  // With no earlier file, slice 0 alone makes a data file exactly one slice long.
  ASSERT_EQ(WriteInterfileHeader(lone.c_str(), slice.data(), &info, true, &err, 0), 1);
  EXPECT_FALSE(platform::PathExists(lone));
  EXPECT_EQ(testing_support::ReadBytes(other.File("s.raw")).size(), slice.size());
}

// Each row edits a valid 4 × 4 × 2 volume, whose 32-byte slice matches, and must fail with
// kErrBadArguments before any data file exists. In the 64-bit row the slice size is (2^31 − 1)² ×
// 2 ≈ 2^63, and times index 2^31 − 1 the position is about 2^94.
TEST(InterfileHeader, WriterRefusesImpossibleSlices) {
  const struct {
    const char* name;
    void (*edit)(InterfileInfo&);
    int32_t sliceIndex;
  } cases[] = {
      {"3 bytes per pixel", [](InterfileInfo& i) { i.bytesPerPixel = 3; }, 0},
      {"no width", [](InterfileInfo& i) { i.matrixSize[0] = 0; }, 0},
      {"negative data offset", [](InterfileInfo& i) { i.dataOffset = -4; }, 0},
      {"negative slice", [](InterfileInfo&) {}, -1},
      {"position beyond 64 bits", [](InterfileInfo& i) { i.matrixSize[0] = i.matrixSize[1] = 0x7FFFFFFF; }, 0x7FFFFFFF},
      {"data file names a folder", [](InterfileInfo& i) { std::strcpy(i.dataFileName, ".."); }, 0},
      {"no data file", [](InterfileInfo& i) { i.dataFileName[0] = '\0'; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InterfileInfo info = Volume(4, 4, 2, "v.raw");
    c.edit(info);
    const std::vector<uint8_t> slice(32);
    int32_t err = 0;
    EXPECT_EQ(WriteInterfileHeader(dir.File("v.hdr").c_str(), slice.data(), &info, true, &err, c.sliceIndex), 0);
    EXPECT_EQ(err, kErrBadArguments);
    EXPECT_FALSE(platform::PathExists(dir.File("v.raw")));
  }

  // A data file name with folders is written beside the header, never above it.
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  // Only the name part of the data file name is used, so "..\\escape.raw" becomes escape.raw
  // beside the header in sub. The header records that name part.
  InterfileInfo info = Volume(4, 4, 2, "..\\escape.raw");
  const std::vector<uint8_t> slice(32, 1);
  int32_t err = 0;
  ASSERT_EQ(WriteInterfileHeader(dir.File("sub/v.hdr").c_str(), slice.data(), &info, false, &err, 0), 1);
  EXPECT_TRUE(platform::PathExists(dir.File("sub/escape.raw")));
  EXPECT_FALSE(platform::PathExists(dir.File("escape.raw")));
  EXPECT_EQ(HeaderKey(dir.File("sub/v.hdr"), "!name of data file"), "escape.raw");

  // A header in a folder that doesn't exist fails with the not-found cause.
  EXPECT_EQ(WriteInterfileHeader(dir.File("none/v.hdr").c_str(), nullptr, &info, false, &err, 0), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
}

// A volume of 4 MiB slices whose slice 520 starts beyond 2 GiB: written slice by slice into a sparse
// data file, read back and compared with numpy.fromfile at the offsets the header gives.
TEST(InterfileHeader, SliceBeyond2GiB) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  const std::string header = dir.File("big.hdr");
  // Each slice is 1024 × 1024 × 4 = 4194304 bytes. Slice 520 starts at 512 + 520 × 4194304 =
  // 2181038592, beyond 2^31 = 2147483648.
  InterfileInfo info = Volume(1024, 1024, 4, "big.raw");
  info.numberFormat = 0;
  info.dataOffset = 512;
  info.totalImages = 521;
  const int32_t slices[] = {0, 3, 520};
  std::vector<uint32_t> pixels(1024 * 1024);
  for (const int32_t s : slices) {
    // Each slice gets a pattern made from its index. The Python check rebuilds the same values,
    // masked to 32 bits.
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = (static_cast<uint32_t>(s) * 2654435761u) ^ i;
    int32_t err = 99;
    // Slice 0 is written with its header. Later slices pass true and only write their data.
    ASSERT_EQ(WriteInterfileHeader(header.c_str(), pixels.data(), &info, s != 0, &err, s), 1) << s;
    ASSERT_EQ(err, 0);
  }
  InterfileInfo read;
  F4fHeader f4f;
  ASSERT_EQ(ReadInterfileHeader(header.c_str(), &read, &f4f, nullptr, nullptr), 1);
  // The data path is the header's folder joined with the file name that was read back.
  const std::string data = InterfileDataPath(header, read);
  ASSERT_EQ(data, dir.File("big.raw"));
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  const int64_t sliceBytes = int64_t{1024} * 1024 * 4;
  // Writing slice 520, the last of 521, makes the file reach 512 + 521 slices even though only
  // three were written.
  EXPECT_EQ(st.st_size, 512 + 521 * sliceBytes);
  // st_blocks counts 512-byte units. Fewer than four slices' worth are allocated, so slices 1, 2
  // and 4 to 519 took no space.
  EXPECT_LT(int64_t{st.st_blocks} * 512, 4 * sliceBytes);  // sparse: only the written slices use the disk

  // The raw-slice reader finds slice 520 by the header that was read back.
  std::vector<uint32_t> back(pixels.size());
  int32_t err = 99;
  ASSERT_EQ(ReadRawSlice(data.c_str(), back.data(), back.size() * 4, 520, 1, nullptr, nullptr, &err, nullptr, &read,
                         false, false),
            1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(back, pixels);

  // numpy reads at offset + s × n × 4 straight from the read-back header values. Slice 519 was
  // never written and must read as zeros.
  const testing_support::ToolResult py = testing_support::RunPython(R"(
import sys, numpy as np
path, offset, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
n = width * height
index = np.arange(n, dtype=np.uint32)
for s in (0, 3, 520, 519):
    got = np.fromfile(path, dtype='<u4', count=n, offset=offset + s * n * 4)
    want = (np.uint32((s * 2654435761) & 0xFFFFFFFF) ^ index) if s != 519 else np.zeros(n, np.uint32)
    if not np.array_equal(got, want):
        print('slice', s, 'differs'); sys.exit(1)
print('ok')
)",
                                                                      {data, std::to_string(read.dataOffset),
                                                                       std::to_string(read.matrixSize[0]),
                                                                       std::to_string(read.matrixSize[1])});
  EXPECT_EQ(py.exitCode, 0) << py.out << py.err;
  EXPECT_EQ(py.out, "ok\n");
}

// A header whose every size stands at its maximum is read as it is (or refused), never by arithmetic
// that overflows; the data file beside it cannot hold such slices, which the raw reader says before
// anything is allocated for them.
TEST(InterfileHeader, SizesAtTheirMaximumAreCheckedAgainstTheDataFile) {
  TempDir dir;
  std::string text = Header();
  // Each of these keys is set to INT32_MAX in place. ASSERT_NE stops the test if the header ever
  // lacks one of them.
  for (const auto& [key, value] : {std::pair{"!matrix size [1]", "2147483647"}, {"!matrix size [2]", "2147483647"},
                                   {"!total number of images", "2147483647"}, {"!data offset in bytes", "2147483647"},
                                   {"slice thickness (pixels)", "2147483647"}}) {
    const std::string start = "\r\n" + std::string(key) + "=";
    const size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at, text.find("\r\n", at + 2) - at, start + value);
  }
  const std::string path = dir.File("volume.hdr");
  WriteText(path, text);
  WriteText(dir.File("volume.raw"), std::string(4096, 'x'));
  InterfileInfo info;
  F4fHeader f4f;
  BitmapInfoHeader bitmap;
  int32_t err = 99;
  // The reader accepts these values as they are. The test doesn't exercise the derived headers'
  // arithmetic beyond requiring that the call succeeds.
  ASSERT_EQ(ReadInterfileHeader(path.c_str(), &info, &f4f, &bitmap, &err), 1) << err;
  EXPECT_EQ(info.matrixSize[0], INT32_MAX);
  EXPECT_EQ(info.totalImages, INT32_MAX);
  const std::string data = dir.File("volume.raw");
  // A 4096-byte file can't hold one slice of (2^31 − 1)² × 4 ≈ 1.8 × 10^19 bytes, which is already
  // beyond the int64 maximum of about 9.2 × 10^18. Counting with the info and counting with the
  // F4f header both give 0 with kErrInvalidFile.
  EXPECT_EQ(RawSlicesInFile(data.c_str(), 0, 1, &err, nullptr, &info), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  EXPECT_EQ(RawSlicesInFile(data.c_str(), INT32_MAX, 1, &err, &f4f, nullptr), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  std::vector<uint8_t> slice(64);
  // Asking for slice INT32_MAX into a 64-byte buffer is refused with kErrInvalidFile.
  EXPECT_EQ(ReadRawSlice(data.c_str(), slice.data(), slice.size(), INT32_MAX, 1, nullptr, nullptr, &err, nullptr,
                         &info, false, false),
            0);
  EXPECT_EQ(err, kErrInvalidFile);
}
