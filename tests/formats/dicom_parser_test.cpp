/*
 * Tests CDicomHelper, the parser under the image reader. ParseDicomFile walks a file and fills
 * attribute groups such as patientGroup and pixelGroup, the transfer-syntax flags, and
 * pixelDataOffset and pixelDataLength. CheckSupport then classifies the result, and DicomFileError
 * turns both into the code that IoErrorText names. Fixture files are compared tag by tag with
 * dcmdump's output: DumpValues parses the dump, and VisitAttributes feeds each stored attribute to
 * ExpectAgrees. Small files built in temporary folders pin the value rules, nesting, length forms,
 * encapsulated data, hostile input and error codes.
 */
#include "formats/dicom_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

#include "dicom_test_support.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "test_support.h"

using namespace dicom_test;
using testing_support::TempDir;

namespace {

// What dcmdump prints for each tag: the text between the brackets, or the bare value; the last
// occurrence wins, nested ones included, as in the parser.
std::map<uint32_t, std::string> DumpValues(const std::string& path) {
  const auto bytes = testing_support::ReadBytes(path);
  // Without "DICM" at bytes 128 to 131, the file is a bare data set, and dcmdump is given extra
  // options to read it as one.
  const bool bare = bytes.size() < 132 || std::string(bytes.begin() + 128, bytes.begin() + 132) != "DICM";
  std::vector<std::string> argv = {"dcmdump", "-q", "+L", "-Un"};
  if (bare) argv.insert(argv.end(), {"-f", "-ti"});
  argv.push_back(path);
  const auto result = testing_support::RunTool(argv);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::map<uint32_t, std::string> values;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find('(');
    // Only lines shaped like "(gggg,eeee) VR value" are used: ',' five characters after the
    // parenthesis and ')' ten after it. The value starts at open+15, after ") ", the two-letter VR
    // and a space.
    if (open == std::string::npos || line.size() < open + 15 || line[open + 5] != ',' || line[open + 10] != ')') continue;
    const auto group = uint16_t(std::stoul(line.substr(open + 1, 4), nullptr, 16));
    const auto element = uint16_t(std::stoul(line.substr(open + 6, 4), nullptr, 16));
    std::string value = line.substr(open + 15);
    // Cuts the trailing "#" comment. With no " #", rfind gives npos and the whole text is kept.
    value = value.substr(0, value.rfind(" #"));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // "[HU]" becomes "HU": rfind(']') is 3, so substr(1, 2) is taken.
    if (value.size() >= 2 && value.front() == '[') value = value.substr(1, value.rfind(']') - 1);
    if (value == "(no value available)") value.clear();
    // A later line for the same tag overwrites an earlier one, nested lines included.
    values[DicomTag(group, element)] = value;
  }
  return values;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on backslashes, the multi-value separator. Text with no backslash, including empty
  // text, gives a single part.
  for (size_t at; (at = text.find('\\', start)) != std::string::npos; start = at + 1) parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

double Number(const std::string& text) { return platform::ParseDecimal(text); }

// Compares one stored attribute with dcmdump's text of it.
template <class Attribute>
void ExpectAgrees(const Attribute& attribute, const std::string& dumped, const std::string& where) {
  using T = typename Attribute::value_type;
  const auto& v = attribute.value;
  SCOPED_TRACE(where + " tag " + std::to_string(attribute.tag) + " dumped [" + dumped + "]");
  const auto parts = Split(dumped);
  if constexpr (std::is_same_v<T, std::string>) {
    EXPECT_EQ(v, dumped);
  } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>) {
    // An OB value stored as a number is dumped as hex bytes, low byte first. "00\01" gives 0x00 |
    // 0x01 << 8 = 256.
    if (attribute.vr == DicomVr("OB")) {  // bytes "00\01" as stored, little endian
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(v, std::stoul(parts[0], nullptr, 16) | std::stoul(parts[1], nullptr, 16) << 8);
    } else {
      EXPECT_EQ(v, std::stoul(dumped));
    }
  } else if constexpr (std::is_same_v<T, int32_t>) {
    // Multi-valued integers and decimals keep only the first value.
    EXPECT_EQ(v, std::stol(parts[0]));
  } else if constexpr (std::is_same_v<T, double>) {
    EXPECT_EQ(v, Number(parts[0]));
  } else if constexpr (std::is_same_v<T, DicomVector2>) {
    // A value with a zero part, or without two parts, may have been repaired, so it is not
    // compared.
    if (parts.size() == 2 && Number(parts[0]) != 0 && Number(parts[1]) != 0) {  // zeros are repaired
      EXPECT_EQ(v[0], Number(parts[0]));
      EXPECT_EQ(v[1], Number(parts[1]));
    }
  } else if constexpr (std::is_same_v<T, DicomVector3>) {
    ASSERT_EQ(parts.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], Number(parts[i]));
  } else if constexpr (std::is_same_v<T, DicomCosines>) {
    ASSERT_EQ(parts.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i / 3][i % 3], Number(parts[i]));
  } else if constexpr (std::is_same_v<T, e_PhotoInt>) {
    const std::map<std::string, e_PhotoInt> names = {{"MONOCHROME1", kPhotoMonochrome1}, {"MONOCHROME2", kPhotoMonochrome2},
                                                     {"RGB", kPhotoRgb}, {"PALETTE COLOR", kPhotoPaletteColor}};
    // Any text outside these four names is expected as kPhotoUnknown.
    EXPECT_EQ(v, names.count(dumped) ? names.at(dumped) : kPhotoUnknown);
  } else if constexpr (std::is_same_v<T, e_RescaleType>) {
    EXPECT_EQ(v, dumped == "HU" ? kRescaleHu : dumped == "OD" ? kRescaleOd : kRescaleOther);
  } else if constexpr (std::is_same_v<T, Dicom_LookupTableChannel>) {
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(v.entryCount, std::stoul(parts[0]));
    EXPECT_EQ(v.firstMapped, std::stoul(parts[1]));
    EXPECT_EQ(v.bitsPerEntry, std::stoul(parts[2]));
  }
}

// Whether an attribute holds its state from before the walk: MONOCHROME2 for the photometric
// interpretation, no entries for a lookup channel, and T{} otherwise.
template <class Attribute>
bool IsCleared(const Attribute& attribute) {
  using T = typename Attribute::value_type;
  if constexpr (std::is_same_v<T, e_PhotoInt>) return attribute.value == kPhotoMonochrome2;
  else if constexpr (std::is_same_v<T, Dicom_LookupTableChannel>) return attribute.value.entryCount == 0;
  else return attribute.value == T{};
}

// Parses one file, expects the given result (1 by default), and returns the parser for inspection.
CDicomHelper Parsed(const std::string& path, int32_t expected = 1) {
  CDicomHelper parser;
  EXPECT_EQ(parser.ParseDicomFile(path), expected) << path;
  return parser;
}

}  // namespace

TEST(DicomParser, StoresWhatDcmdumpShowsForEveryFixture) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  for (const auto& row : ReadTable(folder + "/headers.txt")) {
    const std::string path = folder + "/" + row[0];
    const auto dumped = DumpValues(path);
    CDicomHelper parser;
    ASSERT_EQ(parser.ParseDicomFile(path), 1) << row[0];
    // Every fixture is expected to be supported: CheckSupport returns 0.
    EXPECT_EQ(parser.CheckSupport(), 0) << row[0];
    parser.VisitAttributes([&](const auto& attribute) {
      const auto found = dumped.find(attribute.tag);
      if (found != dumped.end()) {
        ExpectAgrees(attribute, found->second, row[0]);
      } else if (attribute.tag != parser.pixelGroup.numberOfFrames.tag &&
                 attribute.tag != parser.pixelGroup.pixelSpacing.tag) {  // both repaired after the walk
        // A tag that dcmdump does not show must keep its cleared value. So the parser stores
        // nothing it did not read.
        EXPECT_TRUE(IsCleared(attribute)) << row[0] << " stores tag " << attribute.tag << " absent from the file";
      }
    });
    // Every fixture has pixel data, so its offset must be set.
    EXPECT_NE(parser.pixelDataOffset, 0) << row[0];
  }
}

TEST(DicomParser, ReadsTransferSyntaxStateAndPixelLocation) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  struct Case {
    const char* file;
    int32_t explicitVR, bigEndian, encoding;
    bool encapsulated;
  } cases[] = {
      {"ct_signed.dcm", 1, 0, kDicomNativePixels, false}, {"mr_shift.dcm", 0, 0, kDicomNativePixels, false},
      {"big_window.dcm", 1, 1, kDicomNativePixels, false}, {"bare8.dcm", 0, 0, kDicomNativePixels, false},
      {"rle16.dcm", 1, 0, kDicomRlePixels, true},
  };
  for (const auto& c : cases) {
    const CDicomHelper parser = Parsed(folder + "/" + c.file);
    EXPECT_EQ(parser.explicitVR, c.explicitVR) << c.file;
    EXPECT_EQ(parser.bigEndian, c.bigEndian) << c.file;
    EXPECT_EQ(parser.pixelEncoding, c.encoding) << c.file;
    const auto bytes = testing_support::ReadBytes(folder + "/" + c.file);
    ASSERT_GT(parser.pixelDataOffset, 8);
    if (c.encapsulated) {
      EXPECT_EQ(parser.pixelDataLength, kDicomUndefinedLength);
      // The offset is that of the first item (the basic offset table), right after the header.
      EXPECT_EQ(bytes[size_t(parser.pixelDataOffset)], 0xFE);
      EXPECT_EQ(bytes[size_t(parser.pixelDataOffset) + 1], 0xFF);
    } else {
      // In these fixtures the native pixel data is the last element, ending exactly at the end of
      // the file.
      EXPECT_EQ(parser.pixelDataOffset + int64_t(parser.pixelDataLength), int64_t(bytes.size())) << c.file;
    }
  }
}

TEST(DicomParser, TextValuesMatchExactlyAfterOneTrailingSpace) {
  TempDir dir;
  struct Case {
    std::string text;
    e_PhotoInt photometric;
    int32_t support;
  } cases[] = {{"MONOCHROME2 ", kPhotoMonochrome2, 0},
               {"MONOCHROME1", kPhotoMonochrome1, 0},
               {"monochrome2 ", kPhotoUnknown, 2},
               {"PALETTE COLOR ", kPhotoPaletteColor, 0},
               {"YBR_FULL", kPhotoUnknown, 2}};
  for (const auto& c : cases) {
    Save(dir.File("p.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8) +
                                Explicit(0x0028, 0x0004, "CS", c.text) + Explicit(0x7FE0, 0x0010, "OB", "abcd"));
    const CDicomHelper parser = Parsed(dir.File("p.dcm"));
    EXPECT_EQ(parser.pixelGroup.photometricInterpretation.value, c.photometric) << c.text;
    EXPECT_EQ(parser.CheckSupport(), c.support) << c.text;
  }
}

TEST(DicomParser, ValueRulesByTag) {
  TempDir dir;
  const std::string file = dir.File("v.dcm");
  // A US value of 4 bytes is skipped; a UID padded with NUL loses it; Spacing repairs from its other
  // value; multi-valued numbers keep the first; an empty text leaves the value as it was.
  Save(file, FileStart(kDicomExplicitLittle) + Explicit(0x0008, 0x0018, "UI", std::string("1.2.3\0", 6)) +
                 Explicit(0x0010, 0x0010, "PN", "Doe^Jane") + Explicit(0x0010, 0x0010, "PN", "") +
                 Explicit(0x0018, 0x0050, "DS", "2.5 ") + Explicit(0x0020, 0x0013, "IS", " -17") +
                 Explicit(0x0020, 0x0032, "DS", "1.5\\-2\\3e1 ") + Explicit(0x0028, 0x0030, "DS", "0.05\\0 ") +
                 Explicit(0x0028, 0x0010, "US", U32(0x00200020)) + Explicit(0x0028, 0x0011, "US", U16(9)) +
                 Explicit(0x0028, 0x1050, "DS", "40\\400") + Explicit(0x0028, 0x1051, "DS", "x") +
                 Explicit(0x0028, 0x1054, "LO", "HU") + Explicit(0x0028, 0x1101, "US", U16(16) + U16(3) + U16(8)) +
                 Explicit(0x0028, 0x1201, "OW", std::string(32, 'p')));
  const CDicomHelper p = Parsed(file);
  EXPECT_EQ(p.studyGroup.sopInstanceUid.value, "1.2.3");
  // The empty second Patient Name leaves "Doe^Jane" in place.
  EXPECT_EQ(p.patientGroup.patientName.value, "Doe^Jane");
  EXPECT_EQ(p.acquisitionGroup.sliceThickness.value, 2.5);
  EXPECT_EQ(p.relationshipGroup.instanceNumber.value, -17);
  EXPECT_EQ(p.relationshipGroup.imagePositionPatient.value, (DicomVector3{1.5, -2, 30}));
  // The zero column spacing in "0.05\0" takes the row spacing 0.05.
  EXPECT_EQ(p.pixelGroup.pixelSpacing.value, (DicomVector2{0.05, 0.05}));
  // A 4-byte US value for Rows is skipped, so Rows stays 0.
  EXPECT_EQ(p.pixelGroup.rows.value, 0);
  EXPECT_EQ(p.pixelGroup.columns.value, 9);
  EXPECT_EQ(p.pixelGroup.windowCenter.value, 40);
  // "x" is not a number, so Window Width stays 0.
  EXPECT_EQ(p.pixelGroup.windowWidth.value, 0);
  EXPECT_EQ(p.pixelGroup.rescaleType.value, kRescaleHu);
  const auto& red = p.pixelGroup.redPaletteDescriptor.value;
  // The three US values 16, 3 and 8 fill the red descriptor in order.
  EXPECT_EQ(red.entryCount, 16);
  EXPECT_EQ(red.firstMapped, 3);
  EXPECT_EQ(red.bitsPerEntry, 8);
  EXPECT_EQ(red.dataLength, 32u);
  // The palette data is the file's last element, so its 32 bytes start 32 bytes before the end.
  EXPECT_EQ(red.dataOffset, int64_t(testing_support::ReadBytes(file).size()) - 32);
  // No pixel data: the walk succeeds and there are no frames.
  EXPECT_EQ(p.pixelGroup.numberOfFrames.value, 0);
  EXPECT_EQ(p.pixelDataOffset, 0);
}

TEST(DicomParser, SupportDependsOnSyntaxPhotometricAndBits) {
  TempDir dir;
  struct Case {
    std::string start;
    uint16_t bits;
    int32_t support;
  } cases[] = {
      {FileStart("1.2.840.10008.1.2.4.50"), 8, 1},  // JPEG baseline
      {std::string(128, '\0') + "DICM", 8, 1},      // preamble without a transfer syntax
      {FileStart(kDicomRleLossless), 8, 0},
      {FileStart(kDicomExplicitLittle), 32, 3},
      {FileStart(kDicomExplicitLittle), 12, 0},
  };
  for (const auto& c : cases) {
    Save(dir.File("s.dcm"), c.start + ExplicitImage(2, 2, c.bits) + Explicit(0x7FE0, 0x0010, "OB", "abcd"));
    // substr(132) prints what follows the preamble and "DICM". That is empty for the preamble-only
    // case.
    EXPECT_EQ(Parsed(dir.File("s.dcm")).CheckSupport(), c.support) << c.start.substr(132);
  }
}

TEST(DicomParser, SequencesStoreNestedValuesButNotThoseOfAnIcon) {
  TempDir dir;
  const std::string icon = Explicit(0x0028, 0x0010, "US", U16(64)) + Explicit(0x0028, 0x0011, "US", U16(64)) +
                           Explicit(0x7FE0, 0x0010, "OB", std::string(16, 'i'));
  // Explicit VR: an undefined-length sequence whose item overrides Rows, icons of both length forms,
  // a long-form element after them, and elements after the pixel data.
  Save(dir.File("e.dcm"),
       FileStart(kDicomExplicitLittle) + Explicit(0x0028, 0x0010, "US", U16(5)) +
           ExplicitHeader(0x0008, 0x1140, "SQ", 0xFFFFFFFF) + ItemUndefined() + Explicit(0x0028, 0x0010, "US", U16(7)) +
           ItemEnd() + SequenceEnd() + Explicit(0x0088, 0x0200, "SQ", Item(icon)) +
           ExplicitHeader(0x0088, 0x0200, "SQ", 0xFFFFFFFF) + ItemUndefined() + icon + ItemEnd() + SequenceEnd() +
           Explicit(0x0028, 0x0011, "US", U16(3)) + Explicit(0x7FE0, 0x0010, "OB", std::string(21, 'x')) +
           Explicit(0x0028, 0x0100, "US", U16(8)));
  CDicomHelper e = Parsed(dir.File("e.dcm"));
  // Rows comes from the nested item (7, not 5), and neither icon's 64 x 64 is stored.
  EXPECT_EQ(e.pixelGroup.rows.value, 7);
  EXPECT_EQ(e.pixelGroup.columns.value, 3);
  // Bits Allocated is read even though it follows the pixel data.
  EXPECT_EQ(e.pixelGroup.bitsAllocated.value, 8);
  // The length is that of the top-level pixel data, not the 16-byte icon data.
  EXPECT_EQ(e.pixelDataLength, 21u);

  // Implicit VR: sequences and icons are known by their tags only.
  Save(dir.File("i.dcm"), FileStart(kDicomImplicitLittle) + Implicit(0x0028, 0x0010, U16(5)) +
                              ImplicitHeader(0x0008, 0x1140, 0xFFFFFFFF) + ItemUndefined() +
                              Implicit(0x0028, 0x0010, U16(7)) + ItemEnd() + SequenceEnd() +
                              ImplicitHeader(0x0088, 0x0200, 0xFFFFFFFF) + ItemUndefined() + Implicit(0x0028, 0x0011, U16(64)) +
                              Implicit(0x7FE0, 0x0010, std::string(16, 'i')) + ItemEnd() + SequenceEnd() +
                              Implicit(0x0028, 0x0011, U16(3)) + Implicit(0x7FE0, 0x0010, std::string(21, 'x')));
  // Without VRs, the same outcome must come from tag numbers alone.
  CDicomHelper i = Parsed(dir.File("i.dcm"));
  EXPECT_EQ(i.pixelGroup.rows.value, 7);
  EXPECT_EQ(i.pixelGroup.columns.value, 3);
  EXPECT_EQ(i.pixelDataLength, 21u);
}

TEST(DicomParser, LongHeaderFormsKeepTheWalkInStep) {
  TempDir dir;
  for (const char* vr : {"OB", "OD", "OF", "OL", "OV", "OW", "SV", "UC", "UN", "UR", "UT", "UV"}) {
    // Each VR has the long header form, with a 4-byte length. If that form were read as the short
    // one, the walk would land inside the value and never find Rows.
    Save(dir.File("l.dcm"), FileStart(kDicomExplicitLittle) + Explicit(0x0009, 0x1001, vr, std::string(0x1234, 'v')) +
                                Explicit(0x0028, 0x0010, "US", U16(11)));
    EXPECT_EQ(Parsed(dir.File("l.dcm")).pixelGroup.rows.value, 11) << vr;
  }
}

TEST(DicomParser, UndefinedLengthUnIsWalkedAsImplicitLittleEndian) {
  TempDir dir;
  // A private sequence kept as UN: its items are implicit VR little endian, also in a big-endian file.
  const std::string contents = ItemUndefined() + Implicit(0x0009, 0x1002, "abcd") +
                               ImplicitHeader(0x0009, 0x1003, 0xFFFFFFFF) + Item(Implicit(0x0009, 0x1004, "xy")) +
                               SequenceEnd() + ItemEnd() + SequenceEnd();
  Save(dir.File("u.dcm"), FileStart(kDicomExplicitLittle) + ExplicitHeader(0x0009, 0x1001, "UN", 0xFFFFFFFF) +
                              contents + Explicit(0x0028, 0x0010, "US", U16(13)));
  EXPECT_EQ(Parsed(dir.File("u.dcm")).pixelGroup.rows.value, 13);
  // Rows = 13 as an explicit big-endian element: tag and length bytes high byte first.
  const std::string bigRows = std::string{0x00, 0x28, 0x00, 0x10} + "US" + std::string{0x00, 0x02, 0x00, 0x0D};
  // The UN header itself is big-endian, with 2 reserved bytes and an undefined length, yet its
  // contents stay little endian.
  Save(dir.File("b.dcm"), FileStart(kDicomExplicitBig) + std::string{0x00, 0x09, 0x10, 0x01} + "UN" +
                              std::string(2, '\0') + std::string(4, '\xFF') + contents + bigRows);
  CDicomHelper big = Parsed(dir.File("b.dcm"));
  EXPECT_EQ(big.pixelGroup.rows.value, 13);
  EXPECT_EQ(big.bigEndian, 1);
}

TEST(DicomParser, EncapsulatedFragmentsAreSkippedNotParsed) {
  TempDir dir;
  // A fragment holding the bytes of a Rows element must not be read as one.
  const std::string fragment = Explicit(0x0028, 0x0010, "US", U16(99)) + "pad.";
  const std::string start = FileStart(kDicomRleLossless) + Explicit(0x0028, 0x0010, "US", U16(4)) +
                            ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
  // An empty offset-table item, then the fragment, then the delimiter, then Columns after the
  // pixel data.
  Save(dir.File("f.dcm"), start + Item("") + Item(fragment) + SequenceEnd() + Explicit(0x0028, 0x0011, "US", U16(6)));
  const CDicomHelper p = Parsed(dir.File("f.dcm"));
  EXPECT_EQ(p.pixelGroup.rows.value, 4);
  EXPECT_EQ(p.pixelGroup.columns.value, 6);
  // The offset is where the first item starts, right after the pixel data element's header.
  EXPECT_EQ(p.pixelDataOffset, int64_t(start.size()));
  EXPECT_EQ(p.pixelDataLength, kDicomUndefinedLength);
  // The frame count is repaired to 1 when the file has none.
  EXPECT_EQ(p.pixelGroup.numberOfFrames.value, 1);
}

// Hostile files: each gives a defined result with the attributes read before the damage.
TEST(DicomParser, CraftedFilesEndTheWalkCleanly) {
  TempDir dir;
  const std::string rows = Explicit(0x0028, 0x0010, "US", U16(5));
  std::string deepExplicit = FileStart(kDicomExplicitLittle) + rows;
  std::string deepImplicit = FileStart(kDicomImplicitLittle) + Implicit(0x0028, 0x0010, U16(5));
  // 20000 levels of undefined-length nesting, explicit with sequence headers and implicit with
  // bare items.
  for (int i = 0; i < 20000; ++i) {
    deepExplicit += ExplicitHeader(0x0008, 0x1140, "SQ", 0xFFFFFFFF) + ItemUndefined();
    deepImplicit += ItemUndefined();
  }
  std::string deepDefined = Explicit(0x0028, 0x0011, "US", U16(3));
  // 200 levels of defined-length sequences, built from the inside out.
  for (int i = 0; i < 200; ++i) deepDefined = Explicit(0x0008, 0x1140, "SQ", Item(deepDefined));
  struct Case {
    const char* name;
    std::string bytes;
    uint16_t rows;
    int32_t result;
  } cases[] = {
      {"deep undefined sequences", deepExplicit + Explicit(0x0028, 0x0010, "US", U16(9)), 5, 1},
      {"deep undefined items", deepImplicit, 5, 1},
      {"deep defined sequences", FileStart(kDicomExplicitLittle) + rows + deepDefined, 5, 1},
      {"length past the end", FileStart(kDicomExplicitLittle) + rows + ExplicitHeader(0x0009, 0x1001, "OB", 0x7FFFFFF0) + "abc", 5, 1},
      {"4 GiB text length", FileStart(kDicomImplicitLittle) + Implicit(0x0028, 0x0010, U16(5)) +
                                ImplicitHeader(0x0010, 0x0010, 0xFFFFFFFE) + "Doe^John",
       5, 1},
      {"text over the cap", FileStart(kDicomExplicitLittle) + Explicit(0x0010, 0x0010, "UT", std::string(70000, 'n')) + rows, 5, 1},
      {"truncated header", FileStart(kDicomExplicitLittle) + rows + "\x28\x00\x11", 5, 1},
      {"encapsulated items past the end", FileStart(kDicomRleLossless) + rows +
                                              ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF) + Item("") +
                                              ImplicitHeader(0xFFFE, 0xE000, 0x10000000) + "abcd",
       5, 1},
      {"short file", "DICM", 0, 1},
      {"empty file", "", 0, 1},
  };
  for (const auto& c : cases) {
    Save(dir.File("c.dcm"), c.bytes);
    CDicomHelper p;
    EXPECT_EQ(p.ParseDicomFile(dir.File("c.dcm")), c.result) << c.name;
    EXPECT_EQ(p.pixelGroup.rows.value, c.rows) << c.name;
    // No case may store a Patient Name: either none is present or its value is refused.
    EXPECT_TRUE(p.patientGroup.patientName.value.empty()) << c.name;
  }
}

TEST(DicomParser, GroupZeroElementsDoNotEndTheWalk) {
  TempDir dir;
  // A bare data set that starts with command-group elements, (0000,0000) first.
  Save(dir.File("z.dcm"), Implicit(0x0000, 0x0000, U32(10)) + Implicit(0x0000, 0x0100, U16(1)) +
                              Implicit(0x0028, 0x0010, U16(12)));
  CDicomHelper p;
  ASSERT_EQ(p.ParseDicomFile(dir.File("z.dcm")), 1);
  EXPECT_EQ(p.pixelGroup.rows.value, 12);
}

TEST(DicomParser, MissingFileGivesItsCause) {
  CDicomHelper p;
  EXPECT_EQ(p.ParseDicomFile("/nonexistent/folder/x.dcm"), 0);
  // The parser keeps the cause of an open failure in fileError. Code 2 is what a missing file
  // gives.
  EXPECT_EQ(p.fileError, 2);
  TempDir dir;
  // Passing a folder instead of a file also fails, with a nonzero cause.
  EXPECT_EQ(p.ParseDicomFile(dir.Path()), 0);  // a folder
  EXPECT_NE(p.fileError, 0);
}

// The parser's own outcomes reach callers as codes whose table text says what happened.
TEST(DicomParser, FileErrorCodesReadAsWhatHappened) {
  TempDir dir;
  const std::string image = ExplicitImage(2, 2, 8) + Explicit(0x7FE0, 0x0010, "OB", "abcd");
  // A second Transfer Syntax UID after an implicit one leaves the walk implicit with an unknown
  // encoding: only the pixel-encoding check refuses it.
  const std::string unknownEncoding = FileStart(kDicomImplicitLittle) +
                                      Explicit(0x0002, 0x0010, "UI", "1.2.840.99") +
                                      Implicit(0x0028, 0x0100, U16(8)) + Implicit(0x7FE0, 0x0010, "abcd");
  struct Case {
    const char* what;
    std::string bytes;  // empty: the file does not exist
    int32_t support;
    int32_t code;
    const char* text;
  } cases[] = {
      {"read", FileStart(kDicomExplicitLittle) + image, 0, 0, "no error"},
      {"JPEG baseline", FileStart("1.2.840.10008.1.2.4.50") + image, 1, -10, "Invalid file type"},
      {"YBR colour", FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8, "YBR_FULL") +
                         Explicit(0x7FE0, 0x0010, "OB", "abcd"), 2, -10, "Invalid file type"},
      {"32 bits allocated", FileStart(kDicomExplicitLittle) + ExplicitImage(1, 1, 32) +
                                Explicit(0x7FE0, 0x0010, "OB", "abcd"), 3, -10, "Invalid file type"},
      {"unknown encoding", unknownEncoding, 4, -10, "Invalid file type"},
      {"missing", "", -1, 2, "file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty byte string stands for a file that does not exist, so nothing is saved under that
    // name.
    const std::string path = dir.File(c.bytes.empty() ? "missing.dcm" : "e.dcm");
    if (!c.bytes.empty()) Save(path, c.bytes);
    CDicomHelper parser;
    const int32_t parsed = parser.ParseDicomFile(path);
    // The missing file has no support code to check.
    if (c.support >= 0) {
      EXPECT_EQ(parser.CheckSupport(), c.support);
    }
    // Support codes 1 to 4 all map to -10, "Invalid file type". A parse failure maps to its file
    // cause, and success with support 0 maps to 0.
    const int32_t code = DicomFileError(parser, parsed);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(IoErrorText(code), c.text);
  }
}
