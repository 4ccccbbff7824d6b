#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CountCharacters;
using platform::CutToBytes;
using platform::CutToCharacters;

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

}  // namespace
