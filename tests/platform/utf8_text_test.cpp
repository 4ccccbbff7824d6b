#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CountCharacters;
using platform::CutToBytes;
using platform::CutToCharacters;
using platform::IsValidUtf8;
using platform::NameAsUtf8;

TEST(Utf8Text, CuttingToCharactersKeepsWholeCharacters) {
  const std::string ascii(600, 'x');
  EXPECT_EQ(CutToCharacters(ascii, 511).size(), 511u);
  EXPECT_EQ(CutToCharacters("short", 511), "short");
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC2\xB5";  // micro sign, two bytes
  const std::string_view cut = CutToCharacters(wide, 511);
  EXPECT_EQ(cut.size(), 1022u);
  EXPECT_EQ(CountCharacters(cut), 511u);
}

// A fixed field of 15 bytes: a character the limit would split is left out whole, whatever its length;
// text that is no UTF-8 at the limit is cut there as bytes.
TEST(Utf8Text, CuttingToBytesLeavesOutASplitCharacterWhole) {
  const std::string ae = "\xC3\xA4";              // two bytes
  const std::string euro = "\xE2\x82\xAC";        // three
  const std::string smile = "\xF0\x9F\x98\x80";   // four
  std::string tenAe;
  for (int i = 0; i < 10; ++i) tenAe += ae;
  struct Case {
    const char* what;
    std::string text, cut;
  };
  const Case cases[] = {
      {"short text", "Bone1", "Bone1"},
      {"exactly 15 ASCII", "abcdefghijklmno", "abcdefghijklmno"},
      {"longer ASCII", "abcdefghijklmnopqrst", "abcdefghijklmno"},
      {"ten two-byte letters", tenAe, tenAe.substr(0, 14)},
      {"two-byte letter ending at the limit", "a" + tenAe, "a" + tenAe.substr(0, 14)},
      {"three bytes split after one", std::string(14, 'x') + euro, std::string(14, 'x')},
      {"three bytes split after two", std::string(13, 'x') + euro, std::string(13, 'x')},
      {"three bytes ending at the limit", std::string(12, 'x') + euro + "y", std::string(12, 'x') + euro},
      {"four bytes split after three", std::string(12, 'x') + smile, std::string(12, 'x')},
      {"four bytes split after one", std::string(14, 'x') + smile, std::string(14, 'x')},
      {"Latin-1 letters", std::string(20, '\xE4'), std::string(15, '\xE4')},
      {"Latin-1 degree sign at the limit", std::string(15, 'x') + "\xB0", std::string(15, 'x')},
      {"stray continuation bytes", std::string(20, '\xA4'), std::string(15, '\xA4')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CutToBytes(c.text, 15), c.cut);
  }
  EXPECT_EQ(CutToBytes(ae, 1), "");
  EXPECT_EQ(CutToBytes("abc", 0), "");
}

// A label read from a list written on Windows: bytes that are not UTF-8 are read as Windows-1252 and
// named in UTF-8, whole letters; UTF-8 and ASCII stay as they are.
TEST(Utf8Text, NamesFromTextsThatAreNotUtf8AreTheirWindows1252Letters) {
  struct Case {
    const char* what;
    std::string text, name;
  };
  const Case cases[] = {
      {"ASCII", "Bone1", "Bone1"},
      {"UTF-8 letters", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
      {"UTF-8 four-byte letter", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"Latin letters of the code page", "Gr\xF6\xDF" "enma\xDF" "st\xE4" "be",
       "Gr\xC3\xB6\xC3\x9F" "enma\xC3\x9F" "st\xC3\xA4" "be"},
      {"the code page's own 0x80..0x9F", "\x80\x8A\x99\x9F", "\xE2\x82\xAC\xC5\xA0\xE2\x84\xA2\xC5\xB8"},
      {"bytes the code page leaves undefined", "a\x81\x8D\x8F\x90\x9D", "a_____"},
      {"a UTF-8 letter cut short", "ab\xC3", "ab\xC3\x83"},
      {"overlong form of '/'", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4_\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameAsUtf8(c.text), c.name);
    EXPECT_TRUE(IsValidUtf8(c.name));
  }
  EXPECT_FALSE(IsValidUtf8("\xF6"));
  EXPECT_TRUE(IsValidUtf8(""));
}

}  // namespace
