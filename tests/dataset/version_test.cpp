/*
 * Tests version text and the text helpers: a packed four-field version formatted by a field count,
 * the version info read for the running program (checked against the build constants) and for
 * other files, locale-free float parsing, saturating integer parsing, unsigned comparison and
 * bounded copies. ReadVersionInfo returns 1 when it finds info and 0 otherwise, and leaves the
 * text fields empty in that case. The tests share no state.
 */
#include "dataset/version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "platform/version_constants.h"
#include "test_support.h"

TEST(Version, TextByFieldCount) {
  // Each half packs two fields as high and low 16 bits: 2<<16|5 gives 2.5 and 1<<16|17 gives 1.17.
  const uint32_t ms = 2u << 16 | 5u, ls = 1u << 16 | 17u;  // 2.5.1.17
  // Field counts above four give four fields, and counts below two (0, -1) give two.
  const struct {
    int fieldCount;
    const char* text;
  } cases[] = {
      {4, "Version: 2.5.1.17"}, {5, "Version: 2.5.1.17"}, {3, "Version: 2.5.1"},
      {2, "Version: 2.5"},      {0, "Version: 2.5"},      {-1, "Version: 2.5"},
  };
  for (const auto& c : cases) {
    char text[kVersionTextSize];
    FormatVersionText(text, ms, ls, c.fieldCount);
    EXPECT_STREQ(text, c.text) << c.fieldCount;
  }
}

TEST(Version, OwnProgramFromTheBuild) {
  const std::string expected = "Version: " + std::to_string(platform::kVersionMajor) + "." +
                               std::to_string(platform::kVersionMinor) + "." +
                               std::to_string(platform::kVersionPatch);
  VersionInfo info;
  // Filling with 0x5A first shows that every checked field is written by the read, not left over
  // from the fill.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(ReadVersionInfo(&info, nullptr, 3), 1);
  EXPECT_EQ(info.versionText, expected);
  EXPECT_STREQ(info.productName, platform::kProductName);
  EXPECT_STREQ(info.legalCopyright, platform::kLegalCopyright);
  EXPECT_STREQ(info.comments, platform::kComments);
  EXPECT_EQ(info.fixed.productVersionMS >> 16, platform::kVersionMajor);
  // The high half of productVersionLS is the patch, matching the packing in the first test.
  EXPECT_EQ(info.fixed.productVersionLS >> 16, platform::kVersionPatch);
  EXPECT_EQ(info.fixed.fileFlags, 0u);  // cleared, not left from before

  // The program's own file by name is the program itself.
  char self[4096];
  // readlink does not terminate the buffer, so one byte is kept free for the terminator added
  // below.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  VersionInfo byName{};
  EXPECT_EQ(ReadVersionInfo(&byName, self, 3), 1);
  EXPECT_EQ(byName.versionText, expected);
}

TEST(Version, OtherFilesHaveNone) {
  testing_support::TempDir dir;
  testing_support::WriteText(dir.File("other.exe"), "MZ");
  // A file that is not the program, a missing file and an empty path each give 0.
  for (const std::string& path : {dir.File("other.exe"), dir.File("missing.exe"), std::string()}) {
    VersionInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(ReadVersionInfo(&info, path.c_str(), 4), 0) << path;
    EXPECT_STREQ(info.versionText, "") << path;
    EXPECT_STREQ(info.productName, "") << path;
  }
}

TEST(TextHelpers, TextToFloatIsDecimalAndLocaleFree) {
  // The test program runs under a comma-decimal locale when it is installed: "2,5" must stop at the comma.
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"0.25", 0.25f},    {"  -1.5e2xyz", -150.0f}, {"2,5", 2.0f},   {"+.5", 0.5f},
      {"abc", 0.0f},      {"", 0.0f},               {"0x10", 0.0f},  {"1e", 1.0f},
      {"inf", 0.0f},      {"nan", 0.0f},            {"\t7", 7.0f},   {"12.75 um", 12.75f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
  };
  // Parsing stops at the first character that does not continue a decimal number: "1e" reads as 1,
  // "0x10" as 0 (no hex), and "inf" or "nan" as 0.
  for (const auto& c : cases) EXPECT_EQ(TextToFloat(c.text), c.value) << c.text;
  // Values beyond the float range become infinity, not the largest float.
  EXPECT_EQ(TextToFloat("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(TextToFloat("-1e300"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(TextToFloat("0.1"), static_cast<float>(0.1));  // narrowed from the double, not read as float
}

TEST(TextHelpers, TextToIntSaturates) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {"  -17abc", -17},
      {"+8", 8},
      {"x1", 0},
      {"", 0},
      {"3.9", 3},
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
      {"99999999999999999999999", std::numeric_limits<int32_t>::max()},
  };
  // Fractions are cut off ("3.9" gives 3), and values out of range clamp to the int32 limits
  // instead of wrapping.
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

TEST(TextHelpers, CompareTextIsUnsigned) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"abc", "abd", -1}, {"abc", "ab", 1}, {"ab", "abc", -1}, {"abc", "abc", 0},
      {"", "", 0},        {"\xE4", "A", 1}, {"A", "\xE4", -1}, {"zzz", "zz\x80", -1},
  };
  // Bytes compare as unsigned, so 0xE4 sorts above 'A' and 0x80 above 'z'; a prefix sorts first,
  // and the result is always -1, 0 or 1.
  for (const auto& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(TextHelpers, BoundedCopies) {
  char field[16];
  std::memset(field, 0, sizeof field);
  // At most size-1 characters are copied: 20 letters into 16 bytes keep 15.
  CopyTextMax(field, sizeof field, "abcdefghijklmnopqrst");
  EXPECT_STREQ(field, "abcdefghijklmno");  // 15 characters, the last byte untouched

  std::memset(field, 'x', sizeof field);
  CopyTextMax(field, sizeof field, "ab");
  // A short source is padded with zeros through byte size-2, and the last byte is never written:
  // "ab", 13 zeros, then the old 'x'.
  EXPECT_EQ(std::string(field, sizeof field), std::string("ab") + std::string(13, '\0') + "x");

  // A size of 0 writes nothing, so the field still holds "ab".
  CopyTextMax(field, 0, "zz");  // nothing to copy into
  EXPECT_EQ(field[0], 'a');

  char wide[300];
  std::memset(wide, 0, sizeof wide);
  const std::string longText(290, 'k');
  // CopyText255 returns its destination and stops after 255 characters, so 290 'k's give a string
  // of length 255.
  EXPECT_EQ(CopyText255(wide, longText.c_str()), wide);
  EXPECT_EQ(std::strlen(wide), 255u);
}
