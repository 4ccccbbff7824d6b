/*
 * Tests the settings helpers that store integers, floats and strings in a per-user registry store
 * and in INI-style log files. The RegistrySettings fixture gives each test a program key of its
 * own; SetRaw stores typed raw values through the platform layer so readers meet data no writer of
 * this module produces, and StoredText reads back the exact text stored. kFloatCases is shared by
 * the registry and INI tests, so both writers are held to the same text at every precision. The
 * last test checks, through Python's configparser in strict mode, that a written file parses with
 * each section and key once.
 */
#include "dataset/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/registry_store.h"
#include "test_support.h"

using platform::RegKey;
using testing_support::TempDir;

namespace {

// Each test keeps its values under a program key of its own, named after the test.
class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name makes the key unique per test, so values from one test are never read by
    // another.
    appName_ = std::string("Settings") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // app points into appName_, which is not changed after SetUp, so the pointer stays valid for
    // the whole test.
    app = appName_.c_str();
  }

  static RegKey User() { return RegKey::CurrentUser(); }
  void SetRaw(const char* section, const char* name, uint32_t type, const void* data, uint32_t size) const {
    // Creating opens the key for writing, which the read-only keys from OpenAppRegKey cannot do.
    const RegKey key = CreateAppRegKey(User(), app, section);
    ASSERT_TRUE(key.IsOpen());
    ASSERT_EQ(platform::SetRegValue(key, name, type, data, size), platform::kRegSuccess);
  }
  std::string StoredText(const char* section, const char* name) const {
    char buffer[300];
    // One byte less than the buffer is passed as capacity; the returned count of copied characters
    // sets the string length.
    const uint32_t n = ReadRegString(app, section, name, nullptr, buffer, sizeof buffer - 1);
    return std::string(buffer, n);
  }

  std::string appName_;
  const char* app = nullptr;
};

// A float written at one precision and what it reads back as.
struct FloatCase {
  float value;
  // Precisions 1 to 5 give that many decimals; 6, 0, 7 and -1 all give the six decimals of "%f".
  int precision;
  // The exact text expected in storage.
  const char* text;
  // The value read back from that text; it differs from value whenever rounding dropped digits.
  float readBack;
};

// Every entry of the precision table, including the "%f" of the other precisions. The test program runs
// under a comma-decimal locale when it is installed, so a locale-dependent writer or reader fails here.
constexpr FloatCase kFloatCases[] = {
    {3.14159f, 1, "3.1", 3.1f},          {3.14159f, 2, "3.14", 3.14f},       {3.14159f, 3, "3.142", 3.142f},
    {3.14159f, 4, "3.1416", 3.1416f},    {3.14159f, 5, "3.14159", 3.14159f}, {3.14159f, 6, "3.141590", 3.14159f},
    {3.14159f, 0, "3.141590", 3.14159f}, {3.14159f, 7, "3.141590", 3.14159f}, {3.14159f, -1, "3.141590", 3.14159f},
    {2.5f, 2, "2.50", 2.5f},             {2.5f, 0, "2.500000", 2.5f},        {2.5f, 7, "2.500000", 2.5f},
    {-0.125f, 2, "-0.12", -0.12f},       {1234.5678f, 1, "1234.6", 1234.6f}, {0.0f, 3, "0.000", 0.0f},
    {1e-7f, 6, "0.000000", 0.0f},
};

}  // namespace

TEST_F(RegistrySettings, KeysAreCreatedOnWriteAndOnlyOpenedOnRead) {
  EXPECT_FALSE(OpenMakerRegKey(User(), app).IsOpen());
  // No registry file for the program exists before the first write.
  EXPECT_FALSE(platform::PathExists(platform::RegistryFolder() + "/" + app + ".registry"));

  // WriteRegInt returns 1 on success and 0 on failure, as the null-name writes below show.
  EXPECT_EQ(WriteRegInt(app, "Preferences", "Frames per second", 15), 1);
  const RegKey section = OpenAppRegKey(User(), app, "Preferences");
  ASSERT_TRUE(section.IsOpen());
  // The section key sits under the program key named by appName_, with backslash separators.
  EXPECT_EQ(section.Path(), "Software\\Tarvolt\\" + appName_ + "\\Preferences");
  // size holds the capacity of stored in bytes on entry.
  uint32_t type = 0, size = 4;
  int32_t stored = 0;
  ASSERT_EQ(platform::QueryRegValue(section, "Frames per second", &type, &stored, &size), platform::kRegSuccess);
  EXPECT_EQ(type, platform::kRegDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(stored, 15);
  // The first write created the program's registry file.
  EXPECT_TRUE(platform::PathExists(platform::RegistryFolder() + "/" + app + ".registry"));
  EXPECT_TRUE(OpenMakerRegKey(User(), app).IsOpen());

  // Reading never creates.
  EXPECT_FALSE(OpenAppRegKey(User(), app, "Settings").IsOpen());
  EXPECT_EQ(ReadRegInt(app, "Settings", "x", -3), -3);
  EXPECT_FALSE(OpenAppRegKey(User(), app, "Settings").IsOpen());
  // The read key cannot write.
  int32_t one = 1;
  // OpenAppRegKey opens for reading only, so a write through it fails.
  EXPECT_NE(platform::SetRegValue(section, "x", platform::kRegDword, &one, 4), platform::kRegSuccess);

  // Missing names give closed keys and failed writes.
  EXPECT_FALSE(CreateMakerRegKey(User(), nullptr).IsOpen());
  EXPECT_FALSE(CreateAppRegKey(User(), app, nullptr).IsOpen());
  EXPECT_FALSE(OpenAppRegKey(User(), nullptr, "Preferences").IsOpen());
  EXPECT_EQ(WriteRegInt(app, nullptr, "x", 1), 0);
  EXPECT_EQ(WriteRegInt(app, "Preferences", nullptr, 1), 0);
  EXPECT_EQ(WriteRegInt(nullptr, "Preferences", "x", 1), 0);
  EXPECT_EQ(WriteRegString(app, nullptr, "x", "y"), 0);
}

// Values of up to 4 data bytes are read as a little-endian integer: "ab" plus NUL is 0x61, 0x62,
// 0x00, giving 0x6261; bytes 01 02 give 0x0201 = 513; a lone NUL gives 0.
TEST_F(RegistrySettings, ReadRegIntTakesTheRawBytesOfShortValues) {
  const int32_t dword = -123456;
  SetRaw("Values", "dword", platform::kRegDword, &dword, 4);
  SetRaw("Values", "two letters", platform::kRegSz, "ab", 3);
  SetRaw("Values", "empty text", platform::kRegSz, "", 1);
  SetRaw("Values", "five letters", platform::kRegSz, "abcde", 6);
  const uint8_t twoBytes[] = {0x01, 0x02};
  SetRaw("Values", "binary", platform::kRegBinary, twoBytes, 2);
  const struct {
    const char* name;
    int32_t value;
  } cases[] = {
      {"dword", -123456},
      {"two letters", 'a' | 'b' << 8},  // "ab" and its NUL, as the bytes of an integer
      {"empty text", 0},
      {"five letters", 77},  // more than 4 data bytes: the default
      {"binary", 0x0201},
      {"missing", 77},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRegInt(app, "Values", c.name, 77), c.value) << c.name;
  // A null name, a missing section and a missing program each yield the default.
  EXPECT_EQ(ReadRegInt(app, "Values", nullptr, 77), 77);
  EXPECT_EQ(ReadRegInt(app, "No such section", "dword", 77), 77);
  EXPECT_EQ(ReadRegInt("NoSuchProgram", "Values", "dword", 77), 77);
}

TEST_F(RegistrySettings, FloatsRoundTripAtEveryPrecision) {
  for (const FloatCase& c : kFloatCases) {
    ASSERT_EQ(WriteRegFloat(app, "Preferences", "Value", c.value, c.precision), 1);
    // The stored text must use '.' whatever the locale.
    EXPECT_EQ(StoredText("Preferences", "Value"), c.text) << c.value << " at " << c.precision;
    EXPECT_EQ(ReadRegFloat(app, "Preferences", "Value", -1.0f), c.readBack) << c.text;
  }
  const struct {
    const char* text;  // null: missing
    float value;
  } reads[] = {{"0.25", 0.25f}, {"", -9.0f}, {"abc", 0.0f}, {"1,5", 1.0f}, {" 12e-1 um", 1.2f}, {nullptr, -9.0f}};
  for (const auto& r : reads) {
    WriteRegString(app, "Reads", "Value", r.text);
    EXPECT_EQ(ReadRegFloat(app, "Reads", "Value", -9.0f), r.value) << (r.text ? r.text : "(missing)");
  }
  // A string value without a terminator, and one longer than a float text can be.
  SetRaw("Reads", "Raw", platform::kRegBinary, "2.75", 4);
  // The four bytes carry no terminator and the value reads as 2.7: the fourth byte is not used.
  EXPECT_EQ(ReadRegFloat(app, "Reads", "Raw", -9.0f), 2.7f);
  // Only the first 254 characters count: the final digit of this text is cut off.
  const std::string longText = std::string(254, '0') + "1";
  WriteRegString(app, "Reads", "Long", longText.c_str());
  // 254 zeros are read and the "1" after them is dropped, so the value is 0.
  EXPECT_EQ(ReadRegFloat(app, "Reads", "Long", -9.0f), 0.0f);
}

TEST_F(RegistrySettings, ReadRegValueCutsAndFallsBack) {
  ASSERT_EQ(WriteRegString(app, "Strings", "Seven", "abcdefg"), 1);
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // Capacity 5 copies "abcde" and returns 5, though the stored text has seven letters.
  EXPECT_EQ(ReadRegString(app, "Strings", "Seven", "de", buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 7), std::string("abcde\0x", 7));  // capacity + 1 bytes cleared

  const struct {
    const char* name;
    const char* defaultText;
    uint32_t capacity;
    const char* text;
  } cases[] = {
      {"Seven", nullptr, 10, "abcdefg"},
      {"Missing", "de", 10, "de"},
      {"Missing", "defaults", 3, "def"},
      {"Missing", nullptr, 10, ""},
      {"Missing", "", 10, ""},
      {nullptr, "de", 10, "de"},
  };
  for (const auto& c : cases) {
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ReadRegString(app, "Strings", c.name, c.defaultText, buffer, c.capacity), std::strlen(c.text))
        << (c.name ? c.name : "(null)");
    EXPECT_STREQ(buffer, c.text);
  }
  // Without a buffer: the size of the data, terminator included.
  EXPECT_EQ(ReadRegString(app, "Strings", "Seven", nullptr, nullptr, 0), 8u);
  // With no buffer a missing value reports 0; the default's length is not counted.
  EXPECT_EQ(ReadRegString(app, "Strings", "Missing", "de", nullptr, 0), 0u);
  // Another root reaches the same tree below it.
  EXPECT_EQ(ReadRegValue(User(), app, "Strings", "Seven", nullptr, buffer, 15), 7u);
}

TEST_F(RegistrySettings, WriteRegValueDeletesValuesAndSections) {
  ASSERT_EQ(WriteRegString(app, "Recent", "File1", "C:\\data\\scan0000.tif"), 1);
  ASSERT_EQ(WriteRegString(app, "Recent", "File2", "/data/scan0000.tif"), 1);
  EXPECT_EQ(StoredText("Recent", "File1"), "C:\\data\\scan0000.tif");

  // A null text deletes the value and returns 1; File2 in the same section is untouched.
  EXPECT_EQ(WriteRegString(app, "Recent", "File1", nullptr), 1);
  EXPECT_EQ(ReadRegString(app, "Recent", "File1", nullptr, nullptr, 0), 0u);
  EXPECT_EQ(StoredText("Recent", "File2"), "/data/scan0000.tif");
  EXPECT_EQ(WriteRegString(app, "Recent", "File1", nullptr), 0);  // nothing left to delete

  // A section with a subkey stays.
  const RegKey bars = CreateAppRegKey(User(), app, "Bars");
  RegKey bar;
  ASSERT_EQ(platform::CreateRegKey(bars, "Bar0", kRegAccessWrite, bar), platform::kRegSuccess);
  // With a null name and value WriteRegValue deletes the whole section, but refuses (0) while it
  // still has a subkey.
  EXPECT_EQ(WriteRegValue(User(), app, "Bars", nullptr, nullptr), 0);
  EXPECT_TRUE(OpenAppRegKey(User(), app, "Bars").IsOpen());

  EXPECT_EQ(WriteRegValue(User(), app, "Recent", nullptr, nullptr), 1);
  EXPECT_FALSE(OpenAppRegKey(User(), app, "Recent").IsOpen());
  // Deleting a section leaves the program key in place.
  EXPECT_TRUE(OpenMakerRegKey(User(), app).IsOpen());
  // Deleting a section of a program that has none creates nothing.
  EXPECT_EQ(WriteRegValue(User(), "NoSuchProgram", "Recent", nullptr, nullptr), 0);
  EXPECT_FALSE(OpenMakerRegKey(User(), "NoSuchProgram").IsOpen());
}

// The INI writers are checked against the same float table as the registry, then ints, deletes and
// a failed write.
TEST(IniSettings, FloatsIntsAndStringsRoundTrip) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  for (const FloatCase& c : kFloatCases) {
    ASSERT_NE(WriteIniFloat(file, "Reconstruction", "Pixel Size (um)", c.value, c.precision), 0);
    char text[64];
    ReadIniString(file, "Reconstruction", "Pixel Size (um)", "", text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.value << " at " << c.precision;
    EXPECT_EQ(ReadIniFloat(file, "Reconstruction", "Pixel Size (um)", -1.0f), c.readBack) << c.text;
  }
  // -2147483647 - 1 is the lowest int; 2147483648 as a literal does not fit in int.
  ASSERT_NE(WriteIniInt(file, "Acquisition", "Number of Files", -2147483647 - 1), 0);
  EXPECT_EQ(ReadIniInt(file, "Acquisition", "Number of Files", 0), -2147483647 - 1);
  EXPECT_EQ(ReadIniInt(file, "Acquisition", "Missing", 42), 42);

  const struct {
    const char* text;
    float value;
  } reads[] = {{"letters", 0.0f}, {"1,5", 1.0f}, {"  -2.5e1", -25.0f}};
  for (const auto& r : reads) {
    WriteIniString(file, "Reads", "Value", r.text);
    EXPECT_EQ(ReadIniFloat(file, "Reads", "Value", -9.0f), r.value) << r.text;
  }
  EXPECT_EQ(ReadIniFloat(file, "Reads", "Missing", -9.0f), -9.0f);
  // A missing file, like a missing key or a null key, gives the default.
  EXPECT_EQ(ReadIniFloat(dir.File("none.log"), "Reads", "Value", -9.0f), -9.0f);
  EXPECT_EQ(ReadIniFloat(file, "Reads", nullptr, -9.0f), -9.0f);

  // DeleteIniKey and DeleteIniSection return nonzero on success.
  ASSERT_NE(DeleteIniKey(file, "Reads", "Value"), 0);
  EXPECT_EQ(ReadIniFloat(file, "Reads", "Value", -9.0f), -9.0f);
  ASSERT_NE(DeleteIniSection(file, "Acquisition"), 0);
  EXPECT_EQ(ReadIniInt(file, "Acquisition", "Number of Files", 5), 5);

  // A file that cannot be written reports failure.
  EXPECT_EQ(WriteIniInt(dir.File("no/such/folder.log"), "S", "K", 1), 0);
}

TEST(IniSettings, FilesReadBackByConfigparser) {
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteIniString(file, "System", "Scanner", "Tarvolt 1172");
  WriteIniInt(file, "Acquisition", "Number of Files", 361);
  WriteIniFloat(file, "Acquisition", "Image Pixel Size (um)", 8.75f, 2);
  WriteIniString(file, "Acquisition", "Filename Prefix", "C:\\data\\scan");
  WriteIniString(file, "Acquisition", "Remark", "\"50% done; a=b\"");
  WriteIniFloat(file, "Reconstruction", "Threshold", 0.0125f, 4);
  // The second write replaces 361 in its first position; the expected output lists the key once,
  // before the pixel size.
  WriteIniInt(file, "Acquisition", "Number of Files", 362);  // replaced, never repeated
  WriteIniString(file, "Acquisition", "Scrap", "x");
  // A null text deletes the key, so Scrap appears nowhere in the output.
  WriteIniString(file, "Acquisition", "Scrap", nullptr);
  WriteIniString(file, "Scrap section", "Key", "x");
  DeleteIniSection(file, "Scrap section");
  // Precision 0 writes "%f", giving -90.000000.
  WriteIniFloat(file, "Reconstruction", "Angle", -90.0f, 0);

  // strict: a repeated section or key is an error; no interpolation, keys keep their case.
  const auto result = testing_support::RunPython(R"(
import configparser, sys
parser = configparser.ConfigParser(interpolation=None, strict=True)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
for section in parser.sections():
    print("[" + section + "]")
    for key, value in parser.items(section):
        print(key + "=" + value)
)",
                                                 {file});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Sections and keys appear in the order of their first write; the backslashes, quotes, '%' and
  // ';' come through unchanged because interpolation is off.
  EXPECT_EQ(result.out,
            "[System]\n"
            "Scanner=Tarvolt 1172\n"
            "[Acquisition]\n"
            "Number of Files=362\n"
            "Image Pixel Size (um)=8.75\n"
            "Filename Prefix=C:\\data\\scan\n"
            "Remark=\"50% done; a=b\"\n"
            "[Reconstruction]\n"
            "Threshold=0.0125\n"
            "Angle=-90.000000\n");
  EXPECT_NE(testing_support::ReadText(file).find("\r\n"), std::string::npos);  // written as CR-LF
}
